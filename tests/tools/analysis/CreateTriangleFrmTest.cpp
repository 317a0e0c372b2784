// The surface window on generated points in the main viewer: the cells' picture,
// the checks of the run, a name in use, and a surface made while zoomed in
// compared with GEOS's triangulation of the whole layer. The surfaces' logic
// has its tests in SurfaceLogicTest.cpp.
#include "tools/input/InputToolsSupport.h"

#include "kernel/GisLayerSurface.h"
#include "shared/FormRegistry.h"
#include "tools/analysis/SurfaceFrm.h"
#include "tools/analysis/SurfaceLattice.h"
#include "tools/analysis/SurfaceLogic.h"
#include "tools/ToolForms.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <geos_c.h>

namespace {

// Runs the surface tool on the fixture's lattice of 25 points in a viewer, once by calling its
// logic and otherwise through the registered window. The window takes its input layer from the
// fixture's legend link and adds the result to the viewer under the name typed in. What it tells
// the user is collected in the message list. The base fixture sets up the viewer and points first,
// then the forms are registered so that the tests can create the window by name.
struct CreateTriangleTest : SurfaceLatticeFixture<InputToolFixture> {
    void SetUp() override
    {
        SurfaceLatticeFixture<InputToolFixture>::SetUp();
        RegisterToolForms();
    }
};

TEST_F(CreateTriangleTest, TheCellsAreDrawnLightInsideAndOutlinedWhereTheyMeet)
{
    const TSurfaceResult made = CreateSurfaceLayer(gis->Map(), QStringLiteral("基準点"), QStringLiteral("cells"), false,
                                                   kSurfaceAreaMaximum, kSurfaceAreaMinimum);
    ASSERT_TRUE(made.Layer) << made.Texts().join(' ').toStdString();
    TGIS_LayerVector* cells = made.Layer;
    // The picture of the cells alone: light inside a cell, its outline where two cells meet.
    for (int i = 0; i < gis->LayerCount(); ++i)
        gis->Layer(i)->SetActive(gis->Layer(i) == cells);
    // 400 pixels show 400 map units, so one unit is one pixel and map coordinates can serve as
    // pixel positions.
    const QImage shot = gis->RenderToImage(QSize(400, 400), 96.0, TGIS_Extent{0, 0, 400, 400});
    ASSERT_FALSE(shot.isNull());
    // Image rows count down from the top while map Y counts up, so a point at Y 100 is read in row
    // 300.
    const auto grey = [&](double x, double y) { return qGray(shot.pixel(int(x), int(400 - y))); };
    const TGIS_Point inner = points->GetShape(7)->GetPoint(0, 0);
    const TGIS_Point right = points->GetShape(12)->GetPoint(0, 0);
    EXPECT_GT(grey(inner.X + 3, inner.Y + 3), 230);
    // The edge between two cells lies halfway between their points. Five pixels across that spot
    // are searched and the darkest is kept, because the thin outline may fall a pixel or two
    // beside the computed middle.
    int darkest = 255;
    for (int d = -2; d <= 2; ++d)
        darkest = std::min(darkest, grey((inner.X + right.X) / 2 + d, (inner.Y + right.Y) / 2));
    EXPECT_LT(darkest, 200);
}

TEST_F(CreateTriangleTest, TheWindowChecksItsInputsAndRunsEachChoice)
{
    // Both windows are kept alive together, so different addresses prove that they are separate
    // objects.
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
    // A name made of blanks counts as no name. The legend layer is set by now, so this second
    // click gets past the first check.
    form->editOutLayerName->setText(QStringLiteral("  "));
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    EXPECT_EQ(messages.texts(),
              (QStringList{QStringLiteral("対象のレイヤーを選択してください"), QStringLiteral("出力レイヤー名を指定してください")}));
    // The viewer still holds just the point layer, so neither refused run added anything.
    EXPECT_EQ(gis->LayerCount(), 1);

    messages.clear();
    form->editOutLayerName->setText(QStringLiteral("Triangle"));
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    // The first run used the cells, the window's initial choice. This one makes triangles under a
    // new name, and the click after it repeats that name.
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
    // The extent is read back from the viewer, and the points are counted against what it really
    // shows, not against what was asked for.
    const TGIS_Extent view = gis->VisibleExtent();
    int inView = 0;
    for (const TGIS_Shape* s : points->Loop()) {
        const TGIS_Point p = s->GetPoint(0, 0);
        inView += p.X >= view.XMin && p.X <= view.XMax && p.Y >= view.YMin && p.Y <= view.YMax;
    }
    // Guards the test itself: if all points were in view, a surface made from the visible points
    // alone would pass unnoticed.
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
    // The line string takes over the coordinate sequence, so the sequence is not destroyed
    // separately below. The line merely carries the points, as the triangulation uses the vertices
    // alone.
    GEOSGeometry* multi = GEOSGeom_createLineString_r(h, seq);
    // Tolerance 0 snaps no points together, and the last 0 asks for triangles instead of edges.
    GEOSGeometry* triangles = GEOSDelaunayTriangulation_r(h, multi, 0.0, 0);
    ASSERT_TRUE(triangles);
    const int expectedTriangles = GEOSGetNumGeometries_r(h, triangles);
    double expectedArea = 0;
    GEOSArea_r(h, triangles, &expectedArea);
    // The geometries must be released before the context they were made with is finished.
    GEOSGeom_destroy_r(h, triangles);
    GEOSGeom_destroy_r(h, multi);
    GEOS_finish_r(h);

    QPointer<QWidget> w = CreateRegisteredForm(QStringLiteral("frmCreateTriangle"), nullptr);
    auto* form = qobject_cast<TfrmCreateTriangle*>(w.data());
    ASSERT_TRUE(form);
    form->show();
    link.legendLayer = QStringLiteral("基準点");
    // The first click makes the cells under the window's initial name, "Triangle", which is looked
    // up below. The second makes the triangles as "TIN".
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    form->radioDelaunay->setChecked(true);
    form->editOutLayerName->setText(QStringLiteral("TIN"));
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("処理完了"), QStringLiteral("処理完了")}));
    EXPECT_TRUE(form->StatusBar1->text().isEmpty()) << "the status is cleared once the run is over";

    const auto* cells = dynamic_cast<const TGIS_LayerVoronoi*>(gis->Get(QStringLiteral("Triangle")));
    ASSERT_TRUE(cells);
    EXPECT_EQ(count(*cells), 25) << "one cell per point of the layer";
    const auto* tin = dynamic_cast<const TGIS_LayerDelaunay*>(gis->Get(QStringLiteral("TIN")));
    ASSERT_TRUE(tin);
    // Where four points lie on one circle, either diagonal is a valid split, so the triangles
    // themselves may differ from GEOS's. Their number and total area do not depend on that choice,
    // which is why these two are compared.
    EXPECT_EQ(count(*tin), expectedTriangles);
    double area = 0;
    for (const TGIS_Shape* t : tin->Loop())
        area += t->Area();
    // The tolerance is one millionth of the area, enough for rounding in the sum but far less than
    // a missing triangle.
    EXPECT_NEAR(area, expectedArea, 1e-6 * expectedArea);
    delete w;
}

} // namespace
