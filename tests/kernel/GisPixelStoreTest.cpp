// Pixel stores: a generated image written block by block into the GeoPackage
// tile table, read back by plain GDAL with its size, extent, bands, tile format
// and pixels.
#include "kernel/GisPixelStore.h"
#include "kernel/GisRenderJob.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Four colour quadrants and a diagonal black line, with an alpha hole in the middle.
QImage testImage(int w, int h)
{
    // ARGB32 keeps colours not multiplied by alpha, so pixelColor gives back exactly what was
    // painted.
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, QColor(200, 30, 30));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(30, 200, 30));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(30, 30, 200));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(220, 220, 40));
    // Source mode replaces pixels. With the default blending a transparent fill would change
    // nothing and there would be no hole. At 700 by 300 the hole covers x 340 to 359 and y 140 to
    // 159.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(w / 2 - 10, h / 2 - 10, 20, 20, Qt::transparent);
    return img;
}

// The zeros stay when the store does not open, so the caller's size checks fail instead of this
// helper.
struct Read {
    int w = 0, h = 0, bands = 0;
    // GDAL's order: left edge, pixel width, row rotation, top edge, column rotation, pixel height
    // (negative when north is up).
    double geo[6] = {};
    std::vector<unsigned char> px; // band-interleaved by pixel
    QString tileFormat;
};

// The store is opened twice: by its GDAL raster name for size, position and pixels, then by its
// file name to query the tile table with SQL.
Read readBack(const QString& sqlite, const QString& table)
{
    Read r;
    GDALAllRegister();
    const QByteArray name = GisPixelStoreGdalName(sqlite, table).toUtf8();
    GDALDatasetH ds = GDALOpenEx(name.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds)
        return r;
    r.w = GDALGetRasterXSize(ds);
    r.h = GDALGetRasterYSize(ds);
    r.bands = GDALGetRasterCount(ds);
    GDALGetGeoTransform(ds, r.geo);
    r.px.resize(size_t(r.w) * r.h * r.bands);
    // The spacings are one pixel = bands bytes, one line = w * bands, one band = 1. Band b of
    // pixel (x, y) is thus at (y * w + x) * bands + b, which the test relies on.
    GDALDatasetRasterIO(ds, GF_Read, 0, 0, r.w, r.h, r.px.data(), r.w, r.h, GDT_Byte, r.bands, nullptr, r.bands,
                        r.w * r.bands, 1);
    EXPECT_GE(GDALGetOverviewCount(GDALGetRasterBand(ds, 1)), 1) << "overviews are built";
    GDALClose(ds);
    // The tiles' own first bytes say how they are encoded.
    const QByteArray file = sqlite.toUtf8();
    GDALDatasetH db = GDALOpenEx(file.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!db)
        return r;
    // JPEG data starts with FF D8 and PNG data with 89 50, so two bytes are enough to tell them
    // apart. One tile speaks for the whole table.
    const QByteArray sql = "SELECT hex(substr(tile_data, 1, 2)) AS head FROM \"" + table.toUtf8() + "\" LIMIT 1";
    if (OGRLayerH rows = GDALDatasetExecuteSQL(db, sql.constData(), nullptr, nullptr)) {
        if (OGRFeatureH f = OGR_L_GetNextFeature(rows)) {
            const QByteArray head = OGR_F_GetFieldAsString(f, 0);
            // Any other start is kept as hex, so a failed comparison shows what was found.
            r.tileFormat = head == "FFD8" ? QStringLiteral("JPEG") : head == "8950" ? QStringLiteral("PNG") : QString::fromLatin1(head);
            // The feature is the caller's to free, and goes before the result set it came from and
            // the dataset.
            OGR_F_Destroy(f);
        }
        GDALDatasetReleaseResultSet(db, rows);
    }
    GDALClose(db);
    return r;
}

} // namespace

TEST(GisPixelStore, StoresOfEveryEncodingReadBackByGdalWithTheirPixels)
{
    struct Case {
        const char* name;
        TGIS_PixelSubFormat format;
        // The channels to compare: 1 checks grey, 3 checks colour only, 4 checks alpha as well.
        int bands;
        int tolerance;
    };
    using F = TGIS_PixelSubFormat;
    // JPEG loses detail and is allowed a difference of 24, while PNG must match exactly. The last
    // row asks for alpha from JPEG, which has none, so it expects JPEG tiles and only colour is
    // compared.
    const Case cases[] = {
        {"jpeg rgb", {F::PixelFormat::RGB, false, F::Compression::JPEG, 95}, 3, 24},
        {"png rgb", {F::PixelFormat::RGB, false, F::Compression::PNG, 80}, 3, 0},
        {"png argb", {F::PixelFormat::ARGB, false, F::Compression::PNG, 80}, 4, 0},
        {"jpeg grey", {F::PixelFormat::RGB, true, F::Compression::JPEG, 95}, 1, 24},
        {"argb asked of jpeg", {F::PixelFormat::ARGB, false, F::Compression::JPEG, 95}, 3, 24},
    };
    // Neither side is a multiple of 256, so the image takes 3 by 2 blocks, with only 188 columns
    // and 44 rows of it in the last ones. QImage::copy fills the rest of those blocks with
    // transparent pixels, and the store must still read back as 700 by 300.
    const int w = 700, h = 300;
    const QImage image = testImage(w, h);
    // 700 by 300 units for as many pixels makes one unit per pixel. The origin read back is
    // therefore the top left corner (1000, 2300), with steps of 1 and -1.
    const TGIS_Extent extent(1000, 2000, 1700, 2300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, since Build refuses a file that already exists.
        QTemporaryDir dir;
        const QString sqlite = dir.filePath(QStringLiteral("map.sqlite"));
        TGIS_PixelStoreWriter writer;
        QString error;
        ASSERT_TRUE(writer.Build(sqlite, QStringLiteral("map"), TGIS_CSFactory::ByEPSG(2451), extent, w, h, c.format,
                                 256, &error))
            << error.toStdString();
        // Blocks of 256 as the export draws them, the last ones cut at the edge.
        for (int y = 0; y < h; y += 256)
            for (int x = 0; x < w; x += 256)
                ASSERT_TRUE(writer.WriteImage(x, y, image.copy(x, y, 256, 256), &error)) << error.toStdString();
        // Finish comes before reading back: a store left without it is removed when its writer
        // goes.
        ASSERT_TRUE(writer.Finish(&error)) << error.toStdString();

        const Read r = readBack(sqlite, QStringLiteral("map"));
        // These stop the case at once, because the samples below index r.px by w and would run
        // past its end if the store had not opened.
        ASSERT_EQ(r.w, w);
        ASSERT_EQ(r.h, h);
        // GDAL shows every tile table as RGBA (grey in all three, alpha 255 where drawn).
        EXPECT_EQ(r.bands, 4);
        EXPECT_EQ(r.tileFormat, c.format.Format == F::Compression::JPEG ? QStringLiteral("JPEG") : QStringLiteral("PNG"));
        EXPECT_DOUBLE_EQ(r.geo[0], 1000);
        EXPECT_DOUBLE_EQ(r.geo[3], 2300);
        EXPECT_DOUBLE_EQ(r.geo[1], 1.0);
        EXPECT_DOUBLE_EQ(r.geo[5], -1.0);
        // Samples away from the colour edges.
        for (const QPoint& p : {QPoint(50, 50), QPoint(600, 40), QPoint(100, 250), QPoint(650, 280), QPoint(349, 149)}) {
            const QColor want = image.pixelColor(p);
            const unsigned char* got = r.px.data() + (size_t(p.y()) * w + p.x()) * r.bands;
            if (c.bands == 1) {
                if (want.alpha() == 0)
                    continue;
                // Grey is repeated in all three colour bands. For the red quadrant qGray gives
                // (200*11 + 30*16 + 30*5) / 32 = 88.
                for (int b = 0; b < 3; ++b)
                    EXPECT_NEAR(got[b], qGray(want.rgb()), c.tolerance) << p.x() << "," << p.y();
                continue;
            }
            if (c.bands == 4) {
                // Alpha is compared even in the hole, but colour is not, as it has no meaning
                // under alpha 0.
                EXPECT_EQ(got[3], want.alpha()) << p.x() << "," << p.y();
                if (want.alpha() == 0)
                    continue;
            } else if (want.alpha() == 0) {
                continue;
            }
            EXPECT_NEAR(got[0], want.red(), c.tolerance) << p.x() << "," << p.y();
            EXPECT_NEAR(got[1], want.green(), c.tolerance);
            EXPECT_NEAR(got[2], want.blue(), c.tolerance);
        }
    }
}

TEST(GisPixelStore, AnExistingFileOrAnEmptySizeIsRefusedAndAnAbandonedStoreLeavesNoFile)
{
    QTemporaryDir dir;
    const QString sqlite = dir.filePath(QStringLiteral("old.sqlite"));
    QFile f(sqlite);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
    f.close();
    TGIS_PixelStoreWriter writer;
    QString error;
    // The four bytes written above must survive the refusal, which the size check shows.
    EXPECT_FALSE(writer.Build(sqlite, QStringLiteral("old"), nullptr, TGIS_Extent(0, 0, 10, 10), 10, 10, {}, 256, &error));
    EXPECT_EQ(QFile(sqlite).size(), 4) << "never overwritten";
    EXPECT_FALSE(writer.Build(dir.filePath(QStringLiteral("a.sqlite")), QStringLiteral("a"), nullptr,
                              TGIS_Extent(0, 0, 10, 10), 0, 10, {}, 256, &error));
    const QString fresh = dir.filePath(QStringLiteral("fresh.sqlite"));
    {
        TGIS_PixelStoreWriter w2;
        ASSERT_TRUE(w2.Build(fresh, QStringLiteral("fresh"), nullptr, TGIS_Extent(0, 0, 10, 10), 10, 10, {}, 256, &error));
        // Build already creates the file. Without this check the one after the block would also
        // pass if nothing had ever been written.
        EXPECT_TRUE(QFile::exists(fresh));
    }
    EXPECT_FALSE(QFile::exists(fresh)) << "an unfinished store is removed";
}

TEST(GisPixelStore, TheDefinitionOpensTheStoreAsALayerThatDrawsItsPixels)
{
    QTemporaryDir dir;
    const QString sqlite = dir.filePath(QStringLiteral("photo.sqlite"));
    // 400 pixels are wider than one tile of 256, and the image is handed over in a single
    // WriteImage call, so the writer has to split it itself.
    const QImage image = testImage(400, 200);
    {
        TGIS_PixelStoreWriter writer;
        TGIS_PixelSubFormat f;
        // PNG keeps colours exact, so the drawn pixels can be compared without a tolerance.
        f.Format = TGIS_PixelSubFormat::Compression::PNG;
        ASSERT_TRUE(writer.Build(sqlite, QStringLiteral("photo"), nullptr, TGIS_Extent(0, 0, 400, 200), 400, 200, f, 256));
        ASSERT_TRUE(writer.WriteImage(0, 0, image));
        ASSERT_TRUE(writer.Finish());
    }
    struct Case {
        const char* name;
        QByteArray sqliteLine;
        bool opens;
    };
    // The store is looked for beside the definition when the line gives only a name, and also when
    // its path is from another system: of the Windows path just photo.sqlite is of use here. A
    // name that is not in the folder fails to open.
    const Case cases[] = {
        {"the file name alone", "Sqlite=photo.sqlite", true},
        {"a full path", "Sqlite=" + sqlite.toUtf8(), true},
        {"a Windows path of another machine", "Sqlite=C:\\data\\photo.sqlite", true},
        {"a missing store", "Sqlite=other.sqlite", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString def = dir.filePath(QStringLiteral("photo.ttkps"));
        QFile f(def);
        // The cases share one definition file, so it is emptied before each write and nothing of a
        // longer earlier text remains.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("\r\n[TatukGIS Layer]\r\nDialect=SQLITE\r\nENGINEOPTIONS=16\r\nLayer=photo\r\n" + c.sqliteLine
                + "\r\nStorage=PixelStore2\r\n");
        // Closing writes out the buffered text before the layer reads the file.
        f.close();
        TGIS_LayerPixelStoreSqlite layer;
        layer.SetPath(def);
        EXPECT_EQ(layer.Open(), c.opens) << layer.LastError().toStdString();
        if (!c.opens)
            continue;
        EXPECT_EQ(layer.ClassName(), QStringLiteral("TGIS_LayerPixelStoreSqlite"));
        EXPECT_EQ(layer.BitmapWidth(), 400);
        EXPECT_EQ(layer.Extent().XMax, 400);
        EXPECT_EQ(layer.Extent().YMax, 200);
        GisRenderSettings s;
        // Centred on (200, 100) at scale 1, the view shows exactly the store's extent, so a drawn
        // pixel and the image pixel at the same position can be compared directly.
        s.View = GisViewport(QSize(400, 200), TGIS_Point(200, 100), 1.0);
        GisRenderJob job(s);
        job.AddLayer(layer, GisRenderPass::Layer);
        const QImage drawn = job.Render().Image.convertToFormat(QImage::Format_ARGB32);
        for (const QPoint& p : {QPoint(50, 50), QPoint(350, 50), QPoint(50, 150), QPoint(350, 150)})
            EXPECT_EQ(drawn.pixelColor(p).rgb(), image.pixelColor(p).rgb()) << p.x() << "," << p.y();
    }
}
