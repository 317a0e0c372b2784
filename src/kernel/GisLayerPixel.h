#pragma once
// TGIS_LayerPixel: a raster image on the map (aerial photographs, scanned
// sheets): JPEG, TIFF, PNG and every other raster GDAL reads, placed by its
// world file (".jgw", ".tfw", ".pgw", ".wld", ...) or the georeference the
// file carries. An image without either is placed one map unit per pixel
// with its lower-left corner at (0, 0).
//
// The layer keeps only the file's description; pixels are read when drawn,
// by the render job's worker, which opens the file itself (GDAL handles are
// not shared between threads). UI thread only, like every layer.

#include "kernel/GisLayer.h"
#include "kernel/GisPixelColorMap.h"

#include <QList>
#include <QStringList>

#include <array>
#include <memory>
#include <span>
#include <vector>

class GisDrawItem;
class TGIS_TransformPolynomial;
struct GisRenderSettings;

// How a band's values become 0..255 on the screen. 8-bit bands (and bands with a
// colour table) are drawn as they are; any other band (16-bit, 32-bit, floating
// point) is stretched linearly from Min to Max, values outside clamped.
struct TGIS_PixelBandStretch {
    bool Stretch = false;
    double Min = 0.0;
    double Max = 255.0;
    friend bool operator==(const TGIS_PixelBandStretch&, const TGIS_PixelBandStretch&) = default;
};

// The look of an image's pixels: each of Red, Green and Blue adds that percent
// of full scale to its channel (-100..100, clamped), and each transparent zone
// "$AARRGGBB,$AARRGGBB" makes the pixels whose red, green and blue all lie
// between the two colours' (inclusive) transparent. A zone that does not read
// is ignored.
struct TGIS_ParamsPixel {
    int Red = 0;
    int Green = 0;
    int Blue = 0;
    QStringList TransparentZones;
    bool IsNeutral() const { return Red == 0 && Green == 0 && Blue == 0 && TransparentZones.isEmpty(); }
    friend bool operator==(const TGIS_ParamsPixel&, const TGIS_ParamsPixel&) = default;
};

class TGIS_LayerPixel : public TGIS_Layer {
public:
    TGIS_LayerPixel();
    ~TGIS_LayerPixel() override;

    // "TGIS_LayerJPG", "TGIS_LayerTIFF", "TGIS_LayerPNG", "TGIS_LayerBMP" by the
    // path's extension, "TGIS_LayerPixel" for any other image.
    QString ClassName() const override;
    bool IsPixel() const override { return true; }

    // Reads the image's size, georeference and coordinate system. False with
    // LastError() (Japanese) when the file is not an image GDAL can read. With
    // "<file>.trn" beside it the image is read rectified (kernel/GisTransform.h):
    // through a warped VRT, and clipped to the cutting polygon when it has one.
    bool Open() override;
    bool ReOpen() override { return Open(); }
    bool IsOpen() const { return m_width > 0; }

    int BitmapWidth() const { return m_width; }
    int BitmapHeight() const { return m_height; }
    int BandCount() const { return m_bands; }
    // The stretch of the bands drawn (grey, grey and alpha, or red, green, blue
    // and alpha), taken at Open from the band statistics the file carries or, when
    // it has none, from the band's no-data-aware minimum and maximum.
    const std::array<TGIS_PixelBandStretch, 4>& BandStretch() const { return m_stretch; }
    // Pixel (column, row) corner to map: X = g0 + col g1 + row g2, Y = g3 + col g4 + row g5.
    const std::array<double, 6>& GeoTransform() const { return m_geo; }

    // Scale range as 1/denominator (0: no limit); outside it the layer is not drawn.
    double MinScale() const { return m_minScale; }
    void SetMinScale(double s) { m_minScale = s; }
    double MaxScale() const { return m_maxScale; }
    void SetMaxScale(double s) { m_maxScale = s; }

    // An in-memory grid of one float band, without a file: width x height
    // values row by row from the top, placed over the extent. It is drawn
    // through its colour map (grey over its range while the map is empty);
    // cells of noData are not drawn. False when the values do not fill the grid.
    bool BuildGrid(int width, int height, const TGIS_Extent& extent, float noData, std::vector<float> values);
    bool IsGrid() const { return bool(m_grid); }
    // The grid's values (empty for an image file) and its no-data value.
    std::span<const float> GridValues() const;
    float GridNoData() const;

    // How the values of a one-band layer become colours: zones, a ramp or
    // classes, the grid shadow, smoothing, transparency and the legend switch.
    // An image file whose map is empty (and has no shadow) is drawn as it is.
    TGIS_PixelColorMap& ColorMap() { return m_colorMap; }
    const TGIS_PixelColorMap& ColorMap() const { return m_colorMap; }

    const TGIS_ParamsPixel& PixelParams() const { return m_pixel; }
    void SetPixelParams(const TGIS_ParamsPixel& params);

    // Read through "<file>.trn"; its cutting polygon (map units, rings), empty for none.
    bool IsRectified() const { return m_rectified; }
    const QList<QList<TGIS_Point>>& CuttingPolygon() const { return m_cutting; }

    // What GDAL opens to read the pixels: the path, or what a layer of a web
    // service made of it (see openRasterSource).
    QString RasterSource() const { return m_source.isEmpty() ? Path() : m_source; }

protected:
    // Opens a GDAL raster name that is not a file (a service description): reads
    // size, georeference and system as Open() does. keepAlive is held by every
    // drawing of the layer until it ends (the in-memory files the name refers to).
    bool openRasterSource(const QString& gdalName, std::shared_ptr<const void> keepAlive);

private:
    friend std::unique_ptr<GisDrawItem> GisPixelDrawItem(const TGIS_LayerPixel&, const GisRenderSettings&);
    bool readRaster(const QString& gdalName, const QString& shownName);

    struct Grid;
    QString m_source;
    std::shared_ptr<const void> m_keepAlive;
    std::shared_ptr<const Grid> m_grid;
    TGIS_PixelColorMap m_colorMap;
    TGIS_ParamsPixel m_pixel;
    QList<QList<TGIS_Point>> m_cutting;
    std::shared_ptr<const TGIS_TransformPolynomial> m_transform;
    bool m_rectified = false;
    int m_width = 0;
    int m_height = 0;
    int m_bands = 0;
    std::array<double, 6> m_geo{0, 1, 0, 0, 0, -1};
    std::array<TGIS_PixelBandStretch, 4> m_stretch{};
    double m_minScale = 0.0;
    double m_maxScale = 0.0;
};

// The render job's item for a pixel layer (taken on the UI thread).
std::unique_ptr<GisDrawItem> GisPixelDrawItem(const TGIS_LayerPixel& layer, const GisRenderSettings& settings);
