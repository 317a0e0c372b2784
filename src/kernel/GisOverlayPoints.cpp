/*
 * Pairs polygons with points lying strictly inside them, using a grid over the points to find
 * candidates. Sources are served in order and a point is given away once, so an earlier polygon
 * can take a point that a later one also contains.
 */
#include "kernel/GisOverlay_p.h"

#include "kernel/GisMeasure.h"
#include "kernel/GisShape.h"

#include <algorithm>
#include <cmath>

using namespace gisoverlay;

std::vector<int> GisAssociateByCentroid(const std::vector<const TGIS_Shape*>& sources,
                                        const std::vector<TGIS_Point>& targets, TGIS_Feedback* feedback)
{
    TGIS_Feedback own;
    TGIS_Feedback& fb = feedback ? *feedback : own;
    fb.Start(qint64(sources.size()));
    // The index of the chosen target by source; -1 stays for null sources, other shape types and
    // polygons without a free point.
    std::vector<int> chosen(sources.size(), -1);
    if (targets.empty() || sources.empty())
        return chosen;

    // A grid of about one point per cell over the points' extent.
    TGIS_Extent all = GisNoWorld();
    for (const TGIS_Point& p : targets)
        all.include(p);
    const double side = std::max(1.0, std::floor(std::sqrt(double(targets.size()))));
    const int cols = int(std::min(side, 2048.0)), rows = cols;
    // The lower bound keeps the divisions defined when all points share an X or a Y.
    const double cw = std::max(all.width() / cols, 1e-300), ch = std::max(all.height() / rows, 1e-300);
    auto colOf = [&](double x) { return std::clamp(int((x - all.XMin) / cw), 0, cols - 1); };
    auto rowOf = [&](double y) { return std::clamp(int((y - all.YMin) / ch), 0, rows - 1); };
    std::vector<std::vector<int>> cells(size_t(cols) * size_t(rows));
    for (size_t t = 0; t < targets.size(); ++t)
        cells[size_t(rowOf(targets[t].Y)) * size_t(cols) + size_t(colOf(targets[t].X))].push_back(int(t));
    std::vector<char> used(targets.size(), 0);

    // Progress and cancelling are handled about 500 times in a run: every 10th source for 5000.
    const qint64 step = std::max<qint64>(1, qint64(sources.size()) / 500);
    std::vector<int> cand;
    for (size_t s = 0; s < sources.size(); ++s) {
        if (qint64(s) % step == 0) {
            fb.Progress(qint64(s), qint64(sources.size()));
            // A cancelled run returns an empty list, not one entry per source.
            if (fb.IsCancelled())
                return {};
        }
        fb.Advance();
        const TGIS_Shape* src = sources[s];
        if (!src || src->ShapeType() != TGIS_ShapeType::Polygon)
            continue;
        const TGIS_Extent e = src->Extent();
        if (!e.intersects(all))
            continue;
        cand.clear();
        for (int r = rowOf(e.YMin); r <= rowOf(e.YMax); ++r)
            for (int c = colOf(e.XMin); c <= colOf(e.XMax); ++c)
                for (int t : cells[size_t(r) * size_t(cols) + size_t(c)])
                    if (!used[size_t(t)] && e.contains(targets[size_t(t)]))
                        cand.push_back(t);
        // Cells yield points in grid order; sorting makes the lowest target index win.
        std::sort(cand.begin(), cand.end());
        for (int t : cand) {
            // A point on the border does not count and stays free for other sources.
            if (GisPointInPolygon(*src, targets[size_t(t)]) == GisPointLocation::Inside) {
                used[size_t(t)] = 1;
                chosen[s] = t;
                break;
            }
        }
    }
    fb.Progress(qint64(sources.size()), qint64(sources.size()));
    return chosen;
}
