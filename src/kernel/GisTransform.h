#pragma once
// TGIS_TransformPolynomial: rectification of a file by a polynomial of order 1
// to 3 fitted to ground control points (source point -> target point), and the
// rectification file ".trn" that carries it beside the file it applies to
// ("<file>.trn": "123.jpg.trn" for "123.jpg").
//
// The maths are GDAL's GCP transformer (least squares; orders 1-3). Rasters are
// rectified by a warped VRT that GDAL opens from its XML text (WarpedVrtXml);
// vectors point by point (Transform). A layer opened through a ".trn" is
// read-only: saving it would write the rectified geometry over the source, and
// the next open would rectify it a second time.
//
// File format (text, "." decimals, full precision, CR LF):
//   [TatukGIS Rectify]
//   CuttingPolygon=<WKT polygon in target coordinates, one line, may be empty>
//   Method=Polynomial
//   Order=<1|2|3>
//   GCP<n>=<id>,<srcX>,<srcY>,<dstX>,<dstY>,<active 0|1>      (n from 0)
// The four header lines alone are a valid file (no GCPs: no transformation,
// only the cutting polygon applies).
//
// Not thread-safe; a prepared object may be copied to another thread.

#include "kernel/GisTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class TGIS_LayerVector;

enum class TGIS_PolynomialOrder { First = 1, Second = 2, Third = 3 };

// An output grid of a warp: pixel corner to map as in GDAL, and its size.
struct TGIS_WarpGrid {
    std::array<double, 6> GeoTransform{0, 1, 0, 0, 0, -1};
    int Width = 0;
    int Height = 0;
};

struct TGIS_TransformGCP {
    TGIS_Point Source;
    TGIS_Point Target;
    int Index = 0;
    bool Active = true;
    friend bool operator==(const TGIS_TransformGCP&, const TGIS_TransformGCP&) = default;
};

class TGIS_TransformPolynomial {
public:
    TGIS_TransformPolynomial();
    ~TGIS_TransformPolynomial();
    TGIS_TransformPolynomial(const TGIS_TransformPolynomial& other);
    TGIS_TransformPolynomial& operator=(const TGIS_TransformPolynomial& other);

    // The least number of active points an order needs: 3, 6 or 10.
    static int MinimumPoints(TGIS_PolynomialOrder order);

    void AddPoint(const TGIS_Point& source, const TGIS_Point& target, int index, bool active);
    void Clear();
    int PointsCount() const { return int(m_points.size()); }
    const TGIS_TransformGCP& Point(int i) const { return m_points.at(i); }
    const QList<TGIS_TransformGCP>& Points() const { return m_points; }

    // WKT polygon in target coordinates that clips what is drawn; empty: none.
    QString CuttingPolygon() const { return m_cutting; }
    void SetCuttingPolygon(const QString& wkt) { m_cutting = wkt; }

    bool Active() const { return m_active; }
    void SetActive(bool on) { m_active = on; }

    TGIS_PolynomialOrder Order() const { return m_order; }
    // Fits the polynomial to the active points. False (with the reason in
    // Japanese) when there are fewer active points than the order needs or GDAL
    // cannot fit them (all on a line, ...); the order is kept either way.
    bool Prepare(TGIS_PolynomialOrder order, QString* error = nullptr);
    bool IsPrepared() const { return m_fit != nullptr; }

    // Source to target (and back); nullopt when not prepared or GDAL fails.
    std::optional<TGIS_Point> Transform(const TGIS_Point& source) const;
    std::optional<TGIS_Point> Untransform(const TGIS_Point& target) const;

    // The file's text and its reading. Reading replaces everything; on failure
    // (message naming the line) the object is left as it was.
    QByteArray SaveToText() const;
    bool LoadFromText(const QByteArray& text, QString* error = nullptr);
    // Written to a temporary file renamed over the target.
    bool SaveToFile(const QString& path, QString* error = nullptr) const;
    // Reads and, when there are GCPs, prepares the order the file names.
    bool LoadFromFile(const QString& path, QString* error = nullptr);

    // A warped VRT (XML text GDAL opens as a dataset name) of the raster at
    // `rasterPath` rectified by this transformation. The GCP sources are in the
    // raster's own map placement (its geotransform, or one unit per pixel with
    // the lower-left corner at (0, 0) when it has none), as the source window
    // shows it. Nearest neighbour; `warpMemoryMB` and `threads` (0: GDAL's
    // defaults) as gdalwarp's -wm and -wo NUM_THREADS; with alphaBand a last
    // band is 0 outside the source image (gdalwarp's -dstalpha). The output grid
    // is the one GDAL suggests (about the source's resolution over the whole
    // result) unless `grid` gives one. Empty with *error when the raster cannot
    // be opened or the transformation is not prepared. Any thread.
    QString WarpedVrtXml(const QString& rasterPath, QString* error = nullptr, int warpMemoryMB = 0,
                         int threads = 0, double maxError = 0.125, bool alphaBand = false,
                         const TGIS_WarpGrid* grid = nullptr) const;

private:
    struct Fit;
    QList<TGIS_TransformGCP> m_points;
    QString m_cutting;
    TGIS_PolynomialOrder m_order = TGIS_PolynomialOrder::First;
    bool m_active = true;
    std::shared_ptr<Fit> m_fit;
};

// "<path>.trn" (the rectification file of a layer's file).
QString GisTransformFilePath(const QString& path);

// The cutting polygon's rings (outer ring first) from WKT "POLYGON((x y, ...))"
// or "MULTIPOLYGON"; empty for text that is not one.
QList<QList<TGIS_Point>> GisParseCuttingPolygon(const QString& wkt);

// Applies "<layer path>.trn", when it exists, to a vector layer just read: every
// vertex through the transformation, shapes outside the cutting polygon
// dropped, the layer made read-only. 0 when there is no file, 1 applied, -1 a
// file that does not read or prepare (message in *error, layer unchanged).
int GisApplyTransformFile(TGIS_LayerVector& layer, QString* error = nullptr);
