// Exports the layers of a generated 1:1000 town sheet (the reading benchmark's
// mix of class codes, about 9,600 lines, the size of a real municipal sheet)
// through the export dialog's writers into every GIS format, and prints each
// format's time beside the shapefile's. Target: no format more than a few
// times the shapefile (KML, GML and MIF go through GDAL feature by feature,
// the shapefile through our own record writer). "--lines N" sets the sheet's
// size in lines.

#include "DMBenchSheet.h"

#include "data/exchange/LayerExportWriters.h"
#include "data/formats/DMReader.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisStorage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

constexpr qsizetype kLineBytes = 86; // 84 columns and CR LF

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qsizetype lines = 9582;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--lines") == 0)
            lines = std::max<qsizetype>(100, QByteArray(argv[i + 1]).toLongLong());
    GisRegisterStorage();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("town.dm"));
    {
        const QByteArray sheet = dmbench::makeTownSheet(lines * kLineBytes, 1000);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(sheet) != sheet.size()) {
            std::printf("cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    dmbench::BenchSink sink;
    QElapsedTimer t;
    t.start();
    const dm::DMImportResult read = dm::ImportDMFile(sink, path, dm::DMImportOptions{});
    std::printf("read %lld lines: %d shapes in %zu layers, %lld ms\n", qlonglong(QFile(path).size() / kLineBytes),
                read.shapes, sink.layers.size(), qlonglong(t.elapsed()));

    struct Target {
        const char* format; // its id in the format list
        const char* name;
        int epsg; // the layers' system for this run; 0: none, as the sheet reads
    };
    // KML twice: without a system (the coordinates go as they are) and in the
    // sheet's plane-rectangular zone (reprojected to latitude and longitude).
    const Target targets[] = {{"SHP", "shapefile", 0},
                              {"KML", "KML", 0},
                              {"KML", "KML-zone", 6677},
                              {"GML", "GML", 0},
                              {"MIF", "MIF", 0},
                              {"DXF", "DXF", 0}};
    qint64 shapefile = 0;
    for (const Target& target : targets) {
        for (auto& l : sink.layers)
            if (target.epsg > 0)
                l->SetCSByEPSG(target.epsg);
            else
                l->SetCS(nullptr);
        QDir(dir.path()).mkpath(QString::fromLatin1(target.name));
        layerexport::TExportRun run;
        run.Target = dir.filePath(QString::fromLatin1(target.name));
        run.Find = [&sink](const QString& name) -> TGIS_Layer* { return sink.findLayer(name); };
        for (auto& l : sink.layers)
            run.Layers.append({l->Name(), true});
        t.restart();
        const layerexport::TExportOutcome o = layerexport::ExportLayersToGisFormat(QLatin1String(target.format), run);
        const qint64 ms = t.elapsed();
        if (qstrcmp(target.format, "SHP") == 0)
            shapefile = std::max<qint64>(1, ms);
        std::printf("%-9s %d layers, %lld ms (%.1fx the shapefile)%s\n", target.name, o.Written, qlonglong(ms),
                    double(ms) / double(std::max<qint64>(1, shapefile)), o.Ok ? "" : "  FAILED:");
        for (const QString& p : o.Problems)
            std::printf("    %s\n", qPrintable(p));
    }
    return 0;
}
