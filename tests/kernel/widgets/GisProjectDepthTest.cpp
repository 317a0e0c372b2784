// Projects of very many or very deeply nested groups open whole, and a chain
// deeper than the hierarchy allows is cut with a message.
#include "kernel/GisHierarchy.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"

#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A project without layers whose groups are given as (name, parent path).
QString writeProject(const QTemporaryDir& dir, const QList<QPair<QByteArray, QByteArray>>& groups)
{
    QByteArray text = "[TTKProject]\r\nVersion=1\r\nLayers=0\r\nGroups=" + QByteArray::number(groups.size()) + "\r\n";
    for (qsizetype i = 0; i < groups.size(); ++i)
        text += "[Group" + QByteArray::number(i + 1) + "]\r\nName=" + groups[i].first + "\r\nParent=" + groups[i].second +
                "\r\nActive=1\r\n";
    const QString path = dir.filePath("groups.ttkproject");
    EXPECT_TRUE(testsupport::writeFile(path, text));
    return path;
}

// A chain g\g\g...: each group's parent is the path of the one before (a "\"
// is written "\\" in the file).
QList<QPair<QByteArray, QByteArray>> chain(int depth)
{
    QList<QPair<QByteArray, QByteArray>> groups;
    QByteArray parent;
    for (int i = 0; i < depth; ++i) {
        groups.append({"g", parent});
        parent += parent.isEmpty() ? "g" : "\\\\g";
    }
    return groups;
}

// Opens the project and checks that it opened whole (how the time grows with
// the groups is measured by bench_growth).
void openWhole(TGIS_ViewerWnd& viewer, const QString& path)
{
    QString error;
    EXPECT_TRUE(GisOpenProject(viewer, path, &error)) << error.toStdString();
}

int depthOf(const TGIS_HierarchyGroup* g)
{
    int d = 0;
    for (; g; g = g->Parent())
        ++d;
    return d;
}

} // namespace

TEST(GisProjectGroups, ManyGroupsAndTheDeepestChainOpenWhole)
{
    QTemporaryDir dir;
    {
        QList<QPair<QByteArray, QByteArray>> flat;
        for (int i = 0; i < 20000; ++i)
            flat.append({"group" + QByteArray::number(i), i % 2 ? "group" + QByteArray::number(i - 1) : QByteArray()});
        TGIS_ViewerWnd viewer;
        openWhole(viewer, writeProject(dir, flat));
        EXPECT_EQ(viewer.Hierarchy().GroupCount(), 20000);
        EXPECT_EQ(viewer.Hierarchy().Group(19999)->Parent(), viewer.Hierarchy().Group(19998));
    }
    {
        TGIS_ViewerWnd viewer;
        openWhole(viewer, writeProject(dir, chain(GisMaxGroupDepth)));
        ASSERT_EQ(viewer.Hierarchy().GroupCount(), GisMaxGroupDepth);
        EXPECT_EQ(depthOf(viewer.Hierarchy().Group(GisMaxGroupDepth - 1)), GisMaxGroupDepth);
    }
}

TEST(GisProjectGroups, AChainDeeperThanTheLimitIsCutWithAMessage)
{
    QTemporaryDir dir;
    const QString path = writeProject(dir, chain(GisMaxGroupDepth + 50));
    TGIS_ViewerWnd viewer;
    QString error;
    EXPECT_FALSE(GisOpenProject(viewer, path, &error));
    EXPECT_EQ(error, QStringLiteral("グループの階層が深すぎるため、50 個のグループを読み込みませんでした（1000 階層まで）"));
    EXPECT_EQ(viewer.Hierarchy().GroupCount(), GisMaxGroupDepth);

    // The same limit for a path given directly.
    TGIS_HierarchyManager h;
    QString deep = QStringLiteral("a");
    for (int i = 1; i < GisMaxGroupDepth; ++i)
        deep += QStringLiteral("\\a");
    ASSERT_TRUE(h.FindOrCreatePath(deep));
    EXPECT_EQ(h.GroupCount(), GisMaxGroupDepth);
    EXPECT_EQ(h.FindOrCreatePath(deep + QStringLiteral("\\b")), nullptr);
    EXPECT_EQ(h.GroupCount(), GisMaxGroupDepth);
}

// The look-up of a group by parent and name stays right through moves, deletes
// and groups of the same name.
TEST(GisProjectGroups, PathLookUpsFollowMovesAndDeletes)
{
    TGIS_HierarchyManager h;
    TGIS_HierarchyGroup* road = h.FindOrCreatePath(QStringLiteral("道路\\国道"));
    ASSERT_TRUE(road);
    EXPECT_EQ(h.FindOrCreatePath(QStringLiteral("道路\\国道")), road);
    TGIS_HierarchyGroup* river = h.FindOrCreatePath(QStringLiteral("River"));
    EXPECT_EQ(h.FindOrCreatePath(QStringLiteral("river")), river);
    ASSERT_TRUE(h.MoveGroup(road, river));
    EXPECT_EQ(h.FindOrCreatePath(QStringLiteral("RIVER\\国道")), road);
    const int before = h.GroupCount();
    TGIS_HierarchyGroup* again = h.FindOrCreatePath(QStringLiteral("道路\\国道"));
    EXPECT_NE(again, road);
    EXPECT_EQ(h.GroupCount(), before + 1);
    ASSERT_TRUE(h.DeleteGroup(river));
    TGIS_HierarchyGroup* fresh = h.FindOrCreatePath(QStringLiteral("river\\国道"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Parent()->Name(), QStringLiteral("river"));
    // A second top-level group of a name that exists: the first one is still found.
    TGIS_HierarchyGroup* first = h.FindGroup(QStringLiteral("道路"));
    h.CreateGroup(QStringLiteral("道路"));
    EXPECT_EQ(h.FindOrCreatePath(QStringLiteral("道路")), first);
}
