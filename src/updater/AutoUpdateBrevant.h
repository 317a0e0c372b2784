#pragma once
// The updater's main window: the package information, the start button and the
// backup settings. The work is done by UpdateSequence; this window only
// gathers the settings, shows what the sequence reports and ends the program
// after a successful update.
//
// Settings are saved when the window is closed normally; after an update the
// process ends 4000 ms later without saving them.

#include "updater/RenewerSettings.h"
#include "updater/UpdateSequence.h"

#include <QDate>
#include <QMainWindow>

#include <functional>

class QCheckBox;
class QLineEdit;
class QNetworkAccessManager;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class TfrmMessage;

class TfrmAutoUpdateBrevant : public QMainWindow, private updater::UpdateUi {
    Q_OBJECT
public:
    struct Environment {
        QString updaterFolder;  // folder of the updater's executable, where "_Renewer.ini" lives
        QString ownExecutable;  // the updater's executable
        QNetworkAccessManager* network = nullptr; // not owned; null: the window makes its own
        // Defaults: platform::startDetached, std::_Exit(0), 4000 ms, today.
        std::function<bool(const QString&, const QStringList&)> startProgram;
        std::function<void()> terminate;
        int terminateDelayMs = 4000;
        updater::ProcessEndOptions endOptions;
        updater::InstallHooks installHooks; // tests inject a write fault here
        QDate today;
    };

    // argument: argument 1 of the command line (the main executable).
    TfrmAutoUpdateBrevant(const QString& argument, Environment environment, QWidget* parent = nullptr);
    ~TfrmAutoUpdateBrevant() override;

    // The start steps; false when the program is to end (the reason was shown).
    bool FormCreate();
    void ShowServerFileInfo(const QString& location);
    void bbtnStartClick();

    updater::RenewerSettings settingsFromControls() const;
    void settingsToControls(const updater::RenewerSettings& settings);
    QString iniPath() const;
    bool updateFinished() const { return m_updated; }

    QStatusBar* StatusBar1 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLineEdit* editAutoupdateFileURL = nullptr;
    QPushButton* bbtnStart = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QCheckBox* ckBkup = nullptr;
    QLineEdit* editBkupDirName = nullptr;
    QCheckBox* ckSedaiFunction = nullptr;
    QLineEdit* editSedaiFunctionCount = nullptr;
    QNetworkAccessManager* IdHTTP1 = nullptr;
    TfrmMessage* frmMessage = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setStatus(const QString& text) override;
    void setProgress(qint64 received, qint64 total) override;
    void showEndingMessage(const QString& description) override;
    void hideEndingMessage() override;
    void pump() override;

    void showFailure(const QString& message);
    void setBusy(bool busy);

    QString m_argument;
    QString m_mainExecutable;
    Environment m_env;
    bool m_running = false;
    bool m_updated = false;
    bool m_centred = false;
};
