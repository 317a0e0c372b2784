// Range boxes and centroids on generated layers of a map, with no viewer and
// no widget header.
#include "tools/ToolLogicFixture.h"

#include "kernel/GisParams.h"
#include "shared/brevantLib.h"
#include "tools/derive/CentroidLogic.h"
#include "tools/derive/RangePolygonLogic.h"
#include "tools/TestShapes.h"

namespace {

// Range boxes are made in two steps, a plan that works out the grid or refuses it and a creation
// that writes the cells from that plan; centroids come from a single call. The tests pass requests
// straight to these functions and read the refusals from the returned results, not from message
// boxes.
struct RangeCentroidLogicTest : ToolLogicFixture {
    // Supplies a fixed 1000 by 1000 extent as the planner's last argument. Requests of kind Layer
    // are measured by their layer instead, as the grid sizes expected below show.
    TRangeGrid plan(const TRangePolygonRequest& request) const
    {
        return PlanRangePolygons(map, request, TGIS_Extent(0, 0, 1000, 1000));
    }
    static constexpr auto add = AddTestShape;
};

TEST_F(RangeCentroidLogicTest, GridsCoverTheExtentFromTheTopLeft)
{
    struct Row {
        const char* name;
        TGIS_Extent extent;
        const char* width;
        const char* height;
        qint64 columns, rows;
    };
    // Counts are rounded up and are at least one: 1600 / 800 gives 2 columns, 1601 / 800 gives 3
    // so that the last unit is still covered, and an extent of zero size gives a single cell.
    const Row rows[] = {
        {"2x2", {0, 0, 1600, 1200}, "800", "600", 2, 2},
        {"3 columns", {0, 0, 1601, 1200}, "800", "600", 3, 2},
        {"one cell", {5, 7, 5, 7}, "800", "600", 1, 1},
    };
    TGIS_LayerVector* frame = addLayer("frame", TGIS_ShapeType::Point);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        qint64 c = 0, n = 0;
        RangeGridSize(r.extent, 800, 600, c, n);
        EXPECT_EQ(c, r.columns);
        EXPECT_EQ(n, r.rows);
        // Through a layer's extent: a point layer spanning the extent.
        frame->DeleteShape(frame->GetLastUid());
        frame->DeleteShape(frame->GetLastUid() - 1);
        add(*frame, TGIS_ShapeType::Point, {{r.extent.XMin, r.extent.YMin}});
        add(*frame, TGIS_ShapeType::Point, {{r.extent.XMax, r.extent.YMax}});
        frame->RecalcExtent();
        TRangePolygonRequest request;
        request.Kind = TRangeExtentKind::Layer;
        // The layer is given as a caption with its name in parentheses; the next test passes the
        // bare name, and both forms find the layer.
        request.LayerText = QStringLiteral("枠(frame)");
        // Width and height are left at the request's defaults, which must agree with the 800 and
        // 600 of the table.
        TGIS_LayerVector* out = CreateRangePolygons(map, request, plan(request));
        ASSERT_NE(out, nullptr);
        // The last uid equals this row's own cell count (4, then 6, then 1), so cells of an
        // earlier row must not add up in the output.
        ASSERT_EQ(out->GetLastUid(), r.columns * r.rows);
        const TGIS_Shape* first = out->GetShape(1);
        EXPECT_EQ(first->ShapeType(), TGIS_ShapeType::Polygon);
        EXPECT_EQ(first->Dimension(), TGIS_DimensionType::XYZ);
        // Four corners and the repeated first point that closes the ring.
        ASSERT_EQ(first->GetPartSize(0), 5);
        EXPECT_EQ(first->GetPoint(0, 0), TGIS_Point(r.extent.XMin, r.extent.YMax));
        // Point 2 is the corner opposite the start, whichever way the ring turns. For "2x2" the
        // first cell runs from (0,1200) to (800,600).
        EXPECT_EQ(first->GetPoint(0, 2), TGIS_Point(r.extent.XMin + 800, r.extent.YMax - 600));
        const TGIS_Shape* second = out->GetShape(2);
        // Cells are numbered along the top row first, so uid 2 is the right-hand neighbour. With
        // one column there is no such neighbour to check.
        if (r.columns > 1)
            EXPECT_EQ(second->GetPoint(0, 0), TGIS_Point(r.extent.XMin + 800, r.extent.YMax));
        EXPECT_EQ(out->Transparency(), 20);
        EXPECT_EQ(out->CodePage(), 932);
    }
}

TEST_F(RangeCentroidLogicTest, BadCellSizesAndHugeGridsAreRefused)
{
    addLayer("frame", TGIS_ShapeType::Point);
    // Each pair has one bad value, zero, not a number, negative or empty, so the refusal can be
    // tied to the width or the height.
    const std::pair<const char*, const char*> sizes[] = {{"0", "600"}, {"abc", "600"}, {"800", "-1"}, {"800", ""}};
    for (const auto& [w, h] : sizes) {
        messages.clear();
        TRangePolygonRequest request;
        request.Width = w;
        request.Height = h;
        const TRangeGrid grid = plan(request);
        EXPECT_FALSE(grid.Completed);
        // A refused plan can still be handed on: creation then returns null and makes no layer.
        EXPECT_EQ(CreateRangePolygons(map, request, grid), nullptr);
        // A width of "800" is the good one, so in those pairs the message must be about the
        // height.
        EXPECT_EQ(grid.Texts(), QStringList{QString::fromUtf8(QByteArray(w) == "800" ? "高さを正しく指定してください"
                                                                                    : "幅を正しく指定してください")});
        EXPECT_TRUE(messages.texts().isEmpty());
    }
    TGIS_LayerVector* frame = nullptr;
    FindVectorLayer(frame, map, "frame");
    add(*frame, TGIS_ShapeType::Point, {{0, 0}});
    add(*frame, TGIS_ShapeType::Point, {{2000, 2000}});
    TRangePolygonRequest request;
    request.Kind = TRangeExtentKind::Layer;
    request.LayerText = "frame";
    request.Width = "1";
    request.Height = "1";
    // 2000 by 2000 units in cells of 1 by 1 makes 4,000,000 cells, and the question starts with
    // that count.
    EXPECT_TRUE(RangeGridQuestion(plan(request)).startsWith("4000000 "));
    request.Width = "1000";
    // Cells of 1000 by 1 make 2 x 2000 = 4000, which is few enough to go ahead without a question.
    EXPECT_TRUE(RangeGridQuestion(plan(request)).isEmpty());
}

TEST_F(RangeCentroidLogicTest, CentroidsLieInsideAndCarryTheField)
{
    TGIS_LayerVector* parcels = addLayer("parcels", TGIS_ShapeType::Polygon);
    parcels->AddField("NAME", TGIS_FieldType::String, 20);
    // A horseshoe: its centre of mass lies in the gap.
    TGIS_Shape* horseshoe = add(*parcels, TGIS_ShapeType::Polygon,
                                {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {8, 0}, {8, 8}, {2, 8}, {2, 0}, {0, 0}});
    horseshoe->SetField("NAME", "U");
    // An arc in the polygon layer gets no centroid: three shapes go in and two points come out.
    add(*parcels, TGIS_ShapeType::Arc, {{20, 20}, {30, 30}})->SetField("NAME", "line");
    add(*parcels, TGIS_ShapeType::Polygon, {{40, 40}, {40, 50}, {50, 50}, {50, 40}, {40, 40}})->SetField("NAME", "sq");
    // Guards the premise: the centre of mass is at about (5, 5.9), in the gap between x = 2 and x
    // = 8 below y = 8. If it lay inside, the check on the output point would prove nothing.
    ASSERT_FALSE(horseshoe->Contains(horseshoe->Centroid()));

    TCentroidRequest request;
    request.LayerName = "parcels";
    // Written in lower case on purpose of the check: the field NAME is found regardless of case.
    request.FieldName = "name";
    TCentroidResult r = CreateCentroids(map, request, quiet);
    ASSERT_TRUE(r.Completed) << r.Texts().join(' ').toStdString();
    EXPECT_TRUE(r.Issues.isEmpty());
    ASSERT_EQ(r.Points, 2);
    const TGIS_Shape* p = r.Layer->GetShape(1);
    EXPECT_EQ(p->ShapeType(), TGIS_ShapeType::Point);
    EXPECT_TRUE(horseshoe->Contains(p->GetPoint(0, 0)));
    EXPECT_EQ(p->GetFieldAsText("NAME"), "U");
    // The output field has its own width of 255, not the source field's 20.
    EXPECT_EQ(r.Layer->FieldInfo(0).Width, 255);

    // A second run adds, keeps the style and the fields.
    r.Layer->Params().Marker.Color = GisColorFromRGB(1, 2, 3);
    // The query leaves only the square, so one point joins the two already there and the last uid
    // becomes 3.
    request.Query = "NAME = 'sq'";
    r = CreateCentroids(map, request, quiet);
    EXPECT_EQ(r.Points, 1);
    EXPECT_EQ(r.Layer->GetLastUid(), 3);
    EXPECT_EQ(r.Layer->FieldCount(), 1);
    EXPECT_EQ(r.Layer->Params().Marker.Color.Value, GisColorFromRGB(1, 2, 3));

    // No field chosen: no field written; a misspelt one ends the run after the layer is made.
    request = TCentroidRequest();
    request.LayerName = "parcels";
    // A new output name gives a fresh layer; "NAME" would already be a field of the one used
    // above.
    request.OutLayerName = "_plain";
    r = CreateCentroids(map, request, quiet);
    EXPECT_EQ(r.Points, 2);
    EXPECT_EQ(r.Layer->FieldCount(), 0);
    request.OutLayerName = "_bad";
    request.FieldName = "NAMEX";
    r = CreateCentroids(map, request, quiet);
    EXPECT_FALSE(r.Completed);
    EXPECT_EQ(r.Texts(), QStringList{QStringLiteral("指定したフィールドがレイヤー内にありません")});
    EXPECT_EQ(r.Issues.front().Severity, TGIS_RunSeverity::Warning);
    // The result still carries the layer after the failed run, but without a single point in it.
    ASSERT_NE(r.Layer, nullptr);
    EXPECT_EQ(r.Layer->GetLastUid(), 0);
}

} // namespace
