// Nearest distances: the KD-tree against an exhaustive search, ties, a centroid
// inside a big polygon, the result file read back with GDAL and kept when a run
// is refused.
#include "tools/ToolLogicFixture.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisFeedback.h"
#include "tools/derive/NearestDistanceLogic.h"
#include "tools/TestShapes.h"

#include <QFile>

#include <gdal.h>
#include <ogr_api.h>

#include <random>

namespace {

// Checks the nearest-distance calculation at two levels: the point index alone against a plain
// scan, then the whole run on small layers. For the latter the fixture builds a base and a
// reference layer, run() sends the request and collects its warnings, and readBack() opens the
// written file with GDAL, so the result is judged from disk and not from memory. Both use the same
// near.sqlite, so a later run in one test meets the file of the earlier one.
TEST(NearestPointIndex, EqualsExhaustiveSearchWithTiesToTheFirst)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> coord(0, 40); // a coarse grid: many ties and repeats
    // Only 41 x 41 = 1681 positions exist for 3000 points, so at least 1319 points repeat an
    // earlier position.
    std::vector<TGIS_Point> pts;
    for (int i = 0; i < 3000; ++i)
        pts.push_back(TGIS_Point(coord(rng), coord(rng)));
    const TNearestPointIndex index(pts);
    std::uniform_real_distribution<double> q(-5, 45);
    for (int k = 0; k < 2000; ++k) {
        // Odd rounds ask at free positions, also up to 5 outside the grid. Even rounds ask halfway
        // between two grid columns, where the left and right neighbours are equally far and the
        // tie rule decides.
        const TGIS_Point p = k % 2 ? TGIS_Point(q(rng), q(rng)) : TGIS_Point(coord(rng) + 0.5, coord(rng));
        int best = -1;
        double bestD = 1e300;
        for (size_t i = 0; i < pts.size(); ++i) {
            const double d = std::hypot(pts[i].X - p.X, pts[i].Y - p.Y);
            // The strict comparison keeps the lowest index among equal distances, which is the tie
            // rule the index has to match.
            if (d < bestD) {
                bestD = d;
                best = int(i);
            }
        }
        ASSERT_EQ(index.Nearest(p), best) << p.X << "," << p.Y;
    }
    // Without points there is no valid index to return, so the answer is -1.
    EXPECT_EQ(TNearestPointIndex({}).Nearest(TGIS_Point(0, 0)), -1);
}

struct ComputeDistanceTest : ToolLogicFixture {
    TGIS_LayerVector* base = nullptr;
    TGIS_LayerVector* reference = nullptr;
    QStringList warnings;

    void SetUp() override
    {
        ToolLogicFixture::SetUp();
        base = addLayer("wells", TGIS_ShapeType::Point);
        base->AddField("CODE", TGIS_FieldType::String, 8);
        reference = addLayer("roads", TGIS_ShapeType::Arc);
        reference->AddField("RNAME", TGIS_FieldType::String, 20);
        for (auto* l : {base, reference})
            l->SetCS(TGIS_CSFactory::ByEPSG(6677));
    }
    static constexpr auto add = AddTestShape;
    // Returns the number of result lines, or -1 when the run is refused. Warnings pile up over
    // several calls, so a test that runs twice clears them in between.
    int run(const QString& field = "CODE")
    {
        TComputeDistanceRequest r;
        r.BaseLayerName = "wells";
        r.ReferenceLayerName = "roads";
        r.FieldName = field;
        r.ResultFile = dir.filePath("near.sqlite");
        const TComputeDistanceResult run = ComputeNearestDistances(map, r, quiet);
        warnings << run.Texts();
        return run.Lines;
    }
    struct Row {
        QString code;
        double distance;
        int nearest;
        QString rname;
        double x2, y2;
    };
    // Returns an empty list when the file cannot be opened, so callers check the row count before
    // they index into it.
    std::vector<Row> readBack()
    {
        std::vector<Row> rows;
        GDALAllRegister();
        GDALDatasetH ds = GDALOpenEx(dir.filePath("near.sqlite").toUtf8().constData(), GDAL_OF_VECTOR, nullptr,
                                     nullptr, nullptr);
        if (!ds)
            return rows;
        OGRLayerH layer = GDALDatasetGetLayerByName(ds, "near");
        if (!layer)
            layer = GDALDatasetGetLayer(ds, 0);
        OGR_L_ResetReading(layer);
        while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
            auto text = [&](const char* n) {
                // The marker text tells a field that is absent from one that is merely empty.
                const int i = OGR_F_GetFieldIndex(f, n);
                return i < 0 ? QStringLiteral("<none>") : QString::fromUtf8(OGR_F_GetFieldAsString(f, i));
            };
            OGRGeometryH g = OGR_F_GetGeometryRef(f);
            // A multi-part line holds its points one level down, so its first part is taken. Point
            // 1 is then the far end of the connecting line, at the reference vertex.
            if (OGR_G_GetGeometryCount(g) > 0)
                g = OGR_G_GetGeometryRef(g, 0);
            rows.push_back({text("CODE"), text("DISTANCE").toDouble(), text("NEARESTID").toInt(), text("RNAME"),
                            OGR_G_GetX(g, 1), OGR_G_GetY(g, 1)});
            OGR_F_Destroy(f);
        }
        GDALClose(ds);
        return rows;
    }
};

TEST_F(ComputeDistanceTest, TiesGoToTheFirstReferenceAndPolygonsAreMeasuredToTheirVertices)
{
    add(*base, TGIS_ShapeType::Point, {{0, 0}})->SetField("CODE", "A");
    add(*base, TGIS_ShapeType::Point, {{100, 100}})->SetField("CODE", "B");
    // Point at distance 5 first, then a line with a vertex at distance 5.
    add(*reference, TGIS_ShapeType::Point, {{3, 4}})->SetField("RNAME", "pt");
    // The vertex (-5, 0) lies 5 from A, just as (3, 4) does, since 9 + 16 = 25. The point was
    // added first, so it must win.
    add(*reference, TGIS_ShapeType::Arc, {{-5, 0}, {-50, 0}})->SetField("RNAME", "line");
    // A big polygon around B: measured to its nearest vertex, not 0.
    add(*reference, TGIS_ShapeType::Polygon, {{80, 80}, {80, 130}, {130, 130}, {130, 80}, {80, 80}})
        ->SetField("RNAME", "big");
    ASSERT_EQ(run(), 2) << warnings.join('\n').toStdString();
    const auto rows = readBack();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].code, "A");
    EXPECT_NEAR(rows[0].distance, 5, 1e-9);
    EXPECT_EQ(rows[0].nearest, 1);
    EXPECT_EQ(rows[0].rname, "pt");
    EXPECT_EQ(rows[1].rname, "big");
    // From (100, 100) to the corner (80, 80) is 20 each way, about 28.28. The next corners, (80,
    // 130) and (130, 80), are about 36.06 away.
    EXPECT_NEAR(rows[1].distance, std::hypot(20, 20), 1e-3);
    EXPECT_DOUBLE_EQ(rows[1].x2, 80);
    EXPECT_DOUBLE_EQ(rows[1].y2, 80);
    EXPECT_NE(map.Get("near"), nullptr);
}

TEST_F(ComputeDistanceTest, MissingFieldKeepsTheResultFieldsAndARefusedRunKeepsTheOldFile)
{
    add(*base, TGIS_ShapeType::Point, {{0, 0}})->SetField("CODE", "A");
    add(*reference, TGIS_ShapeType::Point, {{0, 2000}})->SetField("RNAME", "far");
    // The wells have no field of this name, yet the run still writes its one line and only warns.
    ASSERT_EQ(run("NOPE"), 1);
    EXPECT_EQ(warnings, QStringList{kComputeDistanceFieldMissing});
    auto rows = readBack();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].code, "<none>");
    EXPECT_NEAR(rows[0].distance, 2000, 1e-9);
    EXPECT_EQ(rows[0].nearest, 1);

    // An empty reference layer refuses the run; the file written before stays.
    warnings.clear();
    // The only reference shape goes, so there is nothing left to measure to.
    reference->DeleteShape(1);
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(warnings, QStringList{kComputeDistanceLayerFailed});
    rows = readBack();
    ASSERT_EQ(rows.size(), 1u);
    // The old content still being there shows that the refusal came before the result file was
    // replaced.
    EXPECT_EQ(rows[0].rname, "far");
}

} // namespace
