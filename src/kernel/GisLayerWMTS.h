#pragma once
// TGIS_LayerWMTS: the tiles of a web map tile service (WMTS) as a raster layer.
//
// Path is one of three things:
//  - the address of the service's capabilities document (enough for
//    GetAvailableLayers; Open refuses it: it names no layer);
//  - a definition in the inline form ("[TatukGIS Layer]\nStorage=WMTS\nLayer=...",
//    the separators being the two characters backslash and n);
//  - a ".ttkwp" or ".wmts" file holding the same lines.
// Definition keys: Url (capabilities address), Layer, TileMatrixSet,
// ImageFormat, InvertAxis ("True": the service writes its TopLeftCorner
// coordinates in the wrong axis order and they are swapped before use).
//
// The capabilities are fetched by GDAL on the calling thread (it blocks) and
// parsed here; GDAL's WMTS driver then draws the tiles in the render worker,
// from an in-memory copy of exactly the document that was checked, with a disk
// cache of tiles (GisWmtsTileCacheFolder). Every address handed to GDAL - the
// capabilities, the layer's tile templates, the service's GetTile address -
// must pass platform::IsPermittedRemoteAddress, else nothing is fetched.
// Certificates are verified by GDAL's curl; GDAL 3.6 follows redirects and
// cannot be told not to (see src/kernel/README.md).
//
// UI thread only, like every layer.

#include "kernel/GisLayerPixel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// A layer a service offers: its caption and its name as the kernel lists it
// ("identifier;format;matrix set" for WMTS).
struct TGIS_LayerInfo {
    QString Caption;
    QString Name;
    friend bool operator==(const TGIS_LayerInfo&, const TGIS_LayerInfo&) = default;
};

// What the capabilities document says, as far as this layer needs it.
struct GisWmtsCapabilities {
    struct Layer {
        QString Identifier;
        QString Title;
        QStringList Formats;
        QStringList MatrixSets;
        QStringList TileTemplates; // ResourceURL templates of resourceType "tile"
    };
    QList<Layer> Layers;
    QStringList GetTileAddresses; // OperationsMetadata GetTile Get hrefs (KVP)
    QString Error;                // empty when the document read
};

// Parses a capabilities document (no network, no GDAL). Values lose CR, LF
// and the two characters backslash-n (GisCleanWmtsValue).
GisWmtsCapabilities GisParseWmtsCapabilities(QByteArrayView xml);
// One row per layer, format and matrix set, in document order.
QList<TGIS_LayerInfo> GisWmtsLayerInfos(const GisWmtsCapabilities& caps);
// The document with the two numbers of every TopLeftCorner exchanged.
QByteArray GisWmtsSwapTopLeftCorners(QByteArrayView xml);
// A server's value as it may go into a definition line: without CR, LF and "\n".
QString GisCleanWmtsValue(QString value);

// One layer of a service as a definition names it.
struct TGIS_WmtsDefinition {
    QString Url;
    QString Layer;
    QString TileMatrixSet;
    QString ImageFormat;
    bool InvertAxis = false;
};
// The eight lines of a ".ttkwp" file: "[TatukGIS Layer]", an empty line,
// Storage, Layer, Url, TileMatrixSet, ImageFormat, InvertAxis ("True"/"False");
// every value cleaned by GisCleanWmtsValue.
QStringList GisWmtsDefinitionLines(const TGIS_WmtsDefinition& d);
// The inline form: the same lines but the empty one, each followed by the two
// characters backslash and n.
QString GisWmtsInlineDefinition(const TGIS_WmtsDefinition& d);

// Fetches a document through GDAL (at most 30 s). False with *error (Japanese,
// the address without its query) on a refused address, a failed transfer or an
// HTTP status other than 200.
bool GisFetchWmtsDocument(const QString& address, QByteArray* body, QString* error);

// Where tiles are kept between runs: the user's cache folder + "/tiles" unless set.
QString GisWmtsTileCacheFolder();
void GisSetWmtsTileCacheFolder(const QString& folder);

class TGIS_LayerWMTS : public TGIS_LayerPixel {
public:
    TGIS_LayerWMTS();
    ~TGIS_LayerWMTS() override;

    QString ClassName() const override { return QStringLiteral("TGIS_LayerWMTS"); }

    // Reads the definition, the capabilities and the layer's georeference.
    // False with LastError() (Japanese) when any of them fails.
    bool Open() override;
    bool ReOpen() override { return Open(); }

    // The layers the service offers; Path is the capabilities address (or a
    // definition whose Url is). Empty with LastError() set when the service
    // cannot be read; empty without error when it offers none.
    QList<TGIS_LayerInfo> GetAvailableLayers();

    // The definition's values, as read by the last Open.
    QString ServiceUrl() const { return m_url; }
    QString LayerId() const { return m_layer; }
    QString TileMatrixSet() const { return m_matrixSet; }
    QString ImageFormat() const { return m_format; }
    bool InvertAxis() const { return m_invertAxis; }

private:
    bool readDefinition(QString* error);
    bool fetchCapabilities(QByteArray* xml);

    QString m_url;
    QString m_layer;
    QString m_matrixSet;
    QString m_format;
    bool m_invertAxis = false;
};
