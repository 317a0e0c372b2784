// The writers' hidden folders: a save that was killed leaves one, and the next
// look at the data file removes it at once; a save still running keeps its own.
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>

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

namespace {

// Played by the test: another user swaps the folder being saved into for a
// link to the user's own folder while the save is under way.
QString g_swapFolder;
QString g_swapTo;
void swapFolderForLink(int step)
{
    if (step != 1 || g_swapFolder.isEmpty())
        return;
    std::rename(QFile::encodeName(g_swapFolder).constData(), QFile::encodeName(g_swapFolder + QStringLiteral("-moved")).constData());
    QFile::link(g_swapTo, g_swapFolder);
    ::lchown(QFile::encodeName(g_swapFolder).constData(), 65534, 65534);
    g_swapFolder.clear();
}

void fillPoint(TGIS_LayerVector& l)
{
    l.SetName(QStringLiteral("roads"));
    l.SetDefaultShapeType(TGIS_ShapeType::Point);
    l.CreateShape(TGIS_ShapeType::Point)->AddPoint(TGIS_Point(1, 2));
}

} // namespace

// A layer saved into a shared folder: through a link to a folder that another
// user planted there the save is refused and says why; a link swapped in for
// the folder during the swap moves none of the user's own files.
TEST(GisSaveFolder, AFolderLinkAnotherUserPlantsInASharedFolderReachesNoneOfTheUsersFiles)
{
    ASSERT_EQ(::geteuid(), 0u) << "the other user is played by a link given to another owner";
    QTemporaryDir dir;
    const QString shared = dir.filePath(QStringLiteral("shared"));
    const QString work = dir.filePath(QStringLiteral("home/work"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    for (const char* name : {"roads.shp", "roads.shx", "roads.dbf"})
        ASSERT_TRUE(testsupport::writeFile(work + u'/' + QLatin1String(name), "the user's own work"));
    auto untouched = [&] {
        for (const char* name : {"roads.shp", "roads.shx", "roads.dbf"})
            if (testsupport::readFile(work + u'/' + QLatin1String(name)) != QByteArray("the user's own work"))
                return false;
        return QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size() == 3;
    };
    TGIS_LayerVector layer;
    fillPoint(layer);

    const QString theirs = shared + QStringLiteral("/theirs");
    ASSERT_TRUE(QFile::link(work, theirs));
    ASSERT_EQ(::lchown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    TGIS_IssueList issues;
    EXPECT_FALSE(GisWriteLayer(layer, theirs + QStringLiteral("/roads.shp"), issues));
    EXPECT_TRUE(GisIssueErrorText(issues).contains(QStringLiteral("他のユーザーが共有フォルダに置いたフォルダへのリンク")))
        << GisIssueErrorText(issues).toStdString();
    EXPECT_TRUE(untouched());

    const QString proj = shared + QStringLiteral("/proj");
    ASSERT_TRUE(QDir().mkpath(proj));
    g_swapFolder = proj;
    g_swapTo = work;
    GisSetFileSwapStepHook(&swapFolderForLink);
    issues.clear();
    const bool saved = GisWriteLayer(layer, proj + QStringLiteral("/roads.shp"), issues);
    GisSetFileSwapStepHook(nullptr);
    ASSERT_TRUE(g_swapFolder.isEmpty()) << "the swap was played";
    EXPECT_TRUE(saved) << GisIssueErrorText(issues).toStdString();
    EXPECT_TRUE(untouched());
    EXPECT_TRUE(QFileInfo::exists(proj + QStringLiteral("-moved/roads.shp")));
    EXPECT_TRUE(QFileInfo::exists(proj + QStringLiteral("-moved/roads.shx")));
}
