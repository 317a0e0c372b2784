#pragma once
// The window that renumbers mobile codes into a new series in an output folder.

#include <QWidget>

#include <functional>

class QLineEdit;
class QProgressBar;
class QPushButton;
class TGIS_ViewerWnd;

class TfrmRenumbering : public QWidget {
    Q_OBJECT
public:
    explicit TfrmRenumbering(QWidget* parent = nullptr);

    // The main viewer (its layers are read, never changed); tests replace it.
    std::function<TGIS_ViewerWnd*()> viewer;
    std::function<QString(const QString& title)> chooseDatabase;
    std::function<QString(const QString& prompt, const QString& start)> chooseFolder;
    // Told of every step of a run once the window has shown it (tests look on).
    std::function<void(const QString& step, int position, int count)> stepShown;

    // True when the run finished and its files are in the output folder.
    bool run();

    QLineEdit* editDatabase = nullptr;
    QLineEdit* editOutput = nullptr;
    QLineEdit* editDevice = nullptr;
    QLineEdit* editStart = nullptr;
    QLineEdit* editDbField = nullptr;
    QLineEdit* editShapeField = nullptr;
    QLineEdit* editPhotos = nullptr;
    QPushButton* buttonRun = nullptr;
    // Follows the rows of the database steps.
    QProgressBar* progress = nullptr;
};
