// Reads generated DM sheets and prints the import time and the rise of resident
// memory during the import. Sizes: a 1:2500 sheet of about 7 MB and a file of
// about 100 MB, element kinds mixed like a real sheet (mostly lines and areas of
// 5 to 50 points, some symbols and annotations). Targets: under 0.5 s and 5 s,
// memory rise under five times the file size.

#include "DMBenchSheet.h"

#include "data/formats/DMReader.h"
#include "kernel/GisLayerVector.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using dmbench::makeSheet;
using dmbench::residentKb;

using dmbench::BenchSink;

void run(const char* label, qsizetype bytes, const QString& folder)
{
    const QString path = folder + QStringLiteral("/bench.dm");
    {
        const QByteArray sheet = makeSheet(bytes, 2500);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(sheet) != sheet.size()) {
            std::printf("%s: cannot write %s\n", label, qPrintable(path));
            return;
        }
    }
    const qint64 size = QFile(path).size();
    BenchSink sink;
    const long before = residentKb();
    QElapsedTimer t;
    t.start();
    const dm::DMImportResult r = dm::ImportDMFile(sink, path, dm::DMImportOptions{});
    const qint64 ms = t.elapsed();
    const long after = residentKb();
    std::printf("%s: %.1f MB, %d shapes in %zu layers, %lld ms, resident memory +%.1f MB (%.2fx the file)\n", label,
                size / 1048576.0, r.shapes, sink.layers.size(), qlonglong(ms), (after - before) / 1024.0,
                (after - before) * 1024.0 / double(size));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("BREVANT_NONINTERACTIVE", "1");
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    const bool smoke = argc > 1 && QByteArray(argv[1]) == "--smoke";
    run("sheet (1:2500)", 7 * 1024 * 1024, tmp.path());
    if (!smoke)
        run("large file", 100 * 1024 * 1024, tmp.path());
    return 0;
}
