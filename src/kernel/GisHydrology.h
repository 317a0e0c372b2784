#pragma once
// Hydrology on elevation grids held in memory: depressions, filling, D8 flow
// directions and flow accumulation.
//
// Grids are row-major from the top row (row 0 is the north edge), one float per
// cell, with a no-data value. Flow direction codes are D8 powers of two:
// 1 E, 2 SE, 4 S, 8 SW, 16 W, 32 NW, 64 N, 128 NE; 0 for a cell that drains
// nowhere (a pit or flat inside the grid); kDirectionNoData (the direction
// grid's no-data value) for no-data cells. Cells on the
// edge of the grid or beside no-data drain off the grid when no neighbour inside
// is lower. Not thread-safe per grid; separate grids may be processed at once.

#include "kernel/GisTypes.h"

#include <QString>

#include <cstdint>
#include <vector>

inline constexpr float kDirectionNoData = 255.0f;

class TGIS_LayerVector;

struct TGIS_HydroGrid {
    int Width = 0;
    int Height = 0;
    TGIS_Extent Extent{0, 0, 0, 0};
    float NoData = -9999.0f;
    std::vector<float> Values;

    TGIS_HydroGrid() = default;
    TGIS_HydroGrid(int w, int h, float fill = 0.0f) : Width(w), Height(h), Values(size_t(w) * size_t(h), fill) {}
    // The same size, extent and no-data value, every cell set to the value.
    TGIS_HydroGrid SameShape(float fill) const;
    float& at(int col, int row) { return Values[size_t(row) * size_t(Width) + size_t(col)]; }
    float at(int col, int row) const { return Values[size_t(row) * size_t(Width) + size_t(col)]; }
    bool IsNoData(int col, int row) const { return at(col, row) == NoData; }
    double CellWidth() const { return Width > 0 ? (Extent.XMax - Extent.XMin) / Width : 1.0; }
    double CellHeight() const { return Height > 0 ? (Extent.YMax - Extent.YMin) / Height : 1.0; }
};

class TGIS_Hydrology {
public:
    // Depression cells: the DEM height where filling raises the surface, no-data elsewhere.
    static TGIS_HydroGrid Sink(const TGIS_HydroGrid& dem);
    // Fills every depression to its spill height (priority flood from the edges
    // and no-data borders). With noFlats each filled cell rises a tiny step
    // (the next float) above the cell it spills over, so every cell has a way down.
    static TGIS_HydroGrid Fill(const TGIS_HydroGrid& dem, bool noFlats);
    // D8 direction of steepest descent (drop over distance; diagonals are √2 longer).
    static TGIS_HydroGrid FlowDirection(const TGIS_HydroGrid& dem);
    // Number of upstream cells draining through each cell (the cell itself not counted);
    // no-data where the direction grid has no-data.
    static TGIS_HydroGrid FlowAccumulation(const TGIS_HydroGrid& direction);

    // Cells draining to each outlet cell (following the directions) get the
    // outlet's number (its position in the list plus 1); other cells 0, no-data
    // cells no-data. Outlets are column/row pairs; ones off the grid are skipped.
    static TGIS_HydroGrid Watershed(const TGIS_HydroGrid& direction, const std::vector<std::pair<int, int>>& outlets);
    // Basins: channel cells (accumulation at least the threshold) are split into
    // links, each starting at a source or a junction and running down to the next
    // junction; links are numbered from 1 by the row-major order of their first
    // cell, and every cell gets the number of the link it first drains into (0
    // when it reaches none; no-data for no-data cells).
    static TGIS_HydroGrid Basin(const TGIS_HydroGrid& direction, const TGIS_HydroGrid& accumulation,
                                double threshold);
    // Strahler order of channel cells (accumulation at least the threshold; a
    // threshold below 0 takes a hundredth of the largest accumulation): 1 at the
    // sources, the larger order downstream of a junction, one more where two or
    // more of the largest order meet; 0 off the channels.
    static TGIS_HydroGrid StreamOrder(const TGIS_HydroGrid& direction, const TGIS_HydroGrid& accumulation,
                                      double threshold);

    // One line per channel link (channel cells: order above 0) through the cell
    // centres, from the link's first cell down to the first cell of the next link
    // (so lines meet at junctions), into the layer with the link's order in an
    // integer field. Returns the lines added.
    static int StreamToPolyline(const TGIS_HydroGrid& direction, const TGIS_HydroGrid& order, TGIS_LayerVector& layer,
                                const QString& field);

    // The neighbour a D8 code points to: column and row steps; false for 0 or another value.
    static bool Step(int code, int& dc, int& dr);
};

// Areas of equal value as polygons (GDALPolygonize, 4-connected), into the layer
// with one integer field holding the value; no-data cells are left out. The layer's
// shapes are added to what it holds. False with the GDAL message on failure.
class TGIS_GridToPolygon {
public:
    static bool Generate(const TGIS_HydroGrid& grid, TGIS_LayerVector& layer, const QString& field,
                         QString* error = nullptr);
};

