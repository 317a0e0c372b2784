#pragma once
// Photo points from GPS tags, without widgets: the run reads the GPS latitude
// and longitude of each
// listed photograph (EXIF, through exiv2: JPEG, TIFF, PNG) and places one
// circle marker per located photograph in a point layer of the main map, as
// latitude/longitude (X longitude, Y latitude), in a plane rectangular zone of
// JGD2000, JGD2011 or the Tokyo datum, or in any EPSG system. Photographs
// without a position are listed at the end.
//
// Nothing changes before every check has passed: the inputs, the EPSG code
// (one PROJ does not know gives a warning and no points), every listed file
// readable, and the user's right to change an existing target layer.
//
// The run shows no box: it returns its messages. UI thread only (the map's
// layers are).

#include "kernel/GisTypes.h"
#include "tools/ToolRun.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class TGIS_LayerVector;
class TGIS_Map;

// The GPS position of a photograph: degrees, signed by the references; null
// when the tags are missing or do not read (a zero denominator, a value beyond
// +-90 or +-180). Opened is false when the file cannot be read at all.
struct TExifLatLon {
    bool Opened = false;
    std::optional<double> Latitude;
    std::optional<double> Longitude;
    // Both values read and neither of them 0 (a camera without a fix writes zeros).
    bool Located() const { return Latitude && Longitude && *Latitude != 0.0 && *Longitude != 0.0; }
};
TExifLatLon ReadExifLatLon(const QString& path);

// The plane zone list of a mode (1 JGD2000, 2 JGD2011, 3 Tokyo datum): zone
// number in two places, the EPSG code and the area text, in the window's form.
QStringList FillPlaneZoneList(int mode);
// The code in a zone item ("2451"); empty for an empty text.
QString ZoneEpsgCode(const QString& itemText);

struct TPicturePosition {
    int EPSG = 0;
    TGIS_Point3D Projected;
    double Latitude = 0;
    double Longitude = 0;
    QString FileName;
    bool Located = false;
};

// Adds the photograph fields the layer lacks, in their order; false when the
// layer refuses one.
bool EnsurePictureFields(TGIS_LayerVector& layer);

struct TPicturePointsRequest {
    QStringList Files;
    int Mode = 0;              // 0 lat/lon, 1-3 plane zones, 4 EPSG code
    QString ZoneItem;          // modes 1-3: the chosen zone list item; empty: none chosen
    QString EpsgText;          // mode 4
    bool NewLayer = true;
    QString LayerName = QStringLiteral("PointPicture"); // new layer
    QString CurrentLayer;      // the legend's layer, when not new
    // The folder a missing layer is made in; empty: the user declined (the
    // window asks through GetNewElementFolder).
    std::function<QString()> NewLayerFolder;
};

// Completed when the points were placed and saved. Else its issue: a warning
// for a check that stopped the run or a refused right (nothing changed), an
// error for a file that could not be read (nothing changed) or a layer that
// could not be made, extended or saved.
struct TPicturePointsOutcome : TToolRunResult {
    TGIS_LayerVector* Layer = nullptr;
    int Created = 0;
    QStringList Unlocated;     // file names without a position
};

// The photographs' positions in the run's system (code 0: latitude/longitude).
std::vector<TPicturePosition> CollectPicturePositions(const QStringList& files, int epsg, QString* error);
// Places the located positions in the layer of that name (made in the folder
// when missing) and saves it.
TPicturePointsOutcome CreatePicturePoints(TGIS_Map& map, int mode, const QString& layerName,
                                          const std::vector<TPicturePosition>& positions,
                                          const std::function<QString()>& newLayerFolder);
// The whole run of the window's button.
TPicturePointsOutcome RunCreatePointFromPicture(TGIS_Map& map, const TPicturePointsRequest& request);
