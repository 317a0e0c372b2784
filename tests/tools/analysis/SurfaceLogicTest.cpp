// Surfaces from a generated lattice of points in a map with no viewer and no
// widget header: the two kinds and their style by area, the cells around their
// points, a name in use and an unknown source.
#include "tools/ToolLogicFixture.h"
#include "tools/analysis/SurfaceLattice.h"

#include "kernel/GisLayerSurface.h"
#include "kernel/GisParams.h"
#include "kernel/GisTopology.h"
#include "tools/analysis/SurfaceLogic.h"

namespace {

using SurfaceLogicTest = SurfaceLatticeFixture<ToolLogicFixture>;

TEST_F(SurfaceLogicTest, BothKindsAreBuiltAndStyledByArea)
{
    struct Row {
        bool delaunay;
        const char* name;
        const char* className;
        int shapes;
        TGIS_Color end;
        int zones;
    };
    // Points on the convex hull, h: a TIN of n points in general position has 2n - h - 2 triangles.
    std::vector<const TGIS_Shape*> all;
    for (const TGIS_Shape* s : points->Loop())
        all.push_back(s);
    TGIS_Topology topology;
    const auto hull = topology.ConvexHull(all);
    ASSERT_TRUE(hull);
    const int h = hull->GetPartSize(0) - 1;
    const Row rows[] = {
        {false, "cells", "TGIS_LayerVoronoi", 25, TGIS_Color(0xFFFF0000), 0},
        {true, "tin", "TGIS_LayerDelaunay", 2 * 25 - h - 2, TGIS_Color(0xFF0000FF), 10},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TSurfaceResult res = CreateSurfaceLayer(map, QStringLiteral("基準点"), QString::fromUtf8(r.name),
                                                      r.delaunay, kSurfaceAreaMaximum, kSurfaceAreaMinimum);
        ASSERT_TRUE(res.Layer) << res.Texts().join(' ').toStdString();
        EXPECT_TRUE(res.Completed);
        EXPECT_EQ(res.Texts(), QStringList{QStringLiteral("処理完了")});
        EXPECT_EQ(res.Issues.front().Severity, TGIS_RunSeverity::Information);
        EXPECT_EQ(res.Points, 25);
        EXPECT_EQ(map.Get(QString::fromUtf8(r.name)), res.Layer);
        EXPECT_EQ(res.Layer->ClassName(), QString::fromUtf8(r.className));
        EXPECT_EQ(count(*res.Layer), r.shapes);
        EXPECT_EQ(res.Layer->Transparency(), 60);
        const TGIS_ParamsSectionVector& sec = res.Layer->Params();
        EXPECT_TRUE(sec.Area.Color.FromRenderer);
        EXPECT_EQ(sec.Render.Expression, QStringLiteral("GIS_AREA"));
        EXPECT_EQ(sec.Render.MinVal, 10000000.0);
        EXPECT_EQ(sec.Render.MaxVal, 1300000000.0);
        EXPECT_EQ(sec.Render.StartColor.Value, TGIS_Color(0xFFFFFFFF));
        EXPECT_EQ(sec.Render.EndColor.Value, r.end);
        EXPECT_EQ(sec.Render.Zones, r.zones);
    }
    // The cells carry their points' values.
    auto* cells = static_cast<TGIS_LayerVector*>(map.Get(QStringLiteral("cells")));
    for (const TGIS_Shape* c : cells->Loop()) {
        const int no = c->GetField(QStringLiteral("no")).toInt();
        const TGIS_Shape* p = points->GetShape(no);
        ASSERT_TRUE(p);
        EXPECT_TRUE(c->Contains(p->GetPoint(0, 0)));
    }

    // A name in use is refused with a warning and nothing is added; an unknown
    // source makes nothing and says nothing.
    const int layers = map.LayerCount();
    const TSurfaceResult taken =
        CreateSurfaceLayer(map, QStringLiteral("基準点"), QStringLiteral("CELLS"), false, 1, 0);
    EXPECT_FALSE(taken.Completed);
    EXPECT_FALSE(taken.Layer);
    EXPECT_EQ(taken.Texts(), QStringList{QStringLiteral("出力レイヤーは既に存在しています")});
    EXPECT_EQ(taken.Issues.front().Severity, TGIS_RunSeverity::Warning);
    const TSurfaceResult none = CreateSurfaceLayer(map, QStringLiteral("なし"), QStringLiteral("x"), false, 1, 0);
    EXPECT_FALSE(none.Completed);
    EXPECT_FALSE(none.Layer);
    EXPECT_TRUE(none.Issues.isEmpty());
    EXPECT_EQ(map.LayerCount(), layers);
    EXPECT_TRUE(messages.texts().isEmpty()) << "the run shows no box";
}

} // namespace
