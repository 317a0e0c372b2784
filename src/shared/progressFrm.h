#pragma once
// The progress window of long operations and the start-up splash's message line.
//
// There is one progress window at a time, held in frmProgress: ShowProgress makes a
// new one (closing the one before), UpdateProgress changes it, CloseProgress
// releases it. Every routine then processes pending events so that the window
// repaints while the operation keeps the UI thread busy. User input is held back
// while it does so: the user cannot close the main window or start a second
// operation in the middle of one. UI thread only.

#include <QDialog>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QProgressBar;

class TfrmProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProgress(QWidget* parent = nullptr);

    // The kernel's busy event: position -1 shows as 0; position 0 first sets the
    // upper bar's range to 0..maximum.
    void doBusyEvent(QObject* sender, qint64 position, qint64 maximum);

    QLabel* labelTitle = nullptr;
    QLabel* labelMessage = nullptr;
    QProgressBar* ProgressBar2 = nullptr;  // upper bar, the busy events
    QProgressBar* ProgressBar1 = nullptr;  // lower bar, UpdateProgress
};

extern QPointer<TfrmProgress> frmProgress;

void ShowProgress(const QString& title, const QString& message);
void ShowProgressEx(const QString& caption, const QString& title, const QString& message);
// nullopt leaves that label as it is.
void UpdateProgress(const std::optional<QString>& title, const std::optional<QString>& message, int position,
                    int maximum);
void CloseProgress();
// Places the progress window beside the main window by the placement word of the
// option cmbPlaceOfProgressForm; nothing without either window.
void PlaceProgressForm();

// The start-up splash window: the program's version and one message line.
class TfrmSplash : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSplash(QWidget* parent = nullptr);

    QLabel* LabelVersion = nullptr;
    QLabel* LabelShoriMsg = nullptr;
};

// The splash of the start-up; null when it is not shown.
extern QPointer<TfrmSplash> frmSplash;

// Sets the splash's message line (when there is a splash) and processes pending events.
void SetSplashMessage(const QString& text);
