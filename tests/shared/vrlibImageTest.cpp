// World files, image conversions, the map export and pictures of the user file
// store, on images made here and read back by GDAL and our pixel layer.
#include "shared/vrlibImage.h"

#include "kernel/GisImageFile.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/sqlite/Sqlite.h"
#include "shared/brevantLib.h"
#include "shared/fdsqlite.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include "support/Patience.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>

namespace {

// Returns the path so that a call can stand where the path is needed. The format is passed
// explicitly and does not depend on the extension. The checks are EXPECT because ASSERT needs a
// function returning void.
QString writeImage(const QString& path, int w, int h, const char* format)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    EXPECT_TRUE(image.save(path, format)) << path.toStdString();
    return path;
}

// Checks that the last line is ended by CRLF too. Splitting such text leaves an empty piece at the
// end, which is removed so that the result holds just the real lines.
QStringList lines(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    QStringList out = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    out.removeLast();
    return out;
}

// Gives a 3 x 2 blue picture as bytes in memory; the uneven size lets the callers notice swapped
// width and height.
QByteArray encoded(const char* format)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// Every entry of the quantisation tables of a JPEG file (its DQT segments).
QList<int> jpegQuantisationValues(const QByteArray& bytes)
{
    // Walks the segments by their lengths without decoding the picture. Each segment is FF, a
    // marker byte and a big-endian length.
    QList<int> values;
    qsizetype at = 2; // after SOI
    while (at + 4 <= bytes.size() && uchar(bytes[at]) == 0xFF) {
        const uchar marker = uchar(bytes[at + 1]);
        const int length = (uchar(bytes[at + 2]) << 8) | uchar(bytes[at + 3]);
        if (marker == 0xDA) // start of scan: no tables after it
            break;
        if (marker == 0xDB) {
            qsizetype p = at + 4;
            // The length counts its own two bytes but not the two marker bytes, so a segment at
            // offset 2 with length 67 ends at 2 + 2 + 67 = 71.
            const qsizetype end = at + 2 + length;
            // One segment may carry several tables, each with its own leading byte.
            while (p < end && p < bytes.size()) {
                // The upper four bits give the precision, 0 for one-byte entries; the lower four
                // are the table's number, which is not needed here.
                const bool sixteenBit = (uchar(bytes[p]) >> 4) != 0;
                ++p;
                for (int i = 0; i < 64 && p < end; ++i) {
                    values << (sixteenBit ? (uchar(bytes[p]) << 8) | uchar(bytes[p + 1]) : uchar(bytes[p]));
                    p += sixteenBit ? 2 : 1;
                }
            }
        }
        at += 2 + length;
    }
    return values;
}

} // namespace

TEST(vrlibImage, WorldFileNamesFollowTheImageExtensionWithoutCase)
{
    // The case of the extension is ignored and the world extension comes out in lower case.
    // Extensions without a form of their own, such as gif, get wld. The dot in the folder "/d.x"
    // must not be taken for the start of an extension.
    const struct {
        const char* image;
        const char* world;
    } cases[] = {
        {"/d/a.JPG", "/d/a.jgw"}, {"/d/b.tif", "/d/b.tfw"}, {"/d/c.Bmp", "/d/c.bpw"},
        {"/d/e.png", "/d/e.pgw"}, {"/d/f.gif", "/d/f.wld"}, {"/d.x/noext", "/d.x/noext.wld"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorldFilePath(QString::fromLatin1(c.image)), QString::fromLatin1(c.world)) << c.image;
}

// 1000 x 500 pixels over X 100..200, Y 50..100: 0.1 m pixels, lines 5 and 6 the
// centre of the upper-left pixel, "." decimals also under a comma locale; GDAL and
// our pixel layer put the image back at the corners given.
TEST(vrlibImage, WorldFileOfAJpegPlacesItAtItsCornersForEveryReader)
{
    QTemporaryDir dir;
    const QString image = writeImage(dir.filePath(QStringLiteral("sheet.JPG")), 1000, 500, "JPEG");
    // setlocale returns a pointer into storage that the next call may overwrite, so the name is
    // copied before the locale changes.
    const QByteArray oldLocale = std::setlocale(LC_NUMERIC, nullptr);
    // If this locale is not installed the call changes nothing, and only the Qt default set below
    // still tests the decimal comma.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const QLocale oldDefault;
    QLocale::setDefault(QLocale(QLocale::German));
    const QList<TGIS_Point3D> corners{{100, 50, 0}, {100, 100, 0}, {200, 100, 0}, {200, 50, 0}, {100, 50, 0}};
    // The result is kept and checked only after both locales are restored, because a failing
    // ASSERT leaves the function at once and would pass German number formats on to later tests.
    const int r = WriteWorldFile(image, corners);
    QLocale::setDefault(oldDefault);
    std::setlocale(LC_NUMERIC, oldLocale.constData());
    ASSERT_EQ(r, 0);

    // The pixel size is 100 / 1000 = 0.1, so the centre of the upper-left pixel lies half a pixel
    // in from the corner: 100 + 0.05 and 100 - 0.05. The negative fourth line means that rows run
    // southwards.
    EXPECT_EQ(lines(dir.filePath(QStringLiteral("sheet.jgw"))),
              (QStringList{"0.1", "0.00", "0.00", "-0.1", "100.05", "99.95"}));

    TGIS_LayerPixel layer;
    layer.SetPath(image);
    ASSERT_TRUE(layer.Open());
    // The geotransform refers to the outer corner of the pixel, not its centre, so the half pixel
    // must be taken off again: 100.05 - 0.05 = 100.
    EXPECT_NEAR(layer.GeoTransform()[0], 100.0, 1e-9);
    EXPECT_NEAR(layer.GeoTransform()[3], 100.0, 1e-9);
    EXPECT_NEAR(layer.GeoTransform()[1], 0.1, 1e-12);
    EXPECT_NEAR(layer.GeoTransform()[5], -0.1, 1e-12);

    // A second reader that shares none of our layer code; it has to find the world file by its
    // name beside the image.
    QProcess gdalinfo;
    gdalinfo.start(QStringLiteral("gdalinfo"), {image});
    ASSERT_TRUE(gdalinfo.waitForFinished(testsupport::kPatienceMs));
    const QString info = QString::fromUtf8(gdalinfo.readAllStandardOutput());
    EXPECT_TRUE(info.contains(QStringLiteral("Upper Left  (     100.000,     100.000)"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Lower Right (     200.000,      50.000)"))) << info.toStdString();
}

TEST(vrlibImage, WorldFileAsGoesToTheFolderAndMissingInputsWriteNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    const QString image = writeImage(dir.filePath(QStringLiteral("photo.png")), 40, 20, "PNG");
    // The ring is 40 x 20 units for 40 x 20 pixels, so a pixel is 1 unit and the first centre is
    // (0.5, 19.5).
    const QList<TGIS_Point> ring{{0, 0}, {0, 20}, {40, 20}, {40, 0}, {0, 0}};
    ASSERT_EQ(WriteWorldFileAs(dir.filePath(QStringLiteral("out")), image, ring), 0);
    EXPECT_EQ(lines(dir.filePath(QStringLiteral("out/photo.pgw"))),
              (QStringList{"1", "0.00", "0.00", "-1", "0.5", "19.5"}));
    // The world file goes only to the folder given, not also beside the image.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("photo.pgw"))));

    EXPECT_EQ(WriteWorldFileAs(dir.path(), dir.filePath(QStringLiteral("none.png")), ring), -1);
    // Without corners there is no extent to place the image in.
    EXPECT_EQ(WriteWorldFile(image, QList<TGIS_Point>{}), -1);
    const QString garbage = dir.filePath(QStringLiteral("bad.jpg"));
    QFile g(garbage);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("not an image");
    g.close();
    // The pixel size needs the image's width and height. When these cannot be read the call fails
    // before a world file is created.
    EXPECT_EQ(WriteWorldFile(garbage, ring), -1);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("bad.jgw"))));
}

// The TIFF comes from GDAL (no Qt plugin here); its size is read back by GDAL too,
// and a world file beside it places it for our pixel layer.
TEST(vrlibImage, BitmapConvertsToJpegAndSinglePageTiff)
{
    QTemporaryDir dir;
    const QString bmp = writeImage(dir.filePath(QStringLiteral("b.bmp")), 64, 32, "BMP");
    const QString jpg = dir.filePath(QStringLiteral("out.jpg"));
    const QString tif = dir.filePath(QStringLiteral("out.tif"));
    ASSERT_EQ(ConvertBmpToJpeg(jpg, bmp), 0);
    ASSERT_EQ(ConvertBmpToTiff(tif, bmp), 0);
    EXPECT_EQ(QImage(jpg).format() != QImage::Format_Invalid, true);
    int w = 0, h = 0;
    ASSERT_EQ(GetImageSize(w, h, jpg), 0);
    EXPECT_EQ(QSize(w, h), QSize(64, 32));
    ASSERT_EQ(GetImageSize(w, h, tif), 0);
    EXPECT_EQ(QSize(w, h), QSize(64, 32));
    // The three files are the bitmap and the two outputs. Hidden files are counted as well, so a
    // temporary file would show. This has to run before the world file is written, which would be
    // a fourth.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no leftovers beside the output";

    // Two opposite corners are enough, since only the smallest and largest coordinates matter: 64
    // pixels over 1000..1064 gives 1 unit per pixel.
    ASSERT_EQ(WriteWorldFile(tif, QList<TGIS_Point>{{1000, 2000}, {1064, 2032}}), 0);
    TGIS_LayerPixel layer;
    layer.SetPath(tif);
    ASSERT_TRUE(layer.Open());
    EXPECT_EQ(layer.BitmapWidth(), 64);
    EXPECT_EQ(layer.BandCount(), 3);
    EXPECT_NEAR(layer.GeoTransform()[0], 1000.0, 1e-9);
    // The origin is the top edge, so Y is the larger value, 2032.
    EXPECT_NEAR(layer.GeoTransform()[3], 2032.0, 1e-9);

    // A missing source is reported as -1 by both conversions and by the size query.
    EXPECT_EQ(ConvertBmpToJpeg(jpg, dir.filePath(QStringLiteral("missing.bmp"))), -1);
    EXPECT_EQ(ConvertBmpToTiff(tif, dir.filePath(QStringLiteral("missing.bmp"))), -1);
    EXPECT_EQ(GetImageSize(w, h, dir.filePath(QStringLiteral("missing.bmp"))), -1);
}

namespace {

// A 300 x 200 viewer holding one point at (50, 25): what the extent exports draw.
struct OnePointViewer {
    // Declared before the constructor fills it and handed out by reference, so the scene must live
    // as long as the viewer is used.
    TGIS_ViewerWnd viewer;
    OnePointViewer()
    {
        viewer.resize(300, 200);
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(QStringLiteral("pts"));
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint(TGIS_Point(50, 25));
        // Ownership of the layer moves to the viewer here, so the layer variable must not be used
        // afterwards.
        viewer.Add(std::move(layer));
    }
};

} // namespace

TEST(vrlibImage, ExtentExportIsSquarePixelledAndPlacedByItsWorldFile)
{
    OnePointViewer scene;
    TGIS_ViewerWnd& viewer = scene.viewer;

    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("map"));
    // The base has no extension, so the export adds .bmp. The height follows from the extent to
    // keep pixels square: 2048 x 50 / 100 = 1024.
    ASSERT_EQ(ExportExtentToImage(base, 2048, 96, TGIS_Extent(0, 0, 100, 50), viewer), 0);
    const QImage image(base + QStringLiteral(".bmp"));
    EXPECT_EQ(image.size(), QSize(2048, 1024));
    // The pixel size is 100 / 2048 = 0.048828125, written without rounding. value(0) gives an
    // empty string if the file has no lines, so the check fails without reading out of range.
    EXPECT_EQ(lines(dir.filePath(QStringLiteral("map.bpw"))).value(0), QStringLiteral("0.048828125"));

    // Height 3 x 1 / 2 = 1.5 rounds to the even 2.
    ASSERT_EQ(ExportExtentToImage(dir.filePath(QStringLiteral("h.png")), 3, 96, TGIS_Extent(0, 0, 2, 1), viewer), 0);
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("h.png"))).size(), QSize(3, 2));
    ASSERT_EQ(ExportExtentToImage(dir.filePath(QStringLiteral("t.tif")), 40, 96, TGIS_Extent(0, 0, 100, 50), viewer),
              0);
    TGIS_LayerPixel pixel;
    pixel.SetPath(dir.filePath(QStringLiteral("t.tif")));
    ASSERT_TRUE(pixel.Open());
    EXPECT_EQ(pixel.BitmapHeight(), 20);
    // The TIFF carries its placing as well: the top edge is the upper Y of the extent, 50.
    EXPECT_NEAR(pixel.GeoTransform()[3], 50.0, 1e-9);

    // Three inputs that give no usable size: a width of zero, an extent without width, and a
    // height of 1000000 x 1000 / 1 = 1e9 pixels. Each is refused before a file is created, as the
    // last check shows.
    EXPECT_EQ(ExportExtentToImage(dir.filePath(QStringLiteral("z.bmp")), 0, 96, TGIS_Extent(0, 0, 100, 50), viewer), -1);
    EXPECT_EQ(ExportExtentToImage(dir.filePath(QStringLiteral("z.bmp")), 100, 96, TGIS_Extent(5, 0, 5, 50), viewer), -1);
    EXPECT_EQ(ExportExtentToImage(dir.filePath(QStringLiteral("z.bmp")), 1000000, 96, TGIS_Extent(0, 0, 1, 1000),
                                  viewer),
              -1);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("z.bmp"))));
}

TEST(vrlibImage, ExtentExportToJpegKeepsFullQuality)
{
    OnePointViewer scene;
    TGIS_ViewerWnd& viewer = scene.viewer;

    QTemporaryDir dir;
    const QString jpg = dir.filePath(QStringLiteral("map.jpg"));
    // The quality shows in the quantisation tables, which are read from the file itself because a
    // decoded picture would not reveal them reliably.
    ASSERT_EQ(ExportExtentToImage(jpg, 64, 96, TGIS_Extent(0, 0, 100, 50), viewer), 0);
    QFile f(jpg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<int> q = jpegQuantisationValues(f.readAll());
    // all_of is true for an empty list, so without this check a file whose tables were not found
    // would pass.
    ASSERT_FALSE(q.isEmpty());
    // Quality 100: no coefficient is divided down.
    EXPECT_TRUE(std::all_of(q.begin(), q.end(), [](int v) { return v == 1; }));
}

TEST(vrlibImage, StoredPicturesDecodeInJpegPngBitmapOrder)
{
    // The result tells which decoder succeeded: 1 for JPEG, 2 for PNG, 3 for a bitmap and -1 for
    // none.
    QImage picture;
    EXPECT_EQ(DecodeStoredPicture(encoded("JPEG"), picture), 1);
    EXPECT_EQ(picture.size(), QSize(3, 2));
    EXPECT_EQ(DecodeStoredPicture(encoded("PNG"), picture), 2);
    EXPECT_EQ(DecodeStoredPicture(encoded("BMP"), picture), 3);
    EXPECT_EQ(DecodeStoredPicture(QByteArray(), picture), -1);
    // A failed decode also clears the picture, so the bitmap from the call before does not remain.
    EXPECT_TRUE(picture.isNull());
    EXPECT_EQ(DecodeStoredPicture(QByteArray("garbage, no picture"), picture), -1);
}

// The name is bound and compared without case; a NULL blob clears the label.
TEST(vrlibImage, FileStorePictureIsFoundByNameWithoutCase)
{
    QTemporaryDir dir;
    // Declared before the statement and the query that use it, so it is destroyed after them.
    platform::SqliteDatabase db;
    ASSERT_TRUE(db.open(dir.filePath(QStringLiteral("store.sqlite")), platform::SqliteDatabase::OpenMode::ReadWriteCreate));
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE t_userfile (id INTEGER, FILENAME TEXT, FILEBIN BLOB)")));
    auto insert = db.prepare(QStringLiteral("INSERT INTO t_userfile VALUES (?, ?, ?)"));
    // The rows cover a plain name, a NULL blob and a name with an apostrophe, which would break
    // the SQL if the name were pasted into the text and not bound.
    const struct {
        int id;
        const char* name;
        QByteArray bytes;
    } rows[] = {{1, "Photo.PNG", encoded("PNG")}, {2, "empty.jpg", QByteArray()}, {3, "o'hara.bmp", encoded("BMP")}};
    for (const auto& row : rows) {
        // The one prepared statement serves all rows; it must be reset before new values can be
        // bound.
        insert.reset();
        insert.bindInt64(1, row.id);
        insert.bindText(2, QString::fromLatin1(row.name));
        if (row.bytes.isEmpty())
            insert.bindNull(3);
        else
            insert.bindBlob(3, row.bytes);
        ASSERT_TRUE(insert.exec()) << db.lastError().toStdString();
    }
    SqliteQuery query;
    query.connection = &db;
    QLabel label;
    EXPECT_EQ(LoadPictureFromFileStore(&label, QStringLiteral("photo.png"), query, QStringLiteral("t_userfile")), 2);
    EXPECT_EQ(label.pixmap().size(), QSize(3, 2));
    // An empty table name still finds the row in t_userfile, and the apostrophe and the capitals
    // do no harm.
    EXPECT_EQ(LoadPictureFromFileStore(&label, QStringLiteral("O'HARA.BMP"), query, QString()), 3);
    EXPECT_EQ(LoadPictureFromFileStore(&label, QStringLiteral("EMPTY.JPG"), query, QStringLiteral("t_userfile")), -1);
    // The label held the bitmap from the earlier call, so an empty pixmap proves that it was
    // cleared.
    EXPECT_TRUE(label.pixmap().isNull());
    EXPECT_EQ(LoadPictureFromFileStore(&label, QStringLiteral("nothing"), query, QStringLiteral("t_userfile")), -1);
    // No name and no table: the current row of the query as it stands.
    ASSERT_TRUE(SelectAllFD(query, QStringLiteral("t_userfile"), SqlClause(QStringLiteral("ORDER BY id"))));
    // Rows are ordered by id, so the first is the PNG with code 2 and the next is the row with the
    // NULL blob, which gives -1.
    query.first();
    EXPECT_EQ(LoadPictureFromFileStore(&label, QString(), query, QString()), 2);
    query.next();
    EXPECT_EQ(LoadPictureFromFileStore(&label, QString(), query, QString()), -1);
}
