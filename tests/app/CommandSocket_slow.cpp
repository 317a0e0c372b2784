// A running brevant driven over its command socket by brevant-send, in child
// processes offscreen and non-interactive: a command runs and is acknowledged,
// CLOSE_BREVANT ends the program normally, and while a login is pending every
// command is acknowledged but refused, "come to the front" still answering.
#include "platform/SysInfo.h"
#include "platform/ipc/IpcClient.h"
#include "platform/sqlite/Sqlite.h"
#include "app/ProgramRunSupport.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

struct CommandSocketRun : ::testing::Test {
    QTemporaryDir dir;
    QTemporaryDir runtime;
    QString program;
    QString sender;
    QByteArray oldRuntime;

    void SetUp() override
    {
        // A copy in a folder of its own: its settings, its user database and its
        // socket stay away from any other run.
        program = dir.filePath("brevant");
        ASSERT_TRUE(QFile::copy(testsupport::binaryDir() + "/bin/brevant", program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        sender = testsupport::binaryDir() + "/bin/brevant-send";
        ASSERT_TRUE(QFile::exists(sender)) << "build the brevant-send target first";
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", oldRuntime); }

    QProcessEnvironment environment() const { return ProgramRunEnvironment(runtime.path()); }

    std::unique_ptr<QProcess> start()
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->start(program, {"NOSPLASH"});
        return p;
    }

    int send(const QString& text) { return SendProgramCommand(environment(), text); }

    QString userIni() const
    {
        return dir.filePath(platform::computerName() + "_" + platform::networkUserName() + "/brevant.ini");
    }
};

TEST_F(CommandSocketRun, CommandsRunAndCloseBrevantEndsTheProgram)
{
    auto p = start();
    ASSERT_TRUE(WaitUntilCommandSocketAnswers(*p)) << p->readAllStandardError().constData();
    EXPECT_EQ(send("ZOOM_MAIN_FULL"), 0);
    QString said;
    EXPECT_EQ(SendProgramCommand(environment(), "NO_SUCH_WORD", &said), 7)
        << "a word outside the table is acknowledged, and the sender learns it ran nothing";
    EXPECT_EQ(said, QStringLiteral("NO_SUCH_WORD: 「NO_SUCH_WORD」というコマンドはありません\n"));
    EXPECT_EQ(p->state(), QProcess::Running);
    EXPECT_EQ(send("close_brevant"), 0);
    ASSERT_TRUE(p->waitForFinished(testsupport::kPatienceMs));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_TRUE(QFile::exists(userIni())) << "the normal close handling saved the settings";
}

TEST_F(CommandSocketRun, BeforeTheLoginCommandsAreAcknowledgedButRefused)
{
    {
        platform::SqliteDatabase db;
        ASSERT_TRUE(db.open(dir.filePath("auth_user.sqlite"), platform::SqliteDatabase::OpenMode::ReadWriteCreate));
        ASSERT_TRUE(db.exec("CREATE TABLE T_user(username TEXT, password TEXT, displayname TEXT, [group] TEXT);"
                            "CREATE TABLE T_group([group] TEXT, modify_shape TEXT, modify_attribute TEXT,"
                            " display_projectcode TEXT);"
                            "INSERT INTO T_user VALUES ('u', 'p', 'U', 'g');"));
    }
    auto p = start();
    ASSERT_TRUE(WaitUntilCommandSocketAnswers(*p)) << "ACTIVATE answers while the login waits";
    QString said;
    EXPECT_EQ(SendProgramCommand(environment(), "CLOSE_BREVANT", &said), 7);
    EXPECT_EQ(said, QStringLiteral("ログインが済むまでコマンドは実行できません\n"));
    QThread::msleep(500);
    EXPECT_EQ(p->state(), QProcess::Running) << "the command was not run";
    ::kill(pid_t(p->processId()), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(testsupport::kPatienceMs));
    EXPECT_EQ(p->exitCode(), 0);
}

TEST_F(CommandSocketRun, ACommandThatFailsNeverWaitsOnABoxAndTellsTheSenderWhy)
{
    // A user's run: boxes are real (offscreen, nobody to click them), so a
    // command that waited on one would hold the sender until its time ran out.
    QProcessEnvironment env = environment();
    env.remove("BREVANT_NONINTERACTIVE");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, {"NOSPLASH"});
    ASSERT_TRUE(WaitUntilCommandSocketAnswers(p)) << p.readAllStandardError().constData();
    const QString missing = dir.filePath("none.shp");
    const QString csv = dir.filePath("out.csv");
    QString said;
    EXPECT_EQ(SendProgramCommand(env, "EXPORT_ATTRIBUTE@no_such_layer@" + csv, &said), 7);
    EXPECT_EQ(said, QStringLiteral("正しいレイヤー名を指定してください\n"));
    EXPECT_EQ(SendProgramCommand(env, "READ_LAYER@" + missing, &said), 7);
    EXPECT_EQ(said, QStringLiteral("次のファイルが見つかりませんでした\n\n") + missing + u'\n');
    // The next commands run at once; a text to show is shown without waiting.
    EXPECT_EQ(SendProgramCommand(env, "ZOOM_MAIN_FULL", &said), 0);
    EXPECT_TRUE(said.isEmpty()) << said.toStdString();
    EXPECT_EQ(SendProgramCommand(env, "DIALOGMSG@お知らせ", &said), 0);
    EXPECT_EQ(SendProgramCommand(env, "CLOSE_BREVANT", &said), 0) << said.toStdString();
    ASSERT_TRUE(p.waitForFinished(testsupport::kPatienceMs));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    EXPECT_FALSE(QFile::exists(csv));
}

} // namespace
