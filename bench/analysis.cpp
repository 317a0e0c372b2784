// Routing, surfaces and hydrology on generated data, beside QGIS's processing
// tools and gdal_polygonize.py on the same files. Writes a road grid of about
// 100,000 links and 100,000 points (GeoPackage) and a 4000 x 4000 Float32
// GeoTIFF into --out (default /tmp/bench_analysis), then prints for each task
// our time, the peer's time less its start-up (a one-point native:buffer run),
// the ratio and, for routes, both lengths. Targets: the route, Voronoi cells and
// triangles at most 0.5x QGIS and at most 2x the bare GEOS call, fill under
// 5 s, the chain under 20 s, polygonising at most 0.5x gdal_polygonize.py,
// memory rise under 1.2 GB. Prints figures only.
//
//   bench_analysis [--out DIR] [--no-peers] [--dem-size N] [--only route|surfaces|hydrology]
//
// Route lengths are compared planar (the peer's cost field is ellipsoidal).
//
// Ours is the work inside this process (the route reads its file, the
// surfaces start from the loaded points and write nothing, polygonising starts
// from the grid in memory); a peer is a whole process less its start-up,
// measured by the same program on a trivial input (a one-point buffer for
// QGIS, a 2 x 2 grid for gdal_polygonize.py), so its figure still holds its
// reading and writing. The output says so. A peer that fails gives no ratio,
// and so does one whose output is not ours: the route must be found by both
// with the same planar length, the cells and triangles must be as many as
// ours, the basin polygons must cover the same area. QGIS_PROCESS names the
// qgis_process program to run (by default the one installed).

#include "BenchMemory.h"
#include "kernel/GisHydrology.h"
#include "kernel/GisLayerSurface.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisShortestPath.h"
#include "kernel/GisStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gdal.h>
#include <geos_c.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

using benchmem::statusKb;

const char* kCrs = "EPSG:6677";
constexpr int kGrid = 224;          // nodes per side: 2 * 224 * 223 = 99,904 links
constexpr double kSpacing = 100.0;  // metres between nodes
constexpr double kOriginX = -20000.0, kOriginY = -30000.0;

// Nodes a little off the lattice, so that one route is the shortest.
std::vector<TGIS_Point> gridNodes()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-25.0, 25.0);
    std::vector<TGIS_Point> nodes;
    for (int r = 0; r < kGrid; ++r)
        for (int c = 0; c < kGrid; ++c)
            nodes.push_back({kOriginX + c * kSpacing + jitter(rng), kOriginY + r * kSpacing + jitter(rng)});
    return nodes;
}

bool writeRoads(const QString& path, const std::vector<TGIS_Point>& nodes)
{
    TGIS_LayerVector roads;
    roads.SetName(QStringLiteral("roads"));
    roads.SetCS(TGIS_CSFactory::ByEPSG(6677));
    roads.SetDefaultShapeType(TGIS_ShapeType::Arc);
    roads.AddField(QStringLiteral("name"), TGIS_FieldType::String, 16);
    auto link = [&](int a, int b) {
        TGIS_Shape* s = roads.CreateShape(TGIS_ShapeType::Arc);
        s->AddPart();
        s->AddPoint(nodes[size_t(a)]);
        s->AddPoint(nodes[size_t(b)]);
        s->SetField(QStringLiteral("name"), QStringLiteral("r%1-%2").arg(a).arg(b));
    };
    for (int r = 0; r < kGrid; ++r)
        for (int c = 0; c < kGrid; ++c) {
            const int i = r * kGrid + c;
            if (c + 1 < kGrid)
                link(i, i + 1);
            if (r + 1 < kGrid)
                link(i, i + kGrid);
        }
    TGIS_IssueList issues;
    return GisWriteLayer(roads, path, issues);
}

std::unique_ptr<TGIS_LayerVector> makePoints(int n)
{
    auto points = std::make_unique<TGIS_LayerVector>();
    points->SetName(QStringLiteral("points"));
    points->SetCS(TGIS_CSFactory::ByEPSG(6677));
    points->SetDefaultShapeType(TGIS_ShapeType::Point);
    points->AddField(QStringLiteral("id"), TGIS_FieldType::Number, 10);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> x(0.0, 20000.0), y(0.0, 20000.0);
    for (int i = 0; i < n; ++i) {
        TGIS_Shape* s = points->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint({x(rng), y(rng)});
        s->SetField(QStringLiteral("id"), i + 1);
    }
    return points;
}

// A terrain of hills and valleys with a little roughness, 10 m cells.
TGIS_HydroGrid makeDem(int size)
{
    TGIS_HydroGrid g(size, size);
    g.Extent = TGIS_Extent{0, 0, size * 10.0, size * 10.0};
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            const double x = c * 10.0, y = r * 10.0;
            g.at(c, r) = float(500.0 + 0.01 * y + 200.0 * std::sin(x / 3000.0) * std::cos(y / 4000.0) +
                               60.0 * std::sin(x / 770.0 + y / 1310.0) + 15.0 * std::cos(x / 210.0 - y / 170.0)) +
                         noise(rng);
        }
    return g;
}

bool writeTiff(const TGIS_HydroGrid& g, const QString& path)
{
    GDALDriverH drv = GDALGetDriverByName("GTiff");
    const char* options[] = {"TILED=YES", nullptr};
    GDALDatasetH ds = GDALCreate(drv, path.toUtf8().constData(), g.Width, g.Height, 1, GDT_Float32,
                                 const_cast<char**>(options));
    if (!ds)
        return false;
    double gt[6] = {g.Extent.XMin, g.CellWidth(), 0, g.Extent.YMax, 0, -g.CellHeight()};
    GDALSetGeoTransform(ds, gt);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetRasterNoDataValue(band, g.NoData);
    const bool ok = GDALRasterIO(band, GF_Write, 0, 0, g.Width, g.Height, const_cast<float*>(g.Values.data()),
                                 g.Width, g.Height, GDT_Float32, 0, 0) == CE_None;
    GDALClose(ds);
    return ok;
}

struct Run {
    qint64 ms = -1;
    QString out;
};

Run runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // QGIS's tool wants a display only for nothing it does here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("  (%s failed: %s)\n", qPrintable(program), p.readAll().trimmed().left(400).constData());
        return {};
    }
    return {t.elapsed(), QString::fromUtf8(p.readAll())};
}

QString qgisProcess()
{
    // QGIS_PROCESS names another one (or, for a check of this bench, one that fails).
    const QString chosen = qEnvironmentVariable("QGIS_PROCESS");
    if (!chosen.isEmpty())
        return QStandardPaths::findExecutable(chosen).isEmpty() && !QFile::exists(chosen) ? QString() : chosen;
    if (QFile::exists(QStringLiteral("/usr/bin/qgis_process.bin")))
        return QStringLiteral("/usr/bin/qgis_process.bin");
    return QStandardPaths::findExecutable(QStringLiteral("qgis_process"));
}

Run qgis(const QString& algorithm, const QStringList& params)
{
    QStringList args{QStringLiteral("run"), algorithm};
    args += params;
    return runTool(qgisProcess(), args);
}

// A peer figure of -1: no peer run; -2: the peer (or its start-up run) failed;
// -3: its output is not ours; -4: it took no longer than its start-up run.
constexpr qint64 kNoPeer = -1, kPeerFailed = -2, kPeerDiffers = -3, kPeerNoNet = -4;

void ratio(const char* what, qint64 ours, qint64 theirs, double target)
{
    if (theirs == kPeerFailed) {
        std::printf("%s: ours %lld ms, the peer failed: no ratio\n", what, qlonglong(ours));
        return;
    }
    if (theirs == kPeerDiffers) {
        std::printf("%s: ours %lld ms, the peer's output is not ours: no ratio\n", what, qlonglong(ours));
        return;
    }
    if (theirs == kPeerNoNet) {
        std::printf("%s: ours %lld ms, the peer took no longer than its start-up: no ratio\n", what, qlonglong(ours));
        return;
    }
    if (theirs <= 0) {
        std::printf("%s: ours %lld ms\n", what, qlonglong(ours));
        return;
    }
    std::printf("%s: ours %lld ms, peer %lld ms: %.2fx (target at most %.1fx)\n", what, qlonglong(ours),
                qlonglong(theirs), double(ours) / double(theirs), target);
}

// The features of a layer file and their summed area and length; -1 features
// when it cannot be read.
struct Content {
    qint64 features = -1;
    double area = 0, length = 0;
};

Content contentOf(const QString& path)
{
    Content c;
    QString error;
    std::unique_ptr<TGIS_LayerVector> l = GisCreateLayer(QFileInfo(path).completeBaseName(), path, &error);
    if (!l || !l->Open())
        return c;
    c.features = 0;
    for (const TGIS_Shape* s : l->Loop()) {
        ++c.features;
        c.area += s->Area();
        c.length += s->Length();
    }
    return c;
}

bool near(double a, double b, double relative)
{
    return std::abs(a - b) <= relative * std::max(std::abs(a), std::abs(b));
}

// The bare GEOS calls on the same points, for the surfaces' second target.
qint64 bareGeos(const TGIS_LayerVector& points, bool delaunay)
{
    GEOSContextHandle_t ctx = GEOS_init_r();
    std::vector<GEOSGeometry*> pts;
    for (const TGIS_Shape* s : points.Loop()) {
        const TGIS_Point p = s->GetPoint(0, 0);
        pts.push_back(GEOSGeom_createPointFromXY_r(ctx, p.X, p.Y));
    }
    QElapsedTimer t;
    t.start();
    GEOSGeometry* multi = GEOSGeom_createCollection_r(ctx, GEOS_MULTIPOINT, pts.data(), unsigned(pts.size()));
    GEOSGeometry* result = delaunay ? GEOSDelaunayTriangulation_r(ctx, multi, 0.0, 0)
                                    : GEOSVoronoiDiagram_r(ctx, multi, nullptr, 0.0, 0);
    const qint64 ms = t.elapsed();
    if (result)
        GEOSGeom_destroy_r(ctx, result);
    GEOSGeom_destroy_r(ctx, multi);
    GEOS_finish_r(ctx);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("BREVANT_NONINTERACTIVE", "1");
    QCoreApplication app(argc, argv);
    GisRegisterStorage();
    GDALAllRegister();
    QString out = QStringLiteral("/tmp/bench_analysis");
    bool peers = true;
    int demSize = 4000;
    QString only;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            out = args[++i];
        else if (args[i] == QLatin1String("--no-peers"))
            peers = false;
        else if (args[i] == QLatin1String("--dem-size") && i + 1 < args.size())
            demSize = args[++i].toInt();
        else if (args[i] == QLatin1String("--only") && i + 1 < args.size())
            only = args[++i];
    }
    QDir().mkpath(out);
    if (peers && qgisProcess().isEmpty()) {
        std::printf("qgis_process is not installed: only our figures follow\n");
        peers = false;
    }

    // --- files
    const QString roadsPath = out + QStringLiteral("/roads.gpkg");
    const QString pointsPath = out + QStringLiteral("/points.gpkg");
    const QString demPath = out + QStringLiteral("/dem.tif");
    for (const QString& f : {roadsPath, pointsPath})
        QFile::remove(f);
    const std::vector<TGIS_Point> nodes = gridNodes();
    if (!writeRoads(roadsPath, nodes)) {
        std::printf("cannot write %s\n", qPrintable(roadsPath));
        return 1;
    }
    auto points = makePoints(100000);
    {
        TGIS_IssueList issues;
        GisWriteLayer(*points, pointsPath, issues);
    }
    const TGIS_HydroGrid dem = makeDem(demSize);
    writeTiff(dem, demPath);

    qint64 startup = 0;
    if (peers) {
        const QString one = out + QStringLiteral("/one.gpkg");
        QFile::remove(one);
        TGIS_LayerVector l;
        l.SetName(QStringLiteral("one"));
        l.SetCS(TGIS_CSFactory::ByEPSG(6677));
        l.SetDefaultShapeType(TGIS_ShapeType::Point);
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint({0, 0});
        TGIS_IssueList issues;
        GisWriteLayer(l, one, issues);
        const Run r = qgis(QStringLiteral("native:buffer"),
                           {QStringLiteral("--INPUT=") + one, QStringLiteral("--DISTANCE=1"),
                            QStringLiteral("--OUTPUT=") + out + QStringLiteral("/one_buffer.gpkg")});
        startup = r.ms;
        if (startup < 0)
            std::printf("QGIS start-up run (one-point buffer) failed: no QGIS ratios\n");
        else
            std::printf("QGIS start-up (one-point buffer): %lld ms, left out of each QGIS figure\n", qlonglong(startup));
        std::printf("ours: work in this process (route: read, network, search; surfaces: from the loaded points, "
                    "nothing written; polygonising: from the grid in memory); peers: whole runs (reading, work, "
                    "writing) less their start-up\n");
    }
    const auto peer = [&](const Run& r) {
        if (r.ms < 0 || startup < 0)
            return kPeerFailed;
        return r.ms > startup ? r.ms - startup : kPeerNoNet;
    };

    const auto wanted = [&](const char* task) { return only.isEmpty() || only == QLatin1String(task); };

    // --- shortest path between opposite corners
    if (wanted("route")) {
        const TGIS_Point from = nodes.front(), to = nodes.back();
        QElapsedTimer t;
        t.start();
        QString error;
        std::unique_ptr<TGIS_LayerVector> roads = GisCreateLayer(QStringLiteral("roads"), roadsPath, &error);
        if (!roads || !roads->Open()) {
            std::printf("cannot read %s: %s\n", qPrintable(roadsPath), qPrintable(error));
            return 1;
        }
        TGIS_ShortestPath path;
        path.LoadTheData(*roads);
        const bool found = path.Find(from, to);
        const qint64 ours = t.elapsed();
        std::printf("route: %d links, %d nodes; %s, %d links long, length %.3f m\n", path.LinkCount(),
                    path.NodeCount(), found ? "found" : "NOT found", path.ItemsCount(), path.Cost());
        qint64 theirs = kNoPeer;
        if (peers) {
            const QString result = out + QStringLiteral("/route_qgis.gpkg");
            QFile::remove(result);
            // The tool wants a project: one that only names the system.
            const QString project = out + QStringLiteral("/bench.qgs");
            QFile qgs(project);
            if (qgs.open(QIODevice::WriteOnly))
                qgs.write("<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>\n<qgis version=\"3.22\" "
                          "projectname=\"bench\"><projectCrs><spatialrefsys><authid>EPSG:6677</authid>"
                          "</spatialrefsys></projectCrs></qgis>\n");
            qgs.close();
            const Run r = qgis(QStringLiteral("native:shortestpathpointtopoint"),
                               {QStringLiteral("--PROJECT_PATH=") + project,
                                QStringLiteral("--INPUT=") + roadsPath, QStringLiteral("--STRATEGY=0"),
                                QStringLiteral("--START_POINT=%1,%2 [%3]").arg(from.X, 0, 'f', 6).arg(from.Y, 0, 'f', 6).arg(QLatin1String(kCrs)),
                                QStringLiteral("--END_POINT=%1,%2 [%3]").arg(to.X, 0, 'f', 6).arg(to.Y, 0, 'f', 6).arg(QLatin1String(kCrs)),
                                QStringLiteral("--OUTPUT=") + result});
            theirs = peer(r);
            // The route's planar length (its own cost field is measured on the ellipsoid).
            std::unique_ptr<TGIS_LayerVector> route = GisCreateLayer(QStringLiteral("route"), result, &error);
            if (r.ms >= 0 && route && route->Open()) {
                double length = 0;
                for (const TGIS_Shape* s : route->Loop())
                    length += s->Length();
                std::printf("route by QGIS: length %.3f m (planar; its cost field says %.3f)\n", length,
                            route->ShapeCount() ? route->ShapeAt(0)->GetField(QStringLiteral("cost")).toDouble() : 0.0);
                if (!found || route->ShapeCount() == 0 || !near(length, path.Cost(), 1e-6))
                    theirs = kPeerDiffers;
            } else if (r.ms >= 0) {
                theirs = kPeerDiffers;
            }
        }
        ratio("shortest path (read, network, search)", ours, theirs, 0.5);
    }

    // --- Voronoi cells and triangles of 100,000 points
    for (const bool delaunay : {false, true}) {
        if (!wanted("surfaces"))
            break;
        // A first bare call, untimed: the first of the process pays for its
        // fresh memory (half again as long here), and both timed runs then
        // find the heap alike.
        (void)bareGeos(*points, delaunay);
        QElapsedTimer t;
        t.start();
        std::unique_ptr<TGIS_LayerSurface> surface;
        if (delaunay)
            surface = std::make_unique<TGIS_LayerDelaunay>();
        else
            surface = std::make_unique<TGIS_LayerVoronoi>();
        surface->ImportLayer(*points);
        const qint64 ours = t.elapsed();
        const qint64 bare = bareGeos(*points, delaunay);
        std::printf("%s: %lld shapes; bare GEOS call %lld ms (ours %.2fx it, target at most 2x)\n",
                    delaunay ? "triangles" : "Voronoi cells", qlonglong(surface->ShapeCount()), qlonglong(bare),
                    bare > 0 ? double(ours) / double(bare) : 0.0);
        qint64 theirs = kNoPeer;
        if (peers) {
            const QString result = out + (delaunay ? QStringLiteral("/tin_qgis.gpkg") : QStringLiteral("/voronoi_qgis.gpkg"));
            QFile::remove(result);
            const Run r = delaunay ? qgis(QStringLiteral("qgis:delaunaytriangulation"),
                                          {QStringLiteral("--INPUT=") + pointsPath, QStringLiteral("--OUTPUT=") + result})
                                   : qgis(QStringLiteral("qgis:voronoipolygons"),
                                          {QStringLiteral("--INPUT=") + pointsPath, QStringLiteral("--BUFFER=10"),
                                           QStringLiteral("--OUTPUT=") + result});
            theirs = peer(r);
            if (r.ms >= 0) {
                const Content c = contentOf(result);
                double area = 0;
                for (const TGIS_Shape* sh : surface->Loop())
                    area += sh->Area();
                // The cells' area depends on each tool's frame; the triangles
                // of the same points cover their convex hull.
                std::printf("%s by QGIS: %lld shapes covering %.1f m2, ours %lld covering %.1f m2\n",
                            delaunay ? "triangles" : "Voronoi cells", qlonglong(c.features), c.area,
                            qlonglong(surface->ShapeCount()), area);
                if (c.features != qint64(surface->ShapeCount()))
                    theirs = kPeerDiffers;
            }
        }
        ratio(delaunay ? "triangles of 100,000 points" : "Voronoi cells of 100,000 points", ours, theirs, 0.5);
    }

    // --- hydrology chain on the DEM
    if (wanted("hydrology")) {
        const long before = statusKb("VmRSS:");
        QElapsedTimer chain;
        chain.start();
        QElapsedTimer t;
        t.start();
        const TGIS_HydroGrid filled = TGIS_Hydrology::Fill(dem, true);
        const qint64 fill = t.elapsed();
        t.restart();
        const TGIS_HydroGrid dir = TGIS_Hydrology::FlowDirection(filled);
        const qint64 direction = t.elapsed();
        t.restart();
        const TGIS_HydroGrid acc = TGIS_Hydrology::FlowAccumulation(dir);
        const qint64 accumulation = t.elapsed();
        float maxAcc = 0;
        for (float v : acc.Values)
            if (v != acc.NoData)
                maxAcc = std::max(maxAcc, v);
        t.restart();
        const TGIS_HydroGrid basins = TGIS_Hydrology::Basin(dir, acc, std::round(maxAcc / 100.0));
        const qint64 basin = t.elapsed();
        t.restart();
        const TGIS_HydroGrid order = TGIS_Hydrology::StreamOrder(dir, acc, -1);
        const qint64 strahler = t.elapsed();
        t.restart();
        TGIS_LayerVector lines;
        lines.SetDefaultShapeType(TGIS_ShapeType::Arc);
        lines.AddField(QStringLiteral("order"), TGIS_FieldType::Number, 10);
        const int streams = TGIS_Hydrology::StreamToPolyline(dir, order, lines, QStringLiteral("order"));
        const qint64 toLines = t.elapsed();
        t.restart();
        TGIS_LayerVector polygons;
        polygons.SetDefaultShapeType(TGIS_ShapeType::Polygon);
        polygons.AddField(QStringLiteral("basin"), TGIS_FieldType::Number, 10);
        QString error;
        TGIS_GridToPolygon::Generate(basins, polygons, QStringLiteral("basin"), &error);
        const qint64 polygonise = t.elapsed();
        const qint64 all = chain.elapsed();
        const long peak = statusKb("VmHWM:");
        std::printf("DEM %dx%d: fill %lld ms (target under 5000), direction %lld, accumulation %lld, basins %lld, "
                    "Strahler %lld, %d stream lines %lld, %lld basin polygons %lld ms\n",
                    dem.Width, dem.Height, qlonglong(fill), qlonglong(direction), qlonglong(accumulation),
                    qlonglong(basin), qlonglong(strahler), streams, qlonglong(toLines),
                    qlonglong(polygons.ShapeCount()), qlonglong(polygonise));
        std::printf("chain: %lld ms (target under 20000); memory rise %.0f MB (target under 1200)\n", qlonglong(all),
                    (peak - before) / 1024.0);
        // gdal_polygonize.py on the same basin grid, written as a file for it.
        const QString basinPath = out + QStringLiteral("/basins.tif");
        writeTiff(basins, basinPath);
        const QString result = out + QStringLiteral("/basins_gdal.gpkg");
        QFile::remove(result);
        const Run r = runTool(QStringLiteral("gdal_polygonize.py"),
                              {QStringLiteral("-q"), basinPath, QStringLiteral("-f"),
                               QStringLiteral("GPKG"), result});
        // Its start-up: the same tool on a grid of four cells.
        TGIS_HydroGrid tiny(2, 2, 1.0f);
        tiny.Extent = TGIS_Extent{0, 0, 2, 2};
        const QString tinyPath = out + QStringLiteral("/tiny.tif");
        const QString tinyResult = out + QStringLiteral("/tiny_gdal.gpkg");
        QFile::remove(tinyResult);
        const Run s = writeTiff(tiny, tinyPath)
                          ? runTool(QStringLiteral("gdal_polygonize.py"),
                                    {QStringLiteral("-q"), tinyPath, QStringLiteral("-f"), QStringLiteral("GPKG"), tinyResult})
                          : Run{};
        qint64 theirs = r.ms < 0 || s.ms < 0 ? kPeerFailed : std::max<qint64>(1, r.ms - s.ms);
        if (theirs > 0) {
            std::printf("gdal_polygonize.py start-up (four cells): %lld ms, left out of its figure\n", qlonglong(s.ms));
            // Both cover the grid's cells with data: the same area.
            double ours = 0;
            for (const TGIS_Shape* p : polygons.Loop())
                ours += p->Area();
            const Content c = contentOf(result);
            std::printf("basin polygons by gdal_polygonize.py: %lld, area %.1f against ours %.1f\n",
                        qlonglong(c.features), c.area, ours);
            if (c.features <= 0 || !near(c.area, ours, 1e-6))
                theirs = kPeerDiffers;
        }
        ratio("polygonising the basins", polygonise, theirs, 0.5);
    }
    return 0;
}
