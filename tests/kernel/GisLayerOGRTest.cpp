/*
 * Checks that vector layers written in each supported file format come back with the same shapes,
 * fields and coordinate system, and that plain GDAL can read the same files. The central
 * parameterised test fills a layer with sample shapes, saves it, reopens it through GisCreateLayer
 * and then through GDAL's C API. The remaining tests take up single formats: shapefile code pages
 * and sidecars, GeoPackages with several layers, many shapes or broken geometry, DXF layer names
 * and file geodatabases. Failures must leave old files as they were and give a readable error.
 */
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisStorage.h"
#include "kernel/GisWkb.h"

#include "StorageTestSupport.h"
#include "support/TestSupport.h"
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

namespace {

using storagetest::CompareSpec;
using storagetest::SampleSpec;

// Plain GDAL, as another program would read the file.
struct GdalView {
    // Stays at -1 when GDAL cannot open the file, which sets that apart from an opened layer
    // without features, where it is 0.
    int features = -1;
    OGREnvelope firstEnvelope{};
    QString firstName;
    bool hasZ = false;
};

// Reads the first layer and keeps the geometry and name of its first feature, while the count
// covers all features. The name field can be chosen because not every format keeps a NAME column.
GdalView openWithGdal(const QString& path, const char* nameField = "NAME")
{
    // May be called any number of times, so each test can use this function without setting GDAL
    // up first.
    GDALAllRegister();
    GdalView v;
    GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds)
        return v;
    OGRLayerH l = GDALDatasetGetLayer(ds, 0);
    v.features = 0;
    OGR_L_ResetReading(l);
    while (OGRFeatureH f = OGR_L_GetNextFeature(l)) {
        // The counter is compared before it goes up, so the body runs for the first feature alone.
        if (v.features++ == 0) {
            // The geometry still belongs to the feature and must not be destroyed here. Envelope
            // and name are copied out before the feature is destroyed below.
            if (OGRGeometryH g = OGR_F_GetGeometryRef(f)) {
                OGR_G_GetEnvelope(g, &v.firstEnvelope);
                v.hasZ = OGR_G_Is3D(g);
            }
            const int i = OGR_F_GetFieldIndex(f, nameField);
            // The index is -1 when the format has no such field; the name then stays empty.
            if (i >= 0)
                v.firstName = QString::fromUtf8(OGR_F_GetFieldAsString(f, i));
        }
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return v;
}

// Pairs what is written with what must survive. The compare part sets the coordinate tolerance,
// whether heights count and which fields are compared, so a format's losses are stated in the
// table and not in the test body.
struct FormatCase {
    const char* name;
    const char* file;
    const char* layerClass;
    SampleSpec sample;
    CompareSpec compare;
    // False for DXF alone, the one format in the table whose coordinate system is not compared
    // after reading.
    bool csKept = true;
};

const QStringList kAllFields{QStringLiteral("NAME"), QStringLiteral("CODE"), QStringLiteral("AREA"), QStringLiteral("RATIO"),
                             QStringLiteral("FLAG"), QStringLiteral("DAY"),  QStringLiteral("名称")};
// For formats where the flag and the Japanese-named field are left out of the comparison; the
// other five fields must match.
const QStringList kNoFlag{QStringLiteral("NAME"), QStringLiteral("CODE"), QStringLiteral("AREA"), QStringLiteral("RATIO"),
                          QStringLiteral("DAY")};

// The sample in degrees for GeoJSON and KML. The scale of 0.001 shrinks the sample's distances, so
// the shapes stay small around longitude 139.7 and latitude 35.6.
SampleSpec wgs84(TGIS_ShapeType t, bool z)
{
    SampleSpec s;
    s.type = t;
    s.z = z;
    s.epsg = 4326;
    s.x0 = 139.7;
    s.y0 = 35.6;
    s.scale = 0.001;
    return s;
}

// The sample in its default plane system. The Japanese field name is switched off for MIF and TAB.
SampleSpec plane(TGIS_ShapeType t, bool z, bool japaneseFieldName = true)
{
    SampleSpec s;
    s.type = t;
    s.z = z;
    s.japaneseFieldName = japaneseFieldName;
    return s;
}

// DXF has no multi-part entity: each part of a line is an entity of its own.
SampleSpec singleParts(SampleSpec s)
{
    s.multiPart = false;
    return s;
}

class OgrRoundTrip : public testing::TestWithParam<FormatCase> {};

// The writing layer stays in memory as the reference, and a second layer reads the file, so
// nothing compared can come from the writer's own state.
TEST_P(OgrRoundTrip, WrittenFileReadsBackAndOpensInGdal)
{
    const FormatCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromUtf8(c.file));
    // The class follows from the file name alone, which the ClassName check confirms.
    std::unique_ptr<TGIS_LayerVector> out = GisCreateLayer(QStringLiteral("sample"), path);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->ClassName(), QString::fromLatin1(c.layerClass));
    storagetest::fillSample(*out, c.sample);
    // Marks the layer as changed so that SaveAll has something to write; a successful save must
    // clear the mark again.
    out->SetMustSave(true);
    ASSERT_TRUE(out->SaveAll()) << out->LastError().toStdString();
    EXPECT_FALSE(out->MustSave());
    // Only folders are looked for, as several formats rightly leave more than one file.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << "no temporary folder left behind";

    std::unique_ptr<TGIS_LayerVector> in = GisCreateLayer(QString(), path);
    ASSERT_TRUE(in);
    ASSERT_TRUE(in->Open()) << in->LastError().toStdString();
    storagetest::expectSameShapes(*out, *in, c.compare);
    if (c.csKept) {
        EXPECT_TRUE(storagetest::sameSystem(out->CS(), in->CS()));
    }
    // Formats differ in where they show heights, so either the layer or its first shape may say
    // that it is three-dimensional.
    if (c.sample.z && c.compare.z) {
        EXPECT_TRUE(in->Is3D() || in->ShapeAt(0)->Dimension() == TGIS_DimensionType::XYZ);
    }

    // DXF compares no fields, so "Layer" is asked for in place of NAME, and the name check further
    // down is skipped for it.
    const GdalView g = openWithGdal(path, c.compare.fields.contains(QStringLiteral("NAME")) ? "NAME" : "Layer");
    EXPECT_EQ(g.features, 3);
    const TGIS_Extent e = out->ShapeAt(0)->Extent();
    // The tolerance is wider than that of most cases because MIF and TAB, compared at 1e-6, go
    // through the same check.
    EXPECT_NEAR(g.firstEnvelope.MinX, e.XMin, 1e-6);
    EXPECT_NEAR(g.firstEnvelope.MaxY, e.YMax, 1e-6);
    if (c.compare.fields.contains(QStringLiteral("NAME"))) {
        EXPECT_EQ(g.firstName, QStringLiteral("東京都千代田区"));
    }
}

// Each case gives its name to the generated test, so names must be unique and hold letters and
// digits only. KML leaves AREA, FLAG and DAY out of the comparison, and DXF compares no fields and
// gets a sample without multi-part lines, so that its three shapes stay three entities.
INSTANTIATE_TEST_SUITE_P(
    Formats, OgrRoundTrip,
    testing::Values(
        FormatCase{"Shapefile", "道路.shp", "TGIS_LayerSHP", plane(TGIS_ShapeType::Polygon, true), {1e-9, true, kNoFlag}},
        FormatCase{"ShapefileLines", "lines.shp", "TGIS_LayerSHP", plane(TGIS_ShapeType::Arc, true), {1e-9, true, kNoFlag}},
        FormatCase{"GeoPackage", "a.gpkg", "TGIS_LayerSqlGpkgSqlite", plane(TGIS_ShapeType::Arc, true), {1e-9, true, kAllFields}},
        FormatCase{"GeoPackagePoints", "p.gpkg", "TGIS_LayerSqlGpkgSqlite", plane(TGIS_ShapeType::Point, true),
                   {1e-9, true, kAllFields}},
        FormatCase{"MIF", "a.mif", "TGIS_LayerMIF", plane(TGIS_ShapeType::Polygon, false, false), {1e-6, false, kNoFlag, true}},
        FormatCase{"TAB", "a.tab", "TGIS_LayerTAB", plane(TGIS_ShapeType::Arc, false, false), {1e-6, false, kNoFlag, true}},
        FormatCase{"GeoJSON", "a.geojson", "TGIS_LayerGeoJSON", wgs84(TGIS_ShapeType::Point, true), {1e-9, true, kAllFields}},
        FormatCase{"KML", "a.kml", "TGIS_LayerKML", wgs84(TGIS_ShapeType::Polygon, false),
                   {1e-9, false, {QStringLiteral("NAME"), QStringLiteral("CODE"), QStringLiteral("RATIO"), QStringLiteral("名称")}}},
        FormatCase{"GML", "a.gml", "TGIS_LayerGML", plane(TGIS_ShapeType::Polygon, true), {1e-9, true, kNoFlag}},
        FormatCase{"DXF", "a.dxf", "TGIS_LayerDXF", singleParts(plane(TGIS_ShapeType::Arc, true)), {1e-9, true, {}}, false},
        FormatCase{"CSV", "a.csv", "TGIS_LayerCSV", plane(TGIS_ShapeType::Point, false), {1e-9, false, kNoFlag}}),
    [](const testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

// Looks at the raw .cpg and .dbf bytes, since a reader and writer that shared the same mistake
// would still agree with each other.
TEST(GisLayerOGR, ShapefileTextIsCodePage932WithCpg)
{
    QTemporaryDir dir;
    const QString shp = dir.filePath(QStringLiteral("jp.shp"));
    TGIS_LayerSHP out;
    out.SetPath(shp);
    storagetest::fillSample(out, plane(TGIS_ShapeType::Point, false));
    ASSERT_TRUE(out.SaveData()) << out.LastError().toStdString();
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("jp.cpg"))).trimmed(), QByteArray("CP932"));
    const QByteArray dbf = testsupport::readFile(dir.filePath(QStringLiteral("jp.dbf")));
    EXPECT_TRUE(dbf.contains(platform::encodeCp932(QStringLiteral("東京都千代田区"))));
    EXPECT_TRUE(dbf.contains(platform::encodeCp932(QStringLiteral("名称"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("jp.prj"))));

    // Old files without a .cpg are read in the layer's code page (932 when none is set).
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("jp.cpg"))));
    TGIS_LayerSHP in;
    in.SetPath(shp);
    ASSERT_TRUE(in.Open()) << in.LastError().toStdString();
    EXPECT_EQ(in.CodePage(), 932);
    EXPECT_EQ(in.ShapeAt(0)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("東京都千代田区"));
    EXPECT_GE(in.FindField(QStringLiteral("名称")), 0);

    // A layer created with code page 65001 writes UTF-8 and says so.
    TGIS_LayerSHP utf;
    utf.SetPath(dir.filePath(QStringLiteral("utf.shp")));
    // Has to be set before SaveData, which codes both the texts and the .cpg from it.
    utf.SetCodePage(65001);
    storagetest::fillSample(utf, plane(TGIS_ShapeType::Point, false));
    ASSERT_TRUE(utf.SaveData());
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("utf.cpg"))).trimmed(), QByteArray("UTF-8"));
    EXPECT_TRUE(testsupport::readFile(dir.filePath(QStringLiteral("utf.dbf"))).contains(QStringLiteral("東京都千代田区").toUtf8()));
    TGIS_LayerSHP back;
    back.SetPath(utf.Path());
    ASSERT_TRUE(back.Open());
    EXPECT_EQ(back.CodePage(), 65001);
    // The second sample name has half-width kana and variant kanji, which would show a wrong
    // coding at once.
    EXPECT_EQ(back.ShapeAt(1)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("ｶﾀｶﾅ・髙﨑"));
}

// Saves once, makes a save fail, then makes one succeed, all in the same folder, and compares the
// folder's files after each step.
TEST(GisLayerOGR, FailedSaveKeepsTheOldFilesAndTheModifiedFlag)
{
    QTemporaryDir dir;
    const QString shp = dir.filePath(QStringLiteral("keep.shp"));
    TGIS_LayerSHP layer;
    layer.SetPath(shp);
    storagetest::fillSample(layer, plane(TGIS_ShapeType::Polygon, false));
    ASSERT_TRUE(layer.SaveData());
    // Keeps the bytes of all files of the first save, so the comparison covers the sidecars as
    // well as the .shp.
    QMap<QString, QByteArray> before;
    for (const QString& f : QDir(dir.path()).entryList(QDir::Files))
        before.insert(f, testsupport::readFile(dir.filePath(f)));

    // A point among polygons cannot go into one shapefile.
    TGIS_Shape* p = layer.CreateShape(TGIS_ShapeType::Point);
    p->AddPoint({1, 2});
    ASSERT_TRUE(layer.MustSave());
    EXPECT_FALSE(layer.SaveAll());
    // The change has not reached the disk, so the layer must still count as modified and a later
    // save can try again.
    EXPECT_TRUE(layer.MustSave());
    EXPECT_FALSE(layer.LastError().isEmpty());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(testsupport::readFile(dir.filePath(it.key())), it.value()) << it.key().toStdString();
    // Hidden files and folders are counted too, so temporary files left by the failed save would
    // show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), before.size());

    // Stale sidecars of the old file go when a save no longer writes them,
    // also those whose names differ only in case.
    layer.DeleteShape(p->Uid());
    testsupport::writeFile(dir.filePath(QStringLiteral("keep.qix")), "stale index");
    testsupport::writeFile(dir.filePath(QStringLiteral("KEEP.DBF")), "old table");
    // Without a coordinate system there is nothing to put into a .prj, so the one from the first
    // save must disappear instead of describing data it no longer belongs to.
    layer.SetCS(nullptr);
    ASSERT_TRUE(layer.SaveAll()) << layer.LastError().toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("keep.qix"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("KEEP.DBF"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("keep.dbf"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("keep.prj"))));
}

// KML and GeoJSON are expected in WGS 84, so writing must transform the plane coordinates while
// the source layer keeps its own system.
TEST(GisLayerOGR, ProjectedLayerGoesToKmlAndGeoJsonInWgs84)
{
    QTemporaryDir dir;
    TGIS_LayerVector src;
    storagetest::fillSample(src, plane(TGIS_ShapeType::Point, false));
    const TGIS_Point3D first = src.ShapeAt(0)->GetPoint3D(0, 0);
    // The expected position is worked out separately from the writer. It is in radians, hence the
    // factor 180 / pi below.
    const auto wgs = src.CS()->ToWGS3D(first);
    ASSERT_TRUE(wgs);
    for (const char* file : {"w.kml", "w.geojson"}) {
        const QString path = dir.filePath(QString::fromLatin1(file));
        TGIS_IssueList issues;
        ASSERT_TRUE(GisWriteLayer(src, path, issues)) << GisIssueErrorText(issues).toStdString();
        auto in = GisCreateLayer(QString(), path);
        ASSERT_TRUE(in && in->Open()) << file;
        ASSERT_TRUE(in->CS());
        EXPECT_EQ(in->CS()->EPSG(), 4326) << file;
        const TGIS_Point p = in->ShapeAt(0)->GetPoint(0, 0);
        // 1e-8 degrees is about a millimetre on the ground.
        EXPECT_NEAR(p.X, wgs->X * 180 / M_PI, 1e-8) << file;
        EXPECT_NEAR(p.Y, wgs->Y * 180 / M_PI, 1e-8) << file;
    }
}

TEST(GisLayerOGR, GeoPackageKeepsItsOtherLayersAndListsThem)
{
    QTemporaryDir dir;
    const QString gpkg = dir.filePath(QStringLiteral("multi.gpkg"));
    // Builds an inline definition whose separators are backslash and n as two characters. An empty
    // layer name gives a definition that points at the file without choosing a layer, which is
    // what the listing uses.
    auto definition = [&](const QString& layer) {
        return QStringLiteral("[TatukGIS Layer]\\nStorage=Gpkg\\nDialect=SQLITE\\nLayer=%1\\nSqlite=%2\\nENGINEOPTIONS=16\\n.ttkls")
            .arg(layer, gpkg);
    };
    // The second save goes into a file that already exists and must add its layer beside the
    // first, not replace the file.
    for (const char* name : {"roads", "rivers"}) {
        TGIS_LayerSqlGpkgSqlite l;
        l.SetPath(definition(QString::fromLatin1(name)));
        storagetest::fillSample(l, plane(TGIS_ShapeType::Arc, false));
        ASSERT_TRUE(l.SaveData()) << l.LastError().toStdString();
    }
    TGIS_LayerSqlGpkgSqlite probe;
    probe.SetPath(definition(QString()));
    const auto available = probe.GetAvailableLayers();
    // Both layers must be listed, in the order in which they were written.
    ASSERT_EQ(available.size(), 2);
    EXPECT_EQ(available[0].Name, QStringLiteral("roads"));
    EXPECT_EQ(available[1].Name, QStringLiteral("rivers"));

    TGIS_LayerSqlGpkgSqlite roads;
    roads.SetPath(definition(QStringLiteral("roads")));
    ASSERT_TRUE(roads.Open()) << roads.LastError().toStdString();
    // Shape 2 is removed from one layer, and the save must touch that layer's table only: rivers,
    // opened afterwards, still reaches UID 3.
    ASSERT_TRUE(roads.DeleteShape(2));
    ASSERT_TRUE(roads.SaveAll());
    TGIS_LayerSqlGpkgSqlite rivers;
    rivers.SetPath(definition(QStringLiteral("rivers")));
    ASSERT_TRUE(rivers.Open());
    EXPECT_EQ(rivers.GetLastUid(), 3);
    // Reads the shapes again from the file. The gap at 2 must remain, and shape 3 must not move up
    // to fill it.
    roads.RevertShapes();
    EXPECT_EQ(roads.GetShape(2), nullptr);
    EXPECT_NE(roads.GetShape(3), nullptr) << "UIDs are the GeoPackage's feature ids";

    TGIS_LayerSqlGpkgSqlite missing;
    missing.SetPath(definition(QStringLiteral("lakes")));
    EXPECT_FALSE(missing.Open());
    EXPECT_TRUE(missing.LastError().contains(QStringLiteral("lakes")));
}

// A layer of several thousand shapes (their WKB is made ahead, batch by
// batch) goes to a new GeoPackage shape for shape, deleted ones left out, the
// file a plain rollback-journal database with no journal left beside it.
TEST(GisLayerOGR, LargeLayerGoesToAGeoPackageShapeForShape)
{
    QTemporaryDir dir;
    const QString gpkg = dir.filePath(QStringLiteral("many.gpkg"));
    TGIS_LayerVector source;
    source.SetName(QStringLiteral("many"));
    source.Open();
    source.SetDefaultShapeType(TGIS_ShapeType::Polygon);
    source.AddField(QStringLiteral("no"), TGIS_FieldType::Number, 10);
    for (int k = 0; k < 2600; ++k) {
        TGIS_Shape s(TGIS_ShapeType::Polygon);
        // Places the squares on a grid 50 wide with 10 units between them; k / 50 is an integer
        // division that gives the row. For k = 51 this makes x = 10, y = 10 and w = 2 + 2 = 4.
        const double x = (k % 50) * 10.0, y = (k / 50) * 10.0, w = 2.0 + (k % 7);
        s.AddPart();
        for (const TGIS_Point& p : {TGIS_Point(x, y), TGIS_Point(x + w, y), TGIS_Point(x + w, y + w), TGIS_Point(x, y + w)})
            s.AddPoint(p);
        // The hole runs clockwise while the outer ring runs the other way. With k = 0 or 15 a
        // shape gets both the hole and the second polygon.
        if (k % 3 == 0) { // a hole
            s.AddPart();
            for (const TGIS_Point& p : {TGIS_Point(x + 0.5, y + 0.5), TGIS_Point(x + 0.5, y + 1.5), TGIS_Point(x + 1.5, y + 1.5)})
                s.AddPoint(p);
        }
        if (k % 5 == 0) { // a second polygon
            s.AddPart();
            for (const TGIS_Point& p : {TGIS_Point(x - 3, y), TGIS_Point(x - 2, y), TGIS_Point(x - 2, y + 1)})
                s.AddPoint(p);
        }
        source.AddShape(s, false)->SetField(QStringLiteral("no"), k);
    }
    // Takes the first, the last and two UIDs in between, so gaps arise at both ends and inside;
    // 2596 shapes are left.
    for (int uid : {1, 700, 1500, 2600})
        ASSERT_TRUE(source.DeleteShape(uid));
    TGIS_IssueList issues;
    ASSERT_TRUE(GisWriteLayer(source, gpkg, issues)) << GisIssueErrorText(issues).toStdString();

    auto in = GisCreateLayer(QString(), gpkg);
    ASSERT_TRUE(in);
    ASSERT_TRUE(in->Open()) << in->LastError().toStdString();
    // Deleted shapes stay in the source's list with a mark, so they are filtered out here before
    // the two lists can be compared by position.
    std::vector<const TGIS_Shape*> kept;
    for (qsizetype i = 0; i < source.ShapeCount(); ++i)
        if (!source.ShapeAt(i)->IsDeleted())
            kept.push_back(source.ShapeAt(i));
    ASSERT_EQ(in->ShapeCount(), qsizetype(kept.size()));
    for (qsizetype i = 0; i < in->ShapeCount(); ++i) {
        const TGIS_Shape* got = in->ShapeAt(i);
        // UIDs must be kept as they were, gaps included: the first shape read back has UID 2, not
        // 1.
        ASSERT_EQ(got->Uid(), kept[size_t(i)]->Uid());
        // Comparing the WKB covers the rings, their order and all coordinates in one step, without
        // any tolerance.
        ASSERT_EQ(GisShapeToWkb(*got), GisShapeToWkb(*kept[size_t(i)])) << "uid " << got->Uid();
        ASSERT_EQ(got->GetField(QStringLiteral("no")).toInt(), kept[size_t(i)]->GetField(QStringLiteral("no")).toInt());
    }
    QFile file(gpkg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Bytes 18 and 19 of a SQLite header are the write and read versions: 1 stands for the
    // rollback journal, 2 for WAL.
    const QByteArray header = file.read(20);
    EXPECT_EQ(header[18], 1) << "not a WAL database";
    EXPECT_EQ(header[19], 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("many.gpkg")});
}

// Two shapes with unreadable geometry must give one message with the number 2, not one message
// each, and the layer must still open.
TEST(GisLayerOGR, GeoPackageShapesThatDoNotDecodeAreToldOnceWithTheirCount)
{
    QTemporaryDir dir;
    const QString gpkg = dir.filePath(QStringLiteral("pts.gpkg"));
    TGIS_LayerVector source;
    source.SetName(QStringLiteral("pts"));
    storagetest::fillSample(source, plane(TGIS_ShapeType::Point, false));
    const qsizetype shapes = source.ShapeCount();
    // At least one shape must remain intact after two are spoilt.
    ASSERT_GE(shapes, 3);
    TGIS_IssueList issues;
    ASSERT_TRUE(GisWriteLayer(source, gpkg, issues)) << GisIssueErrorText(issues).toStdString();
    {
        // GDAL changes the file in a block of its own, so the dataset is closed and its changes
        // written before the layer opens the file.
        GDALDatasetH ds = GDALOpenEx(gpkg.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
        ASSERT_NE(ds, nullptr);
        OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
        // Table and geometry column names are asked from GDAL, so the statement does not depend on
        // how the writer named them.
        const QByteArray sql = QStringLiteral("UPDATE \"%1\" SET \"%2\" = X'47500001DEADBEEF0011' WHERE fid IN (1, 2)")
                                   .arg(QString::fromUtf8(OGR_L_GetName(layer)), QString::fromUtf8(OGR_L_GetGeometryColumn(layer)))
                                   .toUtf8();
        GDALDatasetReleaseResultSet(ds, GDALDatasetExecuteSQL(ds, sql.constData(), nullptr, nullptr));
        GDALClose(ds);
    }
    QStringList told;
    // The hook refers to the local list, so it must not outlive this test.
    GisSetStorageUserHooks({[&](const QString& t) { told << t; }, {}});
    auto l = GisCreateLayer(QString(), gpkg);
    ASSERT_TRUE(l);
    const bool opened = l->Open();
    // Removed before the first assertion on the result: a failed ASSERT returns from the function
    // at once and would leave a hook that points to a destroyed list.
    GisSetStorageUserHooks({});
    ASSERT_TRUE(opened) << l->LastError().toStdString();
    EXPECT_EQ(l->ShapeCount(), shapes) << "the other shapes and every attribute row stay";
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().startsWith(QStringLiteral("2 件の図形を読み込めませんでした"))) << told.first().toStdString();
}

// The first shape leaves its "Layer" field empty and must get the name of the source layer; the
// second has a value of its own, which must win.
TEST(GisLayerOGR, DxfKeepsTheCadLayerOfEachEntity)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cad.dxf"));
    TGIS_LayerVector src;
    src.SetName(QStringLiteral("道路中心線"));
    storagetest::fillSample(src, singleParts(plane(TGIS_ShapeType::Arc, true)));
    src.AddField(QStringLiteral("Layer"), TGIS_FieldType::String);
    src.ShapeAt(1)->SetField(QStringLiteral("Layer"), QStringLiteral("歩道"));
    TGIS_IssueList issues;
    ASSERT_TRUE(GisWriteLayer(src, path, issues)) << GisIssueErrorText(issues).toStdString();
    TGIS_LayerDXF in;
    in.SetPath(path);
    ASSERT_TRUE(in.Open()) << in.LastError().toStdString();
    ASSERT_EQ(in.ShapeCount(), 3);
    EXPECT_EQ(in.ShapeAt(0)->GetFieldAsText(QStringLiteral("Layer")), QStringLiteral("道路中心線"));
    EXPECT_EQ(in.ShapeAt(1)->GetFieldAsText(QStringLiteral("Layer")), QStringLiteral("歩道"));
}

// The geodatabase is a folder, reached through a definition file beside it.
TEST(GisLayerOGR, FileGeodatabaseLayerOpensFromItsDefinition)
{
    QTemporaryDir dir;
    const QString gdb = dir.filePath(QStringLiteral("city.gdb"));
    {
        // Made with plain GDAL, as another program would have made it.
        GDALAllRegister();
        GDALDriverH drv = GDALGetDriverByName("OpenFileGDB");
        ASSERT_TRUE(drv);
        GDALDatasetH ds = GDALCreate(drv, gdb.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
        ASSERT_TRUE(ds);
        OGRLayerH l = GDALDatasetCreateLayer(ds, "roads", nullptr, wkbLineString, nullptr);
        OGRFieldDefnH fd = OGR_Fld_Create("NAME", OFTString);
        // GDAL copies the definition into the layer, which is why it can be destroyed right after.
        OGR_L_CreateField(l, fd, TRUE);
        OGR_Fld_Destroy(fd);
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(l));
        OGR_F_SetFieldString(f, 0, "国道1号");
        OGRGeometryH g = nullptr;
        char wkt[] = "LINESTRING (0 0,10 10)";
        // The WKT reader moves the pointer it is given, so it gets a separate variable and not the
        // array itself.
        char* p = wkt;
        OGR_G_CreateFromWkt(&p, nullptr, &g);
        // Hands the geometry over to the feature, which frees it; destroying g as well would free
        // it twice.
        OGR_F_SetGeometryDirectly(f, g);
        EXPECT_EQ(OGR_L_CreateFeature(l, f), OGRERR_NONE);
        OGR_F_Destroy(f);
        // Closing writes the data out; the layer below opens the folder only after that.
        GDALClose(ds);
    }
    const QString def = dir.filePath(QStringLiteral("roads.ttkls"));
    // The path is relative and is resolved against the folder of the definition file.
    // Storage=FileGDB decides the class, as the extension .ttkls says nothing about the format.
    testsupport::writeFile(def, "\r\n[TatukGIS Layer]\r\nStorage=FileGDB\r\nDialect=FileGDB\r\nLayer=roads\r\nPath=city.gdb\r\n");
    auto layer = GisCreateLayer(QString(), def);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->ClassName(), QStringLiteral("TGIS_LayerFGDB"));
    ASSERT_TRUE(layer->Open()) << layer->LastError().toStdString();
    ASSERT_EQ(layer->ShapeCount(), 1);
    EXPECT_EQ(layer->ShapeAt(0)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("国道1号"));
    EXPECT_EQ(layer->ShapeAt(0)->ShapeType(), TGIS_ShapeType::Arc);
    // The listing belongs to the stored layer type, not to the pointer type that GisCreateLayer
    // returns. The cast to a reference throws if the layer is of another type, which fails the
    // test.
    const auto available = dynamic_cast<TGIS_LayerVectorStored&>(*layer).GetAvailableLayers();
    ASSERT_EQ(available.size(), 1);
    EXPECT_EQ(available[0].Name, QStringLiteral("roads"));
}

TEST(GisLayerOGR, UnreadableFilesGiveAClearError)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.shp"));
    // 200 equal bytes are longer than the 100-byte shapefile header, so the file is refused for
    // its content and not for being too short.
    testsupport::writeFile(bad, QByteArray(200, '\x7f'));
    TGIS_LayerSHP l;
    l.SetPath(bad);
    EXPECT_FALSE(l.Open());
    EXPECT_TRUE(l.LastError().startsWith(QStringLiteral("ファイルを開けませんでした"))) << l.LastError().toStdString();
    // A failed open must not leave part of the data in the layer.
    EXPECT_EQ(l.ShapeCount(), 0);

    TGIS_LayerGeoJSON j;
    j.SetPath(dir.filePath(QStringLiteral("none.geojson")));
    EXPECT_FALSE(j.Open());
    // For a file that does not exist, the message has to name it.
    EXPECT_TRUE(j.LastError().contains(QStringLiteral("none.geojson")));

    TGIS_LayerFGDB gdb;
    gdb.SetPath(dir.filePath(QStringLiteral("x.gdb")));
    EXPECT_FALSE(gdb.SaveData()) << "file geodatabases are read only";
}

} // namespace
