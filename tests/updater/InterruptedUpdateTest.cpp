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

struct Killed {};

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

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
        oldExe = elftest::withVersionRecord({{"InternalName", "http://example.jp/p.zip"}, {"FileDescription", "old"}});
        newExe = elftest::withVersionRecord({{"InternalName", "http://example.jp/p.zip"}, {"FileDescription", "new"}});
        put(exe, oldExe);
        put(dir.filePath(QStringLiteral("data.txt")), "old data");
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
        EXPECT_THROW(updater::installStagedFiles(staging(), dir.path(), rollback(), nullptr, &error, hooks), Killed);
    }

    // "_Renewer brevant", as the next start runs it.
    bool start()
    {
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

TEST_F(InterruptedUpdate, KilledBetweenMovingTheOldProgramAsideAndTheNewOneInTheNextRunPutsItBack)
{
    updater::InstallHooks hooks;
    hooks.moveFile = [](const QString& from, const QString& to) {
        if (QFileInfo(to).fileName() == QLatin1String("brevant"))
            throw Killed{}; // the old program is aside, the new one not yet in
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    install(hooks);
    ASSERT_FALSE(QFileInfo::exists(exe)) << "the kill left no program";

    EXPECT_TRUE(start()) << messages.texts().join(u'\n').toStdString();
    EXPECT_FALSE(messages.texts().join(u'\n').contains(QStringLiteral("更新できません")))
        << messages.texts().join(u'\n').toStdString();
    EXPECT_EQ(fileBytes(exe), oldExe);
    EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("data.txt"))), QByteArray("old data"));
    EXPECT_FALSE(QFileInfo::exists(rollback()));
}

TEST_F(InterruptedUpdate, KilledWhileRemovingTheRollbackOfAFinishedUpdateKeepsTheNewVersion)
{
    updater::InstallHooks hooks;
    hooks.removingRollback = [] { throw Killed{}; };
    install(hooks);
    ASSERT_EQ(fileBytes(exe), newExe);
    // The removal got as far as one file.
    const QString left = QFileInfo::exists(rollback()) ? rollback() : updater::finishedRollbackDir(rollback());
    ASSERT_TRUE(QFile::remove(left + QStringLiteral("/brevant")));

    EXPECT_TRUE(start()) << messages.texts().join(u'\n').toStdString();
    EXPECT_EQ(fileBytes(exe), newExe);
    EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("data.txt"))), QByteArray("new data"))
        << "no old file goes back over the new version";
    EXPECT_FALSE(QFileInfo::exists(rollback()));
    EXPECT_FALSE(QFileInfo::exists(updater::finishedRollbackDir(rollback())));
}

} // namespace
