// Figures of the kernel's storage: loading generated shapefiles (polygons of
// ten vertices with a code field, and points) into a layer, next to GDAL's own
// read loop of the same file (target ratio at most 1.5), and writing and
// reading the same polygons in the native SQLite store.
//
//   bench_kernel_storage [points=1000000] [polygons=100000]
//
// Then the first open in a fresh process (nothing of the file's reading in
// memory yet, the file itself in the system's cache) of points written by
// GDAL's own shapefile driver (no ".cpg", language mark 0x57), next to
// GDAL's read loop, also in a fresh process (target ratio at most 0.5), with
// the memory the loaded layer takes per shape.
//
// Each read runs twice and the faster run counts, so both sides read from the
// file cache; freed memory stays in the process (mallopt), so the second run
// measures the work and not the system handing out fresh pages.

#include "kernel/GisLayerOGR.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>

namespace {

double bestOfTwo(const std::function<void()>& run)
{
    double best = 1e300;
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

void fill(TGIS_LayerVector& layer, int n, int vertices)
{
    layer.AddField(QStringLiteral("CODE"), TGIS_FieldType::Number, 9);
    layer.SetDefaultShapeType(vertices > 1 ? TGIS_ShapeType::Polygon : TGIS_ShapeType::Point);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coord(-50000.0, 50000.0), radius(5.0, 50.0);
    std::vector<double> xy;
    layer.Lock();
    for (int i = 0; i < n; ++i) {
        TGIS_Shape* s = layer.CreateShape();
        const double cx = coord(rng), cy = coord(rng);
        if (vertices <= 1) {
            s->AddPoint({cx, cy});
        } else {
            const double r = radius(rng);
            xy.clear();
            for (int k = 0; k < vertices - 1; ++k) {
                const double a = 2 * std::numbers::pi * k / (vertices - 1);
                xy.push_back(cx + r * std::cos(a));
                xy.push_back(cy + r * std::sin(a));
            }
            xy.push_back(xy[0]);
            xy.push_back(xy[1]);
            s->AddPart();
            s->AddPointsXY(xy);
        }
        s->SetFieldBySlot(0, QVariant::fromValue<qint64>(i % 1000));
    }
    layer.Unlock();
}

// What a program reading the file with GDAL does at the least: every feature,
// its geometry and its one field.
long long gdalLoop(const QString& path)
{
    GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds)
        return -1;
    OGRLayerH l = GDALDatasetGetLayer(ds, 0);
    long long points = 0;
    OGR_L_ResetReading(l);
    while (OGRFeatureH f = OGR_L_GetNextFeature(l)) {
        if (OGRGeometryH g = OGR_F_GetGeometryRef(f)) {
            if (OGR_G_GetGeometryCount(g) > 0)
                points += OGR_G_GetPointCount(OGR_G_GetGeometryRef(g, 0));
            else
                points += OGR_G_GetPointCount(g);
        }
        points += OGR_F_GetFieldAsInteger(f, 0) >= 0 ? 0 : 1;
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return points;
}

void shapefileFigures(const QString& folder, const char* what, int n, int vertices)
{
    const QString path = folder + QStringLiteral("/%1.shp").arg(QLatin1String(what));
    TGIS_LayerVector source;
    fill(source, n, vertices);
    // The same layer built in memory by the kernel's own calls: the part of a
    // load that no reader can avoid.
    const double buildMs = bestOfTwo([&] {
        TGIS_LayerVector again;
        fill(again, n, vertices);
    });
    TGIS_IssueList issues;
    QElapsedTimer t;
    t.start();
    if (!GisWriteLayer(source, path, issues)) {
        std::printf("%s: cannot write: %s\n", what, qPrintable(GisIssueErrorText(issues)));
        return;
    }
    const double writeMs = double(t.nsecsElapsed()) / 1e6;
    long long gdalPoints = 0;
    const double gdalMs = bestOfTwo([&] { gdalPoints = gdalLoop(path); });
    qsizetype shapes = 0;
    const double ourMs = bestOfTwo([&] {
        TGIS_LayerSHP layer;
        layer.SetPath(path);
        layer.Open();
        shapes = layer.ShapeCount();
    });
    std::printf("%-9s %8d shapes, %lld vertices: write %8.1f ms, GDAL read loop %8.1f ms, kernel load %8.1f ms "
                "(%lld shapes), ratio %.2f; building the same layer in memory %8.1f ms\n",
                what, n, gdalPoints, writeMs, gdalMs, ourMs, (long long)shapes, ourMs / gdalMs, buildMs);
}

// Resident memory of this process in bytes.
qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> v = f.readAll().split(' ');
    return v.size() > 1 ? v[1].toLongLong() * 4096 : 0;
}

// Points with one integer field, written with GDAL's shapefile driver and its defaults.
bool writeWithGdal(const QString& path, int n)
{
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    GDALDatasetH ds = driver ? GDALCreate(driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!ds)
        return false;
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "points", nullptr, wkbPoint, nullptr);
    OGRFieldDefnH fd = OGR_Fld_Create("CODE", OFTInteger);
    OGR_Fld_SetWidth(fd, 9);
    OGR_L_CreateField(layer, fd, 1);
    OGR_Fld_Destroy(fd);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coord(-50000.0, 50000.0);
    OGR_L_StartTransaction(layer);
    for (int i = 0; i < n; ++i) {
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldInteger(f, 0, i % 1000);
        OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
        const double x = coord(rng), y = coord(rng);
        OGR_G_SetPoint_2D(g, 0, x, y);
        OGR_F_SetGeometryDirectly(f, g);
        OGR_L_CreateFeature(layer, f);
        OGR_F_Destroy(f);
    }
    OGR_L_CommitTransaction(layer);
    GDALClose(ds);
    return true;
}

// The child's side: one open (or GDAL loop) and its figures on one line.
int childRun(const char* what, const QString& path)
{
    GisRegisterStorage();
    GDALAllRegister();
    const qint64 before = residentBytes();
    QElapsedTimer t;
    t.start();
    if (!std::strcmp(what, "--gdal")) {
        const long long points = gdalLoop(path);
        std::printf("ms %.1f points %lld\n", double(t.nsecsElapsed()) / 1e6, points);
        return 0;
    }
    TGIS_LayerSHP layer;
    layer.SetPath(path);
    if (!layer.Open()) {
        std::printf("cannot open: %s\n", qPrintable(layer.LastError()));
        return 1;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const qint64 grown = residentBytes() - before;
    // What a shown layer holds besides: the drawing's snapshot of the whole
    // layer (the one the map's drawing takes, lending the records) and the
    // index that the first zoom builds.
    const auto snapshot = layer.DrawSnapshot();
    const TGIS_Extent e = layer.Extent();
    qint64 inCorner = 0;
    for (TGIS_Shape* s : layer.Loop(TGIS_Extent{e.XMin, e.YMin, e.XMin + e.width() / 100, e.YMin + e.height() / 100})) {
        Q_UNUSED(s);
        ++inCorner;
    }
    const qint64 held = residentBytes() - before;
    std::printf("ms %.1f shapes %lld bytes %lld codepage %d held %lld corner %lld\n", ms,
                static_cast<long long>(layer.ShapeCount()), static_cast<long long>(grown), layer.CodePage(),
                static_cast<long long>(held), static_cast<long long>(inCorner));
    return 0;
}

// Runs this program again for one open; the figures it printed.
QString childFigures(const char* what, const QString& path)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(what), path});
    if (!p.waitForFinished(600000))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

double figure(const QString& line, const QString& name)
{
    const QStringList w = line.split(u' ');
    const qsizetype i = w.indexOf(name);
    return i >= 0 && i + 1 < w.size() ? w[i + 1].toDouble() : 0.0;
}

void coldFigures(const QString& folder, int n)
{
    const QString path = folder + QStringLiteral("/gdal_points.shp");
    if (!writeWithGdal(path, n)) {
        std::printf("cold open: GDAL cannot write %s\n", qPrintable(path));
        return;
    }
    // Both read the file once first, so that it is in the system's cache for either.
    gdalLoop(path);
    std::vector<double> ours, gdal;
    QString last;
    for (int i = 0; i < 3; ++i) {
        last = childFigures("--open", path);
        ours.push_back(figure(last, QStringLiteral("ms")));
        gdal.push_back(figure(childFigures("--gdal", path), QStringLiteral("ms")));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(gdal.begin(), gdal.end());
    const double shapes = figure(last, QStringLiteral("shapes"));
    std::printf("cold open of %d GDAL-written points (fresh process, median of 3): kernel %.1f ms (code page %d, "
                "%.0f bytes per shape), GDAL read loop %.1f ms, ratio %.2f\n",
                n, ours[1], int(figure(last, QStringLiteral("codepage"))),
                shapes > 0 ? figure(last, QStringLiteral("bytes")) / shapes : 0.0, gdal[1],
                gdal[1] > 0 ? ours[1] / gdal[1] : 0.0);
    std::printf("held with a drawing snapshot and the index: %.0f bytes per shape (target at most 80)\n",
                shapes > 0 ? figure(last, QStringLiteral("held")) / shapes : 0.0);
}

void nativeFigures(const QString& folder, int n)
{
    TGIS_LayerVector source;
    fill(source, n, 10);
    const QString path = folder + QStringLiteral("/store.sqlite");
    TGIS_IssueList issues;
    QElapsedTimer t;
    t.start();
    if (!GisWriteLayer(source, path, issues)) {
        std::printf("native store: cannot write: %s\n", qPrintable(GisIssueErrorText(issues)));
        return;
    }
    const double writeMs = double(t.nsecsElapsed()) / 1e6;
    qsizetype shapes = 0;
    const double readMs = bestOfTwo([&] {
        TGIS_LayerSqlSqlite layer;
        layer.SetSQLParameter(QStringLiteral("Sqlite"), path);
        layer.SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("store"));
        layer.Open();
        shapes = layer.ShapeCount();
    });
    std::printf("native    %8d polygons: write %8.1f ms, kernel load %8.1f ms (%lld shapes)\n", n, writeMs, readMs,
                (long long)shapes);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && (!std::strcmp(argv[1], "--open") || !std::strcmp(argv[1], "--gdal")))
        return childRun(argv[1], QString::fromLocal8Bit(argv[2]));
    const int points = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int polygons = argc > 2 ? std::atoi(argv[2]) : 100000;
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    GisRegisterStorage();
    GDALAllRegister();
    QTemporaryDir dir;
    std::printf("shapefile load, kernel against GDAL's own loop (target ratio <= 1.5)\n");
    shapefileFigures(dir.path(), "polygons", polygons, 10);
    shapefileFigures(dir.path(), "points", points, 1);
    nativeFigures(dir.path(), polygons);
    coldFigures(dir.path(), points);
    return 0;
}
