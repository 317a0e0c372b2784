// The surface window on generated points in the main viewer: the two kinds, their
// rendering, the checks of the run, a name in use, and a surface made while
// zoomed in compared with GEOS's triangulation of the whole layer.
#include "tools/input/InputToolsSupport.h"

#include "kernel/GisLayerSurface.h"
#include "kernel/GisParams.h"
#include "kernel/GisTopology.h"
#include "shared/FormRegistry.h"
#include "tools/analysis/SurfaceFrm.h"
#include "tools/ToolForms.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <geos_c.h>

namespace {

struct CreateTriangleTest : InputToolFixture {
    TGIS_LayerVector* points = nullptr;

    void SetUp() override
    {
        InputToolFixture::SetUp();
        points = addLayer(QStringLiteral("基準点"), TGIS_ShapeType::Point);
        points->AddField(QStringLiteral("no"), TGIS_FieldType::Number, 10);
        // A jittered 5x5 lattice inside the one-pixel view (0..400): 25 points.
        int no = 0;
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                TGIS_Shape* s = points->CreateShape(TGIS_ShapeType::Point);
                s->AddPart();
                s->AddPoint({40.0 + i * 80 + 0.3 * j * j, 40.0 + j * 80 + 0.7 * i * i});
                s->SetField(QStringLiteral("no"), ++no);
            }
        points->RecalcExtent();
        RegisterToolForms();
    }

    static int count(const TGIS_LayerVector& l)
    {
        int n = 0;
        for ([[maybe_unused]] const TGIS_Shape* s : l.Loop())
            ++n;
        return n;
    }
};

TEST_F(CreateTriangleTest, BothKindsAreBuiltAndStyledByArea)
{
    struct Row {
        bool delaunay;
        const char* name;
        const char* className;
        int shapes;
        TGIS_Color end;
        int zones;
    };
    // Points on the convex hull, h: a TIN of n points in general position has 2n - h - 2 triangles.
    std::vector<const TGIS_Shape*> all;
    for (const TGIS_Shape* s : points->Loop())
        all.push_back(s);
    TGIS_Topology topology;
    const auto hull = topology.ConvexHull(all);
    ASSERT_TRUE(hull);
    const int h = hull->GetPartSize(0) - 1;
    const Row rows[] = {
        {false, "cells", "TGIS_LayerVoronoi", 25, TGIS_Color(0xFFFF0000), 0},
        {true, "tin", "TGIS_LayerDelaunay", 2 * 25 - h - 2, TGIS_Color(0xFF0000FF), 10},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TSurfaceResult res = CreateSurfaceLayer(gis->Map(), QStringLiteral("基準点"), QString::fromUtf8(r.name),
                                                      r.delaunay, kSurfaceAreaMaximum, kSurfaceAreaMinimum);
        ASSERT_TRUE(res.Layer) << res.Error.toStdString();
        EXPECT_EQ(gis->Get(QString::fromUtf8(r.name)), res.Layer);
        EXPECT_EQ(res.Layer->ClassName(), QString::fromUtf8(r.className));
        EXPECT_EQ(count(*res.Layer), r.shapes);
        EXPECT_EQ(res.Layer->Transparency(), 60);
        const TGIS_ParamsSectionVector& sec = res.Layer->Params();
        EXPECT_TRUE(sec.Area.Color.FromRenderer);
        EXPECT_EQ(sec.Render.Expression, QStringLiteral("GIS_AREA"));
        EXPECT_EQ(sec.Render.MinVal, 10000000.0);
        EXPECT_EQ(sec.Render.MaxVal, 1300000000.0);
        EXPECT_EQ(sec.Render.StartColor.Value, TGIS_Color(0xFFFFFFFF));
        EXPECT_EQ(sec.Render.EndColor.Value, r.end);
        EXPECT_EQ(sec.Render.Zones, r.zones);
    }
    // The cells carry their points' values.
    auto* cells = static_cast<TGIS_LayerVector*>(gis->Get(QStringLiteral("cells")));
    for (const TGIS_Shape* c : cells->Loop()) {
        const int no = c->GetField(QStringLiteral("no")).toInt();
        const TGIS_Shape* p = points->GetShape(no);
        ASSERT_TRUE(p);
        EXPECT_TRUE(c->Contains(p->GetPoint(0, 0)));
    }
    // The picture of the cells alone: light inside a cell, its outline where two cells meet.
    for (int i = 0; i < gis->LayerCount(); ++i)
        gis->Layer(i)->SetActive(gis->Layer(i) == cells);
    const QImage shot = gis->RenderToImage(QSize(400, 400), 96.0, TGIS_Extent{0, 0, 400, 400});
    ASSERT_FALSE(shot.isNull());
    const auto grey = [&](double x, double y) { return qGray(shot.pixel(int(x), int(400 - y))); };
    const TGIS_Point inner = points->GetShape(7)->GetPoint(0, 0);
    const TGIS_Point right = points->GetShape(12)->GetPoint(0, 0);
    EXPECT_GT(grey(inner.X + 3, inner.Y + 3), 230);
    int darkest = 255;
    for (int d = -2; d <= 2; ++d)
        darkest = std::min(darkest, grey((inner.X + right.X) / 2 + d, (inner.Y + right.Y) / 2));
    EXPECT_LT(darkest, 200);
    for (int i = 0; i < gis->LayerCount(); ++i)
        gis->Layer(i)->SetActive(true);

    // A name in use is refused and nothing is added; an unknown source makes nothing.
    const int layers = gis->LayerCount();
    EXPECT_EQ(CreateSurfaceLayer(gis->Map(), QStringLiteral("基準点"), QStringLiteral("CELLS"), false, 1, 0).Error,
              QStringLiteral("出力レイヤーは既に存在しています"));
    const TSurfaceResult none = CreateSurfaceLayer(gis->Map(), QStringLiteral("なし"), QStringLiteral("x"), false, 1, 0);
    EXPECT_FALSE(none.Layer);
    EXPECT_TRUE(none.Error.isEmpty());
    EXPECT_EQ(gis->LayerCount(), layers);
}

TEST_F(CreateTriangleTest, TheWindowChecksItsInputsAndRunsEachChoice)
{
    QPointer<QWidget> w1 = CreateRegisteredForm(QStringLiteral("frmCreateTriangle"), nullptr);
    QPointer<QWidget> w2 = CreateRegisteredForm(QStringLiteral("frmCreateTriangle"), nullptr);
    ASSERT_TRUE(w1 && w2);
    EXPECT_NE(w1.data(), w2.data()) << "a new window each time";
    auto* form = qobject_cast<TfrmCreateTriangle*>(w1.data());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("サーフェスの発生"));
    EXPECT_EQ(form->editOutLayerName->text(), QStringLiteral("Triangle"));
    EXPECT_TRUE(form->radioVoronoi->isChecked());
    form->show();

    // No legend layer, then no output name: warnings, no layer.
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    link.legendLayer = QStringLiteral("基準点");
    form->editOutLayerName->setText(QStringLiteral("  "));
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    EXPECT_EQ(messages.texts(),
              (QStringList{QStringLiteral("対象のレイヤーを選択してください"), QStringLiteral("出力レイヤー名を指定してください")}));
    EXPECT_EQ(gis->LayerCount(), 1);

    messages.clear();
    form->editOutLayerName->setText(QStringLiteral("Triangle"));
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    form->radioDelaunay->setChecked(true);
    form->editOutLayerName->setText(QStringLiteral("TIN"));
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton); // the name is taken now
    EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("処理完了"), QStringLiteral("処理完了"),
                                             QStringLiteral("出力レイヤーは既に存在しています")}));
    ASSERT_TRUE(gis->Get(QStringLiteral("Triangle")));
    ASSERT_TRUE(gis->Get(QStringLiteral("TIN")));
    EXPECT_EQ(gis->Get(QStringLiteral("Triangle"))->ClassName(), QStringLiteral("TGIS_LayerVoronoi"));
    EXPECT_EQ(gis->Get(QStringLiteral("TIN"))->ClassName(), QStringLiteral("TGIS_LayerDelaunay"));
    EXPECT_TRUE(form->StatusBar1->text().isEmpty()) << "the refused run made nothing to speak of";
    delete w1;
    delete w2;
}

TEST_F(CreateTriangleTest, ZoomedInTheSurfaceIsMadeFromEveryPointOfTheLayer)
{
    // The view over the lower-left corner of the lattice only.
    gis->resize(400, 400);
    gis->SetVisibleExtent(TGIS_Extent{0, 0, 210, 210});
    const TGIS_Extent view = gis->VisibleExtent();
    int inView = 0;
    for (const TGIS_Shape* s : points->Loop()) {
        const TGIS_Point p = s->GetPoint(0, 0);
        inView += p.X >= view.XMin && p.X <= view.XMax && p.Y >= view.YMin && p.Y <= view.YMax;
    }
    ASSERT_LT(inView, 25) << "a part of the points is out of view";

    // GEOS's own triangulation of all 25 points: its triangle count and the
    // area they cover (the hull's).
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, 25, 2);
    unsigned k = 0;
    for (const TGIS_Shape* s : points->Loop()) {
        const TGIS_Point p = s->GetPoint(0, 0);
        GEOSCoordSeq_setXY_r(h, seq, k++, p.X, p.Y);
    }
    ASSERT_EQ(k, 25u);
    GEOSGeometry* multi = GEOSGeom_createLineString_r(h, seq);
    GEOSGeometry* triangles = GEOSDelaunayTriangulation_r(h, multi, 0.0, 0);
    ASSERT_TRUE(triangles);
    const int expectedTriangles = GEOSGetNumGeometries_r(h, triangles);
    double expectedArea = 0;
    GEOSArea_r(h, triangles, &expectedArea);
    GEOSGeom_destroy_r(h, triangles);
    GEOSGeom_destroy_r(h, multi);
    GEOS_finish_r(h);

    QPointer<QWidget> w = CreateRegisteredForm(QStringLiteral("frmCreateTriangle"), nullptr);
    auto* form = qobject_cast<TfrmCreateTriangle*>(w.data());
    ASSERT_TRUE(form);
    form->show();
    link.legendLayer = QStringLiteral("基準点");
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    form->radioDelaunay->setChecked(true);
    form->editOutLayerName->setText(QStringLiteral("TIN"));
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("処理完了"), QStringLiteral("処理完了")}));
    EXPECT_EQ(form->StatusBar1->text(), QStringLiteral("25 点から作成しました"));

    const auto* cells = dynamic_cast<const TGIS_LayerVoronoi*>(gis->Get(QStringLiteral("Triangle")));
    ASSERT_TRUE(cells);
    EXPECT_EQ(count(*cells), 25) << "one cell per point of the layer";
    const auto* tin = dynamic_cast<const TGIS_LayerDelaunay*>(gis->Get(QStringLiteral("TIN")));
    ASSERT_TRUE(tin);
    EXPECT_EQ(count(*tin), expectedTriangles);
    double area = 0;
    for (const TGIS_Shape* t : tin->Loop())
        area += t->Area();
    EXPECT_NEAR(area, expectedArea, 1e-6 * expectedArea);
    delete w;
}

} // namespace
