// Reads generated DM sheets and prints the import time and the rise of resident
// memory during the import. Sizes: a 1:2500 sheet of about 7 MB and a file of
// about 100 MB, element kinds mixed like a real sheet (mostly lines and areas of
// 5 to 50 points, some symbols and annotations). Targets: under 0.5 s and 5 s,
// memory rise under five times the file size.
//
// Then a 1:1000 town sheet of about 3 MB in the class codes of a real one, read
// in both modes with the style set that ships with the program and drawn once
// whole: the per-code read (one layer per code, each styled from its file) may
// take at most 1.5 times the by-kind read.
//
//   bench_dm_read [--smoke]
//   bench_dm_read --write-town MB FILE
//       writes a generated town sheet of about MB megabytes (a 30 MB sheet is
//       the size of a large real one) for the runs below.
//   bench_dm_read --open FILE [--save DIR]
//       opens FILE as the program opens a DM file (by kind, with the shipped
//       style set, into a viewer of 1600 x 1200 with its legend) and draws it
//       whole once; prints the read, the first drawing and both together.
//       With --save, the drawing (DIR/drawn.png) and the layers' names and
//       shape counts (DIR/layers.txt) are written, for comparing builds
//       (bench/dm_open_compare.sh).
//   bench_dm_read --compare A.png B.png
//       prints how many pixels of the two pictures differ ("sizes differ"
//       when they are not of one size); ends with 0 only when none does.

#include "DMBenchSheet.h"

#include "data/formats/DMReader.h"
#include "kernel/GisLayerVector.h"
#include "app/AddLayerFromFile.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/env.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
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

struct ModeRun {
    qint64 readMs = 0;
    qint64 drawMs = 0;
    bool ok = false;
};

ModeRun readTown(const QString& path, int mode, const char* label)
{
    // The way the program opens a file: the open options of the settings window,
    // a viewer with its legend, then the first drawing of the whole sheet.
    frmSettings->radiogrpModeReadDM->setItemIndex(mode);
    TGIS_ViewerWnd viewer;
    TGIS_ControlLegend legend;
    legend.SetGIS_Viewer(&viewer);
    viewer.resize(1600, 1200);
    QElapsedTimer t;
    t.start();
    const AddLayerResult r = AddLayerFromFile(viewer, &legend, nullptr, path);
    ModeRun out;
    out.readMs = t.elapsed();
    t.start();
    viewer.FullExtent();
    viewer.Update();
    const QImage drawn = viewer.grab().toImage();
    out.drawMs = t.elapsed();
    out.ok = !r.failed && !drawn.isNull();
    qlonglong shapes = 0;
    for (TGIS_Layer* l : r.layers)
        if (l->IsVector())
            shapes += static_cast<TGIS_LayerVector*>(l)->ShapeCount();
    std::printf("town sheet (1:1000) %s: %lld shapes in %lld layers, read %lld ms, first whole-sheet draw %lld ms, "
                "%lld ms in all\n",
                label, shapes, qlonglong(r.layers.size()), qlonglong(out.readMs), qlonglong(out.drawMs),
                qlonglong(out.readMs + out.drawMs));
    return out;
}

// A program folder of the bench's own with the shipped style set in it, as the program's.
void useProgramFolder(const QString& folder)
{
    const QDir from(QStringLiteral(BREVANT_SOURCE_DIR "/resources/dmrsc"));
    QDirIterator it(from.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString to = folder + QStringLiteral("/dmrsc/") + from.relativeFilePath(f);
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::copy(f, to);
    }
    EnvLocation where;
    where.programFolder = folder;
    where.exeFileName = QStringLiteral("brevant");
    where.computerName = QStringLiteral("bench");
    where.userName = QStringLiteral("bench");
    SetEnvLocationOverride(where);
    GisRegisterStorage();
}

int openOnce(const QString& path, const QString& save, const QString& folder)
{
    useProgramFolder(folder);
    TfrmSettings settings;
    frmSettings->radiogrpModeReadDM->setItemIndex(0);
    TGIS_ViewerWnd viewer;
    TGIS_ControlLegend legend;
    legend.SetGIS_Viewer(&viewer);
    viewer.resize(1600, 1200);
    QElapsedTimer t;
    t.start();
    const AddLayerResult r = AddLayerFromFile(viewer, &legend, nullptr, path);
    const double readMs = double(t.nsecsElapsed()) / 1e6;
    t.start();
    viewer.FullExtent();
    viewer.Update();
    const QImage drawn = viewer.grab().toImage();
    const double drawMs = double(t.nsecsElapsed()) / 1e6;
    if (r.failed || drawn.isNull()) {
        std::printf("open failed: %s\n", qPrintable(r.error));
        return 1;
    }
    QStringList layers;
    qlonglong shapes = 0;
    for (TGIS_Layer* l : r.layers) {
        const qsizetype n = l->IsVector() ? static_cast<TGIS_LayerVector*>(l)->ShapeCount() : 0;
        shapes += n;
        layers << QStringLiteral("%1 %2").arg(l->Name()).arg(n);
    }
    std::printf("open %.1f MB: %lld shapes in %lld layers, read %.0f ms, first draw %.0f ms, open + first draw %.0f ms\n",
                QFileInfo(path).size() / 1048576.0, shapes, qlonglong(r.layers.size()), readMs, drawMs, readMs + drawMs);
    if (!save.isEmpty()) {
        QDir().mkpath(save);
        drawn.save(save + QStringLiteral("/drawn.png"));
        QFile f(save + QStringLiteral("/layers.txt"));
        if (f.open(QIODevice::WriteOnly))
            f.write((layers.join(u'\n') + u'\n').toUtf8());
    }
    return 0;
}

void runTown(qsizetype bytes, const QString& folder)
{
    const QString path = folder + QStringLiteral("/town.dm");
    {
        const QByteArray sheet = dmbench::makeTownSheet(bytes, 1000);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(sheet) != sheet.size()) {
            std::printf("town sheet: cannot write %s\n", qPrintable(path));
            return;
        }
    }
    std::printf("town sheet: %.1f MB\n", QFile(path).size() / 1048576.0);
    useProgramFolder(folder);
    TfrmSettings settings;
    // Best of three each, alternating, so neither mode profits from a warm start.
    ModeRun byKind, perCode;
    for (int i = 0; i < 3; ++i) {
        const ModeRun a = readTown(path, 0, "by kind");
        const ModeRun b = readTown(path, 1, "per code");
        if (!a.ok || !b.ok)
            return; // no ratio from a failed run
        if (i == 0 || a.readMs + a.drawMs < byKind.readMs + byKind.drawMs)
            byKind = a;
        if (i == 0 || b.readMs + b.drawMs < perCode.readMs + perCode.drawMs)
            perCode = b;
    }
    const double k = double(std::max<qint64>(1, byKind.readMs + byKind.drawMs));
    std::printf("town sheet, best of 3: by kind %lld ms (read %lld), per code %lld ms (read %lld): "
                "per code takes %.2fx the by-kind time (target at most 1.5x)\n",
                qlonglong(byKind.readMs + byKind.drawMs), qlonglong(byKind.readMs),
                qlonglong(perCode.readMs + perCode.drawMs), qlonglong(perCode.readMs),
                double(perCode.readMs + perCode.drawMs) / k);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("BREVANT_NONINTERACTIVE", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("--write-town")) {
        const QByteArray sheet = dmbench::makeTownSheet(qsizetype(args[2].toDouble() * 1048576), 1000);
        QFile f(args[3]);
        return f.open(QIODevice::WriteOnly) && f.write(sheet) == sheet.size() ? 0 : 1;
    }
    if (args.size() >= 4 && args[1] == QLatin1String("--compare")) {
        const QImage a = QImage(args[2]).convertToFormat(QImage::Format_ARGB32);
        const QImage b = QImage(args[3]).convertToFormat(QImage::Format_ARGB32);
        if (a.isNull() || b.isNull() || a.size() != b.size()) {
            std::printf("sizes differ\n");
            return 1;
        }
        qlonglong differ = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                differ += a.pixel(x, y) != b.pixel(x, y);
        std::printf("%lld\n", differ);
        return differ == 0 ? 0 : 1;
    }
    if (args.size() >= 3 && args[1] == QLatin1String("--open")) {
        const int at = int(args.indexOf(QStringLiteral("--save")));
        return openOnce(args[2], at > 0 && at + 1 < args.size() ? args[at + 1] : QString(), tmp.path());
    }
    const bool smoke = argc > 1 && QByteArray(argv[1]) == "--smoke";
    run("sheet (1:2500)", 7 * 1024 * 1024, tmp.path());
    if (!smoke)
        run("large file", 100 * 1024 * 1024, tmp.path());
    runTown(smoke ? 512 * 1024 : 3 * 1024 * 1024, tmp.path());
    return 0;
}
