// Rectification speed: a generated RGB GeoTIFF (10000 x 10000 by default) with
// 20 GCPs, rectified for each polynomial order by our warped VRT copied to a
// GeoTIFF, and by gdalwarp -order N -r near over a GCP VRT of the same points,
// with the same warp memory, threads and error threshold. Runs alternate
// (ours, gdalwarp) three times each; the figures are the best and median times,
// their ratio and the share of equal pixels.
//
//   bench_rectify [--size N] [--wm MB] [--threads N] [--et PIXELS] [--keep DIR]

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
    QString keep;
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
        else if (a[i] == "--keep")
            r.keep = a[++i];
    }
    return r;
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    std::printf("source %dx%d RGB, %.1f s to generate; warp memory %d MB, threads %d, error threshold %g\n",
                args.size, args.size, clock.elapsed() / 1000.0, args.wm, args.threads, args.et);
    CPLSetConfigOption("GDAL_NUM_THREADS", QByteArray::number(args.threads).constData());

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
        const QString ours = dir + QStringLiteral("/ours%1.tif").arg(order);
        const QString theirs = dir + QStringLiteral("/gdalwarp%1.tif").arg(order);
        std::vector<double> tOurs, tTheirs;
        for (int run = 0; run < 3; ++run) {
            QFile::remove(ours);
            QFile::remove(theirs);
            clock.restart();
            GDALDatasetH vrt = GDALOpen(xml.toUtf8().constData(), GA_ReadOnly);
            const char* opts[] = {"TILED=YES", "INTERLEAVE=PIXEL", nullptr};
            GDALDatasetH out = vrt ? GDALCreateCopy(GDALGetDriverByName("GTiff"), ours.toUtf8().constData(), vrt,
                                                    FALSE, const_cast<char**>(opts), nullptr, nullptr)
                                   : nullptr;
            if (out)
                GDALClose(out);
            if (vrt)
                GDALClose(vrt);
            tOurs.push_back(clock.elapsed() / 1000.0);
            clock.restart();
            const QStringList warp{"-q", "-order", QString::number(order), "-r", "near", "-wm", QString::number(args.wm),
                                   "-wo", QStringLiteral("NUM_THREADS=%1").arg(args.threads), "-et", QString::number(args.et),
                                   "-co", "TILED=YES", "-co", "INTERLEAVE=PIXEL", gcpVrt, theirs};
            QProcess::execute("gdalwarp", warp);
            tTheirs.push_back(clock.elapsed() / 1000.0);
        }
        QString note;
        const double equal = equalShare(ours, theirs, &note);
        std::printf("RESULT order=%d ours_best=%.2fs ours_median=%.2fs gdalwarp_best=%.2fs gdalwarp_median=%.2fs "
                    "ratio_median=%.3f equal_pixels=%.3f%% %s\n",
                    order, *std::min_element(tOurs.begin(), tOurs.end()), median(tOurs),
                    *std::min_element(tTheirs.begin(), tTheirs.end()), median(tTheirs), median(tOurs) / median(tTheirs),
                    equal, qPrintable(note));
        std::fflush(stdout);
    }
    return 0;
}
