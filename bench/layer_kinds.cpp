// Layer kinds benchmark: PostGIS tables and web tiles on servers of this
// computer, started here (a throw-away PostgreSQL/PostGIS cluster and the
// test map server), never a system cluster.
//
//   bench_layer_kinds [--points N] [--polygons N] [--only NAME[,NAME...]] [--no-tiles]
//
// Prints, for a table of N points (1,000,000; with and without a text column)
// and one of N polygons (100,000):
// the kernel's open (read of the whole table) and one drawing at full extent,
// beside GDAL's own read loop over the same table (its PostgreSQL driver,
// every feature's geometry and fields), and their ratio; then a 1024 x 768
// screen of XYZ tiles drawn with a cold and with a warm tile cache.
#include "kernel/GisLayerSqlPgis.h"
#include "kernel/GisLayerWMTS.h"
#include "kernel/GisLayerWebTiles.h"
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisStorage.h"

#include "support/PgTestCluster.h"
#include "support/TileTestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <cstdio>

namespace {

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

QImage drawFull(TGIS_Layer& layer, QSize size = QSize(1024, 768))
{
    const TGIS_Extent e = layer.Extent();
    GisRenderSettings s;
    const double zoom = std::min(size.width() / std::max(1e-9, e.XMax - e.XMin),
                                 size.height() / std::max(1e-9, e.YMax - e.YMin));
    s.View = GisViewport(size, TGIS_Point((e.XMin + e.XMax) / 2, (e.YMin + e.YMax) / 2), zoom);
    GisRenderJob job(s);
    job.AddLayer(layer, GisRenderPass::Layer);
    return job.Render().Image;
}

// GDAL's own loop: every feature, its geometry as WKB and its fields.
double gdalReadLoop(const testsupport::PgTestCluster& pg, const QString& table, qint64* count)
{
    GDALAllRegister();
    const QByteArray conn = QStringLiteral("PG:host=%1 port=%2 dbname=brevant_test user=postgres")
                                .arg(pg.SocketFolder())
                                .arg(pg.Port())
                                .toUtf8();
    QElapsedTimer t;
    t.start();
    GDALDatasetH ds = GDALOpenEx(conn.constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!ds)
        return -1;
    OGRLayerH layer = GDALDatasetGetLayerByName(ds, table.toUtf8().constData());
    *count = 0;
    std::vector<unsigned char> wkb;
    double sum = 0;
    OGRFeatureH f;
    while (layer && (f = OGR_L_GetNextFeature(layer)) != nullptr) {
        if (OGRGeometryH g = OGR_F_GetGeometryRef(f)) {
            wkb.resize(size_t(OGR_G_WkbSize(g)));
            OGR_G_ExportToIsoWkb(g, wkbNDR, wkb.data());
        }
        for (int i = 0; i < OGR_F_GetFieldCount(f); ++i)
            sum += OGR_F_GetFieldAsDouble(f, i);
        OGR_F_Destroy(f);
        ++*count;
    }
    const double elapsed = ms(t);
    GDALClose(ds);
    return sum < 0 ? -elapsed : elapsed;
}

void benchTable(testsupport::PgTestCluster& pg, const QString& table, const QString& fill, qint64 rows,
                const QTemporaryDir& dir)
{
    QElapsedTimer t;
    t.start();
    if (!pg.Sql(QStringLiteral("DROP TABLE IF EXISTS %1; %2; ANALYZE %1").arg(table, fill.arg(rows)))) {
        std::printf("%s: %s\n", qPrintable(table), qPrintable(pg.Error()));
        return;
    }
    std::printf("%-9s %lld rows made in %.0f ms\n", qPrintable(table), (long long)rows, ms(t));
    const QString path = dir.filePath(table + QStringLiteral(".ttkls"));
    TGIS_LayerDefinition::FromText(pg.Definition(table)).Save(path);

    // One warm-up read of each, so both loops see the table in the server's cache.
    qint64 gdalCount = 0;
    gdalReadLoop(pg, table, &gdalCount);
    const double gdal = std::abs(gdalReadLoop(pg, table, &gdalCount));

    auto layer = GisCreateLayer(QString(), path);
    t.restart();
    const bool opened = layer && layer->Open();
    const double open = ms(t);
    if (!opened) {
        std::printf("%s: %s\n", qPrintable(table), layer ? qPrintable(layer->LastError()) : "no layer");
        return;
    }
    t.restart();
    drawFull(*layer);
    const double draw = ms(t);
    std::printf("%-9s kernel open %8.0f ms (%lld shapes), draw at full extent %6.0f ms, open+draw %8.0f ms\n",
                qPrintable(table), open, (long long)layer->GetLastUid(), draw, open + draw);
    std::printf("%-9s GDAL read loop %5.0f ms (%lld features); open / GDAL %.2fx, open+draw / GDAL %.2fx "
                "(target <= 1.2x)\n",
                qPrintable(table), gdal, (long long)gdalCount, open / gdal, (open + draw) / gdal);
}

void benchTiles()
{
    QTemporaryDir dir;
    QTemporaryDir cache;
    testsupport::TileTestServer server;
    if (!server.Start()) {
        std::printf("tiles: the map server did not start\n");
        return;
    }
    const int port = server.Port();
    GisSetWmtsTileCacheFolder(cache.path());
    const QString def = dir.filePath(QStringLiteral("xyz.ttkwp"));
    TGIS_LayerDefinition::FromText(
        QStringLiteral("[TatukGIS Layer]\r\nStorage=WEBTILES\r\nUrl=http://127.0.0.1:%1/tiles/{z}/{x}/{y}.png\r\n").arg(port))
        .Save(def);
    // A 1024 x 768 screen at level 6 (about 4 x 3 tiles plus the edges).
    const double res = 2 * 20037508.342789244 / (256 << 6);
    GisRenderSettings s;
    s.View = GisViewport(QSize(1024, 768), TGIS_Point(1.55e7, 4.2e6), 1.0 / res);
    for (const char* pass : {"cold cache", "warm cache"}) {
        TGIS_LayerWebTiles layer;
        layer.SetPath(def);
        QElapsedTimer t;
        t.start();
        if (!layer.Open()) {
            std::printf("tiles: %s\n", qPrintable(layer.LastError()));
            break;
        }
        GisRenderJob job(s);
        job.AddLayer(layer, GisRenderPass::Layer);
        const GisRenderResult r = job.Render();
        std::printf("tiles     1024x768 screen of XYZ tiles, %s: first full frame %6.0f ms%s\n", pass, ms(t),
                    r.Errors.isEmpty() ? "" : " (with errors)");
    }
    std::printf("tiles     target: first full frame <= 300 ms from a warm cache\n");
    GisSetWmtsTileCacheFolder(QString());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qint64 points = 1000000, polygons = 100000;
    QStringList only; // tables to time (all when empty), for profiling one of them
    bool tiles = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == u"--points" && hasValue)
            points = args[i + 1].toLongLong();
        if (args[i] == u"--polygons" && hasValue)
            polygons = args[i + 1].toLongLong();
        if (args[i] == u"--only" && hasValue)
            only = args[i + 1].split(u',', Qt::SkipEmptyParts);
        if (args[i] == u"--no-tiles")
            tiles = false;
    }
    testsupport::PgTestCluster pg;
    QElapsedTimer t;
    t.start();
    if (!pg.Start()) {
        std::printf("PostgreSQL: %s\n", qPrintable(pg.Error()));
        return 1;
    }
    std::printf("cluster started in %.0f ms\n", ms(t));
    QTemporaryDir dir;
    // Table, its columns, what a row holds (i counts the rows), how many rows.
    const QString point = QStringLiteral("ST_SetSRID(ST_MakePoint(random() * 100000, random() * 100000), 6677)");
    struct Table {
        const char* name;
        const char* columns;
        const char* names;
        QString values;
        qint64 rows;
    };
    const Table tables[] = {
        {"points", "code integer, name text, geom geometry(Point, 6677)", "code, name, geom",
         "i % 100, 'p' || i, " + point, points},
        // The same points without the text column: the share of the kernel's text values.
        {"points_nt", "code integer, geom geometry(Point, 6677)", "code, geom", "i % 100, " + point, points},
        {"polygons", "code integer, name text, geom geometry(MultiPolygon, 6677)", "code, name, geom",
         "i % 100, 'a' || i, ST_Multi(ST_Buffer(" + point + ", 20, 2))", polygons},
    };
    for (const Table& tb : tables) {
        const QString name = QString::fromLatin1(tb.name);
        if (!only.isEmpty() && !only.contains(name))
            continue;
        const QString fill = QStringLiteral("CREATE TABLE %1 (id serial PRIMARY KEY, %2); INSERT INTO %1 (%3) SELECT ")
                                 .arg(name, QString::fromLatin1(tb.columns), QString::fromLatin1(tb.names)) +
                             tb.values + QStringLiteral(" FROM generate_series(1, %1) AS i");
        benchTable(pg, name, fill, tb.rows, dir);
    }
    if (tiles)
        benchTiles();
    return 0;
}
