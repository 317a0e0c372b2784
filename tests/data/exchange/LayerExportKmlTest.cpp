// The KML export: the program's writer gives the bytes GDAL's KML writer
// (schema, folder, styles, values, coordinates in degrees) or, for a layer
// without a system in plane coordinates, its LIBKML writer (plain data, the
// coordinates as they are) gives, and hands GDAL what it does not know; a
// layer without a system keeps its areas, also those whose outline crosses
// itself.
#include "data/exchange/LayerExportWriters.h"

#include "kernel/GisKmlWriter.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "OgrReadBack.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace layerexport;

namespace {

using ogrreadback::FeatureCount;
using ogrreadback::Listing;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fields of every case: texts, integers of a set width, numbers with
// decimals, reals, and integers of no set width.
std::unique_ptr<TGIS_LayerVector> newLayer(const QString& name, TGIS_ShapeType type, int epsg, bool z)
{
    auto l = std::make_unique<TGIS_LayerVector>();
    l->SetName(name);
    if (epsg > 0)
        l->SetCSByEPSG(epsg);
    l->SetDefaultShapeType(type);
    l->SetDefaultDimension(z ? TGIS_DimensionType::XYZ : TGIS_DimensionType::XY);
    l->AddField("名称", TGIS_FieldType::String, 40);
    l->AddField("code", TGIS_FieldType::Number, 5);
    l->AddField("幅", TGIS_FieldType::Number, 10, 3);
    l->AddField("real", TGIS_FieldType::Float);
    l->AddField("big", TGIS_FieldType::Number, 0);
    return l;
}

// Values that GDAL formats in its own ways: leading and trailing blanks, the
// characters XML escapes, reals small and large, whole reals, empty texts and
// unset values.
void setValues(TGIS_Shape* s, int i)
{
    static const char* const texts[] = {"  前に空白", "後ろに空白  ", "a&b<c>d\"e'f", "", "国道一号線"};
    if (i % 5 != 3)
        s->SetField("名称", QString::fromUtf8(texts[i % 5]));
    s->SetField("code", i * 7 - 20);
    if (i % 4 != 1)
        s->SetField("幅", i % 4 == 2 ? 1.5 : i * 1.25 - 3.0005);
    static const double reals[] = {0.5, -0.000123, 123456789.123456789, 42.0, 1e-7, -3.25, 1e20};
    s->SetField("real", reals[i % 7]);
    if (i % 3 == 0)
        s->SetField("big", qint64(i) * 1000);
}

struct KmlCase {
    const char* name;
    int epsg;             // 0: no system, the coordinates in degrees already
    bool z;
    double x0, y0, scale; // where the shapes lie and their size
};

// Fills the layer with points, a multipoint, lines of one and two parts and
// areas with a hole and of two outlines, around (x0, y0).
void addShapes(TGIS_LayerVector& l, TGIS_ShapeType type, const KmlCase& c)
{
    const auto at = [&](double dx, double dy, double z = 0) {
        return TGIS_Point3D(c.x0 + dx * c.scale, c.y0 + dy * c.scale, z);
    };
    int n = 0;
    const auto shape = [&] {
        TGIS_Shape* s = l.CreateShape(type);
        setValues(s, n++);
        return s;
    };
    switch (type) {
    case TGIS_ShapeType::Point:
        for (int i = 0; i < 12; ++i) {
            TGIS_Shape* s = shape();
            s->AddPart();
            // Whole degrees, a whole x beside a fractional y, heights whole and not.
            s->AddPoint3D(i == 0 ? TGIS_Point3D(std::round(c.x0), std::round(c.y0), 0)
                          : i == 1 ? TGIS_Point3D(std::round(c.x0), c.y0 + 0.5 * c.scale, 12.5)
                                   : at(i * 0.37, -i * 0.21, i * 1.5));
        }
        break;
    case TGIS_ShapeType::MultiPoint: {
        TGIS_Shape* s = shape();
        s->AddPart();
        for (int i = 0; i < 4; ++i)
            s->AddPoint3D(at(i, i * 0.5, i));
        break;
    }
    case TGIS_ShapeType::Arc:
        for (int i = 0; i < 8; ++i) {
            TGIS_Shape* s = shape();
            for (int part = 0; part < (i % 2 ? 1 : 2); ++part) {
                s->AddPart();
                for (int k = 0; k < 5; ++k)
                    s->AddPoint3D(at(i + k * 0.13 + part, k * 0.071 - i, k));
            }
        }
        break;
    case TGIS_ShapeType::Polygon:
        for (int i = 0; i < 6; ++i) {
            TGIS_Shape* s = shape();
            const double ox = i * 3, inner = i % 2 ? 0.25 : 5; // odd: a hole, even: a second outline
            s->AddPart();
            for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {0.0, 2.0}, {2.0, 2.0}, {2.0, 0.0}, {0.0, 0.0}})
                s->AddPoint3D(at(ox + dx, dy, 1));
            s->AddPart();
            for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}, {0.0, 0.0}})
                s->AddPoint3D(at(ox + inner + dx * 0.5, 0.5 + dy * 0.5, 1));
        }
        break;
    default:
        break;
    }
}

struct KmlFixture : ::testing::Test {
    QTemporaryDir dir;
    std::vector<std::unique_ptr<TGIS_LayerVector>> layers;

    void SetUp() override { GisRegisterStorage(); }

    TExportOutcome exportTo(const QString& folderName)
    {
        QDir(dir.path()).mkpath(folderName);
        TExportRun r;
        r.Target = dir.filePath(folderName);
        r.Find = [this](const QString& name) -> TGIS_Layer* {
            for (auto& l : layers)
                if (l->Name() == name)
                    return l.get();
            return nullptr;
        };
        for (auto& l : layers)
            r.Layers.append({l->Name(), true});
        return ExportLayersToGisFormat(QStringLiteral("KML"), r);
    }

    // The export as the program writes it, and as GDAL's KML writer alone writes it.
    void exportBothWays()
    {
        const TExportOutcome ours = exportTo(QStringLiteral("ours"));
        EXPECT_TRUE(ours.Ok) << ours.Problems.join(u'\n').toStdString();
        qputenv("BREVANT_KML_GDAL_WRITER", "YES");
        const TExportOutcome gdal = exportTo(QStringLiteral("gdal"));
        qunsetenv("BREVANT_KML_GDAL_WRITER");
        EXPECT_TRUE(gdal.Ok) << gdal.Problems.join(u'\n').toStdString();
        EXPECT_EQ(ours.Problems, gdal.Problems);
    }
};

TEST_F(KmlFixture, ExportWritesTheBytesOfGdalsKmlWriter)
{
    const KmlCase cases[] = {
        {"zone", 6677, true, -29800.0, -59900.0, 37.3},      // plane coordinates, reprojected
        {"zone2d", 6677, false, 1234.5, -2345.25, 101.7},
        {"wgs84", 4326, true, 139.25, 35.5, 0.011},          // degrees already
        {"none", 0, false, 0.2, -0.3, 0.13},                 // no system, degrees around 0
        {"jgd2011", 6668, true, 140.0, 36.0, 1.0},           // whole degrees
        {"plane", 0, true, -29800.0, -59900.0, 37.3},        // no system: through LIBKML, as they are
        {"平面", 0, false, -3234.5, -2345.25, 101.7},   // (eastings below 180: LIBKML moves the others)
    };
    const TGIS_ShapeType types[] = {TGIS_ShapeType::Point, TGIS_ShapeType::MultiPoint, TGIS_ShapeType::Arc,
                                    TGIS_ShapeType::Polygon};
    for (const KmlCase& c : cases)
        for (const TGIS_ShapeType type : types) {
            auto l = newLayer(QStringLiteral("%1_%2").arg(QString::fromUtf8(c.name)).arg(int(type)), type, c.epsg, c.z);
            addShapes(*l, type, c);
            layers.push_back(std::move(l));
        }
    exportBothWays();
    for (const auto& l : layers) {
        SCOPED_TRACE(l->Name().toStdString());
        const QString file = l->Name() + QStringLiteral(".kml");
        const QByteArray ours = readAll(dir.filePath(QStringLiteral("ours/") + file));
        ASSERT_FALSE(ours.isEmpty());
        EXPECT_EQ(ours, readAll(dir.filePath(QStringLiteral("gdal/") + file)));
        EXPECT_EQ(FeatureCount(dir.filePath(QStringLiteral("ours/") + file)), l->ShapeCount());
    }
}

// What the program's writer does not know goes through GDAL, and the file is
// still GDAL's to the byte: texts with control characters, the fields GDAL's
// writers take for a placemark's name or time; and a deleted shape.
TEST_F(KmlFixture, WhatTheWriterLeavesGdalWrites)
{
    struct Odd {
        const char* layer;
        int epsg;
        const char* field;
        const char* text;
    } odds[] = {{"tabs", 6677, "名称", "タブ\tと改行\nと復帰\r"}, {"named", 6677, "Name", "名前"},
                {"described", 6677, "description", "説明"},    {"planetabs", 0, "名称", "タブ\tと改行"},
                {"planetime", 0, "timestamp", "2026-12-18"}};
    for (const Odd& o : odds) {
        auto l = newLayer(QString::fromUtf8(o.layer), TGIS_ShapeType::Point, o.epsg, true);
        if (l->FindField(QString::fromUtf8(o.field)) < 0)
            l->AddField(QString::fromUtf8(o.field), TGIS_FieldType::String, 20);
        for (int i = 0; i < 3; ++i) {
            TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Point);
            s->AddPart();
            s->AddPoint3D(TGIS_Point3D(-29800.0 + i, -59900.0 - i, 0));
            s->SetField(QString::fromUtf8(o.field), QString::fromUtf8(o.text));
        }
        l->DeleteShape(l->ShapeAt(1)->Uid());
        layers.push_back(std::move(l));
    }
    exportBothWays();
    for (const auto& l : layers) {
        SCOPED_TRACE(l->Name().toStdString());
        const QString file = l->Name() + QStringLiteral(".kml");
        const QByteArray ours = readAll(dir.filePath(QStringLiteral("ours/") + file));
        ASSERT_FALSE(ours.isEmpty());
        EXPECT_EQ(ours, readAll(dir.filePath(QStringLiteral("gdal/") + file)));
        EXPECT_EQ(FeatureCount(dir.filePath(QStringLiteral("ours/") + file)), 2);
    }
}

// The writer itself: the plain layer is its own; the rest it hands back before
// a byte is left in the file.
TEST_F(KmlFixture, WriterTakesPlainLayersAndHandsBackTheRest)
{
    auto l = newLayer(QStringLiteral("plain"), TGIS_ShapeType::Arc, 0, true);
    addShapes(*l, TGIS_ShapeType::Arc, {"plain", 0, true, 139.5, 35.25, 0.01});
    std::vector<GisKmlOutField> fields;
    for (const TGIS_FieldInfo& f : l->Fields()) {
        GisKmlOutField o{f};
        o.Type = f.FieldType == TGIS_FieldType::String ? GisKmlOutField::Kind::String
                 : f.FieldType == TGIS_FieldType::Number && f.Decimals <= 0 ? GisKmlOutField::Kind::Integer
                                                                            : GisKmlOutField::Kind::Real;
        fields.push_back(o);
    }
    const QString path = dir.filePath(QStringLiteral("w.kml"));
    QString error;
    EXPECT_EQ(GisWriteKmlRecords(path, GisKmlDocument::GdalKml, *l, l->Name(), fields, {}, &error), GisKmlWrite::Done)
        << error.toStdString();
    EXPECT_EQ(FeatureCount(path), l->ShapeCount());

    struct Refused {
        const char* what;
        std::function<void(TGIS_LayerVector&, std::vector<GisKmlOutField>&, QString&)> change;
    } refused[] = {
        {"a layer name with an XML escape", [](auto&, auto&, QString& name) { name = QStringLiteral("a&b"); }},
        {"a field of a type it does not know",
         [](auto&, auto& f, QString&) { f.back().Type = GisKmlOutField::Kind::Unknown; }},
        {"a value wider than its integer field",
         [](TGIS_LayerVector& layer, auto&, QString&) { layer.ShapeAt(2)->SetField("code", qint64(1) << 40); }},
        {"coordinates outside the range of degrees",
         [](TGIS_LayerVector& layer, auto&, QString&) {
             TGIS_Shape* s = layer.ShapeAt(layer.ShapeCount() - 1);
             s->AddPoint3D(TGIS_Point3D(-29800.0, -59900.0, 0));
         }},
        {"no shapes", [](TGIS_LayerVector& layer, auto&, QString&) {
             std::vector<TGIS_Uid> uids;
             for (qsizetype i = 0; i < layer.ShapeCount(); ++i)
                 uids.push_back(layer.ShapeAt(i)->Uid());
             for (const TGIS_Uid uid : uids)
                 layer.DeleteShape(uid);
         }},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        auto copy = newLayer(QStringLiteral("plain"), TGIS_ShapeType::Arc, 0, true);
        addShapes(*copy, TGIS_ShapeType::Arc, {"plain", 0, true, 139.5, 35.25, 0.01});
        std::vector<GisKmlOutField> f = fields;
        QString name = copy->Name();
        r.change(*copy, f, name);
        QFile::remove(path);
        EXPECT_EQ(GisWriteKmlRecords(path, GisKmlDocument::GdalKml, *copy, name, f, {}, &error), GisKmlWrite::NotHandled);
        EXPECT_FALSE(QFile::exists(path));
    }
}

// Without a system the coordinates go as they are (through LIBKML): an area
// whose outline crosses itself is written with the others, not refused with
// the rest of its layer.
TEST_F(KmlFixture, PlaneAreasWithoutSystemAreAllWritten)
{
    auto l = newLayer(QStringLiteral("areas"), TGIS_ShapeType::Polygon, 0, true);
    const std::vector<std::vector<TGIS_Point3D>> outlines = {
        {{-29800, -59900, 0}, {-29800, -59890, 0}, {-29790, -59890, 0}, {-29790, -59900, 0}, {-29800, -59900, 0}},
        {{-29700, -59900, 0}, {-29690, -59890, 0}, {-29700, -59890, 0}, {-29690, -59900, 0}, {-29700, -59900, 0}}, // a bow tie
    };
    for (const auto& outline : outlines) {
        TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Polygon);
        s->AddPart();
        for (const TGIS_Point3D& p : outline)
            s->AddPoint3D(p);
        s->SetField("名称", QStringLiteral("区域"));
    }
    layers.push_back(std::move(l));
    const TExportOutcome o = exportTo(QStringLiteral("plane"));
    EXPECT_TRUE(o.Ok) << o.Problems.join(u'\n').toStdString();
    const QString file = dir.filePath(QStringLiteral("plane/areas.kml"));
    EXPECT_EQ(FeatureCount(file), 2);
    const QString listing = Listing(file);
    EXPECT_TRUE(listing.contains(QStringLiteral("-29690 -59890"))) << listing.toStdString();
}

// Without a system the points keep their place: an easting beyond 180 is
// not taken for a longitude across the date line (LIBKML would take 360 off
// it), and a shape of two dimensions gets a height of 0.
TEST_F(KmlFixture, PlaneCoordinatesWithoutSystemStayAsTheyAre)
{
    const double eastings[] = {180.5, 1234.5, 29800.25, -29800.25};
    auto l = newLayer(QStringLiteral("east"), TGIS_ShapeType::Point, 0, false);
    for (const double x : eastings) {
        TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint(TGIS_Point(x, -59900.5));
        s->SetField("名称", QStringLiteral("地点"));
    }
    layers.push_back(std::move(l));
    const TExportOutcome o = exportTo(QStringLiteral("east"));
    EXPECT_TRUE(o.Ok) << o.Problems.join(u'\n').toStdString();
    const QString listing = Listing(dir.filePath(QStringLiteral("east/east.kml")));
    for (const double x : eastings)
        EXPECT_TRUE(listing.contains(QStringLiteral("POINT Z (%1 -59900.5 0)").arg(x, 0, 'g', 15))) << x << listing.toStdString();
}

} // namespace
