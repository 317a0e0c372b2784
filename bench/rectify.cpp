// Rectification speed: a generated RGB GeoTIFF (10000 x 10000 by default) with
// 20 GCPs, rectified for each polynomial order by our warped VRT copied to a
// GeoTIFF, and by gdalwarp -order N -r near over a GCP VRT of the same points,
// with the same warp memory, threads and error threshold.
//
// Like with like: both sides run as fresh processes (ours is this program
// started again with --run), so neither finds GDAL's block cache or its
// drivers warm from a run before; each is timed from its launch to its end,
// less its own start-up measured in the same round (this program registering
// GDAL's drivers and ending, "gdalwarp --version"). Rounds alternate (ours,
// gdalwarp); each round's ratio is taken inside the round, and the rounds'
// median and range are printed with the load before and after. A gdalwarp run
// that fails, or outputs that are not the same size, give no ratio.
//
//   bench_rectify [--size N] [--wm MB] [--threads N] [--et PIXELS] [--rounds N] [--keep DIR]

#include "kernel/GisTransform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal.h>
#include <cpl_conv.h>
#include <cpl_string.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Args {
    int size = 10000;
    int wm = 256;
    int threads = 1;
    // 0: every pixel transformed exactly. With the approximation, where its
    // interpolation nodes fall depends on how each program cuts the image into
    // chunks, and nearest neighbour then picks a neighbouring pixel here and there.
    double et = 0.0;
    int rounds = 3;
    QString keep;
    // A child run: the warped VRT file to copy into a GeoTIFF (--run VRT OUT), or only the start-up (--startup).
    QString runVrt;
    QString runOut;
    bool startup = false;
};

Args parse(const QStringList& a)
{
    Args r;
    for (int i = 1; i + 1 < a.size(); ++i) {
        if (a[i] == "--size")
            r.size = a[++i].toInt();
        else if (a[i] == "--wm")
            r.wm = a[++i].toInt();
        else if (a[i] == "--threads")
            r.threads = a[++i].toInt();
        else if (a[i] == "--et")
            r.et = a[++i].toDouble();
        else if (a[i] == "--rounds")
            r.rounds = std::max(1, a[++i].toInt());
        else if (a[i] == "--keep")
            r.keep = a[++i];
        else if (a[i] == "--run" && i + 2 < a.size()) {
            r.runVrt = a[++i];
            r.runOut = a[++i];
        }
    }
    r.startup = a.contains(QStringLiteral("--startup"));
    return r;
}

// The child's work: the warped VRT copied to a tiled GeoTIFF.
int runOurs(const Args& args)
{
    CPLSetConfigOption("GDAL_NUM_THREADS", QByteArray::number(args.threads).constData());
    GDALDatasetH vrt = GDALOpen(args.runVrt.toUtf8().constData(), GA_ReadOnly);
    const char* opts[] = {"TILED=YES", "INTERLEAVE=PIXEL", nullptr};
    GDALDatasetH out = vrt ? GDALCreateCopy(GDALGetDriverByName("GTiff"), args.runOut.toUtf8().constData(), vrt, FALSE,
                                            const_cast<char**>(opts), nullptr, nullptr)
                           : nullptr;
    if (out)
        GDALClose(out);
    if (vrt)
        GDALClose(vrt);
    return out ? 0 : 1;
}

// Milliseconds from the launch of a program to its end; negative when it failed.
double timedRun(const QString& program, const QStringList& arguments)
{
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, arguments);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1.0;
    return double(clock.nsecsElapsed()) / 1e6;
}

QString loadNow()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}

// "MEDIAN [MIN-MAX] in N rounds", or "-" for none.
QString spread(std::vector<double> v, const char* format)
{
    if (v.empty())
        return QStringLiteral("-");
    std::sort(v.begin(), v.end());
    const double m = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return QString::asprintf(format, m) + QStringLiteral(" [") + QString::asprintf(format, v.front()) + u'-' +
           QString::asprintf(format, v.back()) + QStringLiteral("] in %1 round%2").arg(v.size()).arg(v.size() == 1 ? "" : "s");
}

// An RGB GeoTIFF without georeference: gradients with a grid of lines.
bool makeSource(const QString& path, int n)
{
    GDALDriverH drv = GDALGetDriverByName("GTiff");
    const char* opts[] = {"TILED=YES", "INTERLEAVE=PIXEL", nullptr};
    GDALDatasetH ds = GDALCreate(drv, path.toUtf8().constData(), n, n, 3, GDT_Byte, const_cast<char**>(opts));
    if (!ds)
        return false;
    const int rows = 256;
    std::vector<unsigned char> buf(size_t(n) * rows * 3);
    for (int y0 = 0; y0 < n; y0 += rows) {
        const int h = std::min(rows, n - y0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < n; ++x) {
                unsigned char* p = buf.data() + (size_t(y) * n + x) * 3;
                const int yy = y0 + y;
                const bool line = (x % 250) < 3 || (yy % 250) < 3;
                p[0] = line ? 0 : (unsigned char)(x * 255 / n);
                p[1] = line ? 0 : (unsigned char)(yy * 255 / n);
                p[2] = line ? 255 : (unsigned char)((x ^ yy) & 0xFF);
            }
        GDALDatasetRasterIO(ds, GF_Write, 0, y0, n, h, buf.data(), n, h, GDT_Byte, 3, nullptr, 3, n * 3, 1);
    }
    GDALClose(ds);
    return true;
}

TGIS_Point target(int order, const TGIS_Point& p, int n)
{
    const double s = 10000.0 / n;
    TGIS_Point q(30000 + 0.98 * p.X * s - 0.05 * p.Y * s, -12000 + 0.04 * p.X * s + 1.01 * p.Y * s);
    if (order >= 2)
        q = TGIS_Point(q.X + 2e-6 * p.X * p.Y * s * s, q.Y - 1e-6 * p.X * p.X * s * s);
    if (order >= 3)
        q = TGIS_Point(q.X + 1e-10 * p.X * p.X * p.Y * s * s * s, q.Y + 1e-10 * p.Y * p.Y * p.Y * s * s * s);
    return q;
}

// Share of equal pixels (all three bands) over the common size.
double equalShare(const QString& a, const QString& b, QString* note)
{
    GDALDatasetH da = GDALOpen(a.toUtf8().constData(), GA_ReadOnly);
    GDALDatasetH db = GDALOpen(b.toUtf8().constData(), GA_ReadOnly);
    if (!da || !db)
        return 0;
    const int w = std::min(GDALGetRasterXSize(da), GDALGetRasterXSize(db));
    const int h = std::min(GDALGetRasterYSize(da), GDALGetRasterYSize(db));
    if (GDALGetRasterXSize(da) != GDALGetRasterXSize(db) || GDALGetRasterYSize(da) != GDALGetRasterYSize(db))
        *note = QStringLiteral("sizes differ: %1x%2 vs %3x%4")
                    .arg(GDALGetRasterXSize(da))
                    .arg(GDALGetRasterYSize(da))
                    .arg(GDALGetRasterXSize(db))
                    .arg(GDALGetRasterYSize(db));
    std::vector<unsigned char> ra(size_t(w) * 3), rb(size_t(w) * 3);
    qint64 equal = 0;
    for (int y = 0; y < h; ++y) {
        GDALDatasetRasterIO(da, GF_Read, 0, y, w, 1, ra.data(), w, 1, GDT_Byte, 3, nullptr, 3, w * 3, 1);
        GDALDatasetRasterIO(db, GF_Read, 0, y, w, 1, rb.data(), w, 1, GDT_Byte, 3, nullptr, 3, w * 3, 1);
        for (int x = 0; x < w; ++x)
            equal += std::equal(ra.begin() + x * 3, ra.begin() + x * 3 + 3, rb.begin() + x * 3) ? 1 : 0;
    }
    GDALClose(da);
    GDALClose(db);
    return 100.0 * double(equal) / (double(w) * h);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Args args = parse(app.arguments());
    GDALAllRegister();
    if (args.startup)
        return 0;
    if (!args.runVrt.isEmpty())
        return runOurs(args);
    QTemporaryDir tmp;
    const QString dir = args.keep.isEmpty() ? tmp.path() : args.keep;
    QDir().mkpath(dir);
    const QString src = dir + "/source.tif";
    QElapsedTimer clock;
    clock.start();
    if (!QFile::exists(src) && !makeSource(src, args.size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(src));
        return 1;
    }
    std::printf("source %dx%d RGB, %.1f s to generate; warp memory %d MB, threads %d, error threshold %g; "
                "both sides fresh processes, less their start-up\n",
                args.size, args.size, clock.elapsed() / 1000.0, args.wm, args.threads, args.et);
    const QString self = QCoreApplication::applicationFilePath();

    // 20 GCPs spread over the image (a 5 x 4 grid, jittered).
    QList<TGIS_Point> sources;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            sources << TGIS_Point(args.size * (0.05 + 0.225 * c) + 37 * r, args.size * (0.07 + 0.29 * r) + 23 * c);

    for (int order = 1; order <= 3; ++order) {
        TGIS_TransformPolynomial t;
        for (int i = 0; i < sources.size(); ++i)
            t.AddPoint(sources[i], target(order, sources[i], args.size), i, true);
        QString error;
        if (!t.Prepare(TGIS_PolynomialOrder(order), &error) || !t.SaveToFile(src + ".trn", &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        // The GCP VRT gdalwarp reads: the same points in pixel/line (source Y up from the bottom).
        QStringList translate{"-q", "-of", "VRT"};
        for (const TGIS_Point& s : sources) {
            const TGIS_Point q = target(order, s, args.size);
            translate << "-gcp" << QString::number(s.X, 'g', 17) << QString::number(args.size - s.Y, 'g', 17)
                      << QString::number(q.X, 'g', 17) << QString::number(q.Y, 'g', 17);
        }
        const QString gcpVrt = dir + QStringLiteral("/gcps%1.vrt").arg(order);
        translate << src << gcpVrt;
        if (QProcess::execute("gdal_translate", translate) != 0) {
            std::fprintf(stderr, "gdal_translate failed\n");
            return 1;
        }
        const QString xml = t.WarpedVrtXml(src, &error, args.wm, args.threads, args.et);
        if (xml.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        const QString warpedVrt = dir + QStringLiteral("/warped%1.vrt").arg(order);
        {
            QFile f(warpedVrt);
            if (!f.open(QIODevice::WriteOnly) || f.write(xml.toUtf8()) < 0) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(warpedVrt));
                return 1;
            }
        }
        const QString ours = dir + QStringLiteral("/ours%1.tif").arg(order);
        const QString theirs = dir + QStringLiteral("/gdalwarp%1.tif").arg(order);
        const QStringList warp{"-q", "-order", QString::number(order), "-r", "near", "-wm", QString::number(args.wm),
                               "-wo", QStringLiteral("NUM_THREADS=%1").arg(args.threads), "-et", QString::number(args.et),
                               "-co", "TILED=YES", "-co", "INTERLEAVE=PIXEL", gcpVrt, theirs};
        const QStringList run{"--threads", QString::number(args.threads), "--run", warpedVrt, ours};
        std::vector<double> netOurs, netTheirs, ratios;
        int failed = 0;
        const QString loadBefore = loadNow();
        for (int round = 0; round < args.rounds; ++round) {
            QFile::remove(ours);
            QFile::remove(theirs);
            const double ourStart = timedRun(self, {"--startup"});
            const double ourRun = timedRun(self, run);
            const double theirStart = timedRun("gdalwarp", {"--version"});
            const double theirRun = timedRun("gdalwarp", warp);
            const bool oursOk = ourStart >= 0 && ourRun >= 0;
            const bool theirsOk = theirStart >= 0 && theirRun >= 0;
            if (oursOk)
                netOurs.push_back(ourRun - ourStart);
            if (theirsOk)
                netTheirs.push_back(theirRun - theirStart);
            if (oursOk && theirsOk && ourRun > ourStart && theirRun > theirStart)
                ratios.push_back((ourRun - ourStart) / (theirRun - theirStart));
            else
                ++failed;
        }
        QString note;
        const double equal = equalShare(ours, theirs, &note);
        // Outputs of other sizes are no equal work: no ratio then.
        if (!note.isEmpty())
            ratios.clear();
        std::printf("order %d (load %s before, %s after): ours %s, gdalwarp %s (each less its start-up); "
                    "ratio ours/gdalwarp %s; equal pixels %.3f%% %s\n",
                    order, qPrintable(loadBefore), qPrintable(loadNow()), qPrintable(spread(netOurs, "%.0f ms")),
                    qPrintable(spread(netTheirs, "%.0f ms")), qPrintable(spread(ratios, "%.3f")), equal, qPrintable(note));
        if (failed > 0)
            std::printf("  %d round(s) without a ratio (a run failed or gave no positive net time)\n", failed);
        std::fflush(stdout);
    }
    return 0;
}
