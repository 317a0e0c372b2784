/*
 * Checks how a hierarchy of layer groups is read from definition lines, queried, rearranged and
 * written back as text. Groups sit in one flat list and point to their parents, and paths join
 * names with a backslash. ParseHierarchy fills that list, the lookups and moves work on it, and
 * GroupDefinition turns it into text that a second manager parses for comparison. The group
 * pointers held by a test are used across moves, so a move has to relocate the group itself and
 * not recreate it.
 */
#include "kernel/GisHierarchy.h"

#include <gtest/gtest.h>

TEST(GisHierarchy, ParsesDefinitionLinesOfEveryLength)
{
    TGIS_HierarchyManager h;
    // A line may be caption=path=layers, path=layers or a bare path. Surrounding blanks are
    // trimmed and an empty line adds no group. The last line names an existing path, so it merges:
    // R3 is appended, while the repeated R1 and the blank entry are dropped, giving R1, R2, R3.
    h.ParseHierarchy({QStringLiteral("道路グループ=道路\\国道=R1;R2"), QStringLiteral("道路\\県道=K1"),
                      QStringLiteral("  河川  "), QString(), QStringLiteral("道路\\国道=R3;R1; ;")},
                     true);
    ASSERT_EQ(h.GroupCount(), 4); // 道路, 国道, 県道, 河川
    TGIS_HierarchyGroup* national = h.FindOrCreatePath(QStringLiteral("道路\\国道"));
    ASSERT_TRUE(national);
    EXPECT_EQ(national->Name(), QStringLiteral("国道"));
    EXPECT_EQ(national->Caption(), QStringLiteral("道路グループ"));
    EXPECT_EQ(national->Parent(), h.FindGroup(QStringLiteral("道路")));
    EXPECT_EQ(national->Layers(), (QStringList{QStringLiteral("R1"), QStringLiteral("R2"), QStringLiteral("R3")}));
    EXPECT_EQ(h.FindGroup(QStringLiteral("河川"))->LayerCount(), 0);
    EXPECT_EQ(h.GroupCount(), 4) << "looking a path up does not add groups";

    // The definition text reads back into the same hierarchy.
    const QString text = h.GroupDefinition();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    EXPECT_EQ(text.count(QLatin1Char('\r')), 4);
    EXPECT_TRUE(text.contains(QStringLiteral("道路グループ=道路\\国道=R1;R2;R3\r\n")));
    TGIS_HierarchyManager copy;
    // The text ends with a line break, so the split yields a final empty string, which the parser
    // has to skip for the texts to match.
    copy.ParseHierarchy(text.split(QStringLiteral("\r\n")), false);
    EXPECT_EQ(copy.GroupDefinition(), text);

    // Without keepExisting the groups there were go first.
    copy.ParseHierarchy({QStringLiteral("新規")}, false);
    EXPECT_EQ(copy.GroupCount(), 1);
}

TEST(GisHierarchy, LookupsAndSwitches)
{
    TGIS_HierarchyManager h;
    h.CreateGroup(QStringLiteral("A"))->AddLayer(QStringLiteral("roads"));
    h.CreateGroup(QStringLiteral("a")); // CreateGroup never looks for an existing one
    EXPECT_EQ(h.GroupCount(), 2);
    EXPECT_EQ(h.FindGroup(QStringLiteral("a")), h.Group(0)) << "first match, case ignored";
    TGIS_HierarchyGroup* child = h.FindOrCreatePath(QStringLiteral("A\\B"));
    child->AddLayer(QStringLiteral("Rivers"));
    child->AddLayer(QStringLiteral("roads"));

    EXPECT_EQ(h.GroupOfLayer(QStringLiteral("roads")), h.Group(0)) << "first group in hierarchy order";
    EXPECT_EQ(h.GroupOfLayer(QStringLiteral("rivers")), nullptr) << "layer names compare exactly";
    EXPECT_TRUE(h.IsLayerShown(QStringLiteral("Rivers")));
    h.Group(0)->SetActive(false);
    EXPECT_FALSE(h.IsLayerShown(QStringLiteral("Rivers"))) << "a switched-off parent hides the child's layers";
    EXPECT_TRUE(h.IsLayerShown(QStringLiteral("no group")));

    // Both A and A\B hold this layer, so a null result afterwards shows that removal reaches past
    // the first group found.
    h.RemoveLayer(QStringLiteral("roads"));
    EXPECT_EQ(h.GroupOfLayer(QStringLiteral("roads")), nullptr);
    EXPECT_TRUE(h.DeleteGroup(h.Group(0)));
    EXPECT_EQ(h.GroupCount(), 1) << "the group and the group inside it";
    h.ClearGroups();
    EXPECT_EQ(h.GroupCount(), 0);
}

TEST(GisHierarchy, MoveGroupKeepsParentsBeforeChildren)
{
    TGIS_HierarchyManager h;
    // Five groups come out: a, a\b, a\b\c, d and d\b, the parent a being created on the way to b.
    h.ParseHierarchy({QStringLiteral("a\\b=L1"), QStringLiteral("a\\b\\c=L2"), QStringLiteral("d"),
                      QStringLiteral("d\\b")},
                     false);
    TGIS_HierarchyGroup* a = h.FindGroup(QStringLiteral("a"));
    // Two groups are called b, so this one is fetched by its path; a search by name alone could
    // not say which is meant.
    TGIS_HierarchyGroup* b = h.FindOrCreatePath(QStringLiteral("a\\b"));
    TGIS_HierarchyGroup* c = h.FindGroup(QStringLiteral("c"));
    TGIS_HierarchyGroup* d = h.FindGroup(QStringLiteral("d"));
    const int count = h.GroupCount();
    EXPECT_FALSE(h.MoveGroup(a, c)) << "not into its own sub-group";
    EXPECT_FALSE(h.MoveGroup(b, b));
    EXPECT_FALSE(h.MoveGroup(b, d)) << "d has a b already";
    EXPECT_TRUE(h.MoveGroup(c, d));
    EXPECT_EQ(c->Parent(), d);
    EXPECT_EQ(c->Path(), QStringLiteral("d\\c"));
    EXPECT_TRUE(h.MoveGroup(b, nullptr));
    EXPECT_EQ(b->Parent(), nullptr);
    EXPECT_EQ(h.GroupCount(), count);
    // Every parent stands before its children, so the definition reads back the same.
    for (int i = 0; i < h.GroupCount(); ++i)
        for (const TGIS_HierarchyGroup* p = h.Group(i)->Parent(); p; p = p->Parent()) {
            int at = -1;
            for (int k = 0; k < h.GroupCount(); ++k)
                if (h.Group(k) == p)
                    at = k;
            EXPECT_LT(at, i);
        }
    TGIS_HierarchyManager copy;
    // A parent written after its child would change the order on reading back, since parsing
    // creates missing parents first.
    copy.ParseHierarchy(h.GroupDefinition().split(QStringLiteral("\r\n")), false);
    EXPECT_EQ(copy.GroupDefinition(), h.GroupDefinition());
    EXPECT_TRUE(copy.FindOrCreatePath(QStringLiteral("d\\c"))->HasLayer(QStringLiteral("L2")));
}
