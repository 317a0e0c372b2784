// Coordinate scaling: the written shapefile read back through OGR.
#include "tools/ToolLogicFixture.h"

#include "shared/brevantLib.h"
#include "tools/derive/ChangeMagnificationLogic.h"

#include <QFile>

#include <gdal.h>
#include <ogr_api.h>

namespace {

// Scales layers through the tool and reads the resulting shapefile back with OGR, so the checks
// see what is on disk and not the layer in memory. A test makes a source layer with a path, adds
// shapes to it, runs the scaling and compares the features read back. The path must be set before
// the run, because the output is written beside the source as plan_変更済.shp. Polygons, lines and
// points all come back in one form, a list of vertex lists.
struct ChangeMagnificationTest : ToolLogicFixture {
    struct Feature {
        int geometryType;
        std::vector<std::vector<std::array<double, 3>>> parts;
        QString name;
    };
    // Opens the first layer and copies each feature into plain values, since geometry and text
    // obtained from OGR belong to the feature and end with it. A file that cannot be opened gives
    // an empty list, which the callers' size checks report.
    static std::vector<Feature> readBack(const QString& path)
    {
        std::vector<Feature> out;
        GDALAllRegister();
        GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        if (!ds)
            return out;
        OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
        OGR_L_ResetReading(layer);
        while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
            Feature feature;
            OGRGeometryH g = OGR_F_GetGeometryRef(f);
            // Flattening drops the Z marker from the type, so a 3D point compares equal to
            // wkbPoint.
            feature.geometryType = int(wkbFlatten(OGR_G_GetGeometryType(g)));
            feature.name = QString::fromUtf8(OGR_F_GetFieldAsString(f, OGR_F_GetFieldIndex(f, "NAME")));
            auto readLine = [&](OGRGeometryH line) {
                std::vector<std::array<double, 3>> pts;
                for (int i = 0; i < OGR_G_GetPointCount(line); ++i)
                    pts.push_back({OGR_G_GetX(line, i), OGR_G_GetY(line, i), OGR_G_GetZ(line, i)});
                feature.parts.push_back(pts);
            };
            // A point or line has no sub-geometries and is read directly. A polygon holds rings
            // one level down and a multipolygon holds them two levels down; both end up as one
            // flat list of parts, so a test need not know which of them OGR chose.
            if (OGR_G_GetGeometryCount(g) == 0) {
                readLine(g);
            } else {
                for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) {
                    OGRGeometryH sub = OGR_G_GetGeometryRef(g, i);
                    if (OGR_G_GetGeometryCount(sub) > 0)
                        for (int k = 0; k < OGR_G_GetGeometryCount(sub); ++k)
                            readLine(OGR_G_GetGeometryRef(sub, k));
                    else
                        readLine(sub);
                }
            }
            out.push_back(feature);
            OGR_F_Destroy(f);
        }
        GDALClose(ds);
        return out;
    }
    TGIS_LayerVector* source(TGIS_ShapeType type)
    {
        TGIS_LayerVector* layer = addLayer("plan.shp", type, TGIS_DimensionType::XYZ);
        layer->SetPath(dir.filePath("plan.shp"));
        layer->AddField("NAME", TGIS_FieldType::String, 20);
        return layer;
    }
    static TGIS_Shape* add(TGIS_LayerVector& layer, TGIS_ShapeType type,
                           std::vector<std::vector<TGIS_Point3D>> parts, const QString& name)
    {
        TGIS_Shape* s = layer.CreateShape(type, TGIS_DimensionType::XYZ);
        for (const auto& part : parts) {
            s->AddPart();
            for (const TGIS_Point3D& p : part)
                s->AddPoint3D(p);
        }
        s->SetField("NAME", name);
        layer.RecalcExtent();
        return s;
    }
};

TEST_F(ChangeMagnificationTest, PolygonsAreScaledPartByPartInTwoAndThreeDimensions)
{
    TGIS_LayerVector* layer = source(TGIS_ShapeType::Polygon);
    add(*layer, TGIS_ShapeType::Polygon,
        {{{0, 0, 10}, {0, 100, 10}, {100, 100, 10}, {100, 0, 10}, {0, 0, 10}},
         {{200, 0, 20}, {200, 50, 20}, {250, 50, 20}, {200, 0, 20}}},
        QStringLiteral("二つ"));
    for (bool threeD : {false, true}) {
        SCOPED_TRACE(threeD);
        TMagnificationRequest r;
        r.FactorX = 0.1;
        r.FactorY = 2;
        r.FactorZ = 3;
        r.ThreeD = threeD;
        // The first pass runs with false as the last argument and no output on disk; the second
        // passes true when the first pass's file is already there.
        const TMagnificationResult run = ChangeMagnification(map, *layer, r, threeD);
        const QString& path = run.Path;
        ASSERT_EQ(path, dir.filePath("plan_変更済.shp")) << run.Texts().join('\n').toStdString();
        EXPECT_TRUE(QFile::exists(dir.filePath("plan_変更済.cpg")));
        const auto features = readBack(path);
        ASSERT_EQ(features.size(), 1u);
        EXPECT_EQ(features[0].name, QStringLiteral("二つ"));
        ASSERT_EQ(features[0].parts.size(), 2u);
        // The third vertex of the second part is (250, 50, 20), which gives 250 * 0.1 = 25, 50 * 2
        // = 100 and 20 * 3 = 60. In the 2D pass Z reads as 0. Reversed vertices would put (200,
        // 50) here, so the order is checked too.
        const auto& p = features[0].parts[1][2];
        EXPECT_DOUBLE_EQ(p[0], 25);
        EXPECT_DOUBLE_EQ(p[1], 100);
        EXPECT_DOUBLE_EQ(p[2], threeD ? 60 : 0);
    }
    // The second run replaced the first file; the layer was added once.
    TGIS_LayerVector* added = nullptr;
    EXPECT_GE(FindVectorLayer(added, map, "plan_変更済.shp"), 0);
}

TEST_F(ChangeMagnificationTest, PointLayersTakeTheFirstVertexAndEmptyLayersAreRefused)
{
    TGIS_LayerVector* layer = source(TGIS_ShapeType::Point);
    // With no shapes there is nothing to scale: the run reports itself as not completed, gives one
    // message and writes no file.
    const TMagnificationResult refused = ChangeMagnification(map, *layer, TMagnificationRequest(), false);
    EXPECT_FALSE(refused.Completed);
    EXPECT_EQ(refused.Texts(), QStringList{kMagnificationUnsupported});
    EXPECT_FALSE(QFile::exists(dir.filePath("plan_変更済.shp")));

    add(*layer, TGIS_ShapeType::Arc, {{{10, 20, 30}, {40, 50, 60}}}, "line");
    add(*layer, TGIS_ShapeType::Point, {{{100, 200, 300}}}, "pt");
    const TMagnificationResult run = ChangeMagnification(map, *layer, TMagnificationRequest(), false);
    const QString& path = run.Path;
    ASSERT_FALSE(path.isEmpty()) << run.Texts().join('\n').toStdString();
    // Lines and points: written, and nothing to tell.
    EXPECT_TRUE(run.Issues.isEmpty());
    const auto features = readBack(path);
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0].geometryType, int(wkbPoint));
    // The layer's type decides the output, so the line becomes a point at its first vertex (10,
    // 20). The default factors are 0.1 in X and Y, which turns X 10 into 1 and, for the second
    // shape, Y 200 into 20.
    EXPECT_DOUBLE_EQ(features[0].parts[0][0][0], 1);
    EXPECT_DOUBLE_EQ(features[1].parts[0][0][1], 20);
}

} // namespace
