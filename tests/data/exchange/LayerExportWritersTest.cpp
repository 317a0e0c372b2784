// The GIS format writers of the export dialog, read back with GDAL's own readers:
// counts, values and Japanese texts, the "UID" rule, the clip, the coordinate
// system files, names made safe.
#include "data/exchange/LayerExportWriters.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "shared/brevantLib.h"
#include "OgrReadBack.h"
#include "support/RecordingProgress.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace layerexport;

namespace {

using ogrreadback::FeatureCount;
using ogrreadback::Listing;

// Three small layers, one each of points, lines and polygons, that every test here exports. The
// fixture owns them, and the runs it hands out only look them up, so a run must not outlive its
// fixture.
struct WritersFixture : ::testing::Test {
    QTemporaryDir dir;
    std::vector<std::unique_ptr<TGIS_LayerVector>> layers;

    void SetUp() override
    {
        GisRegisterStorage();
        // The three layers stay local until the end of SetUp, where they are moved into the list
        // as points, lines, polygon. Tests rely on that order: layers[0] is the point layer, and
        // the progress texts follow it.
        auto points = make("地点", TGIS_ShapeType::Point);
        for (int i = 0; i < 3; ++i) {
            TGIS_Shape* s = points->CreateShape(TGIS_ShapeType::Point);
            s->AddPart();
            // The points lie at x = -1000, 0 and 1000, all at y = 2000, so a clip that ends at x =
            // 500 drops just the last one.
            s->AddPoint(TGIS_Point(-1000 + 1000 * i, 2000));
            s->SetField("名称", QStringLiteral("東京%1").arg(i));
            s->SetField("UID", i + 1);
        }
        // A name with a leading digit and a hyphen, which some formats have to rewrite and the
        // shapefile does not.
        auto lines = make("12-roads", TGIS_ShapeType::Arc);
        for (int i = 0; i < 2; ++i) {
            TGIS_Shape* s = lines->CreateShape(TGIS_ShapeType::Arc);
            s->AddPart();
            // Each line runs from x = -2000 to 2000, beyond both sides of the clip ring, so
            // clipping has to cut it rather than merely keep or drop it.
            s->AddPoint(TGIS_Point(-2000, 100 * i));
            s->AddPoint(TGIS_Point(2000, 100 * i + 50));
            s->SetField("名称", QStringLiteral("道路%1").arg(i));
        }
        auto polys = make("area", TGIS_ShapeType::Polygon);
        TGIS_Shape* p = polys->CreateShape(TGIS_ShapeType::Polygon);
        p->AddPart();
        // The outer ring goes clockwise and the second part counterclockwise, the shapefile
        // convention for an area and its hole. Both repeat their first point to close.
        for (const TGIS_Point& q : {TGIS_Point(0, 0), TGIS_Point(0, 1000), TGIS_Point(1000, 1000), TGIS_Point(1000, 0),
                                    TGIS_Point(0, 0)})
            p->AddPoint(q);
        p->AddPart();
        for (const TGIS_Point& q :
             {TGIS_Point(200, 200), TGIS_Point(800, 200), TGIS_Point(800, 800), TGIS_Point(200, 800), TGIS_Point(200, 200)})
            p->AddPoint(q);
        p->SetField("名称", QStringLiteral("穴あき"));
        layers.push_back(std::move(points));
        layers.push_back(std::move(lines));
        layers.push_back(std::move(polys));
    }

    // The layer goes to the caller and is not yet in the fixture's list. Each one gets a "UID"
    // field, even where no shape fills it, so the rule for that field can be tested on any of
    // them.
    std::unique_ptr<TGIS_LayerVector> make(const QString& name, TGIS_ShapeType type)
    {
        auto l = std::make_unique<TGIS_LayerVector>();
        l->SetName(name);
        l->SetCSByEPSG(6677);
        l->SetDefaultShapeType(type);
        l->AddField("名称", TGIS_FieldType::String, 20);
        l->AddField("UID", TGIS_FieldType::Number, 10);
        return l;
    }

    TExportRun exportRun(const QString& folder)
    {
        TExportRun r;
        r.Target = folder;
        // Compares with the name a layer has at the time of the call, so a test that renames a
        // layer must do so before it asks for a run; the names listed below are copies.
        r.Find = [this](const QString& name) -> TGIS_Layer* {
            for (auto& l : layers)
                if (l->Name().compare(name, Qt::CaseInsensitive) == 0)
                    return l.get();
            return nullptr;
        };
        for (auto& l : layers)
            r.Layers.append({l->Name(), true});
        return r;
    }

    // Creates the subfolder as well as naming it, since an export into a folder that does not
    // exist fails.
    QString folder(const QString& name)
    {
        QDir(dir.path()).mkpath(name);
        return dir.filePath(name);
    }
};

TEST_F(WritersFixture, EveryFormatKeepsCountsValuesAndJapanese)
{
    // Each format writes to its own subfolder, and the coordinate system checks after the loop
    // open files by these folder names.
    struct Case {
        QString target;
        const char* folder;
        const char* ext;
    } cases[] = {{QStringLiteral("SHP"), "shp", ".shp"}, {QStringLiteral("MIF"), "mif", ".mif"}, {QStringLiteral("KML"), "kml", ".kml"},
                 {QStringLiteral("GML"), "gml", ".gml"}, {QStringLiteral("DXF"), "dxf", ".dxf"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString out = folder(c.folder);
        const TExportOutcome o = ExportLayersToGisFormat(c.target, exportRun(out));
        EXPECT_TRUE(o.Ok) << o.Problems.join('\n').toStdString();
        EXPECT_EQ(o.Written, 3);
        // The shapefile keeps the name; the others put "_" before a digit and for "-".
        const QString roads = c.target == QStringLiteral("SHP") ? "12-roads" : "_12_roads";
        const QString pointsFile = out + "/地点" + c.ext;
        const QString roadsFile = out + "/" + roads + c.ext;
        ASSERT_TRUE(QFile::exists(pointsFile));
        ASSERT_TRUE(QFile::exists(roadsFile));
        EXPECT_EQ(FeatureCount(pointsFile), 3);
        EXPECT_EQ(FeatureCount(roadsFile), 2);
        EXPECT_EQ(FeatureCount(out + "/area" + c.ext), 1);
        const QString all = Listing(pointsFile);
        if (c.target == QStringLiteral("DXF")) {
            // DXF keeps the geometry and the layer name only.
            EXPECT_TRUE(all.contains(QStringLiteral("地点"))) << all.toStdString();
            continue;
        }
        // "東京2" belongs to the last point, so finding it shows that values survive to the end of
        // the layer.
        EXPECT_TRUE(all.contains(QStringLiteral("東京2"))) << all.toStdString();
        // Whole layers lose their "UID" field.
        EXPECT_FALSE(all.contains(QStringLiteral("UID ("))) << all.toStdString();
        const QString hole = Listing(out + "/area" + c.ext);
        EXPECT_TRUE(hole.contains(QStringLiteral("穴あき")));
        // (200, 200) is a corner of the hole only, so seeing it means the second part was written.
        // KML is excused because its coordinates are degrees, not the layer's metres.
        EXPECT_TRUE(hole.contains("200 200") || hole.contains("200.0 200.0") || c.target == QStringLiteral("KML"))
            << hole.toStdString();
    }
    // The coordinate systems: EPSG in the shapefile's .prj and in GML; KML is WGS84.
    EXPECT_TRUE(ogrreadback::EpsgMatches(dir.filePath("shp/area.prj")).contains("EPSG:6677"));
    EXPECT_TRUE(ogrreadback::EpsgMatches(dir.filePath("gml/area.gml")).contains("EPSG:6677"));
    EXPECT_TRUE(Listing(dir.filePath("kml/area.kml")).contains("WGS 84"));
}

TEST_F(WritersFixture, ClippedShapefilesKeepUidAndOnlyWhatLiesInside)
{
    const QString out = folder("clip");
    TExportRun r = exportRun(out);
    // Covers x from -1500 to 500 and y from -500 to 2500, in the layers' own coordinates.
    const std::vector<TGIS_Point> ring{{-1500, -500}, {-1500, 2500}, {500, 2500}, {500, -500}, {-1500, -500}};
    // A negative result means failure, while zero shapes still counts as success. The ring is
    // captured by reference and has to live until the export returns.
    r.Clip = [&ring](TGIS_LayerVector& target, const TGIS_LayerVector& source, const QString& query) {
        return ExtractShapesInPolygon(target, source, query, ring.data(), int(ring.size())) >= 0;
    };
    // The query applies to all three layers, but only the point layer holds this value, so the
    // lines and the polygon lose nothing to it.
    r.Query = QStringLiteral("名称 <> '東京0'");
    const TExportOutcome o = ExportLayersToGisFormat(QStringLiteral("SHP"), r);
    EXPECT_TRUE(o.Ok);
    // Two points inside, one of them left out by the query.
    EXPECT_EQ(FeatureCount(out + "/地点.shp"), 1);
    // Both lines cross the ring, and each cut line still counts as one feature.
    EXPECT_EQ(FeatureCount(out + "/12-roads.shp"), 2);
    // Unlike the whole layers of the test above, clipped ones keep the field.
    EXPECT_TRUE(Listing(out + "/地点.shp").contains("UID ("));
}

TEST_F(WritersFixture, NamesStayInsideTheFolderAndFailuresAreReported)
{
    layers[0]->SetName("../x");
    const QString out = folder("safe");
    const TExportOutcome o = ExportLayersToGisFormat(QStringLiteral("SHP"), exportRun(out));
    EXPECT_TRUE(o.Ok);
    // This is where "../x" would land if the name were used as it stands: one level above the
    // "safe" folder.
    EXPECT_FALSE(QFile::exists(dir.filePath("x.shp")));
    EXPECT_TRUE(QFile::exists(out + "/" + SafeFileStem("../x") + ".shp"))
        << QDir(out).entryList().join(' ').toStdString();

    // A folder that does not exist: every layer fails, and says so.
    const TExportOutcome bad = ExportLayersToGisFormat(QStringLiteral("MIF"), exportRun(dir.filePath("missing/deeper")));
    EXPECT_FALSE(bad.Ok);
    // One problem for each of the three layers, so the first failure does not stop the rest from
    // being tried.
    EXPECT_EQ(bad.Problems.size(), 3);
}

// The progress window names each layer; the layer files count the tree's nodes
// from 1, the one VRX file from 0.
TEST_F(WritersFixture, ProgressNamesEachLayerInTreeOrder)
{
    testsupport::RecordingProgress progress;
    TExportRun r = exportRun(folder("progress"));
    r.Progress = &progress;
    ExportLayersToGisFormat(QStringLiteral("KML"), r);
    EXPECT_EQ(progress.calls, QStringList({"show 出力中 しばらくお待ちください", "update 地点 出力中... 1/3",
                                           "update 12-roads 出力中... 2/3", "update area 出力中... 3/3", "close"}));
    // Both runs share the recorder, so the first run's calls must go before the second list is
    // compared.
    progress.calls.clear();
    // Here the target is a file, not a folder; its folder already exists from the KML run.
    r.Target = dir.filePath("progress/all.vrx");
    // The part numbers appear in the text as "(2/5)"; the KML run left them unset and shows no
    // such bracket.
    r.PartNumber = 2;
    r.PartTotal = 5;
    const TExportOutcome o = ExportLayersToVRX(r, false, 0, 0, {});
    EXPECT_TRUE(o.Ok) << o.Problems.join('\n').toStdString();
    EXPECT_EQ(progress.calls,
              QStringList({"show 出力中 しばらくお待ちください", "update 地点 出力中...(2/5) 0/3",
                           "update 12-roads 出力中...(2/5) 1/3", "update area 出力中...(2/5) 2/3", "close"}));
}

} // namespace
