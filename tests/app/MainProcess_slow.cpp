// The real program in child processes, offscreen and non-interactive: a normal
// close on SIGTERM (settings saved, scratch files deleted), a second copy refused
// while the settings switch it off, and the maintenance stop.
#include "platform/SysInfo.h"
#include "platform/inifile/IniFile.h"
#include "platform/ipc/IpcClient.h"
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

// Each test gets two temporary folders: dir holds the copied executable and, below it, the user
// folder with the settings, while runtime serves as XDG_RUNTIME_DIR. Both are deleted with the
// fixture, so no test sees another's files.
struct ProgramRun : ::testing::Test {
    QTemporaryDir dir;
    QTemporaryDir runtime;
    QString program;
    QByteArray oldRuntime;

    // The runtime folder is set in the test process here and again in the child's environment in
    // start(), so both sides look in the same place. TearDown puts the old value back for the
    // tests that follow.
    void SetUp() override
    {
        // The program folder is the executable's: a copy in a folder of its own
        // keeps its settings and its socket away from any other run.
        program = dir.filePath("brevant");
        ASSERT_TRUE(QFile::copy(testsupport::binaryDir() + "/bin/brevant", program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // XDG_RUNTIME_DIR is expected to be accessible to its owner alone, hence these rights.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", oldRuntime); }

    // Tests use this path before the program has run, so the name built here has to match the one
    // the program builds for itself.
    QString userFolder() const
    {
        return dir.filePath(platform::computerName() + "_" + platform::networkUserName());
    }

    // Returns without waiting for the child, so the caller must wait for the socket or for the
    // end. If an assertion leaves the test early, the QProcess destructor kills a child that is
    // still running.
    std::unique_ptr<QProcess> start(const QStringList& args)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("BREVANT_NONINTERACTIVE", "1");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        p->setProcessEnvironment(env);
        p->start(program, args);
        return p;
    }
};

TEST_F(ProgramRun, SigtermClosesNormallySavingSettings)
{
    ASSERT_TRUE(QDir().mkpath(userFolder()));
    ASSERT_TRUE(testsupport::writeFile(userFolder() + "/_tmp_scratch.txt", "x"));
    auto p = start({});  // with the splash
    // The signal may go out only once the program answers. Sent earlier, SIGTERM could meet its
    // default action and end the process before it can close normally.
    ASSERT_TRUE(WaitUntilCommandSocketAnswers(*p)) << p->readAllStandardError().constData();
    ::kill(pid_t(p->processId()), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(testsupport::kPatienceMs));
    // A process killed by the signal itself would be reported as CrashExit, so this tells a
    // handled SIGTERM from a fatal one.
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);

    const QString ini = userFolder() + "/brevant.ini";
    // The test made only the folder and the scratch file, so an ini file here was written by the
    // program.
    ASSERT_TRUE(QFile::exists(ini));
    platform::IniFile file(ini);
    // The default is empty, so a missing key fails the comparison as a wrong value does.
    EXPECT_EQ(file.ReadString("作業環境", "左側サイドメニュー", ""), QStringLiteral("ON"));
    EXPECT_EQ(file.ReadString("作業環境", "カレントレイヤーデータセットパネル", ""), QStringLiteral("OFF"));
    EXPECT_FALSE(QFile::exists(userFolder() + "/_tmp_scratch.txt"));
}

TEST_F(ProgramRun, SecondCopyIsRefusedWhenTheSettingsSwitchItOn)
{
    ASSERT_TRUE(QDir().mkpath(userFolder()));
    platform::IniFile ini(userFolder() + "/brevant.ini");
    ini.WriteString("作業環境", "タイトルで起動してたら２重起動させない", "1");
    // The title includes the temporary folder's path, so a copy started from another folder does
    // not match it.
    ini.WriteString("作業環境", "２重起動防止タイトル", "GIS Brevant " + dir.path());
    ASSERT_TRUE(ini.save());

    auto first = start({"NOSPLASH"});
    // The first copy must be up before the second starts, or the two would race and either could
    // be the one refused.
    ASSERT_TRUE(WaitUntilCommandSocketAnswers(*first));
    auto second = start({"NOSPLASH"});
    ASSERT_TRUE(second->waitForFinished(testsupport::kPatienceMs));
    // A refusal also ends with code 0, so only the message on standard error shows that the start
    // was refused.
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(second->readAllStandardError()).contains("２重起動が禁止されています"));
    EXPECT_EQ(first->state(), QProcess::Running);

    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(testsupport::kPatienceMs));
    EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(ProgramRun, MaintenanceStopRefusesTheStart)
{
    // The file lies beside the executable, not in the user folder, and is written with a UTF-8
    // byte order mark and CRLF line ends.
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("brevant.terminate"),
                                       QByteArray("\xEF\xBB\xBF") + QStringLiteral("[自動終了]\r\n値=2\r\n").toUtf8()));
    auto p = start({"NOSPLASH"});
    ASSERT_TRUE(p->waitForFinished(testsupport::kPatienceMs));
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(p->readAllStandardError()).contains("メンテナンス中です"));
    EXPECT_FALSE(QFile::exists(userFolder() + "/brevant.ini")) << "nothing was started, nothing saved";
}

} // namespace

namespace {

// "--help" and "--version" answer on standard output and end the program
// without a display (no X server named, the X platform asked for) and without
// writing anything beside the program.
TEST_F(ProgramRun, HelpAndVersionPrintAndExitWithoutADisplay)
{
    // Each argument is paired with a fragment of its output, so the rest of the text, such as the
    // version number, can change without breaking the test.
    const struct {
        const char* argument;
        const char* expected;
    } cases[] = {{"--help", "@READ_LAYER@"}, {"--version", "brevant "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // start() is not used because it selects the offscreen platform, under which a program
        // that needs a display would pass unnoticed.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        p.setProcessEnvironment(env);
        p.start(program, {QString::fromLatin1(c.argument)});
        ASSERT_TRUE(p.waitForFinished(testsupport::kPatienceMs));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        EXPECT_TRUE(out.contains(QLatin1String(c.expected))) << out.toStdString();
        // A user folder or a settings file would appear as a second entry. The check runs after
        // each argument, on the same folder.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"brevant"});
    }
}

} // namespace
