/*
 * Checks the intersect on a bare map: the output types offered for two shape types, the refusals,
 * and the shapes, fields and areas of the result. A run adds a layer named after the input and the
 * overlay, as in "parcels_zones_intersect", and the tests look it up by that name. Its fields are
 * the input's, then the overlay's, then three areas: of the input shape, of the overlay shape and
 * of their common piece. Coordinates are small round numbers, so most expected values can be
 * worked out by hand.
 */
#include "tools/overlay/IntersectLogic.h"

#include "IntersectCase.h"
#include "OverlayLogicFixture.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

namespace {

using IntersectTest = IntersectCase<OverlayLogicFixture>;

} // namespace

TEST(IntersectOutputTypes, OfferedByTheLayersShapeTypes)
{
    using T = TGIS_ShapeType;
    struct Case {
        T a, b;
        QStringList want;
    };
    // In these cases the types stop at the lower dimension of the two layers: a line and a polygon
    // can share points and lines but no area, whichever of them is the input.
    const std::vector<Case> cases = {
        {T::Point, T::Polygon, {"POINT"}},
        {T::Polygon, T::Polygon, {"POINT", "LINE", "POLYGON"}},
        {T::Arc, T::Polygon, {"POINT", "LINE"}},
        {T::Polygon, T::Arc, {"POINT", "LINE"}},
        {T::Arc, T::Arc, {"POINT", "LINE"}},
        {T::Point, T::Arc, {"POINT"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(intersectOutputTypes(c.a, c.b), c.want) << int(c.a) << " " << int(c.b);
}

TEST_F(IntersectTest, PolygonsWithBothFieldSetsAndAreas)
{
    ASSERT_TRUE(runLogic<TIntersectLogic>(params()));
    EXPECT_EQ(run.Texts(), QStringList{"処理完了"});
    TGIS_LayerVector* out = vectorLayer("parcels_zones_intersect");
    ASSERT_TRUE(out);
    // "NAME" collides with "name": the overlay's values go to the unique variant.
    EXPECT_EQ(out->FieldNames(),
              (QStringList{"name", "no", "NAME_1", "kind", "vdainsqmt", "vdaovsqmt", "vdaptsqmt"}));
    const TGIS_FieldInfo& area = out->FieldInfo(out->FindField("vdaptsqmt"));
    EXPECT_EQ(area.FieldType, TGIS_FieldType::Float);
    EXPECT_EQ(area.Width, 10);
    EXPECT_EQ(area.Decimals, 4);
    QStringList rows;
    for (TGIS_Shape* s : out->Loop())
        rows << QStringList{s->GetFieldAsText("name"), s->GetFieldAsText("NAME_1"), s->GetFieldAsText("kind"),
                            s->GetFieldAsText("vdainsqmt"), s->GetFieldAsText("vdaovsqmt"),
                            s->GetFieldAsText("vdaptsqmt")}
                    .join(',');
    // p1 and z1 share x 5 to 10 and y 0 to 5, an area of 25; z1 itself is 20 by 5, so 100. z2 lies
    // wholly in p1, so its piece is its full area of 4. p2 and z2 do not meet and give no row.
    // Rows follow the input shapes, then the overlay shapes.
    EXPECT_EQ(rows, (QStringList{"p1,z1,A,100,100,25", "p1,z2,B,100,4,4", "p2,z1,A,100,100,25"}));
}

TEST_F(IntersectTest, WithoutCollisionsTheOverlayFieldsKeepTheirNames)
{
    TGIS_LayerVector* roads = addLayer("roads", TGIS_ShapeType::Arc, {{"road", TGIS_FieldType::String}});
    // Crosses the outline of p1 at x 0 and 10 and that of p2 at x 20 and 30, which makes two
    // points for each parcel.
    addShape(*roads, TGIS_ShapeType::Arc, {{{-5, 5}, {35, 5}}}, {{"road", "r1"}});
    addShape(*roads, TGIS_ShapeType::Arc, {{{-5, -5}, {15, 15}}}, {{"road", "r2"}});
    // Meets no parcel, so it has no row in the result.
    addShape(*roads, TGIS_ShapeType::Arc, {{{50, 50}, {60, 60}}}, {{"road", "r3"}});
    TIntersectParams p;
    p.InputLayer = "roads";
    p.OverlayLayer = "parcels";
    p.OutputType = "POINT";
    ASSERT_TRUE(runLogic<TIntersectLogic>(p));
    TGIS_LayerVector* out = vectorLayer("roads_parcels_intersect");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->FieldNames(), (QStringList{"road", "name", "no", "vdainsqmt", "vdaovsqmt", "vdaptsqmt"}));
    QStringList rows;
    for (TGIS_Shape* s : out->Loop()) {
        EXPECT_EQ(s->ShapeType(), TGIS_ShapeType::Point);
        // The crossings of one road with one parcel are gathered in a single shape, as points of
        // one part.
        EXPECT_EQ(s->GetNumParts(), 1);
        rows << QStringLiteral("%1,%2,%3,%4").arg(s->GetFieldAsText("road"), s->GetFieldAsText("name")).arg(s->GetNumPoints()).arg(s->GetFieldAsText("vdaptsqmt"));
    }
    // The diagonal touches p1 at a corner and leaves through the opposite one.
    EXPECT_EQ(rows, (QStringList{"r1,p1,2,0", "r1,p2,2,0", "r2,p1,2,0"}));
}

TEST_F(IntersectTest, PointOfTwoLineLayersHoldsEveryCrossing)
{
    TGIS_LayerVector* a = addLayer("a", TGIS_ShapeType::Arc);
    TGIS_LayerVector* b = addLayer("b", TGIS_ShapeType::Arc);
    // Three sides of a square, open on the left: the line at x 5 crosses it at (5, 0) and (5, 10),
    // the line at x 20 misses it.
    addShape(*a, TGIS_ShapeType::Arc, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    addShape(*b, TGIS_ShapeType::Arc, {{{5, -5}, {5, 15}}});
    addShape(*b, TGIS_ShapeType::Arc, {{{20, -5}, {20, 15}}});
    TIntersectParams p;
    p.InputLayer = "a";
    p.OverlayLayer = "b";
    p.OutputType = "POINT";
    ASSERT_TRUE(runLogic<TIntersectLogic>(p));
    TGIS_LayerVector* out = vectorLayer("a_b_intersect");
    ASSERT_TRUE(out);
    ASSERT_EQ(shapeCount(*out), 1);
    TGIS_Shape* s = out->GetShape(1);
    EXPECT_EQ(s->GetNumPoints(), 2);
    // Lines have no area, so all three fields hold 0.
    for (const char* f : {"vdainsqmt", "vdaovsqmt", "vdaptsqmt"})
        EXPECT_EQ(s->GetField(f).toDouble(), 0.0) << f;
}

TEST_F(IntersectTest, LineOutputAgainstPolygonsUsesTheOutlines)
{
    TGIS_LayerVector* roads = addLayer("roads", TGIS_ShapeType::Arc);
    addShape(*roads, TGIS_ShapeType::Arc, {{{-5, 5}, {35, 5}}});      // crosses the outlines only
    addShape(*roads, TGIS_ShapeType::Arc, {{{0, 2}, {0, 8}}});        // lies on p1's left edge
    TIntersectParams p;
    p.InputLayer = "roads";
    p.OverlayLayer = "parcels";
    p.OutputType = "LINE";
    ASSERT_TRUE(runLogic<TIntersectLogic>(p));
    TGIS_LayerVector* out = vectorLayer("roads_parcels_intersect");
    ASSERT_TRUE(out);
    ASSERT_EQ(shapeCount(*out), 1);
    // Only the stretch along p1's left edge counts, from y 2 to 8, so 6 long. The first road runs
    // through both parcels, yet it shares only points with their outlines and gives no line.
    EXPECT_NEAR(out->GetShape(1)->Length(), 6.0, 1e-9);
    // The parcel itself covers 100, but its outline is what takes part, and that has no area.
    EXPECT_EQ(out->GetShape(1)->GetField("vdaovsqmt").toDouble(), 0.0);
}

TEST_F(IntersectTest, ChecksBeforeAnyWork)
{
    QTemporaryDir dir;
    // The content is a marker: reading "x" back at the end shows that the refused run did not
    // write to the file.
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("exists.shp"), "x"));
    struct Case {
        const char* what;
        TIntersectParams p;
        QString message;
    };
    // Each case spoils one setting of an otherwise valid run, so its message can come from that
    // setting alone.
    TIntersectParams same = params();
    same.OverlayLayer = "parcels";
    TIntersectParams noInput = params();
    // A name that no layer bears is reported as if no layer had been given.
    noInput.InputLayer = "nothing";
    TIntersectParams noOverlay = params();
    noOverlay.OverlayLayer.clear();
    TIntersectParams exists = params();
    // The path is set together with Save, and the file already there causes the refusal.
    exists.Save = true;
    exists.Path = dir.filePath("exists.shp");
    const std::vector<Case> cases = {
        {"same layer", same, "異なるレイヤーを指定してください"},
        {"no input", noInput, "対象レイヤーが指定されていません"},
        {"no overlay", noOverlay, "オーバーレイレイヤーが指定されていません"},
        {"existing path", exists, "出力レイヤーは既に存在しています"},
        {"no type", params(""), "出力タイプを指定してください"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(runLogic<TIntersectLogic>(c.p));
        EXPECT_EQ(run.Texts(), QStringList{c.message});
        EXPECT_FALSE(map.Get("parcels_zones_intersect"));
    }
    EXPECT_EQ(testsupport::readFile(dir.filePath("exists.shp")), "x");
}

TEST_F(IntersectTest, OverlayInAnotherSystemIsTakenIntoTheInputs)
{
    // Input in metres of a UTM zone, overlay in degrees: a square overlay
    // around the input's polygon must meet it where it lies.
    TGIS_LayerVector* utm = addLayer("utm", TGIS_ShapeType::Polygon);
    ASSERT_TRUE(utm->SetCSByEPSG(32654));
    // EPSG 32654 is UTM zone 54 north, whose central meridian, 141 degrees east, has easting
    // 500000. The box therefore starts at 141 degrees east and about 35.24 degrees north, well
    // inside the overlay's box.
    addBox(*utm, 500000, 3900000, 501000, 3901000);
    TGIS_LayerVector* geo = addLayer("geo", TGIS_ShapeType::Polygon);
    ASSERT_TRUE(geo->SetCSByEPSG(4326));
    addBox(*geo, 140.9, 35.2, 141.1, 35.3);
    TIntersectParams p;
    p.InputLayer = "utm";
    p.OverlayLayer = "geo";
    p.OutputType = "POLYGON";
    ASSERT_TRUE(runLogic<TIntersectLogic>(p));
    TGIS_LayerVector* out = vectorLayer("utm_geo_intersect");
    ASSERT_TRUE(out);
    ASSERT_EQ(shapeCount(*out), 1);
    // The whole input polygon survives, 1000 m by 1000 m. An area near 1e6 also shows that the
    // result is in the input's metres, as in degrees it would be a tiny fraction of 1.
    EXPECT_NEAR(out->GetShape(1)->Area(), 1e6, 1.0);
    EXPECT_NEAR(out->GetShape(1)->GetField("vdainsqmt").toDouble(), 1e6, 1.0);
}
