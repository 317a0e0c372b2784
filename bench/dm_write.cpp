// Writes the layers of a generated 100 MB DM sheet (the reading benchmark's mix)
// back as DM in both layouts and as NIF2, and prints the times and the rise of
// resident memory over what the loaded layers hold. Targets: each DM write under
// 5 s, the rise under twice the layers. It also saves the layers as a
// GeoPackage and times ogr2ogr's shapefile conversion of it beside our own
// shapefile export of the same layers (ours at most 1.5 times as long).

#include "DMBenchSheet.h"

#include "data/LayerExportWriters.h"
#include "data/formats/ConvertTable.h"
#include "data/formats/DMReader.h"
#include "data/formats/DMWriter.h"
#include "data/formats/Nif2Writer.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisStorage.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using dmbench::residentKb;

using dmbench::BenchSink;

double mb(long kb)
{
    return kb / 1024.0;
}

void run(qsizetype bytes, const QString& folder)
{
    const QString path = folder + QStringLiteral("/bench.dm");
    {
        const QByteArray sheet = dmbench::makeSheet(bytes, 2500);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(sheet) != sheet.size()) {
            std::printf("cannot write %s\n", qPrintable(path));
            return;
        }
    }
    BenchSink sink;
    const long start = residentKb();
    QElapsedTimer t;
    t.start();
    const dm::DMImportResult read = dm::ImportDMFile(sink, path, dm::DMImportOptions{});
    const long loaded = residentKb();
    const long held = loaded - start;
    std::printf("read %.1f MB: %d shapes in %zu layers, %lld ms, layers hold %.1f MB\n",
                QFile(path).size() / 1048576.0, read.shapes, sink.layers.size(), qlonglong(t.elapsed()), mb(held));

    cnv::TExportWork work;
    const QString table = QStringLiteral("A,2,,bench_Polygon,31,01,1,0\n"
                                         "L,2,,bench_Line,21,01,1,0\n"
                                         "S,2,,bench_Symbol,41,01,1,0\n"
                                         "T,2,,bench_Text,71,01,1,0,4,,0,,0,Kanji,6.25,,,{注記}\n");
    work.rows = cnv::ParseConvertTable(platform::encodeCp932(table));
    const cnv::TCvhList cvh{{"100", "-1500", ""}, {"101", "-3000", ""}, {"102", "2500", ""},
                            {"103", "2000", ""},  {"104", "1500", ""},  {"105", "0", ""}};
    t.restart();
    for (auto& l : sink.layers)
        cnv::ExportByConvertTable(work, *l, l->Name(), QString());
    long peak = residentKb();
    std::printf("conversion step: %zu records, %lld ms\n", work.records.size(), qlonglong(t.elapsed()));
    const QByteArray dmh = "M TEST\r\n\r\n\r\n\r\n\r\n";
    for (const bool extended : {false, true}) {
        t.restart();
        const dm::DMWriteResult r = dm::FormatDM(work, dmh, extended, cvh);
        const qint64 ms = t.elapsed();
        peak = std::max(peak, residentKb());
        QFile out(folder + (extended ? QStringLiteral("/ext.dm") : QStringLiteral("/old.dm")));
        if (out.open(QIODevice::WriteOnly))
            out.write(r.bytes);
        std::printf("DM %s layout: %.1f MB, %d elements, %lld ms (target 5000 ms), %lld left out (lines over 84 bytes)\n",
                    extended ? "extended" : "old", r.bytes.size() / 1048576.0, r.elements, qlonglong(ms),
                    qlonglong(r.overWide));
    }
    t.restart();
    const nif2::Nif2WriteResult n = nif2::FormatNIF2(work, 10, cvh);
    peak = std::max(peak, residentKb());
    std::printf("NIF2: %.1f MB, %d rows, %lld ms\n", n.bytes.size() / 1048576.0, n.rows, qlonglong(t.elapsed()));
    std::printf("memory rise while writing: %.1f MB (%.2fx what the layers hold; target under 2x)\n",
                mb(peak - loaded), held > 0 ? double(peak - loaded) / double(held) : 0.0);
    work = {};

    // Shapefiles: ours from the loaded layers, and ogr2ogr from a GeoPackage of them.
    const QString gpkg = folder + QStringLiteral("/bench.gpkg");
    t.restart();
    for (auto& l : sink.layers) {
        TGIS_IssueList issues;
        GisWriteLayer(*l, gpkg, issues);
    }
    std::printf("GeoPackage written in %lld ms\n", qlonglong(t.elapsed()));
    QDir(folder).mkpath(QStringLiteral("ours"));
    layerexport::TExportRun runShape;
    runShape.output = folder + QStringLiteral("/ours");
    runShape.lookup = [&sink](const QString& name) -> TGIS_Layer* { return sink.findLayer(name); };
    for (auto& l : sink.layers)
        runShape.tree.append({l->Name(), true});
    t.restart();
    const layerexport::TExportOutcome o = layerexport::ExportLayersToGisFormat(layerexport::TGisTarget::Shape, runShape);
    const qint64 ours = t.elapsed();
    t.restart();
    QProcess ogr;
    ogr.start(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"),
                                          folder + QStringLiteral("/ogr"), gpkg});
    ogr.waitForFinished(-1);
    const qint64 theirs = t.elapsed();
    std::printf("shapefiles: ours %lld ms (%d layers%s), ogr2ogr %lld ms: %.2fx (target at most 1.5x)\n",
                qlonglong(ours), o.written, o.ok ? "" : ", with failures", qlonglong(theirs),
                theirs > 0 ? double(ours) / double(theirs) : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("BREVANT_NONINTERACTIVE", "1");
    QCoreApplication app(argc, argv);
    GisRegisterStorage();
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    const bool smoke = argc > 1 && QByteArray(argv[1]) == "--smoke";
    run(smoke ? 7 * 1024 * 1024 : 100 * 1024 * 1024, tmp.path());
    return 0;
}
