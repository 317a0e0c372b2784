/*
 * Computes on row-major float grids where the water runs, and turns the results into vector
 * shapes. Each stage feeds the next: Fill gives a surface without depressions, FlowDirection turns
 * heights into D8 codes, FlowAccumulation counts along those codes, and StreamOrder and Basin take
 * directions and counts together. Cells are addressed by one running number, so grids passed
 * together must have the same width and height. No state is kept between calls, and the input
 * grids are left as they were.
 */
#include "kernel/GisHydrology.h"

#include "kernel/GisGdal_p.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisWkb.h"

#include <gdal_alg.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <queue>

namespace {

// E, SE, S, SW, W, NW, N, NE with row 0 at the top.
constexpr int kDc[8] = {1, 1, 0, -1, -1, -1, 0, 1};
// Index k is also the bit of the direction code 1 << k, so both tables must keep the same order: k
// = 3 is column -1, row +1, code 8, south-west.
constexpr int kDr[8] = {0, 1, 1, 1, 0, -1, -1, -1};

bool inside(const TGIS_HydroGrid& g, int c, int r)
{
    return c >= 0 && r >= 0 && c < g.Width && r < g.Height;
}

// On the edge of the grid or beside no-data.
bool borders(const TGIS_HydroGrid& g, int c, int r)
{
    for (int k = 0; k < 8; ++k) {
        const int nc = c + kDc[k], nr = r + kDr[k];
        // The range test has to come first, because IsNoData indexes the cell vector without
        // checking.
        if (!inside(g, nc, nr) || g.IsNoData(nc, nr))
            return true;
    }
    return false;
}

// The cell each cell drains to (-1: off the grid or nowhere) and, over channel
// cells, how many channel cells drain into each.
struct ChannelNetwork {
    // Down is filled for every cell that has a way on, channel or not; Inflow counts a step only
    // when both of its ends are channel cells.
    std::vector<qint64> Down;
    std::vector<int> Inflow;
};

// The channel mask needs one entry per direction cell, since both are read with the same index.
ChannelNetwork channelNetwork(const TGIS_HydroGrid& dir, const std::vector<char>& channel)
{
    const int w = dir.Width;
    const size_t n = dir.Values.size();
    ChannelNetwork net{std::vector<qint64>(n, -1), std::vector<int>(n, 0)};
    for (size_t i = 0; i < n; ++i) {
        const int c = int(i % size_t(w)), r = int(i / size_t(w));
        int dc = 0, dr = 0;
        // The no-data code 255 is not a single bit, so Step rejects it just like 0 and such cells
        // keep -1.
        if (!TGIS_Hydrology::Step(int(dir.Values[i]), dc, dr) || !inside(dir, c + dc, r + dr))
            continue;
        // Widened before the multiplication, so that the cell number of a large grid does not
        // overflow an int.
        const qint64 t = qint64(r + dr) * w + (c + dc);
        net.Down[i] = t;
        if (channel[i] && channel[size_t(t)])
            ++net.Inflow[size_t(t)];
    }
    return net;
}

} // namespace

TGIS_HydroGrid TGIS_HydroGrid::SameShape(float fill) const
{
    // The constructor sets only size and values, so extent and no-data value are carried over by
    // hand; callers that need another no-data value replace it afterwards.
    TGIS_HydroGrid g(Width, Height, fill);
    g.Extent = Extent;
    g.NoData = NoData;
    return g;
}

// Leaves dc and dr untouched when it returns false. Code 4 matches at k = 2 and gives column 0,
// row +1.
bool TGIS_Hydrology::Step(int code, int& dc, int& dr)
{
    for (int k = 0; k < 8; ++k)
        if (code == (1 << k)) {
            dc = kDc[k];
            dr = kDr[k];
            return true;
        }
    return false;
}

TGIS_HydroGrid TGIS_Hydrology::Fill(const TGIS_HydroGrid& dem, bool noFlats)
{
    // Starting from a copy means that no-data cells, border cells and cells above their spill
    // height need no writing later.
    TGIS_HydroGrid out = dem;
    const int w = dem.Width, h = dem.Height;
    // A cell is marked when it is queued, not when it is taken, so it enters one of the two queues
    // at most once and its height is final from then on.
    std::vector<char> done(size_t(w) * size_t(h), 0);
    // Priority flood from the edges and no-data borders. Cells raised to a
    // spill height are taken from a plain queue first (they cannot be lower
    // than what the priority queue holds): most of a depression never goes
    // through the heap.
    struct Entry {
        float z;
        quint32 cell;
        // Equal heights are ordered by cell number, which makes the order of the flood, and so the
        // result, repeatable.
        bool operator>(const Entry& o) const { return z > o.z || (z == o.z && cell > o.cell); }
    };
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    std::deque<quint32> pit;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const size_t i = size_t(r) * size_t(w) + size_t(c);
            if (dem.IsNoData(c, r)) {
                done[i] = 1;
                continue;
            }
            // Border cells are the outlets of the flood: they keep their own height and everything
            // else is reached from them.
            if (borders(dem, c, r)) {
                done[i] = 1;
                open.push({dem.at(c, r), quint32(i)});
            }
        }
    while (!open.empty() || !pit.empty()) {
        quint32 cell;
        if (!pit.empty()) {
            cell = pit.front();
            pit.pop_front();
        } else {
            cell = open.top().cell;
            open.pop();
        }
        const float z = out.Values[cell];
        const int c = int(cell % quint32(w)), r = int(cell / quint32(w));
        // The lowest height a neighbour may have and still drain through this cell. From z = 10 it
        // is 10, or with noFlats the next float, about 10.00000095.
        const float spill = noFlats ? std::nextafter(z, std::numeric_limits<float>::infinity()) : z;
        for (int k = 0; k < 8; ++k) {
            const int nc = c + kDc[k], nr = r + kDr[k];
            if (!inside(dem, nc, nr))
                continue;
            const size_t n = size_t(nr) * size_t(w) + size_t(nc);
            if (done[n])
                continue;
            done[n] = 1;
            // A cell of height 3 next to one flooded at 5 becomes 5 and passes 5 on. Equal heights
            // come here too: without noFlats they stay as they are, with it they rise a step,
            // which gives level ground a slope.
            if (dem.Values[n] <= spill) {
                out.Values[n] = spill;
                pit.push_back(quint32(n));
            } else {
                open.push({dem.Values[n], quint32(n)});
            }
        }
    }
    return out;
}

TGIS_HydroGrid TGIS_Hydrology::Sink(const TGIS_HydroGrid& dem)
{
    // Filled without the noFlats step, as that would also lift level cells and report them as
    // depressions.
    const TGIS_HydroGrid filled = Fill(dem, false);
    TGIS_HydroGrid out = dem.SameShape(dem.NoData);
    for (size_t i = 0; i < dem.Values.size(); ++i)
        if (dem.Values[i] != dem.NoData && filled.Values[i] > dem.Values[i])
            out.Values[i] = dem.Values[i];
    return out;
}

TGIS_HydroGrid TGIS_Hydrology::FlowDirection(const TGIS_HydroGrid& dem)
{
    TGIS_HydroGrid out = dem.SameShape(0.0f);
    out.NoData = kDirectionNoData;
    // Distances are in map units, so cells that are not square are weighed correctly. With cells
    // of 10 by 10, a drop of 9 to the east (0.9) beats a drop of 12 on the diagonal (12 / 14.14 =
    // 0.85).
    const double cw = dem.CellWidth(), ch = dem.CellHeight();
    const double dist[8] = {cw, std::hypot(cw, ch), ch, std::hypot(cw, ch),
                            cw, std::hypot(cw, ch), ch, std::hypot(cw, ch)};
    for (int r = 0; r < dem.Height; ++r)
        for (int c = 0; c < dem.Width; ++c) {
            if (dem.IsNoData(c, r)) {
                out.at(c, r) = kDirectionNoData;
                continue;
            }
            const double z = dem.at(c, r);
            // Starting at 0 with a strict comparison leaves level and rising neighbours out; of
            // equal slopes the first in table order wins.
            double best = 0.0;
            int code = 0;
            bool edge = false;
            for (int k = 0; k < 8; ++k) {
                const int nc = c + kDc[k], nr = r + kDr[k];
                if (!inside(dem, nc, nr) || dem.IsNoData(nc, nr)) {
                    edge = true;
                    continue;
                }
                const double slope = (z - dem.at(nc, nr)) / dist[k];
                if (slope > best) {
                    best = slope;
                    code = 1 << k;
                }
            }
            // Only a cell with no lower neighbour drains outwards; a border cell that has one
            // keeps its direction into the grid.
            if (!code && edge) {
                // Off the grid, the way the surface runs: the slope continued from the
                // opposite neighbour; straight out before diagonally on a tie.
                double bestOff = -std::numeric_limits<double>::infinity();
                // The start value lies below 0 so that a slope of 0 can still win, which gives
                // level border cells a direction too.
                for (int k : {0, 2, 4, 6, 1, 3, 5, 7}) {
                    const int nc = c + kDc[k], nr = r + kDr[k];
                    if (inside(dem, nc, nr) && !dem.IsNoData(nc, nr))
                        continue;
                    const int oc = c - kDc[k], orow = r - kDr[k];
                    // With the opposite neighbour at 12, this cell at 10 and a distance of 10, the
                    // surface leaves the grid at a slope of 0.2. Without an opposite neighbour it
                    // counts as level.
                    const double slope = inside(dem, oc, orow) && !dem.IsNoData(oc, orow)
                                             ? (dem.at(oc, orow) - z) / dist[k]
                                             : 0.0;
                    if (slope > bestOff) {
                        bestOff = slope;
                        code = 1 << k;
                    }
                }
            }
            out.at(c, r) = float(code);
        }
    return out;
}

TGIS_HydroGrid TGIS_Hydrology::FlowAccumulation(const TGIS_HydroGrid& dir)
{
    const int w = dir.Width, h = dir.Height;
    TGIS_HydroGrid out = dir.SameShape(0.0f);
    // Counts start at 0, so 0 cannot mark no-data here and -1 is used.
    out.NoData = -1.0f;
    for (size_t i = 0; i < dir.Values.size(); ++i)
        if (dir.Values[i] == dir.NoData)
            out.Values[i] = out.NoData;
    std::vector<int> inflow(size_t(w) * size_t(h), 0);
    std::vector<qint64> target(size_t(w) * size_t(h), -1);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            int dc = 0, dr = 0;
            if (!Step(int(dir.at(c, r)), dc, dr) || !inside(dir, c + dc, r + dr))
                continue;
            const qint64 t = qint64(r + dr) * w + (c + dc);
            target[size_t(r) * size_t(w) + size_t(c)] = t;
            ++inflow[size_t(t)];
        }
    // Cells in upstream-first order: those nothing flows into, then each cell once all its inflows are counted.
    std::vector<qint64> queue;
    queue.reserve(size_t(w) * size_t(h));
    for (size_t i = 0; i < inflow.size(); ++i)
        if (inflow[i] == 0)
            queue.push_back(qint64(i));
    // The queue grows while it is read, hence the index and the size test on each pass.
    for (size_t q = 0; q < queue.size(); ++q) {
        const qint64 i = queue[q];
        const qint64 t = target[size_t(i)];
        if (t < 0 || out.Values[size_t(t)] == out.NoData)
            continue;
        // Passes on the cell's own count plus the cell itself: three cells in a row get 0, 1 and
        // 2.
        out.Values[size_t(t)] += out.Values[size_t(i)] + 1.0f;
        // Cells on a closed loop never come down to 0, so they are not queued and the loop over
        // the queue still ends.
        if (--inflow[size_t(t)] == 0)
            queue.push_back(t);
    }
    return out;
}

// Walks down from each cell until it meets a known label, then writes that label back over the
// whole path. Later walks stop at the first cell already labelled, so each cell is stepped through
// once.
TGIS_HydroGrid TGIS_Hydrology::Watershed(const TGIS_HydroGrid& dir, const std::vector<std::pair<int, int>>& outlets)
{
    const int w = dir.Width, h = dir.Height;
    TGIS_HydroGrid out = dir.SameShape(0.0f);
    out.NoData = -1.0f;
    // -1 unknown, 0 reaches no outlet, else the outlet number.
    std::vector<int> label(size_t(w) * size_t(h), -1);
    // Outlets are labelled before the walks, which end at them: where one outlet lies upstream of
    // another, the upper one keeps the cells above it. A cell listed twice takes the later number.
    for (size_t i = 0; i < outlets.size(); ++i) {
        const auto [c, r] = outlets[i];
        if (inside(dir, c, r) && dir.at(c, r) != dir.NoData)
            label[size_t(r) * size_t(w) + size_t(c)] = int(i + 1);
    }
    std::vector<size_t> path;
    for (int r0 = 0; r0 < h; ++r0)
        for (int c0 = 0; c0 < w; ++c0) {
            int c = c0, r = r0;
            path.clear();
            int found = 0;
            while (true) {
                const size_t i = size_t(r) * size_t(w) + size_t(c);
                if (label[i] >= 0) {
                    found = label[i];
                    break;
                }
                if (dir.at(c, r) == dir.NoData) {
                    found = 0;
                    break;
                }
                label[i] = 0; // on the path now; a loop ends here
                path.push_back(i);
                int dc = 0, dr = 0;
                if (!Step(int(dir.at(c, r)), dc, dr) || !inside(dir, c + dc, r + dr))
                    break;
                c += dc;
                r += dr;
            }
            // If the walk left the grid, met no-data or ran into its own path, found is 0 here.
            for (size_t i : path)
                label[i] = found;
        }
    for (size_t i = 0; i < label.size(); ++i)
        out.Values[i] = dir.Values[i] == dir.NoData ? out.NoData : float(std::max(label[i], 0));
    return out;
}

TGIS_HydroGrid TGIS_Hydrology::StreamOrder(const TGIS_HydroGrid& dir, const TGIS_HydroGrid& acc, double threshold)
{
    const int w = dir.Width, h = dir.Height;
    const size_t n = size_t(w) * size_t(h);
    // With a largest count of 5000 the threshold becomes 50.
    if (threshold < 0) {
        float most = 0;
        for (float v : acc.Values)
            if (v != acc.NoData)
                most = std::max(most, v);
        threshold = most / 100.0;
    }
    std::vector<char> channel(n, 0);
    for (size_t i = 0; i < n; ++i)
        channel[i] = acc.Values[i] != acc.NoData && acc.Values[i] >= threshold && dir.Values[i] != dir.NoData;
    ChannelNetwork net = channelNetwork(dir, channel);
    // A reference, not a copy: the counts are used up below to tell when a cell has all its
    // inflows.
    std::vector<int>& inflow = net.Inflow;
    std::vector<int> order(n, 0), highest(n, 0), highestCount(n, 0);
    std::vector<qint64> queue;
    for (size_t i = 0; i < n; ++i)
        if (channel[i] && inflow[i] == 0)
            queue.push_back(qint64(i));
    for (size_t q = 0; q < queue.size(); ++q) {
        const size_t i = size_t(queue[q]);
        // Inflows of order 2, 2 and 1 leave highest 2 met twice, so the cell gets 3; inflows of 2
        // and 1 give 2. A highest of 0 means a source.
        order[i] = highest[i] == 0 ? 1 : (highestCount[i] > 1 ? highest[i] + 1 : highest[i]);
        const qint64 t = net.Down[i];
        if (t < 0 || !channel[size_t(t)])
            continue;
        // A larger order starts the count afresh, since only ties at the largest order raise the
        // result.
        if (order[i] > highest[size_t(t)]) {
            highest[size_t(t)] = order[i];
            highestCount[size_t(t)] = 1;
        } else if (order[i] == highest[size_t(t)]) {
            ++highestCount[size_t(t)];
        }
        if (--inflow[size_t(t)] == 0)
            queue.push_back(t);
    }
    TGIS_HydroGrid out = dir.SameShape(0.0f);
    out.NoData = -1.0f;
    for (size_t i = 0; i < n; ++i)
        out.Values[i] = dir.Values[i] == dir.NoData ? out.NoData : float(order[i]);
    return out;
}

// Works in three passes that must stay in this order: number the link starts, run each number down
// its link, then let the other cells walk to the first number they meet. A negative threshold has
// no special meaning here, unlike in StreamOrder.
TGIS_HydroGrid TGIS_Hydrology::Basin(const TGIS_HydroGrid& dir, const TGIS_HydroGrid& acc, double threshold)
{
    const int w = dir.Width, h = dir.Height;
    const size_t n = size_t(w) * size_t(h);
    std::vector<char> channel(n, 0);
    for (size_t i = 0; i < n; ++i)
        channel[i] = acc.Values[i] != acc.NoData && acc.Values[i] >= threshold && dir.Values[i] != dir.NoData;
    const ChannelNetwork net = channelNetwork(dir, channel);
    const auto downstream = [&](size_t i) { return net.Down[i]; };
    const std::vector<int>& inflow = net.Inflow;
    // Link numbers: a new link where a channel cell has no or several channel inflows.
    std::vector<int> label(n, -1);
    int links = 0;
    for (size_t i = 0; i < n; ++i)
        if (channel[i] && inflow[i] != 1)
            label[i] = ++links;
    // Down each link until the next start.
    for (size_t i = 0; i < n; ++i) {
        if (!channel[i] || inflow[i] == 1)
            continue;
        // A cell with several inflows has its own number and ends the run, so a link never writes
        // over the next one.
        for (qint64 t = downstream(i); t >= 0 && channel[size_t(t)] && inflow[size_t(t)] == 1 && label[size_t(t)] < 0;
             t = downstream(size_t(t)))
            label[size_t(t)] = label[i];
    }
    // The rest follow their directions to the first labelled cell.
    std::vector<size_t> path;
    for (size_t i0 = 0; i0 < n; ++i0) {
        path.clear();
        int found = 0;
        for (qint64 i = qint64(i0); i >= 0; i = downstream(size_t(i))) {
            if (label[size_t(i)] >= 0) {
                found = label[size_t(i)];
                break;
            }
            if (dir.Values[size_t(i)] == dir.NoData)
                break;
            label[size_t(i)] = 0; // on the path now; a loop ends here
            path.push_back(size_t(i));
        }
        for (size_t i : path)
            label[i] = found;
    }
    TGIS_HydroGrid out = dir.SameShape(0.0f);
    out.NoData = -1.0f;
    for (size_t i = 0; i < n; ++i)
        out.Values[i] = dir.Values[i] == dir.NoData ? out.NoData : float(std::max(label[i], 0));
    return out;
}

int TGIS_Hydrology::StreamToPolyline(const TGIS_HydroGrid& dir, const TGIS_HydroGrid& order, TGIS_LayerVector& layer,
                                     const QString& field)
{
    const int w = dir.Width;
    const size_t n = dir.Values.size();
    std::vector<char> channel(n, 0);
    for (size_t i = 0; i < n; ++i)
        channel[i] = order.Values[i] != order.NoData && order.Values[i] > 0 && dir.Values[i] != dir.NoData;
    const ChannelNetwork net = channelNetwork(dir, channel);
    if (layer.FindField(field) < 0)
        layer.AddField(field, TGIS_FieldType::Number, 10);
    const double cw = dir.CellWidth(), ch = dir.CellHeight();
    // Row 0 is at the top, so y is counted down from YMax. With XMin 100 and cells 10 wide, column
    // 2 has its centre at x = 125.
    const auto centre = [&](size_t i) {
        return TGIS_Point(dir.Extent.XMin + (double(i % size_t(w)) + 0.5) * cw,
                          dir.Extent.YMax - (double(i / size_t(w)) + 0.5) * ch);
    };
    int lines = 0;
    layer.Lock();
    for (size_t start = 0; start < n; ++start) {
        if (!channel[start] || net.Inflow[start] == 1)
            continue;
        TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XY);
        if (!s)
            break;
        s->AddPart();
        s->AddPoint(centre(start));
        // The walk cannot circle: a cell it came back to would have a second inflow or be the
        // start, and either ends it.
        for (qint64 t = net.Down[start]; t >= 0 && channel[size_t(t)]; t = net.Down[size_t(t)]) {
            s->AddPoint(centre(size_t(t)));
            if (net.Inflow[size_t(t)] != 1)
                break; // the next link starts here
        }
        // Taken from the first cell, because the last point belongs to the next link, whose order
        // may be higher.
        s->SetField(field, int(order.Values[start]));
        ++lines;
    }
    layer.Unlock();
    layer.RecalcExtent();
    return lines;
}

// The values pass through two GDAL datasets in memory, a raster over the grid's own cells and a
// polygon layer, and each polygon then reaches the target layer as WKB.
bool TGIS_GridToPolygon::Generate(const TGIS_HydroGrid& grid, TGIS_LayerVector& layer, const QString& field,
                                  QString* error)
{
    if (grid.Width <= 0 || grid.Height <= 0)
        return true;
    // GDAL's own words for a failure when it gave any, ours otherwise.
    const GisGdalErrorScope errors;
    const auto fail = [&](const char* what) {
        if (error)
            *error = errors.LastError().isEmpty() ? QString::fromUtf8(what) : errors.LastError();
        return false;
    };
    GDALDriverH vmem = GDALGetDriverByName("Memory");
    if (!vmem)
        return fail("GDAL memory drivers are missing");
    // GDAL reads the grid where it is, without a copy.
    const QByteArray name = QStringLiteral("MEM:::DATAPOINTER=0x%1,PIXELS=%2,LINES=%3,BANDS=1,DATATYPE=Float32")
                                .arg(quintptr(grid.Values.data()), 0, 16)
                                .arg(grid.Width)
                                .arg(grid.Height)
                                .toLatin1();
    const GisGdalDataset ds(GDALOpenEx(name.constData(), GDAL_OF_RASTER | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
    if (!ds)
        return fail("cannot create the grid");
    // The row step is negative because rows run south from YMax.
    double gt[6] = {grid.Extent.XMin, grid.CellWidth(), 0, grid.Extent.YMax, 0, -grid.CellHeight()};
    GDALSetGeoTransform(ds.get(), gt);
    GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
    // Has to be set before the mask is asked for, as GDAL derives the mask from it.
    GDALSetRasterNoDataValue(band, grid.NoData);
    const GisGdalDataset vds(GDALCreate(vmem, "", 0, 0, 0, GDT_Unknown, nullptr));
    if (!vds)
        return fail("cannot create the polygon store");
    OGRLayerH ol = GDALDatasetCreateLayer(vds.get(), "p", nullptr, wkbPolygon, nullptr);
    const GisGdalFieldDefn fd(OGR_Fld_Create("v", OFTInteger));
    OGR_L_CreateField(ol, fd.get(), TRUE);
    // 4-connected: no "8CONNECTED" option.
    // A grid without no-data cells needs no mask (GDAL would compute one block by block).
    const bool anyNoData = std::find(grid.Values.begin(), grid.Values.end(), grid.NoData) != grid.Values.end();
    // The 0 is the index of field "v", the only one created above, which receives each area's
    // value.
    if (GDALPolygonize(band, anyNoData ? GDALGetMaskBand(band) : nullptr, ol, 0, nullptr, nullptr, nullptr) != CE_None)
        return fail("polygonising failed");
    if (layer.FindField(field) < 0)
        layer.AddField(field, TGIS_FieldType::Number, 10);
    layer.Lock();
    OGR_L_ResetReading(ol);
    while (const GisGdalFeature f{OGR_L_GetNextFeature(ol)}) {
        // The geometry still belongs to the feature, which is released at the end of each pass, so
        // it is copied out as WKB within the pass.
        OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
        if (g) {
            QByteArray wkb(OGR_G_WkbSize(g), Qt::Uninitialized);
            OGR_G_ExportToIsoWkb(g, wkbNDR, reinterpret_cast<unsigned char*>(wkb.data()));
            TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XY);
            if (s && GisWkbAppendToShape(wkb, *s, nullptr))
                s->SetField(field, OGR_F_GetFieldAsInteger(f.get(), 0));
        }
    }
    layer.Unlock();
    layer.RecalcExtent();
    return true;
}
