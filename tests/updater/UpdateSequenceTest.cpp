/*
 * Drives the whole update against a temporary program folder in which a real process runs, while
 * network answers come from a route table and the restart is replaced by a function. The fixture
 * builds the folder, starts the process and serves a package behind a redirect; a test then
 * changes routes or parameters, runs the sequence and compares the outcome and a snapshot of the
 * folder with what it expects. Routes, recorded messages and recorded restarts last for one test,
 * so two runs in the same test add to the same lists. The final test checks path acceptance alone,
 * without the fixture.
 */
#include "updater/UpdateSequence.h"
#include "updater/ZipArchive.h"

#include "FakeNetwork.h"
#include "FolderSnapshot.h"
#include "ZipBuilder.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "support/Patience.h"

#include <gtest/gtest.h>

using updatertest::put;
using updatertest::snapshot;

namespace {

// A file that cannot be opened reads as empty, so a comparison with non-empty bytes fails instead
// of stopping the test.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

struct RecordingUi : updater::UpdateUi {
    QStringList statuses;
    QList<qint64> remaining;
    // Grows with each message, while messageVisible holds only the latest state; together they
    // show that a message appeared once and was gone at the end.
    QStringList shownMessages;
    bool messageVisible = false;
    void setStatus(const QString& text) override { statuses << text; }
    void setProgress(qint64 received, qint64 total) override { remaining << updater::remainingBytes(received, total); }
    void showEndingMessage(const QString& d) override { shownMessages << d; messageVisible = true; }
    void hideEndingMessage() override { messageVisible = false; }
};

// A program folder with a running "brevant" (a copy of sleep) and a data file;
// the package on the fake server replaces both and adds a file.
class SequenceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString exe;
    QProcess running;
    nettest::FakeNetworkManager net;
    RecordingUi ui;
    QList<QPair<QString, QStringList>> started;
    const QString location = QStringLiteral("https://example.jp/p.zip");
    const QString finalUrl = QStringLiteral("https://cdn.example.jp/v2/brevant.zip");
    // Real program bytes rather than text: the package entry carries no Unix mode, so only its
    // content can tell the extractor that the installed file must be executable.
    const QByteArray newExe = fileBytes(QStringLiteral("/bin/true"));

    void SetUp() override
    {
        exe = dir.filePath(QStringLiteral("brevant"));
        // QFile::copy carries the permissions over, so the copy can be started from inside the
        // program folder.
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), exe));
        put(dir.filePath(QStringLiteral("data.txt")), "old data");
        // Thirty seconds of sleep outlast an ordinary run, yet the process still ends by itself if
        // nothing kills it.
        running.start(exe, {QStringLiteral("30")});
        ASSERT_TRUE(running.waitForStarted(testsupport::kPatienceMs));
        serve(ziptest::build({{"brevant", newExe}, {"data.txt", "new data"}, {"sub/new.txt", "added"}}));
    }
    void TearDown() override
    {
        // Does nothing when the update has already ended the process; otherwise the process is
        // gone before the temporary folder is deleted.
        running.kill();
        running.waitForFinished();
    }
    void serve(const QByteArray& package)
    {
        // The package is reached only through the redirect, so a test that replaces the route of
        // finalUrl alone still goes through the 302 step.
        net.routes[location] = {302, {{"Location", finalUrl.toUtf8()}}, {}, false};
        net.routes[finalUrl] = {200, {}, package};
    }
    updater::UpdateParams params()
    {
        updater::UpdateParams p;
        p.mainExecutable = exe;
        p.location = QUrl(location);
        // Fixed because backup names are built from it: 1 March 2025 gives the prefix 250301.
        p.today = QDate(2025, 3, 1);
        p.endOptions = {3000, 2000, 20, {}};
        // Records the call and reports success without launching anything. It captures the
        // fixture, so the parameters must not outlive the test.
        p.startProgram = [this](const QString& program, const QStringList& args) {
            started.append({program, args});
            return true;
        };
        return p;
    }
    updater::UpdateResult run(const updater::UpdateParams& p)
    {
        // A new sequence for each run, so a second run in one test can learn about the first only
        // from the folder and the shared fakes.
        updater::UpdateSequence sequence(net, ui);
        return sequence.run(p);
    }
};

TEST_F(SequenceTest, NewerPackageReplacesEndsAndRestarts)
{
    const updater::UpdateResult r = run(params());
    ASSERT_EQ(r.outcome, updater::UpdateOutcome::Finished) << r.message.toStdString();
    EXPECT_TRUE(running.waitForFinished(testsupport::kPatienceMs)); // the old version was ended
    // The snapshot lists a folder as a key ending in a slash with empty content. The maps are
    // compared whole, so one leftover file or folder is enough to fail.
    const QMap<QString, QByteArray> expected{{QStringLiteral("brevant"), newExe},
                                             {QStringLiteral("data.txt"), "new data"},
                                             {QStringLiteral("sub/"), {}},
                                             {QStringLiteral("sub/new.txt"), "added"}};
    EXPECT_EQ(snapshot(dir.path()), expected); // no package, staging or rollback left
    EXPECT_TRUE(QFileInfo(exe).isExecutable());
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].first, exe);
    EXPECT_TRUE(started[0].second.isEmpty());
    EXPECT_EQ(ui.statuses.last(), QStringLiteral("処理完了!!.....アプリを再起動します....."));
    // The line for zero bytes left must have been shown, which means progress was reported up to
    // the full size of the package.
    EXPECT_TRUE(ui.statuses.contains(QStringLiteral("残り\u3000%1 バイト").arg(0)));
    EXPECT_EQ(ui.shownMessages.size(), 1);
    EXPECT_FALSE(ui.messageVisible);
    EXPECT_EQ(net.requests.last().url.toString(), finalUrl);
}

TEST_F(SequenceTest, SamePackageAgainLeavesTheSameFiles)
{
    ASSERT_EQ(run(params()).outcome, updater::UpdateOutcome::Finished);
    const auto after = snapshot(dir.path());
    // By now the first run has ended the old process and the fake restart launched none, so this
    // run also covers an update with no program to end.
    ASSERT_EQ(run(params()).outcome, updater::UpdateOutcome::Finished);
    EXPECT_EQ(snapshot(dir.path()), after);
}

TEST_F(SequenceTest, FilesLeftAsideByADeadSwapAreRestoredNotDeleted)
{
    // A run that died mid-swap: data.txt already replaced by the new one, the
    // old copy (and a file of a subfolder) still in the rollback folder.
    const QString rollback = dir.filePath(QLatin1String(updater::kRollbackFolderName));
    ASSERT_TRUE(QDir().mkpath(rollback + QStringLiteral("/conf")));
    put(dir.filePath(QStringLiteral("data.txt")), "half-installed");
    put(rollback + QStringLiteral("/data.txt"), "old data");
    // This file exists only in the rollback folder, so the recovery has to create conf again
    // before it can move the file back.
    put(rollback + QStringLiteral("/conf/a.ini"), "old conf");
    net.routes.clear(); // the server is gone: nothing more happens after the recovery
    // The outcome is a failed download, yet the files below are restored: recovery does not depend
    // on getting a package.
    const updater::UpdateResult r = run(params());
    EXPECT_EQ(r.outcome, updater::UpdateOutcome::NotDownloaded);
    EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("data.txt"))), QByteArray("old data"));
    EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("conf/a.ini"))), QByteArray("old conf"));
    EXPECT_FALSE(QFileInfo::exists(rollback));
}

TEST_F(SequenceTest, FailuresBeforeTheSwapChangeNothingAndEndNothing)
{
    struct Case {
        const char* what;
        nettest::Route route;
        updater::UpdateOutcome outcome;
    };
    const QByteArray good = ziptest::build({{"brevant", newExe}, {"data.txt", "new data"}});
    // Failed stands for a package that arrived and was refused, NotDownloaded for one that never
    // fully arrived. Cutting 30 bytes removes the 22-byte end record and the last 8 bytes of the
    // central directory, which are the name "data.txt".
    const Case cases[] = {
        {"broken zip", {200, {}, good.left(good.size() - 30)}, updater::UpdateOutcome::Failed},
        {"wrong checksum", {200, {}, ziptest::build({{"brevant", newExe, false, 0, true}})},
         updater::UpdateOutcome::Failed},
        {"path traversal", {200, {}, ziptest::build({{"data.txt", "x"}, {"../evil", "x"}})},
         updater::UpdateOutcome::Failed},
        {"server gone midway", {200, {}, good, true, good.size() / 2}, updater::UpdateOutcome::NotDownloaded},
        {"not found", {404, {}, "no"}, updater::UpdateOutcome::NotDownloaded},
    };
    // Taken once for the whole loop, so a change left by one case also shows in the cases after
    // it.
    const auto before = snapshot(dir.path());
    for (const Case& c : cases) {
        net.routes[finalUrl] = c.route;
        updater::UpdateParams p = params();
        // With backup on, an archive written into the program folder before the package is
        // accepted would show up in the snapshot.
        p.settings.backup = true;
        const updater::UpdateResult r = run(p);
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        EXPECT_FALSE(r.message.isEmpty()) << c.what;
        EXPECT_EQ(snapshot(dir.path()), before) << c.what;
        EXPECT_EQ(running.state(), QProcess::Running) << c.what;
        EXPECT_TRUE(started.isEmpty()) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dir.path()).path() + QStringLiteral("/evil")));
}

TEST_F(SequenceTest, WriteFaultDuringTheSwapRestoresTheOldVersion)
{
    const auto before = snapshot(dir.path());
    updater::UpdateParams p = params();
    int moves = 0;
    p.installHooks.moveFile = [&](const QString& from, const QString& to) {
        // Calls 1 and 2 really move a file; call 3 and all later ones fail, because the counter
        // keeps rising. Putting the old files back must therefore succeed without this hook.
        return ++moves < 3 && QFile::rename(from, to);
    };
    const updater::UpdateResult r = run(p);
    EXPECT_EQ(r.outcome, updater::UpdateOutcome::Failed);
    EXPECT_TRUE(r.message.contains(QStringLiteral("元のファイルに戻しました")));
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(SequenceTest, BackupKeptAndPrunedToTheCount)
{
    // Read before the run, which replaces this file; it is compared later with the copy inside the
    // backup.
    const QByteArray oldExe = fileBytes(exe);
    const QString backups = dir.filePath(QStringLiteral("bk"));
    put(backups + QStringLiteral("/250228_01.zip"), "older");
    put(backups + QStringLiteral("/250301_01.zip"), "earlier today");
    updater::UpdateParams p = params();
    p.settings = {true, true, QStringLiteral("bk"), QStringLiteral("1")};
    ASSERT_EQ(run(p).outcome, updater::UpdateOutcome::Finished);
    EXPECT_EQ(QDir(backups).entryList(QDir::Files), QStringList{QStringLiteral("250301_01.zip")});
    QTemporaryDir out;
    // The name alone cannot tell the new backup from the file placed above under the same name.
    // That one holds plain text and would not unpack.
    ASSERT_TRUE(updater::UnzipToFolder(backups + QStringLiteral("/250301_01.zip"), out.path()));
    EXPECT_EQ(fileBytes(out.filePath(QStringLiteral("brevant"))), oldExe);

    // A restart that fails is reported, and the new files stay.
    p.startProgram = [](const QString&, const QStringList&) { return false; };
    const updater::UpdateResult r = run(p);
    // The outcome is the same as for a swap that was rolled back, but here the new files are in
    // place; only the message tells the two apart.
    EXPECT_EQ(r.outcome, updater::UpdateOutcome::Failed);
    EXPECT_EQ(r.message, QStringLiteral("起動できませんでした"));
    EXPECT_EQ(fileBytes(exe), newExe);
}

TEST(MainExecutable, OnlyAnExecutableBesideTheUpdater)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString updaterExe = dir.filePath(QStringLiteral("_Renewer"));
    const QString app = dir.filePath(QStringLiteral("brevant"));
    const QString text = dir.filePath(QStringLiteral("readme.txt"));
    const QString foreign = elsewhere.filePath(QStringLiteral("brevant"));
    for (const QString& f : {updaterExe, app, foreign})
        QFile::copy(QStringLiteral("/bin/true"), f);
    put(text, "x");
    QString error;
    EXPECT_EQ(updater::checkMainExecutable(dir.path() + QStringLiteral("/./brevant"), dir.path(), updaterExe, &error),
              app);
    // Each path breaks a different condition: the updater itself, a file without the run bit, the
    // right name in another folder, a missing file, a folder, and a system program.
    for (const QString& bad : {updaterExe, text, foreign, dir.filePath(QStringLiteral("missing")), dir.path(),
                               QStringLiteral("/bin/true")}) {
        // Cleared each time, so that a message from the previous path cannot satisfy the check
        // below.
        error.clear();
        EXPECT_TRUE(updater::checkMainExecutable(bad, dir.path(), updaterExe, &error).isEmpty()) << qPrintable(bad);
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
