#pragma once
// The window that merges dropped layer files into one new shapefile or SQLite layer.

#include <QMainWindow>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TDropFileList;

class TfrmMergeShape : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMergeShape(QWidget* parent = nullptr);

    std::function<QString(const QString& title)> chooseOutput;

    void chooseOutputByDialog();
    // True when a merge finished and its output is in place.
    bool run();

    TDropFileList* listFiles = nullptr;
    QLineEdit* editOutput = nullptr;
    QLineEdit* editQuery = nullptr;
    QRadioButton* radioShapefile = nullptr;
    QRadioButton* radioSQLite = nullptr;
    QPushButton* buttonClear = nullptr;
    QPushButton* buttonChoose = nullptr;
    QPushButton* buttonRun = nullptr;
    QLabel* status = nullptr;
};
