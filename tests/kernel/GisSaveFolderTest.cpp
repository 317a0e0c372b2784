// The writers' hidden folders: a save that was killed leaves one, and the next
// look at the data file removes it at once; a save still running keeps its own.
#include "kernel/GisStorage.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace {

QStringList hiddenFolders(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".~*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(GisSaveFolder, AKilledWritersFolderGoesAtTheNextLookALiveOneStays)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("a.shp"));
    ASSERT_TRUE(testsupport::writeFile(data, "old"));

    // A writer killed half way through its new files.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TGIS_SaveFolder folder(dir.path(), QStringLiteral("a"));
        if (folder.isValid()) {
            QDir().mkpath(folder.filePath(QStringLiteral("data")));
            testsupport::writeFile(folder.filePath(QStringLiteral("data/a.shp")), "half");
        }
        std::raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(hiddenFolders(dir.path()).size(), 1);

    {
        // A save of this process under way.
        const TGIS_SaveFolder live(dir.path(), QStringLiteral("a"));
        ASSERT_TRUE(live.isValid());
        EXPECT_TRUE(QFileInfo(live.path()).fileName().startsWith(QStringLiteral(".~a-")));
        ASSERT_TRUE(testsupport::writeFile(live.filePath(QStringLiteral("a.shp")), "new"));

        ASSERT_TRUE(GisCompleteFileSwaps(data));
        EXPECT_EQ(hiddenFolders(dir.path()), QStringList{QFileInfo(live.path()).fileName()});
        EXPECT_EQ(testsupport::readFile(data), QByteArray("old"));
    }
    // Its folder goes with it.
    EXPECT_TRUE(hiddenFolders(dir.path()).isEmpty());
}
