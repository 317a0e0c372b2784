#pragma once
// The command console frmCommand ("コマンド"): runs one macro command (type 0),
// a command file (1), sends a command to another program's command socket (2,
// the DDE command of the original design), or takes a pipeline script (3). The
// kernel's pipeline engine does not exist on this platform: a script is loaded
// and shown, and running it says that pipelines are not available.
//
// The window stays on top, is created on first use into frmCommand() and
// releases itself when it closes. The history of the combo box lives as long as
// the window. UI thread only.

#include <QDialog>
#include <QPointer>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QMenuBar;
class TRadioGroup;

class TfrmCommand : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCommand(QWidget* owner = nullptr);
    ~TfrmCommand() override;

    // The layout of the current command type (also when the type is clicked).
    void LayoutForCommandType();
    // "実行" (and Enter).
    void bbtnStartClick();
    // Puts the combo's text into the history when it is not empty and not there yet.
    void AddToHistory();
    // Loads a script file into memoCode without running it.
    void LoadPipelineScript(const QString& fileName);

    TRadioGroup* radiogrpCommandType = nullptr;
    QGroupBox* gboxDDE = nullptr;
    QLineEdit* editAppName = nullptr;
    QLineEdit* editTopic = nullptr;
    QGroupBox* gboxCommand = nullptr;
    QPushButton* bbtnSelectFile = nullptr;
    QComboBox* cmbCommand = nullptr;
    QPushButton* bbtnCommandClear = nullptr;
    QGroupBox* gboxPipeLine = nullptr;
    QPlainTextEdit* memoCode = nullptr;
    QWidget* pnlDynamicProgress = nullptr;
    QPushButton* bbtnSelectttkpipeline = nullptr;
    QPushButton* bbtnStart = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* ddeApplication = nullptr;
    QLabel* ddeTopic = nullptr;

    void selectCommandFile();
    void selectPipelineFile();
    void openManual();
};

// The console of the run, null while none is open.
TfrmCommand* frmCommand();
// The console, created on first use (owned by owner) and shown.
TfrmCommand* ShowCommandForm(QWidget* owner);

// RunPipelineCode: pipelines cannot run here; the user is told so.
void RunPipelineCode(const QString& scriptText);
// RunPipelineFile: a missing file is reported; else the console (created on
// first use and shown) switches to type 3, shows the file's text and runs it.
void RunPipelineFile(const QString& fileName, QWidget* owner);

inline const QString kCommandNotRunMessage = QStringLiteral("そのコマンドは実行できませんでした");
inline const QString kSendFailedMessage = QStringLiteral("正しく送信ができませんでした");
inline const QString kPipelineUnavailableMessage =
    QStringLiteral("パイプラインスクリプトはこのバージョンでは実行できません");
inline const QString kFileNotFoundMessage = QStringLiteral("次のファイルが見つかりませんでした\r\r");
