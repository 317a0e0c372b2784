// Reads a generated point-tag file of 1,000,000 points (about 30 MB, tags in
// Japanese) and prints the import time and the peak of resident memory during
// the import, and how much of it the finished layer keeps. Targets: under 3 s,
// peak rise under three times the file size.
// An optional argument gives another point count.

#include "BenchMemory.h"
#include "data/formats/ImportedLayerList.h"
#include "data/formats/PtgReader.h"
#include "kernel/GisLayerVector.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

using benchmem::statusKb;
using benchmem::resetPeak;

QByteArray makeFile(int points, quint32 seed)
{
    QRandomGenerator rng(seed);
    const QByteArray tagKanji = platform::encodeCp932(QStringLiteral("杭"));
    const QByteArray memoKanji = platform::encodeCp932(QStringLiteral("境界"));
    QByteArray out;
    out.reserve(qsizetype(points) * 32);
    out += "# generated points\r\n";
    char buf[96];
    for (int i = 0; i < points; ++i) {
        const double x = -50000.0 + rng.bounded(100000.0);
        const double y = -80000.0 + rng.bounded(160000.0);
        const double z = rng.bounded(500.0);
        std::snprintf(buf, sizeof buf, "%.3f,%.3f,%.2f,", x, y, z);
        out += buf;
        out += tagKanji;
        out += QByteArray::number(i % 10000);
        if (i % 4 == 0) {
            out += ',';
            out += memoKanji;
        }
        out += "\r\n";
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int points = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("points.ptg"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(makeFile(points, 7)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const qint64 fileBytes = QFile(path).size();

    exchange::ImportedLayerList sink;
    resetPeak();
    const long before = statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    TGIS_LayerVector* layer = ptg::ImportPointTagFile(sink, path);
    const qint64 ms = timer.elapsed();
    const long peak = statusKb("VmHWM:");
    const long after = statusKb("VmRSS:");
    if (!layer) {
        std::fprintf(stderr, "import failed\n");
        return 1;
    }
    const double fileMb = double(fileBytes) / (1024.0 * 1024.0);
    const double riseMb = double(peak - before) / 1024.0;
    std::printf("ptg_read: %d points, file %.1f MB\n", points, fileMb);
    const double heldMb = double(after - before) / 1024.0;
    std::printf("  import %.2f s, peak memory rise %.1f MB (%.2f x file)\n", double(ms) / 1000.0, riseMb,
                riseMb / fileMb);
    // The rest of the peak is what the reading itself needed on top of the layer.
    std::printf("  held by the layer afterwards %.1f MB (%.2f x file), reading on top %.1f MB\n", heldMb,
                heldMb / fileMb, riseMb - heldMb);
    return 0;
}
