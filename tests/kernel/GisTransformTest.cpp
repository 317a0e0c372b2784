// Polynomial rectification: the ".trn" text, its round trip in any locale, the
// point counts each order needs, and the fit itself on exact polynomials.
#include "kernel/GisTransform.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"

#include <QLocale>
#include <QPoint>
#include <QTemporaryDir>

#include <gdal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Source points on a 4 x 4 grid (irregular spacing, so no fit is degenerate).
QList<TGIS_Point> gridSources()
{
    // Point i stands in row i / 4 and column i % 4, at (100c + 7r, 80r + 3c²). The square term
    // bends each row, so even the first three points (0, 0), (100, 3) and (200, 12) are not on one
    // line. Tests that take only the first few points rely on this.
    QList<TGIS_Point> out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out << TGIS_Point(100.0 * c + 7.0 * r, 80.0 * r + 3.0 * c * c);
    return out;
}

TGIS_Point affine(const TGIS_Point& p)
{
    return TGIS_Point(-12000.5 + 0.5 * p.X - 0.1 * p.Y, 35000.25 + 0.05 * p.X + 0.48 * p.Y);
}

TGIS_Point quadratic(const TGIS_Point& p)
{
    // Adds an XY term to one axis and an X² term to the other, so a first-order fit cannot
    // reproduce it.
    const TGIS_Point a = affine(p);
    return TGIS_Point(a.X + 1e-4 * p.X * p.Y, a.Y - 2e-4 * p.X * p.X);
}

TGIS_Point cubic(const TGIS_Point& p)
{
    // Builds on the second-order function, so its terms of third degree come on top of all the
    // lower ones.
    const TGIS_Point q = quadratic(p);
    return TGIS_Point(q.X + 1e-7 * p.X * p.X * p.Y, q.Y + 2e-7 * p.Y * p.Y * p.Y);
}

} // namespace

// A polynomial of order n in two variables has (n + 1)(n + 2) / 2 coefficients for each axis,
// which gives the 3, 6 and 10 points in the table. The function of each row has exactly the row's
// order, so a correct fit has to reproduce it up to rounding.
TEST(GisTransform, EachOrderReproducesItsPolynomialAndRefusesTooFewPoints)
{
    struct Case {
        TGIS_PolynomialOrder order;
        int need;
        std::function<TGIS_Point(const TGIS_Point&)> f;
    };
    const Case cases[] = {{TGIS_PolynomialOrder::First, 3, affine},
                          {TGIS_PolynomialOrder::Second, 6, quadratic},
                          {TGIS_PolynomialOrder::Third, 10, cubic}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.order));
        EXPECT_EQ(TGIS_TransformPolynomial::MinimumPoints(c.order), c.need);
        const QList<TGIS_Point> src = gridSources();
        // Holds as many points as the order needs, but one of them is inactive, so the active ones
        // fall short by exactly one.
        TGIS_TransformPolynomial t;
        for (int i = 0; i < c.need - 1; ++i)
            t.AddPoint(src[i], c.f(src[i]), i, true);
        // An inactive point does not count.
        t.AddPoint(src[c.need - 1], c.f(src[c.need - 1]), c.need - 1, false);
        QString error;
        EXPECT_FALSE(t.Prepare(c.order, &error));
        EXPECT_EQ(error, QStringLiteral("GCPの点数が足りません（変形レベル%1は%2点以上）").arg(int(c.order)).arg(c.need));
        // After a failed preparation there is no result to give, and the empty optional says so.
        EXPECT_FALSE(t.Transform(src[0]).has_value());

        // All 16 points are more than any of the orders needs. They lie exactly on the polynomial,
        // so the surplus leaves no residual.
        TGIS_TransformPolynomial full;
        for (int i = 0; i < src.size(); ++i)
            full.AddPoint(src[i], c.f(src[i]), i, true);
        ASSERT_TRUE(full.Prepare(c.order, &error)) << error.toStdString();
        // None of these is a source point, so the fit is tested away from the places it was given.
        for (const TGIS_Point& p : {TGIS_Point(50, 50), TGIS_Point(250, 170), TGIS_Point(333, 260)}) {
            const auto q = full.Transform(p);
            ASSERT_TRUE(q.has_value());
            const TGIS_Point want = c.f(p);
            EXPECT_NEAR(q->X, want.X, 1e-6);
            EXPECT_NEAR(q->Y, want.Y, 1e-6);
        }
        // The way back is checked for the first order only, where the inverse is itself a simple
        // linear mapping.
        if (c.order == TGIS_PolynomialOrder::First) {
            const auto back = full.Untransform(affine(TGIS_Point(120, 90)));
            ASSERT_TRUE(back.has_value());
            EXPECT_NEAR(back->X, 120, 1e-6);
            EXPECT_NEAR(back->Y, 90, 1e-6);
        }
    }
}

TEST(GisTransform, FileTextRoundTripsAtFullPrecisionInACommaLocale)
{
    // The default locale belongs to the whole process, so it is kept here and put back at the end
    // for the tests that follow. German writes a comma as its decimal sign, which would collide
    // with the commas between the fields of a point.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TGIS_TransformPolynomial t;
    const QList<TGIS_Point> src = gridSources();
    // Seven points with number 3 inactive leave six active ones, just enough for the second order.
    // The twelve decimals added to X would be lost if the text were written with fewer digits.
    for (int i = 0; i < 7; ++i)
        t.AddPoint(TGIS_Point(src[i].X + 0.123456789012, src[i].Y), quadratic(src[i]), i, i != 3);
    // The line break inside the polygon text must not reach the file, where each line is one
    // entry; the saved text and the polygon read back both show it removed.
    t.SetCuttingPolygon(QStringLiteral("POLYGON((0 0,\r\n10 0,10 10,0 0))"));
    ASSERT_TRUE(t.Prepare(TGIS_PolynomialOrder::Second));
    const QByteArray text = t.SaveToText();
    EXPECT_TRUE(text.startsWith("[TatukGIS Rectify]\r\nCuttingPolygon=POLYGON((0 0,10 0,10 10,0 0))\r\n"
                                "Method=Polynomial\r\nOrder=2\r\nGCP0=0,"));
    // The inactive point is written as well, so it survives the round trip.
    EXPECT_TRUE(text.contains("\r\nGCP3=3,")) << text.constData();
    EXPECT_FALSE(text.contains("0,123")) << "decimal commas";

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("123.jpg.trn"));
    ASSERT_TRUE(t.SaveToFile(path));
    TGIS_TransformPolynomial read;
    QString error;
    // Too few active points for order 2 after dropping the inactive one: 6 remain.
    ASSERT_TRUE(read.LoadFromFile(path, &error)) << error.toStdString();
    EXPECT_EQ(read.Points(), t.Points());
    EXPECT_EQ(read.CuttingPolygon(), QStringLiteral("POLYGON((0 0,10 0,10 10,0 0))"));
    EXPECT_EQ(read.Order(), TGIS_PolynomialOrder::Second);
    // Reading also fits the polynomial: nothing here calls Prepare on the object that was read.
    EXPECT_TRUE(read.IsPrepared());
    QLocale::setDefault(before);
}

TEST(GisTransform, TextsThatDoNotReadNameTheirLineAndChangeNothing)
{
    struct Case {
        const char* text;
        const char* error; // empty: reads
    };
    const Case cases[] = {
        {"[TatukGIS Rectify]\r\nCuttingPolygon=\r\nMethod=Polynomial\r\nOrder=1\r\n", ""},
        {"\xEF\xBB\xBF[TatukGIS Rectify]\nOrder=3\n", ""},
        {"", "TRNファイルではありません（[TatukGIS Rectify] がありません）"},
        {"[Other]\nOrder=1\n", "TRNファイルの1行目が読めません: [Other]"},
        {"[TatukGIS Rectify]\nOrder=4\n", "TRNファイルの2行目が読めません: Order=4"},
        {"[TatukGIS Rectify]\nMethod=TPS\n", "TRNファイルの2行目が読めません: 変形方法 TPS には対応していません"},
        {"[TatukGIS Rectify]\nOrder=1\nGCP0=0,1,2,3,4,1\nGCP1=1,1,2,x,4,1\n",
         "TRNファイルの4行目が読めません: GCP1=1,1,2,x,4,1"},
        {"[TatukGIS Rectify]\nGCP0=0,1,2,3,4\n", "TRNファイルの2行目が読めません: GCP0=0,1,2,3,4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TGIS_TransformPolynomial t;
        // One point is there before reading, so a failed read that had cleared or replaced the
        // contents would show in the count. In the row with the bad GCP1 a good point has already
        // been read by then, and it must not get in either.
        t.AddPoint(TGIS_Point(1, 1), TGIS_Point(2, 2), 0, true);
        QString error;
        const bool ok = t.LoadFromText(QByteArray(c.text), &error);
        EXPECT_EQ(ok, *c.error == 0);
        EXPECT_EQ(error, QString::fromUtf8(c.error));
        if (!ok)
            EXPECT_EQ(t.PointsCount(), 1);
    }
}

TEST(GisTransform, CuttingPolygonTextGivesItsRings)
{
    // Outer rings and holes come back in one flat list, and blanks after the commas do no harm.
    // The multipolygon below likewise gives its two rings without a level for the polygons.
    EXPECT_EQ(GisParseCuttingPolygon(QStringLiteral("POLYGON((0 0,10 0,10 10,0 0),(1 1, 2 1, 2 2, 1 1))")).size(), 2);
    EXPECT_EQ(GisParseCuttingPolygon(QStringLiteral("MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))")).size(), 2);
    // One unreadable number rejects the whole text rather than just its ring.
    EXPECT_TRUE(GisParseCuttingPolygon(QStringLiteral("POLYGON((0 0,x 0,1 1,0 0))")).isEmpty());
    EXPECT_TRUE(GisParseCuttingPolygon(QStringLiteral("LINESTRING(0 0,1 1)")).isEmpty());
    EXPECT_TRUE(GisParseCuttingPolygon(QString()).isEmpty());
}

TEST(GisTransform, VectorLayerReadThroughItsTrnIsRectifiedClippedAndReadOnly)
{
    QTemporaryDir dir;
    const QString shp = dir.filePath(QStringLiteral("scan.shp"));
    {
        TGIS_LayerVector mem;
        mem.AddField(QStringLiteral("N"), TGIS_FieldType::Number, 5, 0);
        // The first two points land inside the cutting polygon used below and the third far
        // outside it, so clipping has something to keep and something to drop.
        const QList<TGIS_Point> pts = {TGIS_Point(10, 10), TGIS_Point(200, 150), TGIS_Point(5000, 5000)};
        for (const TGIS_Point& p : pts) {
            TGIS_Shape* s = mem.CreateShape(TGIS_ShapeType::Point);
            s->AddPoint(p);
        }
        auto out = GisCreateLayer(QStringLiteral("scan"), shp);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->ImportLayer(mem))
            << out->LastError().toStdString();
    }
    // A line from inside the cutting polygon to far outside it, in a file of its own.
    const QString roads = dir.filePath(QStringLiteral("roads.shp"));
    {
        TGIS_LayerVector mem;
        mem.AddField(QStringLiteral("N"), TGIS_FieldType::Number, 5, 0);
        TGIS_Shape* line = mem.CreateShape(TGIS_ShapeType::Arc);
        line->AddPart();
        line->AddPoint(TGIS_Point(10, 10));
        line->AddPoint(TGIS_Point(3000, 10));
        auto out = GisCreateLayer(QStringLiteral("roads"), roads);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->ImportLayer(mem)) << out->LastError().toStdString();
    }
    TGIS_TransformPolynomial t;
    // Only the first row of the grid is used: four points for an order that needs three. They fix
    // the mapping because the row is bent and not straight.
    const QList<TGIS_Point> src = gridSources();
    for (int i = 0; i < 4; ++i)
        t.AddPoint(src[i], affine(src[i]), i, true);
    // The polygon is given in target coordinates, 500 to each side of the place where (10, 10)
    // lands. The point (200, 150) lands about 81 east and 77 north of it and stays, while (5000,
    // 5000) lands nearly 2000 east and is cut away.
    const TGIS_Point a = affine(TGIS_Point(10, 10));
    t.SetCuttingPolygon(QStringLiteral("POLYGON((%1 %2,%3 %2,%3 %4,%1 %4,%1 %2))")
                            .arg(a.X - 500, 0, 'f', 3)
                            .arg(a.Y - 500, 0, 'f', 3)
                            .arg(a.X + 500, 0, 'f', 3)
                            .arg(a.Y + 500, 0, 'f', 3));
    ASSERT_TRUE(t.Prepare(TGIS_PolynomialOrder::First));
    // The layers opened below are never handed the transform. They find it through this path, so
    // both files have to be written before the layers are opened.
    ASSERT_TRUE(t.SaveToFile(GisTransformFilePath(shp)));
    ASSERT_TRUE(t.SaveToFile(GisTransformFilePath(roads)));

    auto layer = GisCreateLayer(QStringLiteral("scan"), shp);
    ASSERT_TRUE(layer);
    ASSERT_TRUE(layer->Open()) << layer->LastError().toStdString();
    // A layer read through a transform cannot be edited, and the rectifying must not leave it
    // marked as changed.
    EXPECT_TRUE(layer->IsReadOnly());
    EXPECT_FALSE(layer->MustSave());
    QList<TGIS_Point> got;
    for (TGIS_Shape* s : layer->Loop())
        got << s->GetPoint(0, 0);
    ASSERT_EQ(got.size(), 2) << "the far point lies outside the cutting polygon";
    for (int i = 0; i < 2; ++i) {
        const TGIS_Point want = affine(i == 0 ? TGIS_Point(10, 10) : TGIS_Point(200, 150));
        EXPECT_NEAR(got[i].X, want.X, 1e-6);
        EXPECT_NEAR(got[i].Y, want.Y, 1e-6);
    }
    auto lines = GisCreateLayer(QStringLiteral("roads"), roads);
    ASSERT_TRUE(lines && lines->Open()) << lines->LastError().toStdString();
    const TGIS_Shape* clipped = nullptr;
    // The file holds one line, so the last shape seen is that line; the pointer stays null if
    // clipping removed it altogether.
    for (TGIS_Shape* s : lines->Loop())
        clipped = s;
    ASSERT_NE(clipped, nullptr);
    // Rectified, then cut where it leaves the polygon's east side (a + 500).
    const TGIS_Extent le = clipped->Extent();
    // The far end would land about 1495 east and 150 north of the start, so the line leaves
    // through the east side and not through the top.
    EXPECT_NEAR(le.XMin, a.X, 1e-6);
    EXPECT_NEAR(le.XMax, a.X + 500, 1e-6);
}

namespace {

// Closes a dataset when its owner goes out of scope. GDAL handles are plain void pointers, which
// is why the smart pointer below is declared on void.
struct DatasetClose {
    void operator()(void* ds) const
    {
        if (ds)
            GDALClose(GDALDatasetH(ds));
    }
};
using Dataset = std::unique_ptr<void, DatasetClose>;

// A black single-band image without georeference with 3 x 3 white marks
// centred on the given pixels; placed one unit per pixel from (0, 0) at the
// lower left, a pixel centre (c, r) is the map point (c + 0.5, h - r - 0.5).
bool writeMarks(const QString& path, int w, int h, const QList<QPoint>& marks)
{
    GDALAllRegister();
    // The dataset is closed when the function returns, which flushes the image to disk, so the
    // caller can open the file right afterwards.
    Dataset ds(GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), w, h, 1, GDT_Byte, nullptr));
    if (!ds)
        return false;
    std::vector<unsigned char> px(size_t(w) * h, 0);
    // A mark needs at least one pixel between its centre and the image edge, because its
    // neighbours are written without a range check.
    for (const QPoint& m : marks)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                px[size_t(m.y() + dy) * w + size_t(m.x() + dx)] = 255;
    return GDALRasterIO(GDALGetRasterBand(GDALDatasetH(ds.get()), 1), GF_Write, 0, 0, w, h, px.data(), w, h, GDT_Byte,
                        0, 0)
           == CE_None;
}

// The centre of the white pixels within `radius` pixels of the map point in
// the dataset, in map units; nullopt when none is white.
std::optional<TGIS_Point> markNear(GDALDatasetH ds, const TGIS_Point& at, int radius)
{
    // The geotransform leads from pixels to map units; its inverse finds the pixel where the mark
    // is expected.
    double g[6];
    GDALGetGeoTransform(ds, g);
    double inv[6];
    GDALInvGeoTransform(g, inv);
    const double col = inv[0] + at.X * inv[1] + at.Y * inv[2];
    const double row = inv[3] + at.X * inv[4] + at.Y * inv[5];
    // A square window around that pixel: radius 4 gives 9 x 9 pixels.
    const int c0 = int(std::floor(col)) - radius, r0 = int(std::floor(row)) - radius, n = 2 * radius + 1;
    std::vector<unsigned char> px(size_t(n) * n, 0);
    const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
    // A window that reaches past the image counts as no mark found, so the read below always gets
    // a full window.
    if (c0 < 0 || r0 < 0 || c0 + n > w || r0 + n > h)
        return std::nullopt;
    GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, c0, r0, n, n, px.data(), n, n, GDT_Byte, 0, 0);
    double sx = 0, sy = 0;
    int count = 0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (px[size_t(r) * n + c] > 127) {
                // The half moves from the corner of a pixel to its centre. Every white pixel
                // weighs the same, so a mark blurred by resampling still yields a centre finer
                // than one pixel.
                sx += c0 + c + 0.5;
                sy += r0 + r + 0.5;
                ++count;
            }
    if (!count)
        return std::nullopt;
    const double mc = sx / count, mr = sy / count;
    return TGIS_Point(g[0] + mc * g[1] + mr * g[2], g[3] + mc * g[4] + mr * g[5]);
}

} // namespace

TEST(GisTransform, RasterWarpedThroughTheVrtPutsEachMarkWithinAPixelOfItsTarget)
{
    const int w = 240, h = 200;
    // GCP marks on a grid plus marks that are not GCPs (checked as well).
    QList<QPoint> gcpPixels, checkPixels;
    // Odd rows are shifted by 5 pixels and odd columns by 4, so the marks do not form an exact
    // grid. All of them keep well away from the image edge.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            gcpPixels << QPoint(20 + 65 * c + (r % 2) * 5, 15 + 55 * r + (c % 2) * 4);
    // The nearest of these is still about 30 pixels from a GCP mark, so the small search window
    // around one mark does not pick up another.
    checkPixels << QPoint(60, 60) << QPoint(110, 97) << QPoint(200, 45);
    QTemporaryDir dir;
    const QString tif = dir.filePath(QStringLiteral("scan.tif"));
    ASSERT_TRUE(writeMarks(tif, w, h, gcpPixels + checkPixels));
    // Rows count downwards and map Y upwards, so the row is turned over: pixel (20, 15) becomes
    // (20.5, 184.5) for a height of 200.
    const auto mapOf = [h](const QPoint& p) { return TGIS_Point(p.x() + 0.5, h - p.y() - 0.5); };
    // Target scale ~2 units per source pixel, so a target pixel is about a source pixel.
    const auto target = [](TGIS_PolynomialOrder order, const TGIS_Point& p) {
        TGIS_Point q(5000 + 2.0 * p.X - 0.3 * p.Y, 8000 + 0.25 * p.X + 1.9 * p.Y);
        // The terms add up with the order: the third order gets these as well as its own, each
        // computed from the source point.
        if (order >= TGIS_PolynomialOrder::Second)
            q = TGIS_Point(q.X + 0.002 * p.X * p.Y, q.Y - 0.001 * p.X * p.X);
        if (order == TGIS_PolynomialOrder::Third)
            q = TGIS_Point(q.X + 4e-6 * p.X * p.X * p.Y, q.Y + 3e-6 * p.Y * p.Y * p.Y);
        return q;
    };
    for (TGIS_PolynomialOrder order :
         {TGIS_PolynomialOrder::First, TGIS_PolynomialOrder::Second, TGIS_PolynomialOrder::Third}) {
        SCOPED_TRACE(int(order));
        TGIS_TransformPolynomial t;
        // Only the grid marks are given to the fit. The check marks exist just in the image, so
        // they show whether the warp is right between the control points.
        for (int i = 0; i < gcpPixels.size(); ++i)
            t.AddPoint(mapOf(gcpPixels[i]), target(order, mapOf(gcpPixels[i])), i, true);
        ASSERT_TRUE(t.Prepare(order));
        QString error;
        const QString xml = t.WarpedVrtXml(tif, &error);
        ASSERT_FALSE(xml.isEmpty()) << error.toStdString();
        // The XML text itself is passed in place of a file name, which GDAL accepts for virtual
        // datasets. The pixels are warped when they are read, so the source image has to stay in
        // place until then.
        Dataset warped(GDALOpen(xml.toUtf8().constData(), GA_ReadOnly));
        ASSERT_TRUE(warped);
        double g[6];
        GDALGetGeoTransform(GDALDatasetH(warped.get()), g);
        // Length of the step from one column to the next, in map units; it is the tolerance for
        // every mark.
        const double pixel = std::hypot(g[1], g[2]);
        for (const QPoint& p : gcpPixels + checkPixels) {
            const TGIS_Point want = target(order, mapOf(p));
            // The search starts where the formula puts the mark, so one displaced by more than a
            // few pixels is not found at all and fails on the next line rather than on the
            // distance.
            const auto got = markNear(GDALDatasetH(warped.get()), want, 4);
            ASSERT_TRUE(got.has_value()) << p.x() << "," << p.y();
            EXPECT_LE(std::hypot(got->X - want.X, got->Y - want.Y), pixel) << p.x() << "," << p.y();
        }
    }
}
