// LAS point clouds: every version and point format written by the test's own
// writer and read back value by value; damaged files give issues, not crashes;
// the loop's extent and the drawing of both modes.
#include "LasTestWriter.h"

#include "kernel/GisLasFormat.h"
#include "kernel/GisLayerLAS.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisShape.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace {

using lastest::Pt;
using lastest::Layout;

// A short write counts as failure too, since the byte count is compared. The file is closed when f
// goes out of scope, before a layer opens the path.
bool save(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Three points whose every value differs.
QList<Pt> samplePoints()
{
    // The values stay small enough for the narrow LAS fields: the return number runs from 1 to 3
    // of 3, and the largest colour is 9000 in 16 bits. The angles are -6, -3 and 0 degrees, which
    // are whole steps both in the old one-degree field and in the 0.006-degree field of formats 6
    // and up (-6 / 0.006 = -1000).
    QList<Pt> pts;
    for (int i = 0; i < 3; ++i) {
        Pt p;
        p.x = 1000.25 + i * 10;
        p.y = 2000.5 + i * 5;
        p.z = 12.75 + i;
        p.intensity = 100 + i;
        p.ret = 1 + i;
        p.nret = 3;
        p.cls = 2 + i;
        p.angle = -6 + 3 * i;
        p.user = 7 + i;
        p.psid = 300 + i;
        p.gps = 123456.5 + i;
        p.r = 1000 * (i + 1);
        p.g = 2000 * (i + 1);
        p.b = 3000 * (i + 1);
        p.nir = 4000 * (i + 1);
        pts << p;
    }
    return pts;
}

// Keeps the temporary folder alive as long as the layer reads from it. Members are destroyed in
// reverse order, so the layer goes first and the folder is removed after it; swapping the two
// would delete the file under an open layer.
struct Opened {
    QTemporaryDir dir;
    std::unique_ptr<TGIS_LayerLAS> layer;
    bool ok = false;
};

// Writes the bytes to a fresh folder and opens them as a layer. The suffix is added to the layer's
// path but not to the file name, so options such as "?pcf" reach the layer while the file on disk
// keeps its plain name. A failed open is kept in ok and not asserted, because the damage tests
// expect it.
std::unique_ptr<Opened> openBytes(const QByteArray& bytes, const QString& suffix = QString(),
                                  const QString& fileName = QStringLiteral("cloud.las"))
{
    auto o = std::make_unique<Opened>();
    const QString path = o->dir.filePath(fileName);
    EXPECT_TRUE(save(path, bytes));
    o->layer = std::make_unique<TGIS_LayerLAS>(path + suffix, QStringLiteral("cloud"));
    o->ok = o->layer->Open();
    return o;
}

// Every version with every format it defines.
std::vector<std::pair<int, int>> versionFormats()
{
    std::vector<std::pair<int, int>> out;
    // Indexed by the minor version: 1.0 and 1.1 stop at format 1, 1.2 at 3, 1.3 at 5 and 1.4 at
    // 10. That makes 2 + 2 + 4 + 6 + 11 = 25 pairs.
    const int maxFormat[] = {1, 1, 3, 5, 10};
    for (int minor = 0; minor <= 4; ++minor)
        for (int f = 0; f <= maxFormat[minor]; ++f)
            out.push_back({minor, f});
    return out;
}

// These three state which optional fields a point format carries, independently of the reader.
// Format 9, for example, has a GPS time but neither colour nor near infrared.
bool hasGps(int f) { return f == 1 || f >= 3; }
bool hasRgb(int f) { return f == 2 || f == 3 || f == 5 || f == 7 || f == 8 || f == 10; }
bool hasNir(int f) { return f == 8 || f == 10; }

// Writes the sample points in each version and format pair, then compares the extent, the list of
// fields and the values of each point with what was put in.
TEST(GisLayerLAS, EveryVersionAndFormatReadsTheWrittenValues)
{
    for (const auto& [minor, format] : versionFormats()) {
        SCOPED_TRACE(QStringLiteral("LAS 1.%1 format %2").arg(minor).arg(format).toStdString());
        Layout s;
        s.minor = minor;
        s.format = format;
        // Coordinates are stored as scaled integers relative to the offsets, so offsets near the
        // points keep those integers small. The finer z scale still holds 12.75 exactly, as 12750
        // steps of 0.001.
        s.offset[0] = 1000;
        s.offset[1] = 2000;
        s.scale[2] = 0.001;
        s.vlrs << lastest::Record{"someone", 1, QByteArray(40, 'x')};
        QList<Pt> pts = samplePoints();
        if (minor >= 4) {
            // Extra bytes: a scaled u16 and a float, and the count only in the 64-bit field.
            s.extraBytes = 6;
            // Formats 6 and up go with a legacy count of zero, so a reader that looked at the
            // 32-bit field alone would find no points in them.
            s.legacyCountZero = format >= 6;
            // The descriptors must add up to extraBytes: the 16-bit value takes 2 and the float 4,
            // together 6. The names also test the field naming, as "height above" becomes
            // HEIGHT_ABOVE and "Amplitude" becomes AMPLITUDE.
            s.vlrs << lastest::Record{"LASF_Spec", 4,
                                      lastest::extraDescriptor(3, "height above", 0.01) +
                                          lastest::extraDescriptor(9, "Amplitude")};
            s.evlrs << lastest::Record{"someone", 9, QByteArray(100, 'e')};
            for (int i = 0; i < pts.size(); ++i) {
                QByteArray e(6, '\0');
                // The raw value is stored without its scale: 150 in the first point must be read
                // as 150 * 0.01 = 1.5. The float follows at byte 2, right behind the 16-bit value.
                lastest::put<quint16>(e, 0, quint16(150 + i));
                lastest::put<float>(e, 2, 0.5f + float(i));
                pts[i].extra = e;
            }
        }
        const auto o = openBytes(lastest::write(s, pts));
        ASSERT_TRUE(o->ok) << o->layer->LastError().toStdString();
        EXPECT_TRUE(o->layer->Warnings().isEmpty()) << o->layer->Warnings().join(u'\n').toStdString();
        ASSERT_EQ(o->layer->PointCount(), 3);
        const TGIS_Extent e = o->layer->Extent();
        // The extent spans the first and the last sample point: x from 1000.25 to 1000.25 + 2 *
        // 10, y from 2000.5 to 2000.5 + 2 * 5.
        EXPECT_NEAR(e.XMin, 1000.25, 1e-9);
        EXPECT_NEAR(e.XMax, 1020.25, 1e-9);
        EXPECT_NEAR(e.YMin, 2000.5, 1e-9);
        EXPECT_NEAR(e.YMax, 2010.5, 1e-9);
        const QStringList fields = o->layer->FieldNames();
        // Fields the format lacks must be absent from the list, not present with empty values.
        EXPECT_EQ(fields.contains(u"GPS_TIME"), hasGps(format));
        EXPECT_EQ(fields.contains(u"RED"), hasRgb(format));
        EXPECT_EQ(fields.contains(u"NIR"), hasNir(format));
        EXPECT_EQ(fields.contains(u"HEIGHT_ABOVE"), minor >= 4);
        // The loop is expected to give the points in file order, so a plain counter pairs each
        // shape with the point it was written from.
        int i = 0;
        for (TGIS_Shape* shp : o->layer->Loop()) {
            const Pt& p = pts[i];
            const TGIS_Point3D v = shp->GetPoint3D(0, 0);
            EXPECT_NEAR(v.X, p.x, 1e-9);
            EXPECT_NEAR(v.Y, p.y, 1e-9);
            EXPECT_NEAR(v.Z, p.z, 1e-9);
            EXPECT_NEAR(shp->GetField(u"Z"_qs).toDouble(), p.z, 1e-9);
            EXPECT_EQ(shp->GetField(u"INTENSITY"_qs).toInt(), p.intensity);
            EXPECT_EQ(shp->GetField(u"RETURN_NUMBER"_qs).toInt(), p.ret);
            EXPECT_EQ(shp->GetField(u"NUMBER_OF_RETURNS"_qs).toInt(), p.nret);
            EXPECT_EQ(shp->GetField(u"CLASSIFICATION"_qs).toInt(), p.cls);
            // The reader must return degrees for both ways of storing the angle, so the same
            // expected value serves old and new formats.
            EXPECT_NEAR(shp->GetField(u"SCAN_ANGLE"_qs).toDouble(), p.angle, 1e-9);
            EXPECT_EQ(shp->GetField(u"USER_DATA"_qs).toInt(), p.user);
            EXPECT_EQ(shp->GetField(u"POINT_SOURCE_ID"_qs).toInt(), p.psid);
            if (hasGps(format))
                EXPECT_DOUBLE_EQ(shp->GetField(u"GPS_TIME"_qs).toDouble(), p.gps);
            if (hasRgb(format)) {
                EXPECT_EQ(shp->GetField(u"RED"_qs).toInt(), p.r);
                EXPECT_EQ(shp->GetField(u"GREEN"_qs).toInt(), p.g);
                EXPECT_EQ(shp->GetField(u"BLUE"_qs).toInt(), p.b);
            }
            if (hasNir(format))
                EXPECT_EQ(shp->GetField(u"NIR"_qs).toInt(), p.nir);
            if (minor >= 4) {
                EXPECT_NEAR(shp->GetField(u"HEIGHT_ABOVE"_qs).toDouble(), (150 + i) * 0.01, 1e-9);
                EXPECT_NEAR(shp->GetField(u"AMPLITUDE"_qs).toDouble(), 0.5 + i, 1e-6);
            }
            ++i;
        }
        // Without this check a loop that ended early would pass unnoticed, since the comparisons
        // run inside it.
        EXPECT_EQ(i, 3);
        // The records and the extended ones are listed, payloads only where needed.
        const las::FileInfo* info = o->layer->Info();
        EXPECT_EQ(info->extraBytes, minor >= 4 ? 6 : 0);
        // Extended records are listed together with the ordinary ones: in 1.4 the private record,
        // the extra-bytes record and the one at the end of the file make 3.
        EXPECT_EQ(info->vlrs.size(), minor >= 4 ? 3 : 1);
    }
}

// The system may come from WKT text, in a record before or after the points, or from GeoTIFF keys.
// An epsg of 0 in the table stands for a file that names no system, where CS() must stay null.
TEST(GisLayerLAS, CoordinateSystemFromTheWktRecordOrTheGeoKeys)
{
    struct Case {
        const char* what;
        int minor;
        QList<lastest::Record> vlrs, evlrs;
        int epsg;
    };
    const QString wkt6677 = TGIS_CSFactory::ByEPSG(6677)->WKT();
    const Case cases[] = {
        {"WKT in a VLR", 4, {lastest::wktRecord(wkt6677)}, {}, 6677},
        {"WKT in an EVLR", 4, {}, {lastest::wktRecord(wkt6677)}, 6677},
        {"projected GeoKey 3072", 2, {lastest::geoKeyRecord(3072, 2451)}, {}, 2451},
        {"geographic GeoKey 2048", 2, {lastest::geoKeyRecord(2048, 4612)}, {}, 4612},
        {"no CS record", 2, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout s;
        s.minor = c.minor;
        s.format = 1;
        s.vlrs = c.vlrs;
        s.evlrs = c.evlrs;
        const auto o = openBytes(lastest::write(s, samplePoints()));
        ASSERT_TRUE(o->ok) << o->layer->LastError().toStdString();
        if (c.epsg == 0) {
            EXPECT_FALSE(o->layer->CS());
            continue;
        }
        ASSERT_TRUE(o->layer->CS());
        EXPECT_EQ(o->layer->CS()->EPSG(), c.epsg);
    }
}

// Damage is made in two ways: the writer's overrides produce files that are wrong but consistent,
// and direct writes into good bytes change a single header field. The layer must either refuse to
// open or keep the whole points that are there, and say why in both cases.
TEST(GisLayerLAS, DamagedFilesGiveIssuesAndWhatTheyHold)
{
    Layout s;
    s.minor = 2;
    s.format = 3;
    const QByteArray good = lastest::write(s, samplePoints());
    const int len = lastest::baseSize(3);

    struct Case {
        const char* what;
        QByteArray bytes;
        bool opens;
        qint64 points;
        // An empty text matches any message, so the trailing-bytes case checks the open, the count
        // and the loop, but no wording.
        const char* issue; // part of LastError or a warning
    };
    Layout longCount = s;
    // The header claims a million points while the file holds three; the layer keeps the three and
    // the warning gives both numbers.
    longCount.statedCount = 1000000;
    Layout badOffset = s;
    badOffset.pointOffsetOverride = 1 << 30;
    Layout shortHeader = s;
    shortHeader.headerSizeOverride = 100;
    Layout longVlr = s;
    longVlr.vlrs << lastest::Record{"x", 1, QByteArray(10, 'v')};
    QByteArray longVlrBytes = lastest::write(longVlr, samplePoints());
    // The 1.2 header is 227 bytes long and the first record follows it. Its payload length sits 20
    // bytes in, after 2 reserved bytes, a 16-byte user ID and a 2-byte record ID.
    lastest::put<quint16>(longVlrBytes, 227 + 20, 60000); // payload length past the points
    QByteArray shortRecord = good;
    // Bytes 105 and 106 of the header hold the record length and byte 104 the point format, which
    // the next cases change.
    lastest::put<quint16>(shortRecord, 105, 20); // format 3 needs 34
    QByteArray badFormat = good;
    badFormat[104] = 11;
    QByteArray compressed = good;
    // LAZ files mark their compressed records with the high bit of the format byte, so the format
    // itself is still 3 here.
    compressed[104] = char(3 | 0x80);
    QByteArray version = good;
    // Byte 25 holds the minor version, so the file claims to be LAS 1.9.
    version[25] = 9;
    // A 1.4 file whose EVLR start is past 2^63: read as unsigned, it lies outside the file.
    Layout v14 = s;
    v14.minor = 4;
    // 2^40 does not fit into the old 32-bit count. The case therefore also shows that a huge
    // 64-bit count is cut down to the three points present.
    v14.statedCount = qint64(1) << 40;
    QByteArray farEvlr = lastest::write(v14, samplePoints());
    // In the 1.4 header, byte 235 holds the start of the extended records and byte 243 their
    // number. As a signed value this start would be negative and could slip past a plain "greater
    // than the file size" check.
    lastest::put<quint64>(farEvlr, 235, 0x8000000000000100ull);
    lastest::put<quint32>(farEvlr, 243, 1);
    QByteArray zeroScale = good;
    // Byte 131 is the x scale. With a scale of zero all x coordinates would fall together, so the
    // file is refused.
    lastest::put<double>(zeroScale, 131, 0.0);
    const Case cases[] = {
        {"empty", QByteArray(), false, 0, "LAS ファイルではありません"},
        {"garbage", QByteArray(500, 'q'), false, 0, "LAS ファイルではありません"},
        {"header cut", good.left(100), false, 0, "ヘッダーが途中で切れています"},
        {"points cut in a record", good.left(good.size() - len / 2), true, 2, "途中で切れています"},
        {"no points at all", good.left(227), true, 0, "途中で切れています"},
        {"count beyond the file", lastest::write(longCount, samplePoints()), true, 3, "1000000 点のうち 3 点"},
        {"point offset beyond the file", lastest::write(badOffset, samplePoints()), false, 0, "ファイルの外"},
        {"header size too small", lastest::write(shortHeader, samplePoints()), false, 0, "ヘッダーの長さ"},
        {"VLR longer than the file", longVlrBytes, true, 3, "ファイルの外に出ています"},
        {"record shorter than its format", shortRecord, false, 0, "より短い"},
        {"unknown format", badFormat, false, 0, "未対応の点データ形式"},
        {"compressed (LAZ) records", compressed, false, 0, "LAZ"},
        {"unknown version", version, false, 0, "バージョン"},
        {"zero scale", zeroScale, false, 0, "倍率"},
        {"trailing bytes", good + QByteArray(len - 1, 'z'), true, 3, ""},
        {"EVLR start past 2^63", farEvlr, true, 3, "ファイルの外"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto o = openBytes(c.bytes);
        EXPECT_EQ(o->ok, c.opens) << o->layer->LastError().toStdString();
        EXPECT_EQ(o->layer->PointCount(), c.points);
        // Errors and warnings are searched together because the same kind of damage may stop the
        // open or only be noted, depending on the case.
        const QString all = o->layer->LastError() + o->layer->Warnings().join(u'\n');
        EXPECT_TRUE(all.contains(QString::fromUtf8(c.issue))) << all.toStdString();
        qint64 n = 0;
        // The loop runs on refused files too, where it must end at once without giving a shape.
        for (TGIS_Shape* shp : o->layer->Loop())
            n += shp ? 1 : 0;
        EXPECT_EQ(n, c.points);
    }
    // A LAZ file is named as such, whatever it holds.
    const auto laz = openBytes(good, QString(), QStringLiteral("cloud.laz"));
    EXPECT_FALSE(laz->ok);
    EXPECT_TRUE(laz->layer->LastError().contains(u"LAZ")) << laz->layer->LastError().toStdString();
}

// Every prefix and a few corruptions of a 1.4 file with VLRs, EVLRs and extra
// bytes: the parser never reads past what it was given.
TEST(GisLayerLAS, EveryPrefixOfAFileParsesWithinItsBytes)
{
    Layout s;
    s.minor = 4;
    s.format = 7;
    s.extraBytes = 2;
    // The descriptor's 16-bit value fills exactly the 2 extra bytes, so the uncut file is
    // consistent.
    s.vlrs << lastest::Record{"LASF_Spec", 4, lastest::extraDescriptor(3, "a")};
    s.evlrs << lastest::wktRecord(QStringLiteral("GEOGCS[\"x\"]"));
    const QByteArray file = lastest::write(s, samplePoints());
    // Runs from the empty view up to and including the whole file, so each cut inside a header, a
    // record or a point is met once.
    for (qsizetype n = 0; n <= file.size(); ++n) {
        const las::FileInfo info = las::ParseFile(QByteArrayView(file).first(n));
        // The rule for a successful parse: the start of the points plus the readable points times
        // the record length must not pass the end of the data. The product is made in 64 bits so
        // that a large damaged count cannot wrap round and look small.
        if (info.ok)
            EXPECT_LE(info.pointDataOffset + qint64(info.pointsReadable) * info.header.recordLength, n);
    }
    // Sets one byte at a time to 0xFF. The 1.4 header is 375 bytes long, so 400 positions cover
    // all of it and the start of the first record behind it.
    for (qsizetype at = 0; at < 400 && at < file.size(); ++at) {
        QByteArray bad = file;
        bad[at] = char(0xFF);
        const las::FileInfo info = las::ParseFile(bad);
        if (info.ok)
            EXPECT_LE(info.pointDataOffset + qint64(info.pointsReadable) * info.header.recordLength, bad.size());
    }
}

// Compares the spatial search with a plain test of every point, for both ways of asking: Loop,
// which gives shapes, and VisitPoints, which gives index and position.
TEST(GisLayerLAS, LoopGivesThePointsInsideTheExtent)
{
    Layout s;
    s.format = 0;
    QList<Pt> pts;
    // A 100 x 100 grid over several runs of the index.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            Pt p;
            p.x = x;
            p.y = y;
            p.intensity = x + y;
            pts << p;
        }
    const auto o = openBytes(lastest::write(s, pts));
    ASSERT_TRUE(o->ok);
    // The boxes include one of zero size, which still holds the point lying on it, one wholly off
    // the grid, and one that reaches far past its edge.
    const TGIS_Extent boxes[] = {{10, 20, 14.5, 29}, {0, 0, 0, 0}, {-5, -5, -1, -1}, {98, 98, 200, 200}};
    for (const TGIS_Extent& e : boxes) {
        // The expected count comes from the same contains() over the list of written points, so
        // points on a border are judged alike on both sides.
        qint64 want = 0;
        for (const Pt& p : pts)
            want += e.contains(TGIS_Point(p.x, p.y)) ? 1 : 0;
        qint64 got = 0;
        for (TGIS_Shape* shp : o->layer->Loop(e)) {
            EXPECT_TRUE(e.contains(shp->GetPoint(0, 0)));
            ++got;
        }
        EXPECT_EQ(got, want);
        qint64 visited = 0;
        o->layer->VisitPoints(e, [&](qint64 i, const TGIS_Point& p) {
            EXPECT_TRUE(e.contains(p));
            // The index handed to the callback must belong to the position handed over with it;
            // callers use it to fetch the rest of the point's data.
            EXPECT_EQ(o->layer->Data()->XY(i), p);
            ++visited;
            return true;
        });
        EXPECT_EQ(visited, want);
    }
    qint64 stopped = 0;
    // Returning false ends the visit. The fifth call makes stopped 5 and returns false, so a sixth
    // must not come, although the whole world holds all 10,000 points.
    o->layer->VisitPoints(GisWholeWorld(), [&](qint64, const TGIS_Point&) { return ++stopped < 5; });
    EXPECT_EQ(stopped, 5);
    // The structure carries the fields into another layer.
    TGIS_LayerVector out;
    // The target needs the fields before the shapes are copied, as the values are then carried
    // over by CopyFields.
    out.ImportStructure(o->layer->Structure());
    EXPECT_GE(out.FindField(u"INTENSITY"_qs), 0);
    // A zero-size box on the grid point (3, 3) selects that one point, whose intensity was written
    // as 3 + 3 = 6.
    for (TGIS_Shape* shp : o->layer->Loop(TGIS_Extent(3, 3, 3, 3))) {
        TGIS_Shape* copy = out.CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
        copy->CopyGeometry(*shp);
        copy->CopyFields(*shp);
    }
    ASSERT_EQ(out.ShapeCount(), 1);
    EXPECT_EQ(out.ShapeAt(0)->GetField(u"INTENSITY"_qs).toInt(), 6);
}

// Draws one layer into a 200 x 200 image with the given point in the middle; zoom is in pixels per
// map unit. The fixed image format lets the tests compare pixel values directly.
QImage render(const TGIS_Layer& layer, double zoom, const TGIS_Point& center)
{
    GisRenderSettings s;
    s.View = GisViewport(QSize(200, 200), center, zoom);
    GisRenderJob job(s);
    job.AddLayer(layer);
    return job.Render().Image.convertToFormat(QImage::Format_ARGB32);
}

// Alpha is masked off on both sides, so only the red, green and blue bytes have to agree.
int countColored(const QImage& img, QRgb want)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (img.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF) ? 1 : 0;
    return n;
}

// Fifty points in a row are drawn as single markers and then as a voxel overview, and the coloured
// pixels are counted and located.
TEST(GisLayerLAS, DrawsPointsAndTheVoxelOverviewWithinTheirScaleRange)
{
    Layout s;
    s.format = 2;
    QList<Pt> pts;
    for (int i = 0; i < 50; ++i) {
        Pt p;
        p.x = 10 + i;
        p.y = 10;
        pts << p;
    }
    const QByteArray bytes = lastest::write(s, pts);
    const auto o = openBytes(bytes);
    ASSERT_TRUE(o->ok);
    // A reference, not a copy: the scale limit set further down acts on the same layer.
    TGIS_ParamsSectionVector& sec = o->layer->Params();
    sec.Marker.Color = GisColorFromRGB(255, 0, 0);
    sec.Marker.Size = TGIS_ParamSize::FromInt(-1);
    // One pixel per unit around (50, 50): points at pixel rows 140.
    const QImage img = render(*o->layer, 1.0, TGIS_Point(50, 50));
    // This size draws one pixel per point here, and the points lie one pixel apart, so 50 points
    // give exactly 50 coloured pixels.
    EXPECT_EQ(countColored(img, qRgb(255, 0, 0)), 50);
    // The view's centre (50, 50) is at pixel (100, 100). The point (10, 10) lies 40 units to the
    // left and 40 below, and as rows count downwards that is pixel (60, 140). Ten rows higher the
    // background must still be white.
    EXPECT_EQ(img.pixel(100 - 40, 140) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.pixel(100 - 40, 130) & 0xFFFFFF, 0xFFFFFFu);

    // Out of the section's scale range nothing draws.
    sec.MaxScale = 1e-12;
    EXPECT_EQ(countColored(render(*o->layer, 1.0, TGIS_Point(50, 50)), qRgb(255, 0, 0)), 0);

    // The voxel overview: fewer markers than points, on the line.
    const auto v = openBytes(bytes, QStringLiteral("?pcf"));
    ASSERT_TRUE(v->ok);
    EXPECT_TRUE(v->layer->IsVoxelOverview());
    ASSERT_FALSE(v->layer->Data()->Voxels.empty());
    // Voxels merge neighbouring points, so there can be at most as many of them as points.
    EXPECT_LE(qint64(v->layer->Data()->Voxels.size()), 50);
    v->layer->Params().Marker.Color = GisColorFromRGB(0, 0, 255);
    v->layer->Params().Marker.Size = TGIS_ParamSize::FromInt(-1);
    const QImage vimg = render(*v->layer, 1.0, TGIS_Point(50, 50));
    // Checked before the positions, because an empty image would pass the loop below without
    // comparing anything.
    EXPECT_GT(countColored(vimg, qRgb(0, 0, 255)), 0);
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 200; ++y)
            if ((vimg.pixel(x, y) & 0xFFFFFF) == 0x0000FFu)
                EXPECT_NEAR(y, 140, 1);
}

} // namespace

namespace {

// Draws a cloud stored in one plane system on a map in another, so the points have to be
// transformed while drawing.
TEST(GisLayerLAS, ACloudInAnotherSystemDrawsWhereTheMapPutsIt)
{
    lastest::Layout s;
    s.format = 0;
    s.offset[0] = -10000;
    s.offset[1] = -30000;
    s.vlrs << lastest::geoKeyRecord(3072, 6677);
    // 121 points on a grid of 11 x 11 with a spacing of one unit; the middle one is at (-9995,
    // -29995), the point transformed below to centre the view.
    QList<Pt> pts;
    for (int i = 0; i < 11; ++i)
        for (int j = 0; j < 11; ++j) {
            Pt p;
            p.x = -10000 + i;
            p.y = -30000 + j;
            pts << p;
        }
    const auto o = openBytes(lastest::write(s, pts));
    ASSERT_TRUE(o->ok);
    ASSERT_TRUE(o->layer->CS());
    o->layer->Params().Marker.Color = GisColorFromRGB(255, 0, 0);
    o->layer->Params().Marker.Size = TGIS_ParamSize::FromInt(-1);
    const auto zone8 = TGIS_CSFactory::ByEPSG(6676);
    // The view is given in the map's system, so its centre is transformed first. Without that the
    // cloud would lie far outside the image.
    const auto centre = Transform(TGIS_Point3D(-9995, -29995), *o->layer->CS(), *zone8);
    ASSERT_TRUE(centre);
    GisRenderSettings settings;
    settings.CS = zone8;
    settings.View = GisViewport(QSize(200, 200), centre->toPoint(), 4.0);
    GisRenderJob job(settings);
    job.AddLayer(*o->layer);
    const QImage img = job.Render().Image.convertToFormat(QImage::Format_ARGB32);
    const int red = countColored(img, qRgb(255, 0, 0));
    // At 4 pixels per unit the 121 points stand apart. About half of them is enough, which leaves
    // room for rounding of the marker positions.
    EXPECT_GT(red, 60);
    // The cloud is a 40-pixel square around the centre of the view.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == 0xFF0000u) {
                // Ten units at zoom 4 make 40 pixels, 20 to each side of the centre. The 4 pixels
                // on top allow for rounding and for the slight turn between the two systems.
                EXPECT_NEAR(x, 100, 24);
                EXPECT_NEAR(y, 100, 24);
            }
}

} // namespace
