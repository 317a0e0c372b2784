// Polynomial rectification: the ".trn" text, its round trip in any locale, the
// point counts each order needs, and the fit itself on exact polynomials.
#include "kernel/GisTransform.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Source points on a 4 x 4 grid (irregular spacing, so no fit is degenerate).
QList<TGIS_Point> gridSources()
{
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
    const TGIS_Point a = affine(p);
    return TGIS_Point(a.X + 1e-4 * p.X * p.Y, a.Y - 2e-4 * p.X * p.X);
}

TGIS_Point cubic(const TGIS_Point& p)
{
    const TGIS_Point q = quadratic(p);
    return TGIS_Point(q.X + 1e-7 * p.X * p.X * p.Y, q.Y + 2e-7 * p.Y * p.Y * p.Y);
}

} // namespace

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
        TGIS_TransformPolynomial t;
        for (int i = 0; i < c.need - 1; ++i)
            t.AddPoint(src[i], c.f(src[i]), i, true);
        // An inactive point does not count.
        t.AddPoint(src[c.need - 1], c.f(src[c.need - 1]), c.need - 1, false);
        QString error;
        EXPECT_FALSE(t.Prepare(c.order, &error));
        EXPECT_EQ(error, QStringLiteral("GCPの点数が足りません（変形レベル%1は%2点以上）").arg(int(c.order)).arg(c.need));
        EXPECT_FALSE(t.Transform(src[0]).has_value());

        TGIS_TransformPolynomial full;
        for (int i = 0; i < src.size(); ++i)
            full.AddPoint(src[i], c.f(src[i]), i, true);
        ASSERT_TRUE(full.Prepare(c.order, &error)) << error.toStdString();
        for (const TGIS_Point& p : {TGIS_Point(50, 50), TGIS_Point(250, 170), TGIS_Point(333, 260)}) {
            const auto q = full.Transform(p);
            ASSERT_TRUE(q.has_value());
            const TGIS_Point want = c.f(p);
            EXPECT_NEAR(q->X, want.X, 1e-6);
            EXPECT_NEAR(q->Y, want.Y, 1e-6);
        }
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
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TGIS_TransformPolynomial t;
    const QList<TGIS_Point> src = gridSources();
    for (int i = 0; i < 7; ++i)
        t.AddPoint(TGIS_Point(src[i].X + 0.123456789012, src[i].Y), quadratic(src[i]), i, i != 3);
    t.SetCuttingPolygon(QStringLiteral("POLYGON((0 0,\r\n10 0,10 10,0 0))"));
    ASSERT_TRUE(t.Prepare(TGIS_PolynomialOrder::Second));
    const QByteArray text = t.SaveToText();
    EXPECT_TRUE(text.startsWith("[TatukGIS Rectify]\r\nCuttingPolygon=POLYGON((0 0,10 0,10 10,0 0))\r\n"
                                "Method=Polynomial\r\nOrder=2\r\nGCP0=0,"));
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
    EXPECT_EQ(GisParseCuttingPolygon(QStringLiteral("POLYGON((0 0,10 0,10 10,0 0),(1 1, 2 1, 2 2, 1 1))")).size(), 2);
    EXPECT_EQ(GisParseCuttingPolygon(QStringLiteral("MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))")).size(), 2);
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
    TGIS_TransformPolynomial t;
    const QList<TGIS_Point> src = gridSources();
    for (int i = 0; i < 4; ++i)
        t.AddPoint(src[i], affine(src[i]), i, true);
    const TGIS_Point a = affine(TGIS_Point(10, 10));
    t.SetCuttingPolygon(QStringLiteral("POLYGON((%1 %2,%3 %2,%3 %4,%1 %4,%1 %2))")
                            .arg(a.X - 500, 0, 'f', 3)
                            .arg(a.Y - 500, 0, 'f', 3)
                            .arg(a.X + 500, 0, 'f', 3)
                            .arg(a.Y + 500, 0, 'f', 3));
    ASSERT_TRUE(t.Prepare(TGIS_PolynomialOrder::First));
    ASSERT_TRUE(t.SaveToFile(GisTransformFilePath(shp)));

    auto layer = GisCreateLayer(QStringLiteral("scan"), shp);
    ASSERT_TRUE(layer);
    ASSERT_TRUE(layer->Open()) << layer->LastError().toStdString();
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
}
