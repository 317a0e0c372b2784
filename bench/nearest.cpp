// Nearest-distance figures: 10,000 base points against 100,000 reference
// vertices (10,000 lines of 10 vertices), the KD-tree search alone and the
// whole run writing the SQLite result layer.
//
//   bench_nearest [--out DIR]

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "kernel/GisFeedback.h"
#include "tools/derive/NearestDistanceLogic.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <random>

// Times the same nearest search twice over generated data: first directly on a point index, then
// through ComputeNearestDistances on layers held by a viewer. The reference vertices go both into
// the layer and into a flat vector, so both stages work on the same coordinates. The direct search
// has to come first, because the layers are then moved into the viewer.
int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must be set before
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString out = QDir::tempPath();
    const QStringList args = app.arguments();
    // Stopping one short of the end keeps args[i + 1] valid; a trailing --out without a value is
    // ignored.
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--out")
            out = args[i + 1];
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> coord(0, 10000);
    TGIS_ViewerWnd viewer;
    auto base = std::make_unique<TGIS_LayerVector>();
    base->SetName("base");
    auto reference = std::make_unique<TGIS_LayerVector>();
    reference->SetName("reference");
    std::vector<TGIS_Point> vertices;
    for (int i = 0; i < 10000; ++i) {
        TGIS_Shape* p = base->CreateShape(TGIS_ShapeType::Point);
        p->AddPart();
        p->AddPoint(TGIS_Point(coord(rng), coord(rng)));
        TGIS_Shape* l = reference->CreateShape(TGIS_ShapeType::Arc);
        l->AddPart();
        const TGIS_Point start(coord(rng), coord(rng));
        for (int k = 0; k < 10; ++k) {
            // Ten vertices in steps of (3, 2): a line from (100, 200) ends at (127, 218).
            const TGIS_Point v(start.X + k * 3, start.Y + k * 2);
            l->AddPoint(v);
            vertices.push_back(v);
        }
    }
    base->RecalcExtent();
    reference->RecalcExtent();

    QElapsedTimer clock;
    clock.start();
    // Built after the clock starts, so the search figure includes building the index.
    const TNearestPointIndex index(vertices);
    double sum = 0;
    for (TGIS_Shape* s : base->Loop())
        sum += double(index.Nearest(s->Centroid()));
    const qint64 search = clock.elapsed();

    viewer.Add(std::move(base));
    viewer.Add(std::move(reference));
    TComputeDistanceRequest r;
    // These must match the names set on the two layers above.
    r.BaseLayerName = "base";
    r.ReferenceLayerName = "reference";
    r.ResultFile = QDir(out).filePath("nearest_result.sqlite");
    clock.restart();
    TGIS_Feedback quiet;
    const TComputeDistanceResult run = ComputeNearestDistances(viewer.Map(), r, quiet);
    for (const QString& w : run.Texts())
        std::printf("%s\n", qPrintable(w));
    const int lines = run.Lines;
    const qint64 whole = clock.elapsed();
    std::printf("RESULT nearest: 10000 base, %zu reference vertices: search %lld ms (checksum %.0f); "
                "whole run with the SQLite result %lld ms (%d lines)\n",
                vertices.size(), search, sum, whole, lines);
    return 0;
}
