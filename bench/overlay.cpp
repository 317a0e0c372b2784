// Overlay figures: dissolve, intersection and clip as the tool dialogs run
// them (the same logic classes on an offscreen viewer's map), on one core and
// on all. Times are for reading both files, the run itself and writing the
// result as a GeoPackage; "total" is their sum, the figure to hold against
// another program's wall time for the same files.
//
// Without files it makes a test world first: 4,556 provinces on a 68 x 67
// grid of 10 km cells with wavy shared borders (about 405,000 vertices, fields
// "name", "country", "pop") and 240 countries on a 16 x 15 grid with borders of
// their own, each country digitizing its side of a border apart from its
// neighbour (slivers and overlaps of up to about 60 m), so that border
// provinces straddle two countries and the countries' union is full of gaps.
//
//   bench_overlay [--out DIR] [--provinces FILE[#LAYER] --countries FILE[#LAYER] --field NAME]
//                 [--only dissolve|intersection|clip] [--threads N]
//   bench_overlay --measure FILE      prints the features, the planar area and the field names of a layer file
//
// Result lines start with "RESULT" (op, threads, read, run, write, total in
// milliseconds, features, area) for scripts such as overlay_peer.sh.

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisBusyFeedback.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "tools/ToolForms.h"
#include "tools/overlay/ClipFrm.h"
#include "tools/overlay/DissolveFrm.h"
#include "tools/overlay/IntersectFrm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr int kProvCols = 68, kProvRows = 67;
constexpr int kCountryCols = 16, kCountryRows = 15;
constexpr double kWorldW = 680000.0, kWorldH = 670000.0;
constexpr int kProvEdgePoints = 21;
constexpr int kCountryEdgePoints = 100;

quint64 mix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double unit(quint64 h)
{
    return double(h >> 11) / double(1ull << 53);
}

// The interior points of a grid edge from a to b, a wave across it that is
// zero at both ends; the same for both neighbours when noiseSeed is 0.
std::vector<TGIS_Point> edgePoints(const TGIS_Point& a, const TGIS_Point& b, quint64 edgeId, int n, double amp,
                                   quint64 noiseSeed, double noise)
{
    std::vector<TGIS_Point> out;
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double len = std::hypot(dx, dy);
    const double nx = -dy / len, ny = dx / len;
    const double phase = unit(mix(edgeId)) * 2 * std::numbers::pi;
    const double waves = 1.0 + std::floor(unit(mix(edgeId + 17)) * 3.0);
    for (int k = 1; k <= n; ++k) {
        const double t = double(k) / (n + 1);
        double off = amp * std::sin(std::numbers::pi * t) * std::sin(std::numbers::pi * t * waves * 2 + phase);
        if (noiseSeed)
            off += noise * (2 * unit(mix(noiseSeed * 1000003ull + quint64(k))) - 1);
        out.push_back({a.X + dx * t + nx * off, a.Y + dy * t + ny * off});
    }
    return out;
}

// A ring over a grid cell: each edge canonical (from the lower corner up or
// right), reversed where the ring runs the other way.
TGIS_Shape cellRing(int i, int j, int cols, int rows, double cw, double ch, int n, double amp, quint64 kind,
                    quint64 noiseSeed, double noise)
{
    auto corner = [&](int x, int y) { return TGIS_Point{x * cw, y * ch}; };
    auto edge = [&](int x0, int y0, int x1, int y1, bool onBorder) {
        const quint64 id = kind * 1000000007ull + quint64(x0) * 100003ull + quint64(y0) * 7ull + (x1 != x0 ? 1 : 2);
        if (onBorder)
            return edgePoints(corner(x0, y0), corner(x1, y1), id, n, 0.0, 0, 0.0);
        return edgePoints(corner(x0, y0), corner(x1, y1), id, n, amp, noiseSeed, noise);
    };
    TGIS_Shape s(TGIS_ShapeType::Polygon);
    s.AddPart();
    auto run = [&](std::vector<TGIS_Point> pts, bool reverse) {
        if (reverse)
            std::reverse(pts.begin(), pts.end());
        for (const TGIS_Point& p : pts)
            s.AddPoint(p);
    };
    s.AddPoint(corner(i, j));
    run(edge(i, j, i + 1, j, j == 0), false);
    s.AddPoint(corner(i + 1, j));
    run(edge(i + 1, j, i + 1, j + 1, i + 1 == cols), false);
    s.AddPoint(corner(i + 1, j + 1));
    run(edge(i, j + 1, i + 1, j + 1, j + 1 == rows), true);
    s.AddPoint(corner(i, j + 1));
    run(edge(i, j, i, j + 1, i == 0), true);
    s.AddPoint(corner(i, j));
    return s;
}

QString countryName(int ci, int cj)
{
    return QStringLiteral("C%1").arg(cj * kCountryCols + ci, 3, 10, QLatin1Char('0'));
}

bool writeLayer(const TGIS_LayerVector& layer, const QString& path)
{
    QFile::remove(path);
    TGIS_IssueList issues;
    if (!GisWriteLayer(layer, path, issues)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(GisIssueErrorText(issues)));
        return false;
    }
    return true;
}

bool generate(const QString& provinces, const QString& countries)
{
    TGIS_CSCoordinateSystemPtr cs;
    TGIS_LayerVector prov;
    prov.SetName("provinces");
    prov.SetCSByEPSG(3857);
    prov.Open();
    prov.SetDefaultShapeType(TGIS_ShapeType::Polygon);
    prov.AddField("name", TGIS_FieldType::String, 20);
    prov.AddField("country", TGIS_FieldType::String, 10);
    prov.AddField("pop", TGIS_FieldType::Number, 10);
    const double pw = kWorldW / kProvCols, ph = kWorldH / kProvRows;
    const double cw = kWorldW / kCountryCols, chh = kWorldH / kCountryRows;
    qint64 vertices = 0;
    for (int j = 0; j < kProvRows; ++j) {
        for (int i = 0; i < kProvCols; ++i) {
            TGIS_Shape ring = cellRing(i, j, kProvCols, kProvRows, pw, ph, kProvEdgePoints, 1500.0, 1, 0, 0.0);
            TGIS_Shape* s = prov.AddShape(ring, false);
            const TGIS_Point c = ring.Centroid();
            const int ci = std::clamp(int(c.X / cw), 0, kCountryCols - 1);
            const int cj = std::clamp(int(c.Y / chh), 0, kCountryRows - 1);
            s->SetField("name", QStringLiteral("P%1").arg(j * kProvCols + i));
            s->SetField("country", countryName(ci, cj));
            s->SetField("pop", qint64(1000 + (mix(quint64(j * kProvCols + i)) % 100000)));
            vertices += ring.GetNumPoints();
        }
    }
    TGIS_LayerVector ctry;
    ctry.SetName("countries");
    ctry.SetCSByEPSG(3857);
    ctry.Open();
    ctry.SetDefaultShapeType(TGIS_ShapeType::Polygon);
    ctry.AddField("cname", TGIS_FieldType::String, 10);
    qint64 cvertices = 0;
    for (int j = 0; j < kCountryRows; ++j) {
        for (int i = 0; i < kCountryCols; ++i) {
            const quint64 own = quint64(j * kCountryCols + i + 1);
            TGIS_Shape ring =
                cellRing(i, j, kCountryCols, kCountryRows, cw, chh, kCountryEdgePoints, 4000.0, 2, own, 30.0);
            TGIS_Shape* s = ctry.AddShape(ring, false);
            s->SetField("cname", countryName(i, j));
            cvertices += ring.GetNumPoints();
        }
    }
    std::printf("generated: %d provinces (%lld vertices), %d countries (%lld vertices)\n", kProvCols * kProvRows,
                (long long)vertices, kCountryCols * kCountryRows, (long long)cvertices);
    return writeLayer(prov, provinces) && writeLayer(ctry, countries);
}

// FILE or FILE#LAYER (a layer of a file that holds several).
std::unique_ptr<TGIS_LayerVector> readLayer(const QString& source, const QString& name)
{
    const qsizetype hash = source.lastIndexOf(u'#');
    const QString path = hash < 0 ? source : source.left(hash);
    QString error;
    auto l = GisCreateLayer(name, path, &error);
    if (l && hash >= 0) {
        if (auto* stored = dynamic_cast<TGIS_LayerVectorStored*>(l.get()))
            stored->SetSQLParameter(QStringLiteral("LAYER"), source.mid(hash + 1));
    }
    if (!l || !l->Open()) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(path), qPrintable(l ? l->LastError() : error));
        return nullptr;
    }
    return l;
}

void measure(const TGIS_LayerVector& l, qint64* features, double* area)
{
    *features = 0;
    *area = 0;
    for (TGIS_Shape* s : l.Loop()) {
        ++*features;
        *area += s->Area();
    }
}

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("BREVANT_NONINTERACTIVE", "1");
    QApplication app(argc, argv);
    GisRegisterStorage();

    QString out = QDir::temp().filePath("bench_overlay");
    QString provPath, ctryPath, field = QStringLiteral("country"), only;
    int threadsAll = QThread::idealThreadCount();
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == "--out") {
            out = next;
            ++i;
        } else if (a == "--provinces") {
            provPath = next;
            ++i;
        } else if (a == "--countries") {
            ctryPath = next;
            ++i;
        } else if (a == "--field") {
            field = next;
            ++i;
        } else if (a == "--only") {
            only = next;
            ++i;
        } else if (a == "--threads") {
            threadsAll = next.toInt();
            ++i;
        } else if (a == "--measure") {
            auto l = readLayer(next, QFileInfo(next).completeBaseName());
            if (!l)
                return 1;
            qint64 n = 0;
            double area = 0;
            measure(*l, &n, &area);
            QStringList fields;
            for (const TGIS_FieldInfo& f : l->Fields())
                fields << f.Name;
            std::printf("features=%lld area=%.6f fields=%s\n", (long long)n, area, qPrintable(fields.join(u',')));
            return 0;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(a));
            return 2;
        }
    }
    QDir().mkpath(out);
    if (provPath.isEmpty() || ctryPath.isEmpty()) {
        provPath = QDir(out).filePath("provinces.gpkg");
        ctryPath = QDir(out).filePath("countries.gpkg");
        if (!generate(provPath, ctryPath))
            return 1;
    }
    std::printf("files: %s %s (dissolve field %s), all cores = %d threads\n", qPrintable(provPath),
                qPrintable(ctryPath), qPrintable(field), threadsAll);

    const QStringList ops = only.isEmpty() ? QStringList{"dissolve", "intersection", "clip"} : QStringList{only};
    for (const QString& op : ops) {
        for (int threads : {1, threadsAll}) {
            TGIS_ViewerWnd viewer;
            QElapsedTimer t;
            t.start();
            auto prov = readLayer(provPath, "provinces");
            auto ctry = readLayer(ctryPath, "countries");
            if (!prov || !ctry)
                return 1;
            qint64 inputs = 0;
            double inArea = 0;
            const double readMs = ms(t);
            measure(*prov, &inputs, &inArea);
            viewer.Add(std::move(prov));
            viewer.Add(std::move(ctry));

            t.restart();
            QString resultName;
            GisBusyFeedback busy(viewer);
            TToolRunResult run;
            if (op == "dissolve") {
                TDissolveParams p;
                p.SourceLayer = "provinces";
                p.UnionField = field;
                p.ResultName = resultName = "dissolved";
                p.Threads = threads;
                run = TDissolveLogic(viewer.Map(), busy).Run(p);
            } else if (op == "intersection") {
                TIntersectParams p;
                p.InputLayer = "provinces";
                p.OverlayLayer = "countries";
                p.OutputType = "POLYGON";
                p.Threads = threads;
                resultName = "provinces_countries_intersect";
                run = TIntersectLogic(viewer.Map(), busy).Run(p);
            } else {
                TClipParams p;
                p.InputLayers = {"provinces"};
                p.ClippingLayer = "countries";
                p.Threads = threads;
                resultName = "provinces_clip";
                run = TClipLogic(viewer.Map(), busy).Run(p);
            }
            const double runMs = ms(t);
            // The messages the dialog would show (on standard error when unattended).
            ShowRunIssues(run.Issues);
            const bool ok = run.Completed;
            TGIS_Layer* res = viewer.Get(resultName);
            if (!ok || !res || !res->IsVector()) {
                std::fprintf(stderr, "%s failed\n", qPrintable(op));
                return 1;
            }
            const auto& layer = static_cast<const TGIS_LayerVector&>(*res);
            t.restart();
            const QString path = QDir(out).filePath(QStringLiteral("ours_%1_%2.gpkg").arg(op).arg(threads));
            if (!writeLayer(layer, path))
                return 1;
            const double writeMs = ms(t);
            qint64 n = 0;
            double area = 0;
            measure(layer, &n, &area);
            std::printf("RESULT op=%s threads=%d read=%.0f run=%.0f write=%.0f total=%.0f features=%lld area=%.6f "
                        "inputs=%lld output=%s\n",
                        qPrintable(op), threads, readMs, runMs, writeMs, readMs + runMs + writeMs, (long long)n, area,
                        (long long)inputs, qPrintable(path));
            std::fflush(stdout);
        }
    }
    return 0;
}
