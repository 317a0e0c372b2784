// Writes the layers of a generated 100 MB DM sheet (the reading benchmark's mix)
// back as DM in both layouts and as NIF2, and prints the times and the rise of
// resident memory over what the loaded layers hold. Targets: each DM write under
// 5 s, the rise under twice the layers. It also saves the layers as a
// GeoPackage and times ogr2ogr's shapefile conversion of it (in code page 932,
// as ours writes, so that the Japanese field names survive) beside our own
// shapefile export of the same layers (ours at most 1.5 times as long; the
// peer's start-up, measured on one feature of each layer, left out). Both
// outputs are read back and compared (features, field names, values, parts
// and point coordinates); the ratio is printed only when both exports
// succeeded and the contents agree.

#include "DMBenchSheet.h"

#include "data/exchange/LayerExportWriters.h"
#include "data/formats/ConvertTable.h"
#include "data/formats/DMReader.h"
#include "data/formats/DMWriter.h"
#include "data/formats/Nif2Writer.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using dmbench::residentKb;

using dmbench::BenchSink;

double mb(long kb)
{
    return kb / 1024.0;
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() || a.toString().isEmpty() == b.toString().isEmpty();
    bool na = false, nb = false;
    const double da = a.toDouble(&na), db = b.toDouble(&nb);
    if (na && nb)
        return std::abs(da - db) <= 1e-9 * std::max(1.0, std::abs(da));
    return a.toString() == b.toString();
}

// The first difference between two shapefiles read back (empty when they agree).
QString compareLayers(const QString& a, const QString& b)
{
    QString error;
    auto la = GisCreateLayer(QStringLiteral("a"), a, &error);
    auto lb = GisCreateLayer(QStringLiteral("b"), b, &error);
    if (!la || !lb || !la->Open() || !lb->Open())
        return QStringLiteral("cannot read back %1").arg(QFileInfo(a).fileName());
    const QString name = QFileInfo(a).fileName();
    if (la->ShapeCount() != lb->ShapeCount())
        return QStringLiteral("%1: %2 features against %3").arg(name).arg(la->ShapeCount()).arg(lb->ShapeCount());
    if (la->FieldCount() != lb->FieldCount())
        return QStringLiteral("%1: %2 fields against %3").arg(name).arg(la->FieldCount()).arg(lb->FieldCount());
    for (int f = 0; f < la->FieldCount(); ++f)
        if (la->FieldInfo(f).Name.compare(lb->FieldInfo(f).Name, Qt::CaseInsensitive) != 0)
            return QStringLiteral("%1: field %2 against %3").arg(name, la->FieldInfo(f).Name, lb->FieldInfo(f).Name);
    std::vector<TGIS_Shape*> sa, sb;
    for (TGIS_Shape* s : la->Loop())
        sa.push_back(s);
    for (TGIS_Shape* s : lb->Loop())
        sb.push_back(s);
    for (size_t i = 0; i < sa.size() && i < sb.size(); ++i) {
        if (sa[i]->GetNumPoints() != sb[i]->GetNumPoints() || sa[i]->GetNumParts() != sb[i]->GetNumParts())
            return QStringLiteral("%1: feature %2 has %3 points in %4 parts against %5 in %6")
                .arg(name).arg(i + 1).arg(sa[i]->GetNumPoints()).arg(sa[i]->GetNumParts())
                .arg(sb[i]->GetNumPoints()).arg(sb[i]->GetNumParts());
        for (int p = 0; p < sa[i]->GetNumParts(); ++p) {
            if (sa[i]->GetPartSize(p) != sb[i]->GetPartSize(p))
                return QStringLiteral("%1: feature %2, part %3 has %4 points against %5")
                    .arg(name).arg(i + 1).arg(p + 1).arg(sa[i]->GetPartSize(p)).arg(sb[i]->GetPartSize(p));
            for (int k = 0; k < sa[i]->GetPartSize(p); ++k) {
                const TGIS_Point3D pa = sa[i]->GetPoint3D(p, k), pb = sb[i]->GetPoint3D(p, k);
                if (std::abs(pa.X - pb.X) > 1e-9 || std::abs(pa.Y - pb.Y) > 1e-9 || std::abs(pa.Z - pb.Z) > 1e-9)
                    return QStringLiteral("%1: feature %2, point %3 of part %4 at %5, %6, %7 against %8, %9, %10")
                        .arg(name).arg(i + 1).arg(k + 1).arg(p + 1)
                        .arg(pa.X, 0, 'f', 6).arg(pa.Y, 0, 'f', 6).arg(pa.Z, 0, 'f', 6)
                        .arg(pb.X, 0, 'f', 6).arg(pb.Y, 0, 'f', 6).arg(pb.Z, 0, 'f', 6);
            }
        }
        for (int f = 0; f < la->FieldCount(); ++f) {
            const QVariant va = sa[i]->GetFieldBySlot(la->FieldInfo(f).Slot);
            const QVariant vb = sb[i]->GetFieldBySlot(lb->FieldInfo(f).Slot);
            if (!sameValue(va, vb))
                return QStringLiteral("%1: feature %2, field %3: \"%4\" against \"%5\"")
                    .arg(name).arg(i + 1).arg(la->FieldInfo(f).Name, va.toString(), vb.toString());
        }
    }
    return {};
}

QString compareFolders(const QString& ours, const QString& theirs)
{
    const QStringList files = QDir(ours).entryList({QStringLiteral("*.shp")}, QDir::Files, QDir::Name);
    const QStringList peer = QDir(theirs).entryList({QStringLiteral("*.shp")}, QDir::Files, QDir::Name);
    if (files.isEmpty() || files.size() != peer.size())
        return QStringLiteral("%1 shapefiles against %2").arg(files.size()).arg(peer.size());
    for (const QString& f : files) {
        const auto match = std::find_if(peer.begin(), peer.end(),
                                        [&](const QString& p) { return p.compare(f, Qt::CaseInsensitive) == 0; });
        if (match == peer.end())
            return QStringLiteral("no %1 from ogr2ogr").arg(f);
        const QString d = compareLayers(QDir(ours).filePath(f), QDir(theirs).filePath(*match));
        if (!d.isEmpty())
            return d;
    }
    return {};
}

// The largest resident size since the last resetPeakKb(), or 0 where the system does not say.
long peakKb()
{
    return dmbench::statusKb("VmHWM:");
}

// Starts the largest resident size over from the present one.
void resetPeakKb()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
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
    // The rise is the largest resident size while writing, not only the sizes between the steps.
    resetPeakKb();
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
    // As the export does: the list reserved for every layer's records first.
    qsizetype bound = 0;
    for (auto& l : sink.layers)
        bound += cnv::ExportRecordBound(*l);
    work.records.reserve(size_t(bound));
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
    // Written as the export writes it: the rows go to the file as they are made.
    const QString nif2Path = folder + QStringLiteral("/bench.dat");
    nif2::Nif2WriteResult n;
    const bool nif2Written = nif2::ExportNIF2(nif2Path, work, 10, cvh, &n);
    peak = std::max(peak, residentKb());
    if (nif2Written)
        std::printf("NIF2: %.1f MB, %d rows, %lld ms\n", QFile(nif2Path).size() / 1048576.0, n.rows, qlonglong(t.elapsed()));
    else
        std::printf("NIF2: not written: %s\n", qPrintable(n.error));
    peak = std::max(peak, peakKb());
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
    runShape.Target = folder + QStringLiteral("/ours");
    runShape.Find = [&sink](const QString& name) -> TGIS_Layer* { return sink.findLayer(name); };
    for (auto& l : sink.layers)
        runShape.Layers.append({l->Name(), true});
    t.restart();
    const layerexport::TExportOutcome o = layerexport::ExportLayersToGisFormat(QStringLiteral("SHP"), runShape);
    const qint64 ours = t.elapsed();
    // ogr2ogr on the same GeoPackage, then on one feature of each layer: its
    // start-up and fixed costs, left out of its figure.
    auto ogr2ogr = [&](const QString& target, bool one, QString* error) -> qint64 {
        QStringList args{QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), QStringLiteral("-lco"),
                         QStringLiteral("ENCODING=CP932"), target, gpkg};
        if (one)
            args << QStringLiteral("-limit") << QStringLiteral("1");
        QProcess ogr;
        QElapsedTimer clock;
        clock.start();
        ogr.start(QStringLiteral("ogr2ogr"), args);
        if (!ogr.waitForFinished(-1) || ogr.exitStatus() != QProcess::NormalExit || ogr.exitCode() != 0) {
            *error = ogr.error() == QProcess::FailedToStart
                         ? QStringLiteral("not installed")
                         : QString::fromLocal8Bit(ogr.readAllStandardError()).trimmed().left(300);
            return -1;
        }
        return clock.elapsed();
    };
    QString ogrError;
    const qint64 theirs = ogr2ogr(folder + QStringLiteral("/ogr"), false, &ogrError);
    const qint64 startUp = theirs < 0 ? -1 : ogr2ogr(folder + QStringLiteral("/ogr_one"), true, &ogrError);
    std::printf("shapefiles: ours %lld ms (%d layers%s)", qlonglong(ours), o.Written, o.Ok ? "" : ", with failures");
    if (theirs >= 0 && startUp >= 0)
        std::printf(", ogr2ogr %lld ms, its start-up (one feature a layer) %lld ms", qlonglong(theirs), qlonglong(startUp));
    std::printf("\n");
    if (!o.Ok) {
        std::printf("  our export failed: no ratio\n");
        return;
    }
    if (theirs < 0 || startUp < 0) {
        std::printf("  ogr2ogr failed (%s): no ratio\n", qPrintable(ogrError));
        return;
    }
    const QString differences = compareFolders(folder + QStringLiteral("/ours"), folder + QStringLiteral("/ogr"));
    if (!differences.isEmpty()) {
        std::printf("  the outputs differ: %s: no ratio\n", qPrintable(differences));
        return;
    }
    const qint64 peer = std::max<qint64>(1, theirs - startUp);
    std::printf("  same content (features, field names, values, points): ours/ogr2ogr less its start-up %.2fx "
                "(target at most 1.5x; ours exports the layers in memory, ogr2ogr reads the GeoPackage)\n",
                double(ours) / double(peer));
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
