#pragma once
// TGIS_LayerDEM: an elevation grid (USGS DEM, or any one-band raster GDAL
// reads) drawn as shaded relief in 2D: a colour by height from low green
// through brown to white, darkened by the light of a sun in the north-west at
// 45 degrees (Horn's slope). Cells without a value stay transparent.
//
// Open reads the heights once (grids with a side over GisDemMaxSide cells
// are read at a reduced size), colours and shades them with TGIS_PixelColorMap
// (a terrain ramp over the heights' range, the grid shadow) and keeps the image
// as an in-memory GeoTIFF with the grid's georeference, which the pixel
// drawing reads; the heights' range is kept for callers (the 3D view, legends).
//
// UI thread only, like every layer.

#include "kernel/GisLayerPixel.h"

inline constexpr int GisDemMaxSide = 2048;

class TGIS_LayerDEM : public TGIS_LayerPixel {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerDEM"); }
    // False with LastError() (Japanese) when the file is no grid GDAL reads.
    bool Open() override;
    bool ReOpen() override { return Open(); }

    double MinHeight() const { return m_min; }
    double MaxHeight() const { return m_max; }
    // Size of the height grid as read (the file's, or reduced).
    int GridWidth() const { return m_gridW; }
    int GridHeight() const { return m_gridH; }

private:
    double m_min = 0.0;
    double m_max = 0.0;
    int m_gridW = 0;
    int m_gridH = 0;
};
