#pragma once
// Terrain analysis of a DEM in nine steps, without widgets: sinks, filled DEM,
// D8 flow direction, flow accumulation, two outlets, watersheds, basins,
// Strahler stream order and the basins and streams as vector layers.
// TSinksAndFlatsChain holds the order of the steps (each step enables the next
// only), the grids computed so far and the vector layers a step makes.
//
// Every grid a step computes goes to the viewer as an in-memory pixel layer
// with its colours (zones, a ramp or classes); the outlet points "流動点", the
// basin polygons "流域（ベクトル）" and the stream lines "流れ（ベクトル）" as
// vector layers. The outlet step puts one point on the cell of greatest
// accumulation; the watershed step takes the points "流動点" holds then (the
// user may have moved or added some), numbered by UID. A failure comes back as
// an error of the step's result; nothing here shows a box. UI thread only (the viewer's
// layers are).

#include "kernel/GisHydrology.h"
#include "tools/ToolRun.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class TGIS_Layer;
class TGIS_LayerPixel;
class TGIS_LayerVector;

class TSinksAndFlatsChain {
public:
    enum Step : int {
        Sinks = 0,
        Fill,
        FlowDirection,
        FlowAccumulation,
        Outlets,
        Watershed,
        Basin,
        StreamOrder,
        Vectorise,
        StepCount
    };

    TSinksAndFlatsChain();
    ~TSinksAndFlatsChain();

    // The result name of each step (the grid or layer it makes).
    static QString ResultName(Step step);
    // Every name "リセット" removes from the viewer.
    static QStringList ResetNames();
    // The layers a step switches off before it runs.
    static QStringList HiddenBy(Step step);

    bool Enabled(Step step) const { return m_enabled[size_t(step)]; }

    // Runs an enabled step: completed when it ran (a disabled one does
    // nothing, not completed and with nothing to say). The sinks step needs the
    // DEM set first. Each step disables itself and enables the next; not
    // completed, with an error, when a kernel call failed.
    TToolRunResult Run(Step step);
    // Back to the first step: grids and layers not yet taken are dropped.
    void Reset();

    void SetDem(const TGIS_HydroGrid& dem) { m_dem = dem; }
    const TGIS_HydroGrid& Dem() const { return m_dem; }
    // A grid computed so far by its result name; null when none.
    const TGIS_HydroGrid* Grid(const QString& name) const;
    // The outlets the watershed step drains to (map coordinates, in order);
    // the outlet step sets its own point.
    void SetOutlets(const std::vector<TGIS_Point>& points);
    // The layers the last step made, handed over: its grid as a pixel layer,
    // or the vector layers (outlets: one; vectorise: two).
    std::vector<std::unique_ptr<TGIS_Layer>> TakeLayers();

    // Reads band 1 of a raster layer's file into a grid with its extent (north-up).
    // Not completed, with an error, when the file does not read.
    static TToolRunResult ReadDem(const TGIS_LayerPixel& layer, TGIS_HydroGrid& grid);

private:
    std::array<bool, StepCount> m_enabled{};
    TGIS_HydroGrid m_dem;
    QMap<QString, TGIS_HydroGrid> m_grids;
    std::vector<std::pair<int, int>> m_outlets;
    std::vector<std::unique_ptr<TGIS_Layer>> m_layers;
};
