#pragma once
// Pixel stores ("Storage=PixelStore2"): a tiled raster kept in a SQLite file
// beside its layer definition (".ttkps"). The SQLite file is a GeoPackage
// (GDAL's GPKG driver) whose tile table is named by the definition's "Layer=";
// tiles are JPEG or PNG, one band grey, three RGB or four ARGB, with overviews.
// Stores written by the Windows program use another layout and are not read.
//
// TGIS_PixelStoreWriter builds a store and takes the image block by block;
// TGIS_LayerPixelStoreSqlite reads one as a pixel layer (see GisLayerPixel.h).
// Not thread-safe: one writer on one thread.

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisTypes.h"

#include <QString>

#include <memory>

class QImage;

// How tiles are encoded.
struct TGIS_PixelSubFormat {
    enum class PixelFormat { RGB, ARGB };
    enum class Compression { JPEG, PNG };
    PixelFormat Pixel = PixelFormat::RGB;
    bool Grayscale = false;
    Compression Format = Compression::JPEG;
    // JPEG quality 1..100; for PNG the compression value (100 = best) is mapped to zlib's levels.
    int Quality = 90;

    // 1 (grey), 3 (RGB) or 4 (ARGB) bands.
    int Bands() const { return Grayscale ? 1 : (Pixel == PixelFormat::ARGB ? 4 : 3); }
};

class TGIS_PixelStoreWriter {
public:
    TGIS_PixelStoreWriter();
    ~TGIS_PixelStoreWriter();
    TGIS_PixelStoreWriter(const TGIS_PixelStoreWriter&) = delete;
    TGIS_PixelStoreWriter& operator=(const TGIS_PixelStoreWriter&) = delete;

    // Creates the store file (which must not exist) of width x height pixels
    // covering the extent, with tiles of tileSize pixels (256 when 0 or less).
    // False with the reason in *error.
    bool Build(const QString& sqlitePath, const QString& table, const TGIS_CSCoordinateSystemPtr& cs,
               const TGIS_Extent& extent, int width, int height, const TGIS_PixelSubFormat& format, int tileSize,
               QString* error = nullptr);
    // Writes the image with its upper-left pixel at (x, y); parts outside the
    // store are cut off. Grey stores take the image's luminance.
    bool WriteImage(int x, int y, const QImage& image, QString* error = nullptr);
    // Builds the overviews and closes the file. After a failure the file is removed.
    bool Finish(QString* error = nullptr);
    // Closes and removes a store that was not finished.
    void Abandon();

    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    struct Data;
    std::unique_ptr<Data> d;
    int m_width = 0;
    int m_height = 0;
};

// The GDAL name of a store's tile table ("GPKG:<file>:<table>").
QString GisPixelStoreGdalName(const QString& sqlitePath, const QString& table);

// A pixel store opened from its ".ttkps" (the layer's path): "Sqlite=" (relative
// to the definition's folder, or absolute) and "Layer=" (the definition's name
// when absent) name the tile table. Read-only.
class TGIS_LayerPixelStoreSqlite : public TGIS_LayerPixel {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerPixelStoreSqlite"); }
    bool Open() override;
    bool ReOpen() override { return Open(); }

    QString SqlitePath() const { return m_sqlite; }
    QString TableName() const { return m_table; }

private:
    QString m_sqlite;
    QString m_table;
};
