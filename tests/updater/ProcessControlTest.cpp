/*
 * Checks, with real processes, how running programs are found by the path of their executable and
 * how they are ended. Tests copy a system binary into a temporary folder so that the path belongs
 * to them alone, start it through the fixture and then query or end it by that path. The fixture
 * remembers the children it starts, and TearDown kills and reaps them before the folder is
 * removed.
 */
#include "updater/ProcessControl.h"

#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>

#include "support/Patience.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A program of our own under a temporary path, the way the map application runs
// from its folder.
class ProcessTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QList<QProcess*> children;

    QString copyProgram(const QString& from, const QString& name)
    {
        const QString to = tmp.filePath(name);
        EXPECT_TRUE(QFile::copy(from, to));
        // Group and others may read and run the copy too, because one test starts it as a
        // different user.
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                      | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        return to;
    }
    QProcess* start(const QString& program, const QStringList& args,
                    std::function<void()> modifier = {})
    {
        auto* p = new QProcess;
        // The modifier runs in the child between fork and exec, so it can change the child's user
        // without touching the test process.
        if (modifier)
            p->setChildProcessModifier(modifier);
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted(testsupport::kPatienceMs));
        children.append(p);
        return p;
    }
    void TearDown() override
    {
        for (QProcess* p : children) {
            p->kill();
            // Reaps the child before its QProcess is deleted.
            p->waitForFinished();
            delete p;
        }
    }
};

TEST_F(ProcessTest, FindsOnlyProcessesRunningThatVeryFile)
{
    const QString app = copyProgram(QStringLiteral("/bin/sleep"), QStringLiteral("brevant"));
    // The near misses: a name that merely begins with "brevant", and below it the original binary
    // with the same contents under another path. Neither may be reported.
    const QString other = copyProgram(QStringLiteral("/bin/sleep"), QStringLiteral("brevant2"));
    QProcess* mine = start(app, {QStringLiteral("30")});
    start(other, {QStringLiteral("30")});
    start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});

    EXPECT_EQ(updater::findProcessesByPath(app), QList<qint64>{mine->processId()});
    // The "/./" shows that the path is normalised before it is compared.
    EXPECT_EQ(updater::FindProcessIdByPath(tmp.path() + QStringLiteral("/./brevant")), mine->processId());
    EXPECT_EQ(updater::FindProcessIdByPath(tmp.filePath(QStringLiteral("nothing"))), -1);

    // Replaced or deleted on disk while running: still the same program.
    QFile::remove(app);
    // On Linux the /proc exe link of such a process ends in " (deleted)", so comparing the bare
    // link text with the path would miss it.
    EXPECT_EQ(updater::FindProcessIdByPath(app), mine->processId());
}

TEST_F(ProcessTest, EndsGracefullyThenByForce)
{
    const QString app = copyProgram(QStringLiteral("/bin/sleep"), QStringLiteral("brevant"));
    QProcess* polite = start(app, {QStringLiteral("30")});
    QProcess* polite2 = start(app, {QStringLiteral("30")});
    EXPECT_TRUE(updater::endProcessesByPath(app, {2000, 2000, 20, {}}));
    EXPECT_TRUE(polite->waitForFinished(testsupport::kPatienceMs));
    EXPECT_TRUE(polite2->waitForFinished(testsupport::kPatienceMs));
    EXPECT_EQ(polite->exitStatus(), QProcess::CrashExit); // died of SIGTERM
    // Both copies are gone, so there is nothing left to kill and the result is 0.
    EXPECT_EQ(updater::KillProcessByPath(app), 0);

    // One that ignores SIGTERM is killed after the wait.
    const QString shell = copyProgram(QStringLiteral("/bin/sh"), QStringLiteral("stubborn"));
    // read is built into the shell, so the shell itself stays the running program, waiting on the
    // input pipe that QProcess holds open.
    QProcess* stubborn = start(shell, {QStringLiteral("-c"), QStringLiteral("trap '' TERM; echo trapped; read x")});
    // The shell says when its trap is in place, however long it took to start.
    while (!stubborn->canReadLine() && stubborn->waitForReadyRead(testsupport::kPatienceMs)) {
    }
    // The loop also ends when a wait fails, so the line has to be checked for. A SIGTERM sent
    // before the trap would end the shell at once and the forced path would go untested.
    ASSERT_TRUE(stubborn->canReadLine()) << "the shell did not set its trap";
    int pumps = 0;
    EXPECT_TRUE(updater::endProcessesByPath(shell, {200, 2000, 20, [&] { ++pumps; }}));
    EXPECT_TRUE(stubborn->waitForFinished(testsupport::kPatienceMs));
    // The callback has to run during the wait; the updater's window relies on such a hook to stay
    // alive.
    EXPECT_GT(pumps, 0);
}

TEST_F(ProcessTest, LeavesOtherUsersAlone)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to start a process as another user";
    // QTemporaryDir creates its folder for the owner only, and another user needs the execute
    // right on it to reach the copy.
    QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                          | QFile::ExeOther);
    const QString app = copyProgram(QStringLiteral("/bin/sleep"), QStringLiteral("brevant"));
    QProcess* foreign = start(app, {QStringLiteral("30")}, [] {
        // The group is changed first, because after setuid the child no longer has the right to do
        // it. _exit leaves without running the exit handlers copied from the test process.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
    });
    QThread::msleep(50);
    ASSERT_EQ(foreign->state(), QProcess::Running);
    EXPECT_EQ(updater::FindProcessIdByPath(app), -1);
    // Another user's process is not counted as one still to be ended, so the call reports success.
    EXPECT_TRUE(updater::endProcessesByPath(app, {100, 100, 20, {}}));
    EXPECT_EQ(foreign->state(), QProcess::Running);
}

} // namespace
