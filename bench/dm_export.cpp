// Exports the layers of a generated 1:1000 town sheet (the reading benchmark's
// mix of class codes, about 9,600 lines, the size of a real municipal sheet)
// through the export dialog's writers into every GIS format, and prints each
// format's time beside the shapefile's. Target: no format more than a few
// times the shapefile (GML, MIF, DXF and KML without a system go through GDAL
// feature by feature, the shapefile and KML in degrees through our own
// writers). "--lines N" sets the sheet's
// size in lines, "--out DIR" writes into DIR (kept) instead of a folder of its
// own, "--only NAME[,NAME...]" runs only the named targets (the names printed;
// "shapefile-zone", the shapefile in the sheet's zone, runs only when named),
// "--repeat N" runs each target N times (for a profile). The GeoPackages of the
// layers ("gpkg", "gpkg-zone", only when named) are the files the KML peer
// script hands to ogr2ogr. "--digest FILE..." prints, per layer of each file
// as GDAL reads it back, the features, points, coordinate sums and a checksum
// of the attribute values by field name: what the peer script compares.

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

#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr qsizetype kLineBytes = 86; // 84 columns and CR LF

struct PointSums {
    qint64 points = 0;
    double x = 0, y = 0, z = 0;
};

void addPoints(OGRGeometryH g, PointSums& sums)
{
    if (!g)
        return;
    const int parts = OGR_G_GetGeometryCount(g);
    if (parts > 0) {
        for (int i = 0; i < parts; ++i)
            addPoints(OGR_G_GetGeometryRef(g, i), sums);
        return;
    }
    for (int i = 0, n = OGR_G_GetPointCount(g); i < n; ++i) {
        sums.x += OGR_G_GetX(g, i);
        sums.y += OGR_G_GetY(g, i);
        sums.z += OGR_G_GetZ(g, i);
        ++sums.points;
    }
}

std::uint64_t fnv(std::uint64_t h, const std::string& s)
{
    for (const unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// A field's value as text that does not depend on the field's type: a number
// of a typed field and the same number as text read alike, and so do an
// integer and a real of the same value.
std::string valueText(OGRFeatureH f, int i)
{
    if (!OGR_F_IsFieldSetAndNotNull(f, i))
        return "<null>";
    const char* text = OGR_F_GetFieldAsString(f, i);
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end != text && *end == '\0') {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.9g", v);
        return buf;
    }
    return text;
}

// Per layer of the file: features, points, coordinate sums, the field names
// and a checksum of every feature's values by field name (in any order of the
// features and of the fields).
int printDigest(const char* file)
{
    GDALDatasetH ds = GDALOpenEx(file, GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) {
        std::printf("%s: cannot open\n", file);
        return 1;
    }
    for (int l = 0, n = GDALDatasetGetLayerCount(ds); l < n; ++l) {
        OGRLayerH layer = GDALDatasetGetLayer(ds, l);
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        std::vector<std::pair<std::string, int>> fields;
        for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i)
            fields.emplace_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)), i);
        std::sort(fields.begin(), fields.end());
        std::uint64_t names = 14695981039346656037ULL, values = 0;
        for (const auto& [name, index] : fields)
            names = fnv(names, name + '\x1f');
        PointSums sums;
        qint64 features = 0;
        OGR_L_ResetReading(layer);
        while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
            ++features;
            addPoints(OGR_F_GetGeometryRef(f), sums);
            std::uint64_t h = 14695981039346656037ULL;
            for (const auto& [name, index] : fields)
                h = fnv(h, name + '=' + valueText(f, index) + '\x1f');
            values += h;
            OGR_F_Destroy(f);
        }
        std::printf("layer %s features=%lld points=%lld sumx=%.6f sumy=%.6f sumz=%.6f fields=%zu names=%016llx "
                    "values=%016llx\n",
                    OGR_L_GetName(layer), qlonglong(features), qlonglong(sums.points), sums.x, sums.y, sums.z,
                    fields.size(), static_cast<unsigned long long>(names), static_cast<unsigned long long>(values));
    }
    GDALClose(ds);
    return 0;
}

// A GeoPackage per layer in folder, its fields as the KML export writes them
// (without "UID").
layerexport::TExportOutcome writeGeoPackages(const dmbench::BenchSink& sink, const QString& folder)
{
    layerexport::TExportOutcome o;
    for (const auto& l : sink.layers) {
        TGIS_IssueList issues;
        const QString file = folder + u'/' + l->Name() + QStringLiteral(".gpkg");
        QFile::remove(file);
        if (GisWriteLayer(*l, file, issues, 0, {QStringLiteral("UID")})) {
            ++o.Written;
        } else {
            o.Ok = false;
            o.Problems << GisIssueErrorText(issues);
        }
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--digest") == 0) {
            GDALAllRegister();
            int failed = 0;
            for (int k = i + 1; k < argc; ++k)
                failed += printDigest(argv[k]);
            return failed ? 1 : 0;
        }
    QApplication app(argc, argv);
    qsizetype lines = 9582;
    int repeat = 1;
    QString out;
    QStringList only;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--lines") == 0)
            lines = std::max<qsizetype>(100, QByteArray(argv[i + 1]).toLongLong());
        else if (std::strcmp(argv[i], "--out") == 0)
            out = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--only") == 0)
            only = QString::fromLocal8Bit(argv[i + 1]).split(u',', Qt::SkipEmptyParts);
        else if (std::strcmp(argv[i], "--repeat") == 0)
            repeat = std::max(1, std::atoi(argv[i + 1]));
    GisRegisterStorage();
    QTemporaryDir temporary;
    if (!out.isEmpty() && !QDir().mkpath(out)) {
        std::printf("cannot make %s\n", qPrintable(out));
        return 1;
    }
    const QDir dir(out.isEmpty() ? temporary.path() : out);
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
        bool named; // run only when --only names it
    };
    // KML twice: without a system (the coordinates go as they are) and in the
    // sheet's plane-rectangular zone (reprojected to latitude and longitude).
    const Target targets[] = {{"SHP", "shapefile", 0, false},      {"SHP", "shapefile-zone", 6677, true},
                              {"KML", "KML", 0, false},            {"KML", "KML-zone", 6677, false},
                              {"GML", "GML", 0, false},            {"MIF", "MIF", 0, false},
                              {"DXF", "DXF", 0, false},            {"GPKG", "gpkg", 0, true},
                              {"GPKG", "gpkg-zone", 6677, true}};
    double shapefile = 0;
    for (const Target& target : targets) {
        if (only.isEmpty() ? target.named : !only.contains(QLatin1String(target.name)))
            continue;
        for (auto& l : sink.layers)
            if (target.epsg > 0)
                l->SetCSByEPSG(target.epsg);
            else
                l->SetCS(nullptr);
        QDir().mkpath(dir.filePath(QString::fromLatin1(target.name)));
        layerexport::TExportRun run;
        run.Target = dir.filePath(QString::fromLatin1(target.name));
        run.Find = [&sink](const QString& name) -> TGIS_Layer* { return sink.findLayer(name); };
        for (auto& l : sink.layers)
            run.Layers.append({l->Name(), true});
        for (int k = 0; k < repeat; ++k) {
            t.restart();
            const layerexport::TExportOutcome o = qstrcmp(target.format, "GPKG") == 0
                                                      ? writeGeoPackages(sink, run.Target)
                                                      : layerexport::ExportLayersToGisFormat(
                                                            QLatin1String(target.format), run);
            const double ms = double(t.nsecsElapsed()) / 1e6;
            if (qstrcmp(target.name, "shapefile") == 0)
                shapefile = ms;
            if (shapefile > 0)
                std::printf("%-9s %d layers, %.1f ms (%.1fx the shapefile)%s\n", target.name, o.Written, ms,
                            ms / shapefile, o.Ok ? "" : "  FAILED:");
            else
                std::printf("%-9s %d layers, %.1f ms%s\n", target.name, o.Written, ms, o.Ok ? "" : "  FAILED:");
            for (const QString& p : o.Problems)
                std::printf("    %s\n", qPrintable(p));
        }
    }
    return 0;
}
