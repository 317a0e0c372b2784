/*
 * Checks how a legend hierarchy, given as text lines, is turned into groups and how layers are
 * then found in them.
 */
#include "data/selection/LegendGroups.h"

#include "kernel/GisHierarchy.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <gtest/gtest.h>

namespace {

struct GroupCase {
    const char* layer;
    const char* groupName;                 // expected GetLayerGroupName
    // Single group names: parents count as well, but a full path such as "道路\\国道" does not.
    QStringList inGroups;                  // IsLayerInGroup true
    QStringList notInGroups;               // IsLayerInGroup false
};

} // namespace

TEST(LegendGroups, LayerGroupAndPathMembership)
{
    TGIS_ViewerWnd viewer;
    // The last line has no line end: it must still count.
    viewer.Hierarchy().ParseHierarchy({"a=道路\\国道=R1;both", "b=道路\\県道=R2;both;road", "c=河川=Road"}, false);
    QStringList paths, layers;
    // The two lists run in parallel. "道路" exists merely as a parent, so its entry in the layer
    // list is empty.
    ParseGroupHierarchy(paths, layers, viewer);
    EXPECT_EQ(paths, (QStringList{"道路", "道路\\国道", "道路\\県道", "河川"}));
    EXPECT_EQ(layers, (QStringList{"", "R1;both", "R2;both;road", "Road"}));

    const GroupCase cases[] = {
        {"R1", "国道", {"道路", "国道"}, {"県道", "河川", "道路\\国道"}},
        {"both", "国道", {"道路", "国道"}, {"県道"}},  // the first group in hierarchy order
        {"road", "県道", {"県道"}, {"河川"}},          // case counts: "Road" is another layer
        {"Road", "河川", {"河川"}, {"道路"}},
        {"nowhere", "", {}, {"", "道路"}},
    };
    for (const GroupCase& c : cases) {
        // A leftover value proves that the output is emptied when the layer is in no group, as for
        // "nowhere".
        QString group = "stale";
        // An empty expected name also means that the call must return false.
        EXPECT_EQ(GetLayerGroupName(viewer, c.layer, group), *c.groupName != 0) << c.layer;
        EXPECT_EQ(group, QString::fromUtf8(c.groupName)) << c.layer;
        for (const QString& g : c.inGroups)
            EXPECT_TRUE(IsLayerInGroup(viewer, c.layer, g)) << c.layer << " in " << g.toStdString();
        for (const QString& g : c.notInGroups)
            EXPECT_FALSE(IsLayerInGroup(viewer, c.layer, g)) << c.layer << " not in " << g.toStdString();
    }
}
