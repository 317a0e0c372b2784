// The 3D view's camera, sun and scene maths without GL.
#include "kernel/Gis3DCamera.h"
#include "kernel/Gis3DScene.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
const QSize kView(800, 600);

QPointF project(const TGIS_3DCamera& cam, const TGIS_3DBox& box, const TGIS_Point3D& origin, const QVector3D& p)
{
    const QVector4D c = cam.ProjectionMatrix(kView, box, origin) * cam.ViewMatrix(origin) * QVector4D(p, 1);
    const QVector3D n = c.toVector3DAffine();
    return {(n.x() + 1) / 2 * kView.width(), (1 - n.y()) / 2 * kView.height()};
}

TGIS_3DBox box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return {QVector3D(x0, y0, z0), QVector3D(x1, y1, z1)};
}

} // namespace

TEST(Gis3DCamera, PositionIsSphericalAroundTheReferenceAndClamped)
{
    TGIS_3DCamera cam;
    cam.Reference = {1000, 2000, 0, 0};
    cam.SetPosition({kPi / 2, 0, 100, 0}); // straight up is clamped to 89 degrees
    EXPECT_NEAR(cam.Elevation, 89 * kPi / 180, 1e-12);
    cam.SetPosition({0, 0, 100, 0});
    const TGIS_Point3D origin{1000, 2000, 0, 0};
    // Elevation 0 is kept above the horizon unless allowed below.
    EXPECT_NEAR(cam.Elevation, kPi / 180, 1e-12);
    cam.BelowHorizon = true;
    cam.SetPosition({-0.3, 0, 100, 0});
    EXPECT_NEAR(cam.Elevation, -0.3, 1e-12);
    cam.SetPosition({0, 0, 100, 0});
    // Azimuth 0: the camera south of the reference, 100 units away.
    QVector3D eye = cam.Eye(origin);
    EXPECT_NEAR(eye.x(), 0, 1e-4);
    EXPECT_NEAR(eye.y(), -100, 1e-4);
    cam.SetPosition({0, kPi / 2, 100, 0}); // a quarter turn counter-clockwise: east
    eye = cam.Eye(origin);
    EXPECT_NEAR(eye.x(), 100, 1e-4);
    EXPECT_NEAR(eye.y(), 0, 1e-3);
    cam.SetPosition({0.5, 0.25, -5, 0}); // a distance is never zero or negative
    EXPECT_GT(cam.Distance, 0);
    EXPECT_EQ(cam.Position().X, cam.Elevation);
    EXPECT_EQ(cam.Position().Y, cam.Azimuth);
    EXPECT_EQ(cam.Position().Z, cam.Distance);
}

TEST(Gis3DCamera, FullViewCentresTheBoxAndKeepsItOnScreen)
{
    const TGIS_Point3D origin{50000, 120000, 0, 0};
    const TGIS_3DBox b = box(-500, -300, 0, 500, 300, 80);
    TGIS_3DCamera cam;
    cam.FullView(b, origin);
    EXPECT_NEAR(cam.Reference.X, 50000, 1e-3);
    EXPECT_NEAR(cam.Reference.Y, 120000, 1e-3);
    EXPECT_NEAR(cam.Elevation, kPi / 4, 1e-12);
    const QPointF centre = project(cam, b, origin, b.Center());
    EXPECT_NEAR(centre.x(), 400, 0.5);
    EXPECT_NEAR(centre.y(), 300, 0.5);
    for (float x : {b.min.x(), b.max.x()})
        for (float y : {b.min.y(), b.max.y()})
            for (float z : {b.min.z(), b.max.z()}) {
                const QPointF p = project(cam, b, origin, QVector3D(x, y, z));
                EXPECT_TRUE(QRectF(0, 0, 800, 600).contains(p)) << x << " " << y << " " << z;
            }
}

TEST(Gis3DCamera, DragsMoveTheCameraTheWayTheModesSay)
{
    const TGIS_Point3D origin{0, 0, 0, 0};
    TGIS_3DCamera cam;
    cam.Reference = {0, 0, 0, 0};
    cam.SetPosition({kPi / 4, 0, 1000, 0});
    const TGIS_3DBox b = box(-100, -100, 0, 100, 100, 10);

    // Pan: the ground point under the pointer follows it.
    const QVector3D ground(100, 50, 0);
    const QPointF before = project(cam, b, origin, ground);
    cam.PanXY(QPoint(40, -25), kView.height());
    const QPointF after = project(cam, b, origin, ground);
    EXPECT_NEAR(after.x() - before.x(), 40, 4);
    EXPECT_LT(after.y() - before.y(), 0);

    // Orbit: a drag to the right turns the azimuth clockwise; up lowers the camera.
    const double az = cam.Azimuth, el = cam.Elevation;
    cam.Orbit(QPoint(60, 0), kView.height());
    EXPECT_LT(cam.Azimuth, az);
    cam.Orbit(QPoint(0, -30), kView.height());
    EXPECT_LT(cam.Elevation, el);
    // Zoom drag down comes nearer; MoveZ lifts the reference point.
    const double d = cam.Distance;
    cam.ZoomDrag(50);
    EXPECT_LT(cam.Distance, d);
    cam.MoveZ(10, kView.height());
    EXPECT_GT(cam.Reference.Z, 0);
    // Turning changes the rotation only.
    const TGIS_Point3D pos = cam.Position();
    cam.Turn(QPoint(30, 10), kView.height());
    EXPECT_GT(cam.Rotation.Z, 0);
    EXPECT_GT(cam.Rotation.X, 0);
    EXPECT_EQ(cam.Position().Z, pos.Z);
}

TEST(Gis3DCamera, PickingTheCentrePixelGivesTheReferencePoint)
{
    const TGIS_Point3D origin{1000, 1000, 0, 0};
    TGIS_3DCamera cam;
    cam.Reference = {1200, 900, 5, 0};
    cam.SetPosition({0.6, 1.0, 400, 0});
    const TGIS_3DBox b = box(-500, -500, 0, 500, 500, 50);
    const auto p = cam.PickPlane(QPoint(399, 299), kView, 5, b, origin);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->X, 1200, 2);
    EXPECT_NEAR(p->Y, 900, 2);
    // Looking down, a pixel at the top of the view meets the plane further away.
    const auto far = cam.PickPlane(QPoint(400, 0), kView, 5, b, origin);
    ASSERT_TRUE(far);
    EXPECT_GT(std::hypot(far->X - 1200, far->Y - 900), 50);
}

TEST(Gis3DCamera, FrustumCullsWhatIsBehindOrBesideTheCamera)
{
    const TGIS_Point3D origin{0, 0, 0, 0};
    TGIS_3DCamera cam;
    cam.SetPosition({0.3, 0, 200, 0});
    const TGIS_3DBox scene = box(-5000, -5000, 0, 5000, 5000, 10);
    const QMatrix4x4 m = cam.ProjectionMatrix(kView, scene, origin) * cam.ViewMatrix(origin);
    const TGIS_3DFrustum f = Gis3DFrustum(m);
    EXPECT_TRUE(Gis3DBoxVisible(f, box(-10, -10, 0, 10, 10, 10)));        // at the reference
    EXPECT_FALSE(Gis3DBoxVisible(f, box(-10, -900, 0, 10, -800, 10)));    // behind the camera
    EXPECT_FALSE(Gis3DBoxVisible(f, box(3000, 0, 0, 3100, 100, 10)));     // far to the side
    EXPECT_TRUE(Gis3DBoxVisible(f, box(-5000, -5000, 0, 5000, 5000, 10))); // around everything
    EXPECT_FALSE(Gis3DBoxVisible(f, TGIS_3DBox::Empty()));
}

TEST(Gis3DCamera, SunDirectionAndDrag)
{
    TGIS_3DSun sun;
    sun.Azimuth = 0;
    sun.Elevation = kPi / 2;
    EXPECT_NEAR(sun.Direction().z(), 1, 1e-6);
    sun.Elevation = 0;
    EXPECT_NEAR(sun.Direction().y(), -1, 1e-6); // from the south
    sun.Drag(QPoint(0, 10000), 600);
    EXPECT_NEAR(sun.Elevation, kPi / 2, 1e-12); // clamped at the zenith
}

TEST(Gis3DScene, ExtrudedPolygonsGetWallsRoofsAndABlockForTheReducedScene)
{
    TGIS_LayerVector layer;
    layer.SetName(QStringLiteral("buildings"));
    layer.Params().Area.Color = GisColorFromRGB(200, 0, 0);
    // An L-shaped footprint 10 high, a flat square beside it, clockwise.
    TGIS_Shape* l = layer.CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ);
    l->AddPart();
    for (auto [x, y] : {std::pair{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}})
        l->AddPoint3D({double(x), double(y), 10, 0});
    TGIS_Shape* flat = layer.CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ);
    flat->AddPart();
    for (auto [x, y] : {std::pair{30, 0}, {30, 10}, {40, 10}, {40, 0}})
        flat->AddPoint3D({double(x), double(y), 0, 0});

    TGIS_3DSceneSource src;
    src.Vectors.push_back(&layer);
    TGIS_3DSceneOptions opt;
    opt.ScaleZ = 2.0;
    const TGIS_3DScene s = GisBuild3DScene(src, opt);
    // L: 6 walls (12 triangles) + roof (4); square: roof (2).
    EXPECT_EQ(s.Triangles.size() / 3, 18u);
    // Reduced: the L becomes its roof's box (2), the square stays (2).
    EXPECT_EQ(s.FastTriangles.size() / 3, 4u);
    ASSERT_EQ(s.Chunks.size(), 2u); // the two shapes lie in different chunks of the grid
    // Edges: the L's 6 roof sides (50 units of 10 and 20) and 6 corners of 20, the square's 4 sides of 10.
    float edgeSum = 0;
    for (const TGIS_3DChunk& c : s.Chunks)
        edgeSum += c.meanEdge * float(c.edges.count / 2);
    EXPECT_NEAR(edgeSum, 80 + 6 * 20 + 40, 1e-3);
    EXPECT_NEAR(s.Box.max.z(), 20.0, 1e-6); // heights scaled by 2
    EXPECT_NEAR(s.Box.min.z(), 0.0, 1e-6);
    EXPECT_FALSE(s.Chunks.empty());
    // Every triangle of the roofs faces up (counter-clockwise seen from above).
    int roofs = 0;
    for (size_t t = 0; t < s.Triangles.size(); t += 3) {
        const auto& a = s.Vertices[s.Triangles[t]];
        const auto& b = s.Vertices[s.Triangles[t + 1]];
        const auto& c = s.Vertices[s.Triangles[t + 2]];
        if (a.nz < 0.5)
            continue;
        ++roofs;
        const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        EXPECT_GT(cross, 0);
    }
    EXPECT_EQ(roofs, 6);
}

TEST(Gis3DScene, GroundRulesLiftShapesOnTheDem)
{
    TGIS_3DDem dem;
    dem.Width = dem.Height = 2;
    dem.Values = {100, 100, 100, 100};
    dem.Extent = {0, 0, 100, 100};
    EXPECT_NEAR(dem.HeightAt(50, 50), 100, 1e-9);
    EXPECT_TRUE(std::isnan(dem.HeightAt(-10, 50)));

    struct Row {
        TGIS_3DGroundType ground;
        double expected;
    } rows[] = {{TGIS_3DGroundType::AboveZero, 5}, {TGIS_3DGroundType::AboveDem, 105}, {TGIS_3DGroundType::OnDem, 100}};
    for (const Row& r : rows) {
        TGIS_LayerVector layer;
        layer.Params().Ground = r.ground;
        layer.Params().Labels.Value = QStringLiteral("P");
        TGIS_Shape* p = layer.CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
        p->AddPart();
        p->AddPoint3D({50, 50, 5, 0});
        TGIS_3DSceneSource src;
        src.Dems.push_back(dem);
        src.Vectors.push_back(&layer);
        const TGIS_3DScene s = GisBuild3DScene(src, {});
        ASSERT_EQ(s.Points.size(), 1u);
        EXPECT_NEAR(s.Vertices[s.Points[0]].z, r.expected, 1e-4) << int(r.ground);
        ASSERT_EQ(s.Labels.size(), 1u);
        EXPECT_EQ(s.Labels[0].text, QStringLiteral("P"));
        EXPECT_EQ(s.DemTriangles.size(), 6u);
    }
}

TEST(Gis3DScene, TriangulationCoversConcaveRingsWithoutLeavingThem)
{
    const std::vector<QPointF> ring{{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}};
    const auto t = Gis3DTriangulateRing(ring);
    ASSERT_EQ(t.size(), 9u);
    double area = 0;
    for (size_t k = 0; k < t.size(); k += 3) {
        const QPointF a = ring[t[k]], b = ring[t[k + 1]], c = ring[t[k + 2]];
        const double cross = (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
        EXPECT_GT(cross, 0);
        area += cross / 2;
        const QPointF centroid = (a + b + c) / 3;
        EXPECT_FALSE(centroid.y() > 1 + (centroid.x() < 2 ? (2 - centroid.x()) * 1.5 : (centroid.x() - 2) * 1.5) &&
                     centroid.x() > 0.5 && centroid.x() < 3.5)
            << "a triangle in the notch";
    }
    EXPECT_NEAR(area, 16 - 6, 1e-9); // the square less the notch (base 4, height 3)
}

TEST(Gis3DScene, GridsBecomeDemsAveragedDownWithNoDataLeftOut)
{
    // 4 x 4 cells: the north-west quarter has one no-data cell.
    const std::vector<float> values{1, -9, 5, 5, 3, 2, 5, 5, 0, 0, 8, 8, 0, 0, 8, 8};
    const TGIS_3DDem dem = Gis3DDemFromGrid(4, 4, {0, 0, 40, 40}, values, -9, 2);
    ASSERT_EQ(dem.Width, 2);
    ASSERT_EQ(dem.Height, 2);
    EXPECT_FLOAT_EQ(dem.Values[0], 2.0f); // (1 + 3 + 2) / 3
    EXPECT_FLOAT_EQ(dem.Values[1], 5.0f);
    EXPECT_FLOAT_EQ(dem.Values[2], 0.0f);
    EXPECT_FLOAT_EQ(dem.Values[3], 8.0f);
    EXPECT_NEAR(dem.HeightAt(10, 30), 2.0, 1e-9); // the north-west cell's centre
    EXPECT_TRUE(Gis3DDemFromGrid(1, 4, {0, 0, 1, 1}, values, -9).IsEmpty());
    EXPECT_TRUE(Gis3DDemFromGrid(4, 4, {0, 0, 1, 1}, std::span<const float>(values).first(8), -9).IsEmpty());
}
