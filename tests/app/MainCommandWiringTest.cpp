// The main window's side of the command routes, offscreen: the command socket
// runs commands through the interpreter and answers, commands wait while a login
// is pending and ACTIVATE still works, the project tab follows the login's
// wish, the English captions reach the window's components, and closing the
// login window during start-up ends the run.
#include "app/AppTestSupport.h"
#include "app/CommandServer.h"
#include "app/EnglishCaptions.h"
#include "app/MainFrm.h"
#include "data/users/AuthUserFrm.h"
#include "data/users/UserAuth.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/ipc/IpcClient.h"
#include "platform/ipc/IpcServer.h"
#include "platform/sqlite/Sqlite.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "support/Patience.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <future>

namespace {

using platform::ipc::IpcClient;
using platform::ipc::IpcResult;

struct MainWiring : ::testing::Test {
    QTemporaryDir dir;
    QTemporaryDir runtime;
    QByteArray oldRuntime;
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmMain> main;
    QStringList commands;
    MacroExecutor previous;

    void SetUp() override
    {
        oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
        previous = SetMacroExecutor([this](const QString& text, bool&) {
            commands << text;
            return 0;
        });
        main = std::make_unique<TfrmMain>();
    }
    void TearDown() override
    {
        main.reset();
        SetMacroExecutor(previous);
        ResetLoginSession();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
    }
    void createUserDatabase()
    {
        platform::SqliteDatabase db;
        ASSERT_TRUE(db.open(dir.filePath("auth_user.sqlite"), platform::SqliteDatabase::OpenMode::ReadWriteCreate));
        ASSERT_TRUE(db.exec("CREATE TABLE T_user(username TEXT, password TEXT, displayname TEXT, [group] TEXT);"
                            "CREATE TABLE T_group([group] TEXT, modify_shape TEXT, modify_attribute TEXT,"
                            " display_projectcode TEXT);"
                            "INSERT INTO T_user VALUES ('u', 'p', 'U', 'g');"));
    }
    QString service() const { return main->DdeBrevant->service(); }
    // Runs a blocking client off the UI thread while this thread serves.
    template <class F>
    static auto offThread(F f)
    {
        auto future = std::async(std::launch::async, std::move(f));
        while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return future.get();
    }
};

TEST_F(MainWiring, TheSocketRunsCommandsAndAnswers)
{
    ASSERT_EQ(main->FormCreate({}), TfrmMain::CreateResult::Run);
    ASSERT_TRUE(main->DdeBrevant && main->DdeBrevant->isListening());
    const QString s = service();
    EXPECT_EQ(offThread([s] { return IpcClient::execute(s, "DdeBrevant", "ZOOM_MAIN_FULL", testsupport::kPatienceMs); }),
              IpcResult::Acknowledged);
    EXPECT_EQ(commands, QStringList{"ZOOM_MAIN_FULL\r\n"});
}

TEST_F(MainWiring, BeforeTheLoginCommandsAreRefusedAndTheProjectTabWaits)
{
    createUserDatabase();
    ASSERT_EQ(main->FormCreate({}), TfrmMain::CreateResult::Run);
    EXPECT_FALSE(main->ShowAtStart());
    ASSERT_NE(frmAuthUser(), nullptr);
    const QString s = service();
    EXPECT_EQ(offThread([s] { return IpcClient::execute(s, "DdeBrevant", "CLOSE_BREVANT", testsupport::kPatienceMs); }),
              IpcResult::Acknowledged);
    EXPECT_EQ(offThread([s] { return IpcClient::activate(s, testsupport::kPatienceMs); }), IpcResult::Acknowledged);
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_FALSE(main->isVisible()) << "ACTIVATE brings the login to the front, not the map";
    EXPECT_TRUE(frmAuthUser()->isVisible());

    EXPECT_FALSE(main->PageControlProjectLegend->isTabVisible(2));
    main->setProjectTabVisible(true);
    EXPECT_TRUE(main->PageControlProjectLegend->isTabVisible(2));
    EXPECT_EQ(main->PageControlProjectLegend->tabText(2), "プロジェクト");
}

TEST_F(MainWiring, ClosingTheLoginWindowAtStartEndsTheRun)
{
    createUserDatabase();
    ASSERT_EQ(main->FormCreate({}), TfrmMain::CreateResult::Run);
    ASSERT_FALSE(main->isVisible());
    TfrmAuthUser* login = frmAuthUser();
    ASSERT_NE(login, nullptr);
    // The application's own loop, as in the program: ending the run leaves every
    // later loop of this thread (a dialog's too) returning at once until the
    // application's loop has returned, so a loop of our own here would break the
    // dialogs of the tests that follow in this process.
    QTimer::singleShot(0, login, [login] { login->close(); });  // as the window manager would
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    fallback.start(3000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the run was ended";
    EXPECT_TRUE(commands.isEmpty());
}

TEST_F(MainWiring, EnglishCaptionsReachTheWindow)
{
    EXPECT_GE(ApplyEnglishCaptions(*main, "ENGLISH"), 20);
    EXPECT_EQ(main->bbtnZoomout->text(), "ZmOut");
    EXPECT_EQ(main->PageControlProjectLegend->tabText(0), "Layer");
    EXPECT_EQ(main->PageControlProjectLegend->tabText(1), "Group");
    EXPECT_EQ(main->PageControlAttr->tabText(0), "Attribute");
    EXPECT_EQ(main->PageControlAttr->tabText(1), "Search Result");
}

} // namespace
