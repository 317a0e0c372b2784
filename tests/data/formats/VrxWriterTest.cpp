/*
 * Builds small layers in memory, exports them with WriteVRXFile or formatVrxLayer, and checks the
 * outcome in one of two ways: by reading the file back through ImportVRXFile, or by looking at
 * single columns of the decoded rows. WriteVRXFile goes to disk and returns 0 or 1, while
 * formatVrxLayer hands back the bytes, or nothing on failure, which suits the coordinate tests.
 * Failures must come back as text to the caller, so a fake message box is in place to show that
 * the writer opens none.
 */
#include "data/formats/VrxWriter.h"

#include "data/formats/VrxReader.h"

#include "ExchangeTestSink.h"
#include "support/TestSupport.h"
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageFake.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace vrx;
using exchangetest::ListSink;

namespace {

// A layer with the two fields the tests query and print. Its name is used by the writer as the
// level of every row, so it turns up again in the column after the third comma and in the names of
// layers split by level.
struct Layer {
    TGIS_LayerVector layer;

    Layer()
    {
        layer.SetName(QStringLiteral("道路"));
        layer.AddField("ID", TGIS_FieldType::Number, 10, 0);
        layer.AddField("NAME", TGIS_FieldType::String, 50, 0);
    }
    // Each inner list becomes one part, so a polygon with a hole is a single shape made from two
    // lists. NAME is set even when no name is given, and so holds no text.
    TGIS_Shape* add(TGIS_ShapeType type, const QList<QList<TGIS_Point3D>>& parts, int id, const QString& name = {})
    {
        TGIS_Shape* s = layer.CreateShape(type, TGIS_DimensionType::XYZ);
        for (const auto& part : parts) {
            s->AddPart();
            for (const TGIS_Point3D& p : part)
                s->AddPoint3D(p);
        }
        s->SetField("ID", id);
        s->SetField("NAME", name);
        return s;
    }
};

QStringList rowsOf(const QByteArray& bytes)
{
    // The last row ends in CRLF too, which would give an empty extra element; skipping empty parts
    // makes size() the number of rows.
    return platform::decodeCp932(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// Columns count from 1, as in field(row, 13) for the first coordinate, while section() counts from
// 0. A column that is missing or not a number reads as 0.
double field(const QString& row, int n)
{
    return row.section(u',', n - 1, n - 1).toDouble();
}

} // namespace

TEST(VrxWriter, RoundTripThroughTheReaderKeepsVerticesLevelAndUid)
{
    Layer l;
    // No coordinate has more than three decimals, which matches the digits option "3" below, so
    // the points can be compared exactly after the trip through text.
    const QList<TGIS_Point3D> line{{-100.5, 200.25, 3}, {0, 0, 0}, {12.125, -7.5, 1}};
    // Both rings are given closed, with the first point repeated at the end.
    const QList<TGIS_Point3D> ring{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 0, 0}};
    const QList<TGIS_Point3D> hole{{2, 2, 0}, {3, 2, 0}, {3, 3, 0}, {2, 2, 0}};
    const TGIS_Uid lineUid = l.add(TGIS_ShapeType::Arc, {line}, 1)->Uid();
    const TGIS_Uid polyUid = l.add(TGIS_ShapeType::Polygon, {ring, hole}, 2)->Uid();
    const TGIS_Uid pointUid = l.add(TGIS_ShapeType::Point, {{{5, 6, 7}}}, 3)->Uid();
    l.add(TGIS_ShapeType::MultiPoint, {{{1, 1, 0}, {2, 2, 0}}}, 4); // no rows for these

    QTemporaryDir dir;
    const QString path = dir.filePath("out.vrx");
    platform::ScopedMessageFake fake;
    // The empty query selects all shapes, and mode 0 with EPSG 0 writes the coordinates
    // unconverted.
    ASSERT_EQ(WriteVRXFile(l.layer, {}, path, 0, 0, false, {"3", VrxPointType::Cell, "SYM"}), 0);
    EXPECT_TRUE(fake.messages().isEmpty());

    ListSink sink;
    // The 1 splits by level, which is why the layer's name ends each imported layer name below.
    ASSERT_TRUE(ImportVRXFile(sink, path, 1));
    EXPECT_TRUE(fake.messages().isEmpty()); // no sequence errors
    EXPECT_EQ(sink.layerNames(), (QStringList{"out_LINE_道路", "out_POLY_道路", "out_CELL_道路"}));

    const auto lines = ListSink::shapesOf(*sink.layer("out_LINE_道路"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->GetField("mslink").toString(), QString::number(lineUid));
    ASSERT_EQ(lines[0]->GetNumPoints(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[0]->GetPoint3D(0, i), line[i]);

    // The hole comes back as a shape of its own with the same graphic group.
    const auto polys = ListSink::shapesOf(*sink.layer("out_POLY_道路"));
    // VRX rows carry one ring each, so one polygon with a hole returns as two shapes. The shared
    // mslink and ggkey are what still ties them together.
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_EQ(polys[0]->GetField("mslink").toString(), QString::number(polyUid));
    EXPECT_EQ(polys[1]->GetField("mslink").toString(), QString::number(polyUid));
    EXPECT_EQ(polys[0]->GetField("ggkey").toInt(), 1);
    EXPECT_EQ(polys[1]->GetField("ggkey").toInt(), 1);
    // The ring was already closed, so its four points stay four; the reader closes only what is
    // open.
    EXPECT_EQ(polys[0]->GetPartSize(0), 4);
    EXPECT_EQ(polys[1]->GetPoint3D(0, 2), hole[2]);
    EXPECT_EQ(polys[0]->GetField("level").toString(), QStringLiteral("道路"));

    const auto cells = ListSink::shapesOf(*sink.layer("out_CELL_道路"));
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0]->GetPoint3D(0, 0), TGIS_Point3D(5, 6, 7));
    EXPECT_EQ(cells[0]->GetField("mslink").toString(), QString::number(pointUid));
    EXPECT_EQ(cells[0]->GetField("cellname").toString(), "SYM");
}

TEST(VrxWriter, AppendsOrReplacesAndSelectsByQuery)
{
    Layer l;
    l.add(TGIS_ShapeType::Point, {{{1, 1, 0}}}, 1, "a");
    l.add(TGIS_ShapeType::Point, {{{2, 2, 0}}}, 2, "");
    QTemporaryDir dir;
    const QString path = dir.filePath("pts.vrx");
    const VrxWriteOptions texts{"2", VrxPointType::Text, "NAME"};

    ASSERT_EQ(WriteVRXFile(l.layer, {}, path, 0, 0, false, texts), 0);
    // The file mode is left at its default, which appends: two rows from the first call and one
    // from this, three in all.
    ASSERT_EQ(WriteVRXFile(l.layer, "ID = 2", path, 0, 0, false, texts), 0);
    QStringList rows = rowsOf(testsupport::readFile(path));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].endsWith(",a"));
    // The second shape's NAME is empty, so the writer puts a message naming the field where the
    // text would stand.
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(",NAMEは取得できませんでした")));
    EXPECT_EQ(rows[2], rows[1]);
    // The level is column 4 and the coordinates begin at column 13, here with the two decimals
    // asked for by "2".
    EXPECT_TRUE(rows[0].startsWith("17,1,0,道路,0,1,0,0,0,0,1,0,1.00,1.00,0.00,"));

    ASSERT_EQ(WriteVRXFile(l.layer, "ID = 1", path, 0, 0, false, texts, VrxFileMode::Replace), 0);
    rows = rowsOf(testsupport::readFile(path));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].endsWith(",a"));
}

TEST(VrxWriter, FailuresAreReportedAndLeaveTheFileAsItWas)
{
    Layer l;
    l.add(TGIS_ShapeType::Arc, {{{1, 1, 0}, {2, 2, 0}}}, 1);
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.vrx");
    ASSERT_TRUE(testsupport::writeFile(path, "old contents\r\n"));

    // Each case breaks something different: the folder, the query, the coordinate system, and the
    // target itself. All run in Replace mode, where a file opened too early would lose its
    // contents, so the old contents are checked after each one.
    struct Case {
        const char* name;
        QString path;
        QString query;
        int mode;
        int epsg;
    } cases[] = {
        {"no such folder", dir.filePath("missing/x.vrx"), {}, 0, 0},
        {"bad query", path, "ID = = 2", 0, 0},
        {"unknown EPSG", path, {}, 1, 999999},
        {"a folder", dir.path(), {}, 0, 0},
    };
    for (const Case& c : cases) {
        platform::ScopedMessageFake fake;
        QString failure;
        EXPECT_EQ(WriteVRXFile(l.layer, c.query, c.path, c.mode, c.epsg, false, {}, VrxFileMode::Replace, &failure), 1)
            << c.name;
        EXPECT_TRUE(fake.messages().isEmpty()) << c.name; // the caller shows the box
        // The reason stands on the line after the program's own words.
        EXPECT_TRUE(failure.startsWith(QStringLiteral("VRXの作成に失敗!\r"))) << c.name;
        EXPECT_EQ(testsupport::readFile(path), QByteArray("old contents\r\n")) << c.name;
    }
}

TEST(VrxWriter, LatitudeLongitudeConversionMatchesProj)
{
    // JGD2011 plane rectangular system IX (Tokyo): points as (northing, easting) in the layer.
    const int epsg = 6677;
    const auto plane = TGIS_CSFactory::ByEPSG(epsg);
    const auto wgs = TGIS_CSFactory::ByEPSG(4326);
    ASSERT_TRUE(plane && wgs);
    // X is the northing here: the first point lies at northing -37000.25 and easting -8000.5.
    const QList<TGIS_Point3D> pts{{-37000.25, -8000.5, 12}, {-30000, 1500.75, 0}};

    Layer l;
    l.add(TGIS_ShapeType::Arc, {pts}, 1);

    // Mode 1: projected -> latitude, longitude; 15 decimals whatever the option says.
    QString error;
    const auto bytes = formatVrxLayer(l.layer, {}, 1, epsg, false, {"2", VrxPointType::Cell, {}}, &error);
    ASSERT_TRUE(bytes) << error.toStdString();
    const QStringList rows = rowsOf(*bytes);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].section(u',', 12, 12).section(u'.', 1).size(), 15);
    for (int i = 0; i < 2; ++i) {
        // Transform wants easting before northing, hence Y before X, and returns longitude in X
        // and latitude in Y.
        const auto lonLat = Transform(TGIS_Point3D(pts[i].Y, pts[i].X), *plane, *wgs);
        ASSERT_TRUE(lonLat);
        EXPECT_NEAR(field(rows[i], 13), lonLat->Y, 1e-9); // latitude first
        EXPECT_NEAR(field(rows[i], 14), lonLat->X, 1e-9);
        // The first point has a height of 12, yet converted rows carry 0.
        EXPECT_EQ(field(rows[i], 15), 0.0);
    }

    // With the XY-reversal flag the layer's X is the easting and the longitude comes first.
    Layer swapped;
    // The same place as pts[0] with its axes exchanged, so one reference value serves both this
    // export and the one that follows.
    swapped.add(TGIS_ShapeType::Point, {{{pts[0].Y, pts[0].X, 0}}}, 1);
    const auto rev = formatVrxLayer(swapped.layer, {}, 1, epsg, true, {}, &error);
    ASSERT_TRUE(rev);
    const auto lonLat = Transform(TGIS_Point3D(pts[0].Y, pts[0].X), *plane, *wgs);
    EXPECT_NEAR(field(rowsOf(*rev)[0], 13), lonLat->X, 1e-9);
    EXPECT_NEAR(field(rowsOf(*rev)[0], 14), lonLat->Y, 1e-9);

    // Any other mode: latitude, longitude -> easting, northing with the digits option.
    Layer geo;
    // Latitude goes into X and longitude into Y, the order that mode 1 writes without the flag.
    geo.add(TGIS_ShapeType::Point, {{{lonLat->Y, lonLat->X, 5}}}, 1);
    const auto back = formatVrxLayer(geo.layer, {}, 2, epsg, false, {"6", VrxPointType::Cell, {}}, &error);
    ASSERT_TRUE(back);
    const QString row = rowsOf(*back)[0];
    EXPECT_EQ(row.section(u',', 12, 12).section(u'.', 1).size(), 6);
    // The output starts with the easting, so the point comes back as -8000.5, -37000.25, the
    // reverse of the order in pts. The tolerance of 1e-5 leaves room for rounding to six decimals.
    EXPECT_NEAR(field(row, 13), pts[0].Y, 1e-5); // easting
    EXPECT_NEAR(field(row, 14), pts[0].X, 1e-5); // northing
    EXPECT_EQ(field(row, 15), 0.0);
}
