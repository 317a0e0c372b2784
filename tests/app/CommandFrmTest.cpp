// The command console offscreen: the layout of each command type, a command and
// a command file with their warnings and the history, a send to another
// program's command socket (as typed, not kept in the history), and pipeline
// scripts, which cannot run here.
#include "app/CommandFile.h"
#include "app/CommandFrm.h"
#include "app/CommandServer.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/ipc/IpcServer.h"
#include "platform/ipc/IpcTestFixture.h"
#include "platform/widgets/TRadioGroup.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include "shared/brevant_header.h"
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Puts a real console window in front of a recording interpreter. run() drives the window, and a
// test reads the result from four places: commands (what reached the interpreter), messages (the
// boxes), the combo box items and the status line. SetUp installs the interpreter before the form
// is shown, and TearDown undoes both in reverse.
struct Console : ipctest::IpcFixture {
    platform::ScopedMessageFake messages;
    QStringList commands;
    MacroExecutor previous;
    QPointer<TfrmCommand> form;

    void SetUp() override
    {
        IpcFixture::SetUp();
        // The flag for "error already shown" is left untouched, so a BAD text is a plain failure
        // and the console has to warn by itself. The text is recorded before the result is chosen,
        // so failing commands appear in the list too.
        previous = SetMacroExecutor([this](const QString& text, bool&) {
            commands << text;
            return text.startsWith(QLatin1String("BAD")) ? 1 : 0;
        });
        form = ShowCommandForm(nullptr);
    }
    void TearDown() override
    {
        // The form goes first, while the interpreter that captures this fixture is still
        // installed. form is a QPointer, so if the window was already destroyed this deletes null,
        // which does nothing.
        delete form.data();
        SetMacroExecutor(previous);
        IpcFixture::TearDown();
    }
    // Calls the start handler directly instead of clicking, so neither focus nor the default
    // button plays a part. Nothing is returned: failures show up in messages and in the status
    // line.
    void run(int type, const QString& text)
    {
        form->radiogrpCommandType->setItemIndex(type);
        form->cmbCommand->setEditText(text);
        form->bbtnStartClick();
    }
    // Reads the items from top to bottom. The tests compare whole lists, so the order counts as
    // well as the content.
    QStringList history() const
    {
        QStringList items;
        for (int i = 0; i < form->cmbCommand->count(); ++i)
            items << form->cmbCommand->itemText(i);
        return items;
    }
};

TEST_F(Console, LayoutOfEachCommandType)
{
    EXPECT_EQ(frmCommand(), form.data());
    EXPECT_EQ(form->windowTitle(), "コマンド");
    EXPECT_TRUE(form->bbtnStart->isDefault());
    // The four type captions read whole: every button gets its full size inside the group.
    TRadioGroup* types = form->radiogrpCommandType;
    // Lets pending layout and resize events run, since the sizes and positions below are read from
    // the laid-out widgets.
    QCoreApplication::processEvents();
    EXPECT_GE(types->height(), types->minimumSizeHint().height());
    for (int i = 0; i < types->count(); ++i) {
        QRadioButton* b = types->button(i);
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        EXPECT_GE(b->height(), b->sizeHint().height()) << b->text().toStdString();
        EXPECT_TRUE(types->contentsRect().contains(b->geometry())) << b->text().toStdString();
    }
    // The measured height goes into the expected form heights, so the table below holds whatever
    // height the font and style give the type group.
    const int radio = types->height();
    QDir().mkpath(testsupport::binaryDir() + QStringLiteral("/test-shots"));
    form->grab().save(testsupport::binaryDir() + QStringLiteral("/test-shots/command_console.png"));
    EXPECT_GE(form->gboxCommand->y(), types->geometry().bottom()) << "nothing lies over the type choice";
    // The fourth term is the height of gboxPipeLine, 1 when folded and 330 when open. Types 0 to 2
    // therefore expect radio + 209 and type 3 expects radio + 538. The DDE box of type 2 does not
    // make the form taller.
    const struct {
        int type;
        bool dde, command, selectFile, pipeline;
        int height;
    } cases[] = {
        {0, false, true, false, false, radio + 60 + 1 + 28 + 20 + 100},
        {1, false, true, true, false, radio + 60 + 1 + 28 + 20 + 100},
        {2, true, true, false, false, radio + 60 + 1 + 28 + 20 + 100},
        {3, false, false, false, true, radio + 60 + 330 + 28 + 20 + 100},
    };
    for (const auto& c : cases) {
        form->radiogrpCommandType->setItemIndex(c.type);
        EXPECT_EQ(form->gboxDDE->isVisible(), c.dde) << c.type;
        EXPECT_EQ(form->gboxCommand->isVisible(), c.command) << c.type;
        EXPECT_EQ(form->bbtnSelectFile->isVisible(), c.selectFile) << c.type;
        EXPECT_EQ(form->gboxPipeLine->height(), c.pipeline ? 330 : 1) << c.type;
        EXPECT_EQ(form->height(), c.height) << c.type;
    }
    form->radiogrpCommandType->setItemIndex(0);
    // Type 0 hides the DDE box, so this is the undisturbed position that the shift of 40 is
    // measured from.
    const int top0 = form->gboxCommand->y();
    form->radiogrpCommandType->setItemIndex(2);
    EXPECT_EQ(form->gboxCommand->y(), top0 + 40) << "the DDE box pushes the command box down";
    EXPECT_GE(form->gboxDDE->y(), types->geometry().bottom());
}

TEST_F(Console, CommandsAndFilesWarnAndKeepAHistory)
{
    // The same text twice must reach the interpreter twice but give one history entry.
    run(0, "zoom_main_full");
    run(0, "zoom_main_full");
    EXPECT_EQ(commands, (QStringList{"zoom_main_full", "zoom_main_full"})) << "the interpreter upper-cases, not the console";
    EXPECT_EQ(history(), QStringList{"zoom_main_full"});
    EXPECT_TRUE(messages.texts().isEmpty());

    run(0, "BAD_WORD");
    EXPECT_EQ(messages.texts(), QStringList{kCommandNotRunMessage});
    // The console's own line names the command that did not run, and why where that is known.
    EXPECT_TRUE(form->StatusBar1->currentMessage().contains("BAD_WORD")) << form->StatusBar1->currentMessage().toStdString();
    EXPECT_EQ(CommandNotRunDetail("change_mainscale@2500", "縮尺「2500」を読み取れませんでした"),
              "CHANGE_MAINSCALE: 縮尺「2500」を読み取れませんでした");
    // A command that succeeds must clear the line left by BAD_WORD, or the console would go on
    // naming an old failure. The repeat also must not move the entry: the history checked below
    // still starts with zoom_main_full.
    run(0, "zoom_main_full");
    EXPECT_TRUE(form->StatusBar1->currentMessage().isEmpty());

    QTemporaryDir dir;
    const QString file = dir.filePath("cmd.txt");
    ASSERT_TRUE(testsupport::writeFile(file, "OK\nBAD\n"));
    // Drops the BAD_WORD warning, so the next comparison sees just what the file run adds.
    messages.clear();
    // For a file the history keeps the path, not the lines in it. OK succeeds and BAD fails, which
    // gives one warning for the whole file.
    run(1, file);
    EXPECT_EQ(messages.texts(), QStringList{kSomeCommandsFailedMessage});
    EXPECT_EQ(history(), (QStringList{"zoom_main_full", "BAD_WORD", file}));

    // Enter in the combo box keeps the text too (the default button then starts it).
    form->radiogrpCommandType->setItemIndex(0);
    form->cmbCommand->setEditText("typed");
    form->cmbCommand->lineEdit()->setFocus();
    // Emptied so that the comparison after the key press would show a second start as a second
    // entry.
    commands.clear();
    QTest::keyClick(form->cmbCommand->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(history().contains("typed"));
    EXPECT_EQ(commands, QStringList{"typed"}) << "Enter starts the command once";
}

TEST_F(Console, SendsToAnotherProgramAsTyped)
{
    // The other program is played by a server in this same process, so its requests arrive only
    // while this thread serves events, which serveUntil does.
    platform::ipc::IpcServer other(m_service, {"OtherTopic"});
    ASSERT_EQ(other.listen(), platform::ipc::IpcServer::ListenResult::Listening);
    QStringList received;
    QObject::connect(&other, &platform::ipc::IpcServer::executeRequested, &other,
                     [&](const QString&, const QString& text) { received << text; });
    form->editAppName->setText(m_service);
    // The server registered "OtherTopic"; the lower-case spelling must still match.
    form->editTopic->setText("othertopic");
    run(2, "zoom_main_full");
    EXPECT_TRUE(serveUntil([&] { return !received.isEmpty(); }));
    // The text arrives without upper-casing and without an added line break, and the local
    // interpreter is not called.
    EXPECT_EQ(received, QStringList{"zoom_main_full"});
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_TRUE(history().isEmpty()) << "a sent text is not kept";
    EXPECT_TRUE(messages.texts().isEmpty());

    // Two different failures lead to the same message: first a served name with an unknown topic,
    // then a name that no server listens on.
    form->editTopic->setText("NoSuchTopic");
    run(2, "X");
    form->editAppName->setText("nobody-serves-this");
    run(2, "X");
    EXPECT_EQ(messages.texts(), (QStringList{kSendFailedMessage, kSendFailedMessage}));
}

TEST_F(Console, PipelineScriptsAreShownButCannotRun)
{
    QTemporaryDir dir;
    // A missing file is reported with its path appended to the message, and that is the single box
    // shown.
    RunPipelineFile(dir.filePath("none.ttkpipeline"), nullptr);
    EXPECT_EQ(messages.texts(), QStringList{kFileNotFoundMessage + dir.filePath("none.ttkpipeline")});

    const QString script = dir.filePath("a.ttkpipeline");
    ASSERT_TRUE(testsupport::writeFile(script, "Layer.Open\nLayer.Save\n"));
    messages.clear();
    // The call gets no window, yet the console already open must switch to type 3 and take the
    // script text. The text is shown even though the run is then declined.
    RunPipelineFile(script, nullptr);
    EXPECT_EQ(form->radiogrpCommandType->itemIndex(), 3);
    EXPECT_EQ(form->memoCode->toPlainText(), "Layer.Open\nLayer.Save\n");
    EXPECT_EQ(messages.texts(), QStringList{kPipelineUnavailableMessage});
    EXPECT_TRUE(commands.isEmpty());
}

TEST_F(Console, FileButtonsAskThroughTheProgramsOpenDialog)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("b.ttkpipeline");
    ASSERT_TRUE(testsupport::writeFile(script, "Layer.Open\n"));
    QList<TFileDialogRequest> asked;
    QStringList answer{dir.filePath("cmds.txt")};
    // The chooser holds answer by reference, so assigning to it between clicks decides what the
    // next dialog returns.
    const TFileDialogChooser previous = SetFileDialogChooser([&](const TFileDialogRequest& r, QWidget*) {
        asked << r;
        return answer;
    });
    form->bbtnSelectFile->click();
    EXPECT_EQ(form->cmbCommand->currentText(), dir.filePath("cmds.txt"));
    answer = {script};
    form->bbtnSelectttkpipeline->click();
    EXPECT_EQ(form->memoCode->toPlainText(), "Layer.Open\n");
    // An empty list stands for a cancelled dialog. The request is still recorded, which is why
    // three are expected below.
    answer = {};
    form->bbtnSelectFile->click();
    EXPECT_EQ(form->cmbCommand->currentText(), dir.filePath("cmds.txt")) << "a cancelled choice changes nothing";
    // Put back before the ASSERT below, which may leave the test early: the chooser refers to
    // local variables that end with it.
    SetFileDialogChooser(previous);

    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0].kind, TFileDialogRequest::Kind::Open);
    EXPECT_EQ(asked[0].title, "コマンドバッチファイルを選択してください");
    EXPECT_EQ(asked[0].defaultSuffix, "txt");
    EXPECT_EQ(asked[0].filter, "テキストファイル(*.txt)|*.txt|全てのファイル(*.*)|*.*");
    EXPECT_EQ(asked[1].kind, TFileDialogRequest::Kind::Open);
    EXPECT_EQ(asked[1].title, "パイプラインファイルを指定してください");
    EXPECT_EQ(asked[1].defaultSuffix, "ttkpipeline");
    EXPECT_EQ(asked[1].filter, "パイプラインファイル(*.ttkpipeline)|*.ttkpipeline|全てのファイル(*.*)|*.*");
    // Choosing a script only loads it into the memo; unlike RunPipelineFile, it brings up no
    // "unavailable" box.
    EXPECT_TRUE(messages.texts().isEmpty());
}

} // namespace

namespace {

TEST(ConsoleLanguage, TheEnglishOptionCoversTheConsolesCaptions)
{
    const QString previous = brevant_setting.LANGUAGE;
    // The language must be set before the console is constructed, because the captions are chosen
    // then. The old value returns right after, so later tests are unaffected.
    brevant_setting.LANGUAGE = QStringLiteral("ENGLISH");
    TfrmCommand console;
    brevant_setting.LANGUAGE = previous;
    // The range runs from CJK punctuation through kana and ideographs to the full-width forms. "コ"
    // (U+30B3) is caught, while plain ASCII such as "F" (U+0046) is not.
    auto japanese = [](const QString& text) {
        for (QChar c : text)
            if (c.unicode() >= 0x3000 && c.unicode() <= 0xFFEF)
                return true;
        return false;
    };
    QStringList texts{console.windowTitle()};
    for (QGroupBox* box : console.findChildren<QGroupBox*>())
        texts << box->title();
    for (QAbstractButton* button : console.findChildren<QAbstractButton*>())
        texts << button->text();
    for (QLabel* label : console.findChildren<QLabel*>())
        texts << label->text();
    // Menu entries are actions, not buttons, so the searches above do not find them.
    for (QMenu* menu : console.findChildren<QMenu*>()) {
        texts << menu->title();
        for (QAction* a : menu->actions())
            texts << a->text();
    }
    for (const QString& t : texts)
        EXPECT_FALSE(japanese(t)) << t.toStdString();
    EXPECT_EQ(console.radiogrpCommandType->itemIndex(), 0);
}

} // namespace
