/*
 * Carries a DEM through a fixed chain of terrain steps and turns each result into a styled layer
 * for the viewer. Run accepts only the enabled step, reads its inputs from the DEM, the outlet
 * cells or grids stored by earlier steps, and stores a new grid under the step's name. A completed
 * run appends its layers to m_layers, where TakeLayers collects them, and passes the enabled flag
 * to the next step. The DEM must be set before the first step, and Reset goes back to that step.
 * The helpers at the top build layers and choose colours, and hold no state.
 */
#include "tools/analysis/SinksAndFlatsLogic.h"

#include "kernel/GisHydroGridFile.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisPixelColorMap.h"
#include "shared/brevantLibMap.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Indexed by Step, so the order must follow the enum. Each text serves both as the key in m_grids
// and as the layer name, and HiddenBy and ResetNames repeat the same literals: a name changed here
// must be changed there too.
const char* const kNames[TSinksAndFlatsChain::StepCount] = {
    "危険個所ポイント", "水文学ポリゴン", "流れの方向", "流れの蓄積", "流動点",
    "流域", "盆地", "水域次数", "流域（ベクトル）",
};
QString u(const char* s) { return QString::fromUtf8(s); }

// Greatest value that is not NoData; Run derives the basin threshold from it. A grid with nothing
// but NoData gives 0.
double maxValue(const TGIS_HydroGrid& g)
{
    double m = 0.0;
    // Without this flag a grid of negative values would keep the starting 0: for -5 and -3 the
    // result is -3.
    bool any = false;
    for (float v : g.Values) {
        if (v == g.NoData)
            continue;
        if (!any || v > m)
            m = v;
        any = true;
    }
    return m;
}

std::unique_ptr<TGIS_LayerVector> newVectorLayer(const QString& name, TGIS_ShapeType type)
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(name);
    layer->SetDefaultShapeType(type);
    return layer;
}

// The shortest text that reads back as the same float.
QString shortest(double v)
{
    // to_chars writes no terminating null, so the length comes from r.ptr. The cast to float
    // matters: a cell holding 0.1f, widened to double, would otherwise print as
    // 0.10000000149011612 and not as 0.1.
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, float(v));
    return QString::fromLatin1(text, int(r.ptr - text));
}

// Each text reads "lower,upper,R:G:B:A,caption". One that does not parse is left out without an
// error, and the others keep their order.
std::vector<TGIS_PixelZone> zones(std::initializer_list<const char*> texts)
{
    std::vector<TGIS_PixelZone> out;
    for (const char* t : texts)
        if (auto z = GisParsePixelZone(QString::fromLatin1(t)))
            out.push_back(*z);
    return out;
}

// The grid as a layer of the viewer, drawn without shadow or smoothing until its style says so.
std::unique_ptr<TGIS_LayerPixel> gridLayer(const QString& name, const TGIS_HydroGrid& g)
{
    auto layer = std::make_unique<TGIS_LayerPixel>();
    layer->SetName(name);
    layer->BuildGrid(g.Width, g.Height, g.Extent, g.NoData, g.Values);
    layer->ColorMap().Antialias = false;
    layer->ColorMap().GridShadow = false;
    return layer;
}

// Callers that need only the minimum and maximum leave the limit at 0, which is passed on as 1;
// those that read Distinct must give a limit of their own.
TGIS_GridStatistics statistics(const TGIS_HydroGrid& g, int distinctLimit = 0)
{
    return GisGridStatistics(g.Values, g.NoData, distinctLimit > 0 ? distinctLimit : 1);
}

// The style each step gives its grid.
void styleGrid(TSinksAndFlatsChain::Step step, const TGIS_HydroGrid& g, TGIS_LayerPixel& layer)
{
    TGIS_PixelColorMap& map = layer.ColorMap();
    using Chain = TSinksAndFlatsChain;
    switch (step) {
    case Chain::Sinks: {
        // One zone spans the whole range of the data: values from 1 to 12 give
        // "1,12,165:15:21:255,1-12". A grid without data gets no zone.
        const TGIS_GridStatistics st = statistics(g);
        if (!st.Any)
            break;
        const QString text = QStringLiteral("%1,%2,165:15:21:255,%3-%4")
                                 .arg(shortest(st.Min), shortest(st.Max), shortest(st.Min), shortest(st.Max));
        if (auto z = GisParsePixelZone(text))
            map.Zones.push_back(*z);
        break;
    }
    case Chain::Fill: {
        const TGIS_GridStatistics st = statistics(g);
        if (st.Any)
            map.GenerateRampEx(*GisColorRamp(QStringLiteral("YellowGreen")), st.Min, st.Max);
        // Turns back on what gridLayer switched off: the filled DEM is the one grid here drawn as
        // a shaded, smoothed surface.
        map.GridShadow = true;
        map.Antialias = true;
        map.Legend = false;
        break;
    }
    case Chain::FlowDirection:
        // D8 directions are codes, the powers of two from 1 to 128, not amounts. Each therefore
        // has a zone whose lower and upper bounds are equal, and no ramp runs between them.
        map.Zones = zones({"1,1,48:18:59:255,1", "2,2,71:117:237:255,2", "4,4,29:206:214:255,4",
                           "8,8,98:252:108:255,8", "16,16,210:232:53:255,16", "32,32,254:154:45:255,32",
                           "64,64,217:56:6:255,64", "128,128,122:4:3:255,128"});
        map.Legend = true;
        break;
    case Chain::FlowAccumulation:
        // Accumulation is very uneven: many cells drain little and a few channel cells drain
        // nearly everything. Geometric classes keep the small values apart where equal steps would
        // put almost all cells into the first class.
        map.Zones = GisClassifyGeometrical(statistics(g), 5, *GisColorRamp(QStringLiteral("Bathymetry2")));
        map.Legend = true;
        break;
    case Chain::Watershed: {
        map.Zones = zones({"1,1,62:138:86:255,1", "2,2,108:3:174:255,2"});
        // Outlets the user added beyond the first two get colours of their own.
        const TGIS_GridStatistics st = statistics(g, 4096);
        // One colour is asked for per distinct value, the first two outlets included, so that
        // index i fits both lists. With the values 1, 2, 3 and 4, outlets 3 and 4 take more[2] and
        // more[3], while 1 and 2 keep the fixed zones above.
        const std::vector<QColor> more = GisRampColors(*GisColorRamp(QStringLiteral("Unique")), int(st.Distinct.size()));
        for (size_t i = 0; i < st.Distinct.size(); ++i)
            if (st.Distinct[i] > 2)
                map.Zones.push_back({st.Distinct[i], st.Distinct[i], more[i], shortest(st.Distinct[i])});
        layer.SetTransparency(50);
        map.Legend = true;
        break;
    }
    case Chain::Basin: {
        // Every basin number needs its own class, hence the high limit of 1,048,576 distinct
        // values.
        const TGIS_GridStatistics st = statistics(g, 1 << 20);
        map.Zones = GisClassifyUnique(st, *GisColorRamp(QStringLiteral("UniquePastel")));
        map.Legend = false;
        break;
    }
    case Chain::StreamOrder:
        map.Zones = zones({"1,1,78:179:211:255,1", "2,2,43:140:190:255,2", "3,3,8:104:172:255,3",
                           "4,4,8:64:129:255,4"});
        map.Legend = true;
        break;
    default:
        break;
    }
}

// Basin polygons: one section per basin number, coloured from the ramp in turn.
void classifyBasins(TGIS_LayerVector& layer, const QString& field)
{
    std::vector<long long> values;
    // The field is looked up once and then read by slot, which saves a search by name for every
    // shape.
    const int slot = layer.FieldInfo(layer.FindField(field)).Slot;
    for (const TGIS_Shape* s : layer.Loop())
        values.push_back(s->GetFieldBySlot(slot).toLongLong());
    // unique drops only neighbouring equals, so the sort must come first. Basins 3, 1, 3 become 1,
    // 3 and get two sections, with the queries "盆地番号 = 1" and "盆地番号 = 3".
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    const std::vector<QColor> c = GisRampColors(*GisColorRamp(QStringLiteral("Unique")), int(values.size()));
    TGIS_ParamsList& list = layer.ParamsList();
    list.Current().Legend = false;
    for (size_t i = 0; i < values.size(); ++i) {
        TGIS_ParamsSectionVector& sec = list.Add();
        sec.Query = QStringLiteral("%1 = %2").arg(field).arg(values[i]);
        sec.Caption = QString::number(values[i]);
        sec.Area.Color = GisColorFromRGB(c[i].red(), c[i].green(), c[i].blue());
        sec.Legend = false;
    }
    list.SetSelected(0);
}


} // namespace

TSinksAndFlatsChain::TSinksAndFlatsChain() { Reset(); }
TSinksAndFlatsChain::~TSinksAndFlatsChain() = default;

QString TSinksAndFlatsChain::ResultName(Step step) { return u(kNames[step]); }

// Steps not listed hide nothing. The names are literals that must equal the layer names Run gives.
QStringList TSinksAndFlatsChain::HiddenBy(Step step)
{
    switch (step) {
    case Fill:
        return {u("危険個所ポイント")};
    case FlowDirection:
        return {u("水文学ポリゴン")};
    case FlowAccumulation:
        return {u("流れの方向")};
    case Basin:
        return {u("流れの蓄積"), u("水文学ポリゴン"), u("流域"), u("流動点")};
    case Vectorise:
        return {u("水域次数"), u("盆地")};
    default:
        return {};
    }
}

// Replaces the earlier outlets with the cells under the given points, in the same order. The DEM
// must be set, as its extent and cell size do the conversion. floor, not a plain cast, keeps
// outside points outside: with XMin 100 and cells 10 wide, X 95 gives column -1, where a cast
// would give 0.
void TSinksAndFlatsChain::SetOutlets(const std::vector<TGIS_Point>& points)
{
    m_outlets.clear();
    for (const TGIS_Point& p : points) {
        // The cell under the point; one outside the grid is skipped by the watershed.
        const int col = int(std::floor((p.X - m_dem.Extent.XMin) / m_dem.CellWidth()));
        // Rows count downwards from the top edge: with YMax 500 and cells 10 high, Y 487 lies in
        // row 1.
        const int row = int(std::floor((m_dem.Extent.YMax - p.Y) / m_dem.CellHeight()));
        m_outlets.emplace_back(col, row);
    }
}

// Holds the nine step names and, among the rest, "流れ（ベクトル）", the second layer of the vectorise
// step, which has no Step of its own.
QStringList TSinksAndFlatsChain::ResetNames()
{
    return {u("危険個所ポイント"), u("流れの方向"), u("水文学ポリゴン"), u("流れの蓄積"),
            u("水域次数"),         u("流動点"),     u("流域"),           u("盆地"),
            u("オーダー"),         u("流域（ベクトル）"), u("流れ（ベクトル）")};
}

// The DEM is kept, so the chain can start again without another SetDem.
void TSinksAndFlatsChain::Reset()
{
    m_enabled.fill(false);
    m_enabled[Sinks] = true;
    m_grids.clear();
    m_outlets.clear();
    m_layers.clear();
}

// The pointer leads into m_grids and must not be used after Reset.
const TGIS_HydroGrid* TSinksAndFlatsChain::Grid(const QString& name) const
{
    auto it = m_grids.constFind(name);
    return it == m_grids.constEnd() ? nullptr : &it.value();
}

// Leaves m_layers empty, so a second call returns nothing. Run appends without clearing; take the
// layers after each step, or those of several steps come out together.
std::vector<std::unique_ptr<TGIS_Layer>> TSinksAndFlatsChain::TakeLayers()
{
    return std::exchange(m_layers, {});
}

// Inputs are not checked step by step: a step is enabled only once the one before it has
// completed, so all earlier grids exist. An early return leaves the flags as they were, and the
// same step can be run again.
TToolRunResult TSinksAndFlatsChain::Run(Step step)
{
    TToolRunResult result;
    if (step < 0 || step >= StepCount || !m_enabled[size_t(step)])
        return result;
    // operator[] would insert an empty grid for an unknown name; the order of the steps keeps that
    // from happening.
    const auto grid = [&](Step s) -> const TGIS_HydroGrid& { return m_grids[ResultName(s)]; };
    switch (step) {
    case Sinks:
        if (m_dem.Width <= 0 || m_dem.Height <= 0) {
            result.Fail(u("使用する画像レイヤーを選択してください"));
            return result;
        }
        m_grids[ResultName(Sinks)] = TGIS_Hydrology::Sink(m_dem);
        break;
    case Fill:
        // Works from the DEM itself; the sinks grid is a result to look at and feeds no later
        // step.
        m_grids[ResultName(Fill)] = TGIS_Hydrology::Fill(m_dem, true);
        break;
    case FlowDirection:
        m_grids[ResultName(FlowDirection)] = TGIS_Hydrology::FlowDirection(grid(Fill));
        break;
    case FlowAccumulation:
        m_grids[ResultName(FlowAccumulation)] = TGIS_Hydrology::FlowAccumulation(grid(FlowDirection));
        break;
    case Outlets: {
        auto layer = newVectorLayer(ResultName(Outlets), TGIS_ShapeType::Point);
        layer->Params().Marker.Style = TGIS_MarkerStyle::TriangleUp;
        layer->Params().SetMarkerSizeAsText(QStringLiteral("SIZE:8pt"));
        // The outlet of the largest drainage: the cell of greatest accumulation (the first of equals).
        const TGIS_HydroGrid& acc = grid(FlowAccumulation);
        // -1 means no cell with data yet, so the first such cell is taken whatever its value, even
        // 0.
        int best = -1;
        for (size_t i = 0; i < acc.Values.size(); ++i)
            if (acc.Values[i] != acc.NoData && (best < 0 || acc.Values[i] > acc.Values[size_t(best)]))
                best = int(i);
        std::vector<TGIS_Point> points;
        if (best >= 0) {
            // Values are stored row by row: with a width of 100, index 250 is column 50, row 2.
            // The added 0.5 puts the point in the middle of the cell, from where SetOutlets finds
            // the same cell again.
            const int col = best % acc.Width, row = best / acc.Width;
            points.push_back({m_dem.Extent.XMin + (col + 0.5) * m_dem.CellWidth(),
                              m_dem.Extent.YMax - (row + 0.5) * m_dem.CellHeight()});
        }
        for (const TGIS_Point& p : points) {
            TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
            s->AddPart();
            s->AddPoint(p);
        }
        // Called for an empty list too: a grid without data clears the outlets and yields an empty
        // point layer.
        SetOutlets(points);
        layer->RecalcExtent();
        m_layers.push_back(std::move(layer));
        break;
    }
    case Watershed:
        m_grids[ResultName(Watershed)] = TGIS_Hydrology::Watershed(grid(FlowDirection), m_outlets);
        break;
    case Basin: {
        // A hundredth of the greatest accumulation, rounded: 12345 gives 123, and a maximum below
        // 50 gives 0.
        const double threshold = std::round(maxValue(grid(FlowAccumulation)) / 100.0);
        m_grids[ResultName(Basin)] =
            TGIS_Hydrology::Basin(grid(FlowDirection), grid(FlowAccumulation), threshold);
        break;
    }
    case StreamOrder:
        m_grids[ResultName(StreamOrder)] =
            TGIS_Hydrology::StreamOrder(grid(FlowDirection), grid(FlowAccumulation), -1);
        break;
    case Vectorise: {
        const QString basinField = u("盆地番号");
        auto polygons = newVectorLayer(u("流域（ベクトル）"), TGIS_ShapeType::Polygon);
        polygons->AddField(basinField, TGIS_FieldType::Number, 10, 0);
        QString error;
        // Both vector layers go into m_layers only at the end of this case, so a failure here
        // drops the polygons and leaves no half of the pair behind.
        if (!TGIS_GridToPolygon::Generate(grid(Basin), *polygons, basinField, &error)) {
            if (!error.isEmpty())
                result.Fail(error);
            return result;
        }
        classifyBasins(*polygons, basinField);

        const QString orderField = u("オーダー");
        auto lines = newVectorLayer(u("流れ（ベクトル）"), TGIS_ShapeType::Arc);
        lines->AddField(orderField, TGIS_FieldType::Number, 10, 0);
        TGIS_ParamsSectionVector& p = lines->Params();
        // The width follows the stream order through the renderer. Four zones from 1 to 5 are each
        // one unit wide, so orders 1 to 4 fall into separate zones, from 1pt up to 4pt.
        p.SetAsText(QStringLiteral("Line.Width"), QStringLiteral("RENDERER"));
        p.SetAsText(QStringLiteral("Line.Color"), QStringLiteral("ARGB:FF045A8D"));
        p.Render.Expression = orderField;
        p.Render.Zones = 4;
        p.Render.MinVal = 1;
        p.Render.MaxVal = 5;
        p.SetAsText(QStringLiteral("Render.StartSize"), QStringLiteral("SIZE:1pt"));
        p.SetAsText(QStringLiteral("Render.EndSize"), QStringLiteral("SIZE:4pt"));
        p.Labels.Value = QStringLiteral("{%1}").arg(orderField);
        p.SetLabelsFontSizeAsText(QStringLiteral("SIZE:7pt"));
        p.SetAsText(QStringLiteral("Labels.FontColor"), QStringLiteral("ARGB:FF045A8D"));
        p.SetAsText(QStringLiteral("Labels.Color"), QStringLiteral("ARGB:FFBDC9E1"));
        p.Labels.Alignment = TGIS_LabelAlignment::Follow;
        TGIS_Hydrology::StreamToPolyline(grid(FlowDirection), grid(StreamOrder), *lines, orderField);
        m_layers.push_back(std::move(polygons));
        m_layers.push_back(std::move(lines));
        break;
    }
    case StepCount:
        return result;
    }
    // The two excluded steps have already appended their own vector layers and stored no grid.
    if (step != Outlets && step != Vectorise) {
        const TGIS_HydroGrid& g = m_grids[ResultName(step)];
        auto layer = gridLayer(ResultName(step), g);
        styleGrid(step, g, *layer);
        m_layers.push_back(std::move(layer));
    }
    // At most one step is enabled at a time; after the last one none is, until Reset.
    m_enabled[size_t(step)] = false;
    if (step + 1 < StepCount)
        m_enabled[size_t(step) + 1] = true;
    result.Completed = true;
    return result;
}

// Reads the file behind the layer, not the cells the layer holds. The chain's own DEM changes only
// when the caller passes the grid to SetDem.
TToolRunResult TSinksAndFlatsChain::ReadDem(const TGIS_LayerPixel& layer, TGIS_HydroGrid& grid)
{
    TToolRunResult result;
    QString error;
    result.Completed = GisReadHydroGrid(layer.Path(), grid, error);
    if (!result.Completed)
        result.Fail(error);
    return result;
}
