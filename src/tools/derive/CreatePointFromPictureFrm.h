#pragma once
// Photo points from GPS tags: the window TfrmCreatePointFromPicture
// ("写真からポイント図形を作成") reads the GPS latitude and longitude of each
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
// UI thread only.

#include "kernel/GisTypes.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TGIS_LayerVector;
class TGIS_ViewerWnd;

// The GPS position of a photograph: degrees, signed by the references; null
// when the tags are missing or do not read (a zero denominator, a value beyond
// +-90 or +-180). Opened is false when the file cannot be read at all.
struct TExifLatLon {
    bool Opened = false;
    std::optional<double> Latitude;
    std::optional<double> Longitude;
    bool Located() const { return Latitude && Longitude && (*Latitude != 0.0 || *Longitude != 0.0); }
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
};

struct TPicturePointsOutcome {
    QString Warning;           // a check that stopped the run (nothing changed)
    QString Error;             // a file that could not be read (nothing changed)
    bool Refused = false;      // the user's right was refused, and the user told so (nothing changed)
    TGIS_LayerVector* Layer = nullptr;
    int Created = 0;
    QStringList Unlocated;     // file names without a position
    bool Ok() const { return Warning.isEmpty() && Error.isEmpty() && !Refused; }
};

// The photographs' positions in the run's system (code 0: latitude/longitude).
std::vector<TPicturePosition> CollectPicturePositions(const QStringList& files, int epsg, QString* error);
// Places the located positions in the layer of that name (made in the input
// folder when missing) and saves it.
TPicturePointsOutcome CreatePicturePoints(TGIS_ViewerWnd& viewer, int mode, const QString& layerName,
                                          const std::vector<TPicturePosition>& positions);
// The whole run of the window's button.
TPicturePointsOutcome RunCreatePointFromPicture(TGIS_ViewerWnd& viewer, const TPicturePointsRequest& request);

class TfrmCreatePointFromPicture : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreatePointFromPicture(QWidget* parent = nullptr);
    ~TfrmCreatePointFromPicture() override;

    void UpdateCoordControls();
    void UpdateLayerNameControls();
    void menuItemImportPictureFileAddClick();
    void bbtnClearListClick();
    void bbtnStartClick();
    // The drop filter: full paths of files whose upper-cased extension is .JPG or .JPEG.
    void AddDroppedFiles(const QStringList& paths);
    TPicturePointsRequest Request() const;

    QPlainTextEdit* memoPictureList = nullptr;
    QPushButton* bbtnClearList = nullptr;
    QComboBox* cmbCoordType = nullptr;
    QComboBox* cmbIdokeidoEPSG = nullptr;
    QLabel* lblCoordKei = nullptr;
    QLabel* lblCoordEPSG = nullptr;
    QLabel* lblCoordKuiki = nullptr;
    QLineEdit* editEPSG = nullptr;
    QRadioButton* radiobtnTargetLayerNew = nullptr;
    QRadioButton* radiobtnTargetLayerCurrent = nullptr;
    QLabel* LabelLayerName = nullptr;
    QLineEdit* editLayerName = nullptr;
    QCheckBox* ckCloseWindow = nullptr;
    QPushButton* bbtnStart = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

extern QPointer<TfrmCreatePointFromPicture> frmCreatePointFromPicture;
