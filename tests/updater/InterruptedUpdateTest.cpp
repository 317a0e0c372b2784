// An update killed at its worst moments leaves a program that runs: the old
// one, or the whole new one, never none and never a mix.
#include "updater/AutoUpdateBrevant.h"
#include "updater/StagedInstall.h"
#include "updater/UpdateSequence.h"

#include "platform/dialogs/MessageFake.h"

#include "ElfNote.h"
#include "FakeNetwork.h"
#include "FolderSnapshot.h"

#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

using updatertest::put;

namespace {

// Thrown by the install hooks to leave installStagedFiles at a chosen point; what lies on disk at
// that moment is what the next start finds.
struct Killed {};

// A file that is missing or cannot be opened reads as empty, so a comparison with real contents
// fails instead of crashing.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Holds an installed old version and the parts for two acts: install() breaks off an update, and
// start() runs a fresh form on the same folder. Nothing but the files in dir passes from one to
// the other, as between two processes.
class InterruptedUpdate : public ::testing::Test {
protected:
    QTemporaryDir dir;
    nettest::FakeNetworkManager net;
    platform::ScopedMessageFake messages;
    QString exe;
    QByteArray oldExe;
    QByteArray newExe;

    void SetUp() override
    {
        exe = dir.filePath(QStringLiteral("brevant"));
        // The two programs differ just in FileDescription. Both carry a location in InternalName,
        // because FormCreate refuses a program without one, and the next start may meet either.
        oldExe = elftest::withVersionRecord({{"InternalName", "http://example.jp/p.zip"}, {"FileDescription", "old"}});
        newExe = elftest::withVersionRecord({{"InternalName", "http://example.jp/p.zip"}, {"FileDescription", "new"}});
        put(exe, oldExe);
        put(dir.filePath(QStringLiteral("data.txt")), "old data");
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The server has no package, so a start after the kill can recover the folder but has
        // nothing new to download that would hide the result.
        net.routes[QStringLiteral("https://example.jp/p.zip")] = {404, {}, {}};
    }
    QString rollback() const { return dir.filePath(QLatin1String(updater::kRollbackFolderName)); }
    QString staging() const { return dir.filePath(QLatin1String(updater::kStagingFolderName)); }

    // Stages the new version and swaps it in, stopping where the hooks say.
    void install(const updater::InstallHooks& hooks)
    {
        ASSERT_TRUE(QDir().mkpath(staging()));
        put(staging() + QStringLiteral("/brevant"), newExe);
        QFile::setPermissions(staging() + QStringLiteral("/brevant"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        put(staging() + QStringLiteral("/data.txt"), "new data");
        QString error;
        // If the hook does not fire, the install runs through without throwing and this line
        // fails, so a test cannot pass on an update that was not interrupted.
        EXPECT_THROW(updater::installStagedFiles(staging(), dir.path(), rollback(), nullptr, &error, hooks), Killed);
    }

    // "_Renewer brevant", as the next start runs it.
    bool start()
    {
        // The form lives for this call alone, so recovery has to happen in its constructor or in
        // FormCreate; no button is pressed.
        TfrmAutoUpdateBrevant::Environment env;
        env.updaterFolder = dir.path();
        env.ownExecutable = dir.filePath(QStringLiteral("_Renewer"));
        env.network = &net;
        env.startProgram = [](const QString&, const QStringList&) { return true; };
        env.terminate = [] {};
        env.terminateDelayMs = 0;
        TfrmAutoUpdateBrevant form(exe, env);
        return form.FormCreate();
    }
};

// The worst gap for one file: the program exists just in the rollback folder. Recovery has to put
// it back before FormCreate reads the version record, since there is no executable to read it
// from.
TEST_F(InterruptedUpdate, KilledBetweenMovingTheOldProgramAsideAndTheNewOneInTheNextRunPutsItBack)
{
    updater::InstallHooks hooks;
    hooks.moveFile = [](const QString& from, const QString& to) {
        if (QFileInfo(to).fileName() == QLatin1String("brevant"))
            throw Killed{}; // the old program is aside, the new one not yet in
        // std::rename replaces an existing target, which QFile::rename refuses to do; encodeName
        // turns the paths into the bytes the file system uses.
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    install(hooks);
    // Proves that the kill hit the gap. With the old program still in place, the checks below
    // would pass without any recovery.
    ASSERT_FALSE(QFileInfo::exists(exe)) << "the kill left no program";

    EXPECT_TRUE(start()) << messages.texts().join(u'\n').toStdString();
    EXPECT_FALSE(messages.texts().join(u'\n').contains(QStringLiteral("更新できません")))
        << messages.texts().join(u'\n').toStdString();
    // data.txt is checked too, since an old program beside new data would be a mix.
    EXPECT_EQ(fileBytes(exe), oldExe);
    EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("data.txt"))), QByteArray("old data"));
    EXPECT_FALSE(QFileInfo::exists(rollback()));
}

// The opposite case: every new file is in and just the clean-up is cut short. What remains of the
// rollback folder must be read as rubbish, not as an update to undo.
TEST_F(InterruptedUpdate, KilledWhileRemovingTheRollbackOfAFinishedUpdateKeepsTheNewVersion)
{
    updater::InstallHooks hooks;
    hooks.removingRollback = [] { throw Killed{}; };
    install(hooks);
    // The new program must be in place before the hook fires, otherwise this would be an
    // unfinished update and going back would be right.
    ASSERT_EQ(fileBytes(exe), newExe);
    // The removal got as far as one file.
    const QString left = QFileInfo::exists(rollback()) ? rollback() : updater::finishedRollbackDir(rollback());
    // With the old program gone and the old data.txt still there, a recovery that put back
    // whatever it found would set old data beside the new program.
    ASSERT_TRUE(QFile::remove(left + QStringLiteral("/brevant")));

    EXPECT_TRUE(start()) << messages.texts().join(u'\n').toStdString();
    EXPECT_EQ(fileBytes(exe), newExe);
    EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("data.txt"))), QByteArray("new data"))
        << "no old file goes back over the new version";
    EXPECT_FALSE(QFileInfo::exists(rollback()));
    EXPECT_FALSE(QFileInfo::exists(updater::finishedRollbackDir(rollback())));
}

// The install stopped before each of its renames, the rollback folder's mark
// included: the next start's recovery leaves the old install or the new one,
// each whole; no new file stands beside the old ones (a file the package
// brings new, in a folder of its own too) and no old one beside the new.
TEST_F(InterruptedUpdate, KilledAtEveryStepTheNextRunEndsWithTheOldOrTheNewInstallWhole)
{
    put(dir.filePath(QStringLiteral("lib/libold.so")), "old lib");
    put(dir.filePath(QStringLiteral("kept.txt")), "in both");
    // The expected folder in the form snapshot() gives it: folders end in a slash and have empty
    // contents.
    auto installed = [&](bool newVersion) {
        QMap<QString, QByteArray> files{{QStringLiteral("brevant"), newVersion ? newExe : oldExe},
                                        {QStringLiteral("data.txt"), newVersion ? "new data" : "old data"},
                                        {QStringLiteral("lib/"), {}},
                                        {QStringLiteral("lib/libold.so"), newVersion ? "new lib" : "old lib"},
                                        {QStringLiteral("kept.txt"), "in both"}};
        if (newVersion) {
            files.insert(QStringLiteral("added.txt"), "new only");
            files.insert(QStringLiteral("plugins/"), {});
            files.insert(QStringLiteral("plugins/one/"), {});
            files.insert(QStringLiteral("plugins/one/libone.so"), "new plugin");
        }
        return files;
    };
    // Drops paths that start with $$$_, a work folder's contents included, because paths are
    // relative to dir. Leftovers there do not spoil the comparison; the rollback folders are
    // checked separately in the loop.
    auto program = [&] {
        QMap<QString, QByteArray> files;
        const QMap<QString, QByteArray> all = updatertest::snapshot(dir.path());
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            if (!it.key().startsWith(QLatin1String("$$$_")))
                files.insert(it.key(), it.value());
        return files;
    };
    const QMap<QString, QByteArray> before = program();
    ASSERT_EQ(before, installed(false));
    // Staging is emptied first, so that a file left by the round before cannot enter this one.
    auto stage = [&] {
        QDir(staging()).removeRecursively();
        put(staging() + QStringLiteral("/brevant"), newExe);
        QFile::setPermissions(staging() + QStringLiteral("/brevant"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        put(staging() + QStringLiteral("/data.txt"), "new data");
        put(staging() + QStringLiteral("/lib/libold.so"), "new lib");
        put(staging() + QStringLiteral("/added.txt"), "new only");
        put(staging() + QStringLiteral("/plugins/one/libone.so"), "new plugin");
    };
    // Brings back the old install by hand. kept.txt is not rewritten, so a round that damaged it
    // shows up in the comparison with before.
    auto reset = [&] {
        QDir(dir.filePath(QStringLiteral("plugins"))).removeRecursively();
        QFile::remove(dir.filePath(QStringLiteral("added.txt")));
        put(exe, oldExe);
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        put(dir.filePath(QStringLiteral("data.txt")), "old data");
        put(dir.filePath(QStringLiteral("lib/libold.so")), "old lib");
        QDir(staging()).removeRecursively();
    };

    // The steps of a whole install.
    int steps = 0;
    stage();
    updater::InstallHooks counting;
    // Steps count from 0, so the highest number plus one is their total. A replaced file takes two
    // renames, old one aside and new one in, and an added file takes one: 1 for the plan, 3 x 2, 2
    // x 1 and 1 for the mark make 10.
    counting.step = [&](int step) { steps = std::max(steps, step + 1); };
    QString error;
    ASSERT_TRUE(updater::installStagedFiles(staging(), dir.path(), rollback(), nullptr, &error, counting))
        << error.toStdString();
    // The uninterrupted run has to give the complete new install, or the comparison in the loop
    // would accept a wrong picture of it.
    ASSERT_EQ(program(), installed(true));
    // The plan, five files (three of them replacing an old one) and the mark.
    ASSERT_EQ(steps, 10);
    reset();
    ASSERT_EQ(program(), before);

    // Runs from stop 0, before anything has moved, to stop 9, the last step of the install.
    for (int stop = 0; stop < steps; ++stop) {
        SCOPED_TRACE(testing::Message() << "stopped at step " << stop << " of " << steps);
        stage();
        updater::InstallHooks hooks;
        hooks.step = [stop](int step) {
            if (step == stop)
                throw Killed{};
        };
        EXPECT_THROW(updater::installStagedFiles(staging(), dir.path(), rollback(), nullptr, &error, hooks), Killed);
        EXPECT_TRUE(start()) << messages.texts().join(u'\n').toStdString();
        const QMap<QString, QByteArray> after = program();
        // Either version will do, as it depends on the step whether recovery goes back or keeps
        // the new files; the whole maps are compared, so one file of the other version fails the
        // round.
        EXPECT_TRUE(after == installed(false) || after == installed(true))
            << "after the next start: " << QStringList(after.keys()).join(u' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(rollback()));
        EXPECT_FALSE(QFileInfo::exists(updater::finishedRollbackDir(rollback())));
        reset();
        // Stops the test if a round leaves something behind, since later rounds would then start
        // from a different folder and their results would mean nothing.
        ASSERT_EQ(program(), before);
    }
}

} // namespace
