/*
 * Shows the command console, a single non-modal form built by hand at fixed pixel positions. The
 * index of the command type choice steers it: LayoutForCommandType shows the groups that belong to
 * it and sizes the form, and the run button sends the text to the macro interpreter, to the
 * command file runner, to another program as a message, or to the pipeline entry point, which
 * answers with a warning. ShowCommandForm creates the form or brings the existing one forward, and
 * RunPipelineFile uses it to display a script.
 */
#include "app/CommandFrm.h"

#include "app/CommandFile.h"
#include "app/CommandServer.h"
#include "app/MacroCommand.h"
#include "app/MacroLine.h"
#include "app/VersionFrm.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageService.h"
#include "platform/ipc/IpcClient.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/brevant_header.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>

namespace {

// The one open console, or null. The form belongs to its owner window and deletes itself on close,
// and a QPointer turns null in both cases.
QPointer<TfrmCommand> g_frmCommand;

constexpr int kWidth = 520;
// The type choice is at least this high, and as high as its two rows of captions need.
constexpr int kRadioHeight = 48;
constexpr int kCommandHeight = 60;
constexpr int kDdeHeight = 40;
constexpr int kStartHeight = 28;
constexpr int kStatusHeight = 20;

// An unreadable file gives the same empty text as an empty one; the caller is not told.
QString readScript(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return platform::decodeFileText(f.readAll());
}

} // namespace

TfrmCommand::TfrmCommand(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmCommand"));
    setWindowTitle(QStringLiteral("コマンド"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(false);

    // The bar is a plain child outside any layout, so it takes no room by itself:
    // LayoutForCommandType starts everything else below its height.
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* manual = MainMenu1->addMenu(QStringLiteral("コマンドマニュアル(&M)"));
    connect(manual->addAction(QStringLiteral("詳細ページ(&D)")), &QAction::triggered, this, &TfrmCommand::openManual);
    const int top = MainMenu1->sizeHint().height();

    // The order of the captions is the command type: 0 command, 1 command file, 2 DDE, 3 pipeline.
    // The switch in bbtnStartClick and the layout compare these indexes, so a new type belongs at
    // the end.
    radiogrpCommandType = new TRadioGroup(QStringLiteral("コマンドタイプ"),
                                          {QStringLiteral("通常コマンド"), QStringLiteral("通常バッチコマンド"),
                                           QStringLiteral("DDEコマンド"), QStringLiteral("パイプラインコマンド")},
                                          this);
    radiogrpCommandType->setObjectName(QStringLiteral("radiogrpCommandType"));
    radiogrpCommandType->setColumns(2);
    radiogrpCommandType->setItemIndex(0);

    gboxDDE = new QGroupBox(QStringLiteral("DDE情報"), this);
    gboxDDE->setObjectName(QStringLiteral("gboxDDE"));
    {
        ddeApplication = new QLabel(QStringLiteral("アプリケーション"), gboxDDE);
        ddeApplication->setGeometry(8, 16, 90, 20);
        editAppName = new QLineEdit(gboxDDE);
        editAppName->setObjectName(QStringLiteral("editAppName"));
        editAppName->setToolTip(QStringLiteral("拡張子不要"));
        editAppName->setGeometry(100, 14, 140, 22);
        ddeTopic = new QLabel(QStringLiteral("トピック"), gboxDDE);
        ddeTopic->setGeometry(252, 16, 60, 20);
        editTopic = new QLineEdit(gboxDDE);
        editTopic->setObjectName(QStringLiteral("editTopic"));
        editTopic->setGeometry(316, 14, 170, 22);
    }

    gboxCommand = new QGroupBox(QStringLiteral("コマンド"), this);
    gboxCommand->setObjectName(QStringLiteral("gboxCommand"));
    {
        bbtnSelectFile = new QPushButton(QStringLiteral("..."), gboxCommand);
        bbtnSelectFile->setObjectName(QStringLiteral("bbtnSelectFile"));
        // Buttons in a dialog are auto-default and would take Enter when focused; with that
        // switched off, Enter stays with the run button.
        bbtnSelectFile->setAutoDefault(false);
        bbtnSelectFile->setGeometry(8, 22, 30, 26);
        cmbCommand = new QComboBox(gboxCommand);
        cmbCommand->setObjectName(QStringLiteral("cmbCommand"));
        cmbCommand->setEditable(true);
        // The history is added by hand: Enter must not add a text twice.
        cmbCommand->setInsertPolicy(QComboBox::NoInsert);
        // The groups are 520 - 16 = 504 wide. The box runs from 42 to 434, and the clear button
        // from 440 to 496.
        cmbCommand->setGeometry(42, 22, kWidth - 16 - 42 - 70, 26);
        bbtnCommandClear = new QPushButton(QStringLiteral("クリア"), gboxCommand);
        bbtnCommandClear->setObjectName(QStringLiteral("bbtnCommandClear"));
        bbtnCommandClear->setAutoDefault(false);
        bbtnCommandClear->setGeometry(kWidth - 16 - 64, 22, 56, 26);
    }

    gboxPipeLine = new QGroupBox(QStringLiteral("パイプラインコマンド"), this);
    gboxPipeLine->setObjectName(QStringLiteral("gboxPipeLine"));
    {
        memoCode = new QPlainTextEdit(gboxPipeLine);
        memoCode->setObjectName(QStringLiteral("memoCode"));
        memoCode->setGeometry(8, 20, kWidth - 16 - 16 - 130, 300);
        pnlDynamicProgress = new QWidget(gboxPipeLine);
        pnlDynamicProgress->setObjectName(QStringLiteral("pnlDynamicProgress"));
        pnlDynamicProgress->setGeometry(kWidth - 16 - 134, 20, 126, 270);
        bbtnSelectttkpipeline = new QPushButton(QStringLiteral("読込"), gboxPipeLine);
        bbtnSelectttkpipeline->setObjectName(QStringLiteral("bbtnSelectttkpipeline"));
        bbtnSelectttkpipeline->setAutoDefault(false);
        bbtnSelectttkpipeline->setGeometry(kWidth - 16 - 134, 294, 126, 26);
    }

    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    bbtnStart->setToolTip(QStringLiteral("Enterでも可能"));
    bbtnStart->setDefault(true);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    connect(radiogrpCommandType, &TRadioGroup::itemIndexChanged, this, [this] { LayoutForCommandType(); });
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCommand::bbtnStartClick);
    connect(bbtnCommandClear, &QPushButton::clicked, this, [this] { cmbCommand->setEditText(QString()); });
    connect(bbtnSelectFile, &QPushButton::clicked, this, &TfrmCommand::selectCommandFile);
    connect(bbtnSelectttkpipeline, &QPushButton::clicked, this, &TfrmCommand::selectPipelineFile);
    connect(cmbCommand->lineEdit(), &QLineEdit::returnPressed, this, &TfrmCommand::AddToHistory);
    // The language option covers the console as it covers the main window's menus.
    if (brevant_setting.LANGUAGE == QLatin1String("ENGLISH")) {
        setWindowTitle(QStringLiteral("Command"));
        manual->setTitle(QStringLiteral("Command Manual(&M)"));
        manual->actions().value(0)->setText(QStringLiteral("Details(&D)"));
        radiogrpCommandType->setTitle(QStringLiteral("Command type"));
        radiogrpCommandType->setItems({QStringLiteral("Command"), QStringLiteral("Batch command"),
                                       QStringLiteral("DDE command"), QStringLiteral("Pipeline command")});
        gboxDDE->setTitle(QStringLiteral("DDE"));
        ddeApplication->setText(QStringLiteral("Application"));
        ddeTopic->setText(QStringLiteral("Topic"));
        editAppName->setToolTip(QStringLiteral("without extension"));
        gboxCommand->setTitle(QStringLiteral("Command"));
        bbtnCommandClear->setText(QStringLiteral("Clear"));
        gboxPipeLine->setTitle(QStringLiteral("Pipeline command"));
        bbtnSelectttkpipeline->setText(QStringLiteral("Load"));
        bbtnStart->setText(QStringLiteral("Run"));
        bbtnStart->setToolTip(QStringLiteral("or press Enter"));
    }
    // Last, when all widgets exist and the captions are final, because the height of the type
    // group depends on them.
    LayoutForCommandType();
}

TfrmCommand::~TfrmCommand()
{
    // Cleared before the base destructors run, so that frmCommand() hands out no half-destroyed
    // form. The test leaves the pointer alone when it names another instance.
    if (g_frmCommand == this)
        g_frmCommand = nullptr;
}

// Places the groups for the chosen type. It runs on construction, on each change of type and on
// each show, and works only from the type and the size hints, so repeated calls give the same
// result.
void TfrmCommand::LayoutForCommandType()
{
    const int type = radiogrpCommandType->itemIndex();
    const int top = MainMenu1->sizeHint().height();
    // Fixed pixel heights clip the captions with the fonts here: the group takes
    // what its title and two rows of buttons need, and the rest moves down.
    const int radioHeight = std::max(kRadioHeight, radiogrpCommandType->sizeHint().height());
    const int below = top + radioHeight + 4;
    radiogrpCommandType->setGeometry(8, top, kWidth - 16, radioHeight);
    gboxDDE->setGeometry(8, below, kWidth - 16, kDdeHeight);
    gboxDDE->setVisible(type == 2);
    gboxCommand->setVisible(type != 3);
    bbtnSelectFile->setVisible(type == 1);
    gboxCommand->setGeometry(8, below + (type == 2 ? kDdeHeight : 0), kWidth - 16, kCommandHeight);
    const int pipelineHeight = type == 3 ? 330 : 1;
    // Depends on the geometry that gboxCommand got just above, so the order matters. Outside type
    // 3 the pipeline group is hidden and shrunk to 1 pixel.
    const int pipelineTop = type == 3 ? below : gboxCommand->geometry().bottom() + 4;
    gboxPipeLine->setGeometry(8, pipelineTop, kWidth - 16, pipelineHeight);
    gboxPipeLine->setVisible(type == 3);
    // The extra 100 makes room for the menu bar, the gaps and the 40 of the DDE group, none of
    // which is added here. With a type group of 48 the form is 48 + 60 + 1 + 28 + 20 + 100 = 257
    // high, and 586 for a pipeline.
    const int height = radioHeight + kCommandHeight + pipelineHeight + kStartHeight + kStatusHeight + 100;
    bbtnStart->setGeometry(kWidth - 8 - 90, height - kStatusHeight - kStartHeight - 8, 90, kStartHeight);
    StatusBar1->setGeometry(0, height - kStatusHeight, kWidth, kStatusHeight);
    setFixedSize(kWidth, height);
}

void TfrmCommand::AddToHistory()
{
    const QString text = cmbCommand->currentText();
    // Case counts, so "open a" and "OPEN A" are two entries. Enter in the box can bring a text
    // here twice, from the line edit and from the run; the second call finds it present.
    if (!text.isEmpty() && cmbCommand->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        cmbCommand->addItem(text);
    // addItem may select the first entry of an empty list: keep the typed text.
    cmbCommand->setEditText(text);
}

void TfrmCommand::bbtnStartClick()
{
    const QString text = cmbCommand->currentText();
    switch (radiogrpCommandType->itemIndex()) {
    case 0:
        StatusBar1->clearMessage();
        if (RunMacroCommand(text) > 0) {
            // The box says only that it did not run: the console's own line says
            // which command and, where the interpreter knows, why.
            StatusBar1->showMessage(CommandNotRunDetail(text, MacroCommandProblem()));
            platform::showWarning(kCommandNotRunMessage);
        }
        AddToHistory();
        break;
    case 1: {
        // The file's lines wait on no box; what they said is the console's line.
        StatusBar1->clearMessage();
        QStringList notRun;
        const int failed = RunCommandFile(text, &notRun);
        // The entries are joined by a full-width space and their line feeds become spaces, to fit
        // the one line of the status bar. A file that cannot be opened gives a count of 1 and no
        // entries, so only the warning appears.
        if (!notRun.isEmpty())
            StatusBar1->showMessage(notRun.join(QStringLiteral("　")).replace(u'\n', u' '));
        if (failed > 0)
            platform::showWarning(kSomeCommandsFailedMessage);
        AddToHistory();
        break;
    }
    case 2: {
        // Sent as typed (no upper-casing, no history), without waiting for the command.
        const platform::ipc::IpcResult r =
            platform::ipc::IpcClient::post(editAppName->text().trimmed(), editTopic->text().trimmed(), text);
        if (r != platform::ipc::IpcResult::Sent && r != platform::ipc::IpcResult::Acknowledged)
            platform::showWarning(kSendFailedMessage);
        break;
    }
    case 3:
        RunPipelineCode(memoCode->toPlainText());
        break;
    default:
        break;
    }
}

void TfrmCommand::LoadPipelineScript(const QString& fileName)
{
    memoCode->clear();
    memoCode->setPlainText(readScript(fileName));
}

// Sizes the form before centring it, since the position depends on its size: over a frame centred
// at (800, 500) a 520 by 257 form goes to (541, 372). The move comes before the base handler,
// which places only a dialog that has not been moved. Without a visible owner that placement is
// used.
void TfrmCommand::showEvent(QShowEvent* event)
{
    LayoutForCommandType();
    if (const QWidget* owner = parentWidget(); owner && owner->isVisible())
        move(owner->frameGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

namespace {
// One file chosen through the program's open dialog; empty when cancelled.
QString chooseFileToOpen(QWidget* parent, const QString& title, const QString& suffix, const QString& filter)
{
    TFileDialogRequest r;
    r.kind = TFileDialogRequest::Kind::Open;
    r.title = title;
    r.defaultSuffix = suffix;
    r.filter = filter;
    const QStringList chosen = ChooseFiles(r, parent);
    return chosen.isEmpty() ? QString() : chosen.first();
}
} // namespace

// Only fills in the name; the run button starts the file. Cancelling leaves the typed text as it
// was.
void TfrmCommand::selectCommandFile()
{
    const QString file = chooseFileToOpen(this, QStringLiteral("コマンドバッチファイルを選択してください"),
                                          QStringLiteral("txt"),
                                          QStringLiteral("テキストファイル(*.txt)|*.txt|全てのファイル(*.*)|*.*"));
    if (!file.isEmpty())
        cmbCommand->setEditText(file);
}

void TfrmCommand::selectPipelineFile()
{
    const QString file = chooseFileToOpen(
        this, QStringLiteral("パイプラインファイルを指定してください"), QStringLiteral("ttkpipeline"),
        QStringLiteral("パイプラインファイル(*.ttkpipeline)|*.ttkpipeline|全てのファイル(*.*)|*.*"));
    if (!file.isEmpty())
        LoadPipelineScript(file);
}

void TfrmCommand::openManual()
{
    OpenMakerPage(QStringLiteral("/jpn/gis/brevant/manual/command_detail.html"));
}

TfrmCommand* frmCommand()
{
    return g_frmCommand.data();
}

// The owner counts only when the form is created; an open console keeps the parent it has. The
// returned pointer is valid only until the form is closed, so it should not be stored.
TfrmCommand* ShowCommandForm(QWidget* owner)
{
    if (!g_frmCommand)
        g_frmCommand = new TfrmCommand(owner);
    g_frmCommand->show();
    g_frmCommand->raise();
    g_frmCommand->activateWindow();
    return g_frmCommand.data();
}

// The text is not used: each pipeline run, from the button or from a file, ends in this warning.
void RunPipelineCode(const QString&)
{
    platform::showWarning(kPipelineUnavailableMessage);
}

void RunPipelineFile(const QString& fileName, QWidget* owner)
{
    // Checked before the form is opened, so a wrong path gives the warning alone.
    if (!QFileInfo(fileName).isFile()) {
        platform::showWarning(kFileNotFoundMessage + fileName);
        return;
    }
    TfrmCommand* form = ShowCommandForm(owner);
    form->radiogrpCommandType->setItemIndex(3);
    form->LoadPipelineScript(fileName);
    RunPipelineCode(form->memoCode->toPlainText());
}
