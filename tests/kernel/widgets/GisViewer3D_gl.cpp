// The 3D view on a real GL context (Mesa under Xvfb): a generated DEM with an
// extruded building, its label and a 3D line, checked on pixel samples while
// the display switches change; and the mouse modes moving the camera.
#include "kernel/Gis3DScene.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A hill 60 high in the middle of 400 x 400 map units, 40 cells a side.
QString writeDem(const QString& folder)
{
    const QString path = folder + QStringLiteral("/hill.asc");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray text = "ncols 40\nnrows 40\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n";
    for (int j = 0; j < 40; ++j) {
        for (int i = 0; i < 40; ++i) {
            // Cell centres measured from the middle of the grid at (200, 200). Rows are written
            // from the north, so j is turned round: row 0 has y = 39.5 * 10 - 200 = 195, row 39
            // has -195. The four middle cells lie 5 off on both axes and get 60 * exp(-50 / 20000)
            // = 59.85.
            const double x = (i + 0.5) * 10 - 200, y = (39 - j + 0.5) * 10 - 200;
            text += QByteArray::number(60.0 * std::exp(-(x * x + y * y) / 20000.0), 'f', 2) + ' ';
        }
        text += '\n';
    }
    f.write(text);
    return path;
}

// Gives each test the same small scene, already switched to 3D: the hill, a red box standing on it
// with a blue label, and a green line in the air. The folder is declared before the viewer and so
// is deleted after it. v3 comes from the viewer; the fixture does not delete it.
struct View3DGl : ::testing::Test {
    QTemporaryDir dir;
    TGIS_ViewerWnd viewer;
    TGIS_Viewer3D* v3 = nullptr;

    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so v3 is not used while it is
        // still null.
        if (!TGIS_Viewer3D::GlAvailable())
            GTEST_SKIP() << "no OpenGL 3.3 context on this display";
        viewer.resize(480, 360);
        auto dem = std::make_unique<TGIS_LayerPixel>();
        dem->SetName(QStringLiteral("hill"));
        dem->SetPath(writeDem(dir.path()));
        ASSERT_TRUE(dem->Open());
        viewer.Add(std::move(dem));

        auto buildings = std::make_unique<TGIS_LayerVector>();
        buildings->SetName(QStringLiteral("buildings"));
        auto& sec = buildings->Params();
        // The heights of this layer count from the ground, so the roof at 80 lies 80 above the
        // hill, not 80 above zero. The tests add the height of the hill themselves.
        sec.Ground = TGIS_3DGroundType::AboveDem;
        sec.Area.Color = GisColorFromRGB(220, 0, 0);
        sec.Labels.Value = QStringLiteral("TOWER");
        sec.Labels.FontColor = GisColorFromRGB(0, 0, 255);
        TGIS_Shape* b = buildings->CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ);
        b->AddPart();
        // A square of 60 units about (290, 290), the point at which the tests look for the roof.
        for (auto [x, y] : {std::pair{260, 260}, {320, 260}, {320, 320}, {260, 320}})
            b->AddPoint3D({double(x), double(y), 80, 0});
        viewer.Add(std::move(buildings));

        auto lines = std::make_unique<TGIS_LayerVector>();
        lines->SetName(QStringLiteral("line"));
        lines->Params().Line.Color = GisColorFromRGB(0, 200, 0);
        TGIS_Shape* l = lines->CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
        l->AddPart();
        l->AddPoint3D({20, 60, 120, 0});
        l->AddPoint3D({380, 60, 120, 0});
        viewer.Add(std::move(lines));
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));

        v3 = GisSetView3D(viewer, true);
        ASSERT_NE(v3, nullptr);
        v3->SetShowLabels(true);
        QApplication::processEvents();
    }

    // Works out where a map point lands in the frame, with the camera as it is now; after a camera
    // move the point has to be worked out again. X and Y are taken relative to the scene's origin
    // in double before they become float, which keeps large map coordinates exact; Z stays as it
    // is. The division by w gives -1 to 1 on both axes, and Y is turned over because pixels count
    // downwards: (0, 0) in a 480 x 360 view is pixel (240, 180).
    QPoint screenOf(const TGIS_Point3D& map) const
    {
        const TGIS_3DScene& s = *v3->Scene();
        const QMatrix4x4 m = v3->Camera().ProjectionMatrix(v3->size(), s.Box, s.Origin) * v3->Camera().ViewMatrix(s.Origin);
        const QVector3D n =
            (m * QVector4D(float(map.X - s.Origin.X), float(map.Y - s.Origin.Y), float(map.Z), 1)).toVector3DAffine();
        return QPoint(int((n.x() + 1) / 2 * v3->width()), int((1 - n.y()) / 2 * v3->height()));
    }
    // Counts the matching pixels in a square of 2 * radius + 1 a side, so radius 3 looks at 49
    // pixels. Pixels beyond the edge of the image count as no match.
    static int countNear(const QImage& img, const QPoint& at, int radius, const std::function<bool(QColor)>& test)
    {
        int n = 0;
        for (int y = at.y() - radius; y <= at.y() + radius; ++y)
            for (int x = at.x() - radius; x <= at.x() + radius; ++x)
                if (img.rect().contains(x, y) && test(img.pixelColor(x, y)))
                    ++n;
        return n;
    }
};

// Compares the channels with each other, since light and shade change how bright the roof's red
// is. (100, 40, 40) passes; (100, 60, 40) does not.
bool reddish(QColor c)
{
    return c.red() > 90 && c.red() > c.green() * 2 && c.red() > c.blue() * 2;
}

} // namespace

TEST_F(View3DGl, TheSceneShowsTheDemTheBuildingItsLabelAndTheLine)
{
    ASSERT_TRUE(v3->Scene());
    // The array holds three corners for each triangle, so this asks for more than 1000 triangles.
    // A full surface over 40 x 40 cells would have 39 * 39 * 2 = 3042.
    EXPECT_GT(v3->Scene()->DemTriangles.size(), 3u * 1000);
    EXPECT_EQ(v3->Scene()->Labels.size(), 1u);
    QImage frame = v3->RenderFrame();
    ASSERT_TRUE(v3->UsesGl());
    ASSERT_EQ(frame.size(), v3->size());
    // The roof's middle is 90 from the hilltop on both axes: 60 * exp(-0.81) is about 26.7, which
    // puts the roof at about 106.7.
    const double hillAtRoof = 60.0 * std::exp(-(90.0 * 90 + 90.0 * 90) / 20000.0);
    const QPoint roof = screenOf({290, 290, hillAtRoof + 80, 0});
    // More than 30 of 49 pixels must be red, which leaves room for label letters in front of the
    // roof.
    EXPECT_GT(countNear(frame, roof, 3, reddish), 30) << roof.x() << "," << roof.y();
    // The green line high above the south edge.
    const QPoint line = screenOf({200, 60, 120, 0});
    // A line may be a single pixel thin and slightly off after rounding, so one green pixel within
    // the square is enough.
    EXPECT_GT(countNear(frame, line, 3, [](QColor c) { return c.green() > 150 && c.red() < 80; }), 0);
    // The label in blue letters over the roof; none once labels are off.
    auto blue = [](QColor c) { return c.blue() > 150 && c.red() < 90 && c.green() < 90; };
    EXPECT_GT(countNear(frame, roof, 30, blue), 5);
    v3->SetShowLabels(false);
    // The switch shows in the next frame. The same square without a blue pixel proves that the
    // blue counted before was the label.
    frame = v3->RenderFrame();
    EXPECT_EQ(countNear(frame, roof, 30, blue), 0);
}

TEST_F(View3DGl, WireframeTextureLightsAndReferenceLinesChangeThePicture)
{
    // A point on the west side, 160 from the top, where the ground is 60 * exp(-1.28), about 16.7
    // high. The camera does not move in this test, so the pixel serves for the frames that follow.
    const QPoint slope = screenOf({40, 200, 60.0 * std::exp(-(160.0 * 160) / 20000.0), 0});
    auto background = [](QColor c) { return c.red() > 245 && c.green() > 245 && c.blue() > 245; };
    auto greenish = [](QColor c) { return c.green() > c.red() + 25 && c.green() > c.blue() + 25; };

    v3->SetShowDemTexture(true);
    const QImage textured = v3->RenderFrame();
    v3->SetShowDemTexture(false);
    const QImage coloured = v3->RenderFrame();
    if (qEnvironmentVariableIsSet("BREVANT_GL_SHOTS")) {
        textured.save(qEnvironmentVariable("BREVANT_GL_SHOTS") + QStringLiteral("/textured.png"));
        coloured.save(qEnvironmentVariable("BREVANT_GL_SHOTS") + QStringLiteral("/coloured.png"));
    }
    // Without the texture the low slopes take the green of the height colours.
    EXPECT_EQ(countNear(textured, slope, 4, greenish), 0);
    EXPECT_GT(countNear(coloured, slope, 4, greenish), 20);

    v3->SetShowWireframe(true);
    const QImage wire = v3->RenderFrame();
    // Between the wires the white background shows through. The count is compared with that of the
    // filled picture, so background already visible near the slope does not pass for wireframe.
    EXPECT_GT(countNear(wire, slope, 8, background), countNear(coloured, slope, 8, background) + 20);
    v3->SetShowWireframe(false);

    const QPoint roof = screenOf({290, 290, 80, 0});
    v3->SetShowLights(false);
    const QColor soft = v3->RenderFrame().pixelColor(slope);
    v3->SetShowLights(true);
    const QColor sunlit = v3->RenderFrame().pixelColor(slope);
    // Compares one pixel of the same view with the lights off and on; the test asks for a
    // difference, not for given colours.
    EXPECT_NE(soft, sunlit);
    (void)roof;

    v3->SetShowReferencePoint(true);
    const QImage lines = v3->RenderFrame();
    const QPoint ref = screenOf(v3->ReferencePoint());
    const double len = v3->GetCameraPosition().Z * 0.2;
    const TGIS_Point3D r = v3->ReferencePoint();
    // The test takes the axis as a fifth of the camera distance long and samples it at 60 %, away
    // from the crossing and from the tip. With a distance of 1000 the axis is 200 long and the
    // sample lies 120 along X.
    const QPoint xEnd = screenOf({r.X + len * 0.6, r.Y, r.Z, 0});
    EXPECT_GT(countNear(lines, xEnd, 2, [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }), 0)
        << ref.x() << "," << ref.y();
}

TEST_F(View3DGl, DragsInTheModesMoveTheCameraAndTheReducedSceneDrawsWhileMoving)
{
    // The move is built by hand so that it carries the pressed button in its state, which is how a
    // widget tells a drag from a plain move.
    auto drag = [&](Qt::MouseButton button, QPoint from, QPoint to) {
        QTest::mousePress(v3, button, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), v3->mapToGlobal(QPointF(to)), Qt::NoButton, button, {});
        QApplication::sendEvent(v3, &move);
        QTest::mouseRelease(v3, button, {}, to);
    };
    const TGIS_Point3D start = v3->GetCameraPosition();
    v3->SetMode(TGIS_Viewer3DMode::CameraPosition);
    drag(Qt::LeftButton, {200, 200}, {260, 200});
    // The drags are checked for their direction, not their amount, so the speed of the mouse modes
    // can change without breaking the test.
    EXPECT_LT(v3->GetCameraPosition().Y, start.Y);

    v3->SetMode(TGIS_Viewer3DMode::Zoom);
    const double d = v3->GetCameraPosition().Z;
    drag(Qt::LeftButton, {200, 100}, {200, 160});
    // Z of the camera position is its distance: dragging down brings the camera nearer.
    EXPECT_LT(v3->GetCameraPosition().Z, d);

    v3->SetMode(TGIS_Viewer3DMode::CameraXY);
    const TGIS_Point3D ref = v3->ReferencePoint();
    drag(Qt::LeftButton, {200, 200}, {150, 200});
    EXPECT_NE(v3->ReferencePoint().X, ref.X);

    v3->SetMode(TGIS_Viewer3DMode::CameraRotation);
    drag(Qt::LeftButton, {200, 200}, {230, 200});
    EXPECT_GT(v3->GetCameraRotation().Z, 0);

    // Basic navigation: the right button does nothing; advanced: it pans.
    v3->SetMode(TGIS_Viewer3DMode::CameraPosition);
    v3->SetAdvNavigation(false);
    const TGIS_Point3D before = v3->ReferencePoint();
    drag(Qt::RightButton, {200, 200}, {100, 200});
    EXPECT_EQ(v3->ReferencePoint().X, before.X);
    v3->SetAdvNavigation(true);
    drag(Qt::RightButton, {200, 200}, {100, 200});
    EXPECT_NE(v3->ReferencePoint().X, before.X);

    // Select reports the clicked ground point.
    v3->SetMode(TGIS_Viewer3DMode::Select);
    // Undoes the drags above. With the whole scene in view the middle of the widget looks at the
    // reference point, so the picked point can be compared with it, to within one cell of 10.
    v3->FullExtent();
    std::optional<TGIS_Point3D> picked;
    QObject::connect(v3, &TGIS_Viewer3D::SelectClick, v3,
                     [&](const QPoint&, const std::optional<TGIS_Point3D>& p) { picked = p; });
    QTest::mouseClick(v3, Qt::LeftButton, {}, QPoint(v3->width() / 2, v3->height() / 2));
    // Fails both when the signal did not come and when it came without a ground point.
    ASSERT_TRUE(picked);
    EXPECT_NEAR(picked->X, v3->ReferencePoint().X, 10);
    EXPECT_NEAR(picked->Y, v3->ReferencePoint().Y, 10);

    // Moving with fast mode on draws the block scene without the label.
    v3->SetFastMode(true);
    // The argument tells the view that it is moving. Both frames are taken from the same camera,
    // so a difference comes from what is drawn.
    const QImage moving = v3->RenderFrame(true);
    const QImage still = v3->RenderFrame(false);
    EXPECT_GT(v3->Scene()->FastTriangles.size(), 0u);
    EXPECT_NE(moving, still);
}

TEST_F(View3DGl, LeavingThe3DViewRemovesIt)
{
    EXPECT_TRUE(GisIsView3D(viewer));
    // The pointer is compared as well, to show that a second call does not build another view.
    EXPECT_EQ(GisSetView3D(viewer, true), v3); // already in 3D: the same view
    GisSetView3D(viewer, false);
    EXPECT_FALSE(GisIsView3D(viewer));
    EXPECT_EQ(GisViewer3D(viewer), nullptr);
}

TEST(View3DGrid, AnInMemoryGridIsTheSurface)
{
    if (!TGIS_Viewer3D::GlAvailable())
        GTEST_SKIP() << "no OpenGL 3.3 context on this display";
    TGIS_ViewerWnd viewer;
    viewer.resize(200, 150);
    auto grid = std::make_unique<TGIS_LayerPixel>();
    grid->SetName(QStringLiteral("grid"));
    std::vector<float> values(10 * 10);
    // The height depends on the column alone: 0, 5 and so on up to 45, the same in each row. That
    // 45 is the top of the scene's box below.
    for (int k = 0; k < 100; ++k)
        values[size_t(k)] = float(k % 10) * 5.0f;
    ASSERT_TRUE(grid->BuildGrid(10, 10, {0, 0, 100, 100}, -9999, values));
    viewer.Add(std::move(grid));
    TGIS_Viewer3D* v3 = GisSetView3D(viewer, true);
    ASSERT_TRUE(v3->Scene());
    // The surface runs through the cell centres, so 10 x 10 cells make 9 x 9 squares, each of two
    // triangles with three corners: 486.
    EXPECT_EQ(v3->Scene()->DemTriangles.size(), size_t(9 * 9 * 6));
    EXPECT_NEAR(v3->Scene()->Box.max.z(), 45.0, 1e-4);
}

TEST(View3DLabels, ALabelThatWouldCoverANearerOneIsLeftOutUntilTheCameraComesCloser)
{
    if (!TGIS_Viewer3D::GlAvailable())
        GTEST_SKIP() << "no OpenGL 3.3 context on this display";
    TGIS_ViewerWnd viewer;
    viewer.resize(400, 300);
    auto points = std::make_unique<TGIS_LayerVector>();
    points->Params().Labels.Value = QStringLiteral("{NAME}");
    points->AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20, 0);
    // Two points 2 units apart and a third one far away, in a 1000 units wide scene.
    for (auto [x, name] : {std::pair{500.0, "AAAA"}, {502.0, "BBBB"}, {0.0, "CCCC"}, {1000.0, "DDDD"}}) {
        TGIS_Shape* p = points->CreateShape(TGIS_ShapeType::Point);
        p->AddPart();
        p->AddPoint(TGIS_Point(x, 500));
        p->SetField(QStringLiteral("NAME"), QString::fromLatin1(name));
    }
    viewer.Add(std::move(points));
    TGIS_Viewer3D* v3 = GisSetView3D(viewer, true);
    // LabelsDrawn tells about a drawn frame, so each change below is followed by a RenderFrame
    // even though its picture is not used.
    v3->RenderFrame();
    EXPECT_EQ(v3->LabelsDrawn(), 3); // A and B overlap at the whole view
    // Looks at the middle between the two near points from a distance of 5. Their gap of 2 is now
    // a large part of the view, while the other two points are about 500 away.
    v3->SetReferencePoint({501, 500, 0, 0});
    v3->SetCameraPosition({1.2, 0, 5, 0});
    v3->RenderFrame();
    EXPECT_EQ(v3->LabelsDrawn(), 2); // near: A and B apart, C and D out of sight
    v3->SetShowLabels(false);
    v3->RenderFrame();
    EXPECT_EQ(v3->LabelsDrawn(), 0);
}
