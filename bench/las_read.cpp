// Opening LAS point clouds: generates two files (LAS 1.2 point format 1 and
// LAS 1.4 point format 6, 10 million points each by default), reads each once
// to warm the page cache, then opens it five times as a TGIS_LayerLAS and
// prints the median open time in points per second and the resident memory
// the open layer holds against count x record length.
//
//   bench_las_read [--points N] [--folder DIR]
#include "../tests/kernel/LasTestWriter.h"

#include "kernel/GisLayerLAS.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

qint64 residentBytes()
{
    std::ifstream f("/proc/self/statm");
    long long size = 0, resident = 0;
    f >> size >> resident;
    return qint64(resident) * 4096;
}

bool generate(const QString& path, int minor, int format, qint64 count)
{
    lastest::Layout s;
    s.minor = minor;
    s.format = format;
    s.legacyCountZero = format >= 6;
    s.scale[0] = s.scale[1] = s.scale[2] = 0.001;
    const int len = lastest::baseSize(format);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Header first (the counts it declares), then the records in blocks.
    s.statedCount = count;
    f.write(lastest::write(s, {}));
    const qint64 block = 1 << 16;
    QByteArray buf;
    lastest::Pt p;
    for (qint64 done = 0; done < count; done += block) {
        buf.clear();
        const qint64 n = std::min(block, count - done);
        buf.reserve(n * len);
        for (qint64 i = 0; i < n; ++i) {
            const qint64 k = done + i;
            p.x = double(k % 10000) * 0.1;
            p.y = double(k / 10000) * 0.1;
            p.z = double(k % 977) * 0.01;
            p.intensity = int(k & 0xFFFF);
            p.gps = double(k);
            buf += lastest::point(s, p);
        }
        if (f.write(buf) != buf.size())
            return false;
    }
    return true;
}

void warm(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QByteArray chunk;
    while (!(chunk = f.read(1 << 24)).isEmpty()) {
    }
}

void measure(const QString& label, const QString& path, qint64 count, int recordLength)
{
    warm(path);
    std::vector<double> seconds;
    double ratio = 0;
    for (int run = 0; run < 5; ++run) {
        malloc_trim(0);
        const qint64 before = residentBytes();
        QElapsedTimer t;
        t.start();
        TGIS_LayerLAS layer(path, QStringLiteral("bench"));
        const bool ok = layer.Open();
        const double s = t.nsecsElapsed() / 1e9;
        const qint64 after = residentBytes();
        if (!ok || layer.PointCount() != count) {
            std::printf("%s: open failed: %s\n", qPrintable(label), qPrintable(layer.LastError()));
            return;
        }
        seconds.push_back(s);
        // The first open: later ones may reuse memory the allocator kept.
        if (run == 0)
            ratio = double(after - before) / double(count * recordLength);
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("RESULT %s points=%lld record=%d open_median_s=%.4f points_per_s=%.0f resident_rise_over_records=%.3f\n",
                qPrintable(label), (long long)count, recordLength, median, double(count) / median, ratio);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qint64 count = 10'000'000;
    QString folder;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--points")
            count = args[i + 1].toLongLong();
        else if (args[i] == u"--folder")
            folder = args[i + 1];
    }
    QTemporaryDir tmp;
    const QDir dir(folder.isEmpty() ? tmp.path() : folder);
    struct Kind {
        const char* label;
        int minor, format;
    } kinds[] = {{"las12_format1", 2, 1}, {"las14_format6", 4, 6}};
    for (const Kind& k : kinds) {
        const QString path = dir.filePath(QString::fromLatin1(k.label) + QStringLiteral(".las"));
        if (!generate(path, k.minor, k.format, count)) {
            std::printf("%s: cannot write %s\n", k.label, qPrintable(path));
            continue;
        }
        measure(QString::fromLatin1(k.label), path, count, lastest::baseSize(k.format));
        QFile::remove(path);
    }
    return 0;
}
