#pragma once
// The window that merges dropped attribute databases into one new database.

#include <QWidget>

#include <functional>

class QLineEdit;
class QProgressBar;
class QPushButton;
class TDropFileList;

class TfrmMergeDB : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMergeDB(QWidget* parent = nullptr);

    // The save dialog of "指定"; tests replace it. Empty is a cancel.
    std::function<QString(const QString& title)> chooseOutput;

    void chooseOutputByDialog();
    // True when a merge finished and its output is in place.
    bool run();

    TDropFileList* listFiles = nullptr;
    QLineEdit* editOutput = nullptr;
    QLineEdit* editQuery = nullptr;
    QPushButton* buttonClear = nullptr;
    QPushButton* buttonChoose = nullptr;
    QPushButton* buttonRun = nullptr;
    QProgressBar* progress = nullptr;
};
