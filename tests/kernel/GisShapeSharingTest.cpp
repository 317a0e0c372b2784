// How layer shapes hold what they share (layer, style parameters, geometry)
// and where the layer keeps them: shapes many at a time, across the storage
// chunks, with copies and edits in between.

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TGIS_Shape* addPoint(TGIS_LayerVector& l, double x, double y, double z = 0.0)
{
    TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
    s->AddPart();
    s->AddPoint3D({x, y, z});
    return s;
}

} // namespace

TEST(GisShapeSharing, ShapesMadeFromOneStyledTemplateKeepTheirOwnStyleApart)
{
    TGIS_LayerVector layer;
    layer.Params().Marker.Color = GisColorFromRGB(1, 2, 3);
    TGIS_Shape model(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
    model.Params().Marker.Size = TGIS_ParamSize::FromInt(-7);
    std::vector<TGIS_Shape*> made;
    for (int i = 0; i < 50; ++i) {
        TGIS_Shape* s = layer.AddShape(model, false);
        s->AddPart();
        s->AddPoint3D({double(i), double(-i), 1.5});
        made.push_back(s);
    }
    for (TGIS_Shape* s : made) {
        ASSERT_TRUE(s->HasParams());
        EXPECT_EQ(s->Layer(), &layer);
        EXPECT_EQ(s->ParamsOrNull()->Marker.Size.AsInt(), -7);
    }
    // Writing one shape's style changes that shape only, not its neighbours, the template or a copy.
    const TGIS_Shape copy(*made[10]);
    made[10]->Params().Marker.Size = TGIS_ParamSize::FromInt(-20);
    EXPECT_EQ(made[10]->ParamsOrNull()->Marker.Size.AsInt(), -20);
    EXPECT_EQ(made[9]->ParamsOrNull()->Marker.Size.AsInt(), -7);
    EXPECT_EQ(made[11]->ParamsOrNull()->Marker.Size.AsInt(), -7);
    EXPECT_EQ(model.ParamsOrNull()->Marker.Size.AsInt(), -7);
    EXPECT_EQ(copy.ParamsOrNull()->Marker.Size.AsInt(), -7);
    EXPECT_EQ(copy.Layer(), &layer);
    EXPECT_EQ(made[10]->Layer(), &layer);

    // A render snapshot keeps the styles but not the layer.
    const auto snap = layer.Snapshot();
    ASSERT_EQ(snap->Shapes.size(), made.size());
    EXPECT_EQ(snap->Shapes.WithOwnParams().size(), made.size());
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(snap->Shapes[i].Layer(), nullptr);
        EXPECT_EQ(snap->Shapes[i].ParamsOrNull()->Marker.Size.AsInt(), i == 10 ? -20 : -7) << i;
        EXPECT_EQ(snap->Shapes[i].GetPoint3D(0, 0).Z, 1.5);
    }
    // Editing a shape after the snapshot leaves the snapshot's copy as it was.
    made[3]->Params().Marker.Size = TGIS_ParamSize::FromInt(-30);
    EXPECT_EQ(snap->Shapes[3].ParamsOrNull()->Marker.Size.AsInt(), -7);

    // Assigning a free shape over a layer shape keeps the shape in its layer with the other's style;
    // a deleted shape keeps neither style nor geometry.
    TGIS_Shape plain(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
    plain.AddPoint3D({7, 8, 9});
    *made[20] = plain;
    EXPECT_EQ(made[20]->Layer(), &layer);
    EXPECT_FALSE(made[20]->HasParams());
    EXPECT_EQ(made[20]->GetPoint3D(0, 0).Z, 9.0);
    *made[21] = *made[3];
    EXPECT_EQ(made[21]->ParamsOrNull()->Marker.Size.AsInt(), -30);
    EXPECT_TRUE(layer.DeleteShape(made[22]->Uid()));
    EXPECT_FALSE(made[22]->HasParams());
    EXPECT_EQ(made[22]->GetNumPoints(), 0);
    EXPECT_EQ(made[22]->Layer(), &layer);
    // The outline of a styled shape is a plain shape of the same layer.
    EXPECT_FALSE(made[5]->AsArc()->HasParams());
    EXPECT_EQ(made[5]->AsArc()->Layer(), &layer);
}

TEST(GisShapeSharing, SinglePointsAndGeometryBlocksChangeIntoEachOther)
{
    // A point shape keeps its one point in place; a second point moves both into a
    // shared block. Copies and assignments in every direction keep their own points.
    TGIS_Shape one(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
    one.AddPoint3D({1, 2, 3});
    TGIS_Shape two(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
    two.AddPoint3D({4, 5, 6});
    two.AddPoint3D({7, 8, 9});
    ASSERT_EQ(two.GetNumPoints(), 2);

    TGIS_Shape a(one);  // point in place
    TGIS_Shape b(two);  // shared block
    a = two;            // in place -> block
    b = one;            // block -> in place
    EXPECT_EQ(a.GetNumPoints(), 2);
    EXPECT_EQ(a.GetPoint3D(0, 1).Z, 9.0);
    EXPECT_EQ(b.GetNumPoints(), 1);
    EXPECT_EQ(b.GetPoint3D(0, 0).Z, 3.0);
    a.Move(10, 0);
    EXPECT_EQ(two.GetPoint(0, 0), TGIS_Point(4, 5)) << "the edit detached the block";
    b.AddPoint3D({0, 0, 0});
    EXPECT_EQ(one.GetNumPoints(), 1);
    EXPECT_EQ(b.GetNumPoints(), 2);

    TGIS_Shape moved(std::move(a));
    EXPECT_EQ(moved.GetPoint(0, 0), TGIS_Point(14, 5));
    TGIS_Shape target(one);
    target = std::move(moved);
    EXPECT_EQ(target.GetNumPoints(), 2);
    target = TGIS_Shape(one);
    EXPECT_EQ(target.GetPoint3D(0, 0).Z, 3.0);

    TGIS_Shape other(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
    other.CopyGeometry(two);
    two.Reset();
    EXPECT_EQ(two.GetNumPoints(), 0);
    EXPECT_EQ(other.GetNumPoints(), 2);
    other.CopyGeometry(one);
    EXPECT_EQ(other.GetNumPoints(), 1);
    EXPECT_EQ(other.GetPoint3D(0, 0).Y, 2.0);
    other.DeletePoint(0, 0);
    EXPECT_EQ(other.GetNumPoints(), 0);
    other.AddPoint3D({5, 5, 5});
    EXPECT_EQ(other.GetPoint3D(0, 0).X, 5.0);
}

TEST(GisShapeSharing, ShapesStayAtTheirAddressAndAreFoundAcrossTheStorageChunks)
{
    TGIS_LayerVector layer;
    const int n = 3 * int(GisShapeStore::kChunk) + 77;
    std::vector<TGIS_Shape*> first;
    for (int i = 0; i < n; ++i) {
        TGIS_Shape* s = addPoint(layer, i, 2.0 * i);
        if (i < 40 || i % 997 == 0)
            first.push_back(s);
    }
    ASSERT_EQ(layer.ShapeCount(), n);
    // Shapes made early are where they were, whatever came after.
    for (TGIS_Shape* s : first)
        EXPECT_EQ(s->GetPoint(0, 0), TGIS_Point(double(s->Uid() - 1), 2.0 * double(s->Uid() - 1)));
    // Every position at the chunk edges (and the last) holds the shape of that UID.
    std::vector<int> edges;
    for (int p = 15; p <= n; p = p * 2 + 1)
        edges.insert(edges.end(), {p - 1, p, std::min(p + 1, n - 1)});
    for (int c = 1; c <= 3; ++c)
        edges.insert(edges.end(), {c * int(GisShapeStore::kChunk) - 1, c * int(GisShapeStore::kChunk)});
    edges.push_back(n - 1);
    for (int p : edges) {
        if (p >= n)
            continue;
        const TGIS_Shape* s = layer.ShapeAt(p);
        EXPECT_EQ(s->Uid(), p + 1) << p;
        EXPECT_EQ(layer.GetShape(p + 1), s) << p;
        EXPECT_EQ(s->GetPoint(0, 0).X, double(p)) << p;
    }
    EXPECT_TRUE(layer.DeleteShape(4096));
    EXPECT_EQ(layer.GetShape(4096), nullptr);
    EXPECT_NE(layer.GetShape(4097), nullptr);
    EXPECT_EQ(layer.GetShape(n + 1), nullptr);
    EXPECT_EQ(layer.Extent(), TGIS_Extent(0, 0, n - 1, 2.0 * (n - 1)));
    // Dropped and read anew (an in-memory layer has nothing to read): empty, and fills again.
    layer.RevertShapes();
    EXPECT_EQ(layer.ShapeCount(), 0);
    EXPECT_EQ(addPoint(layer, 1, 1)->Uid(), 1);
}
