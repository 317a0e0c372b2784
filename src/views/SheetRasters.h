#pragma once
// Aerial photographs by map sheet: the image of each map sheet that meets the
// view is shown as a raster layer of the main viewer; a click picks one sheet
// (tool mode ATTACH_RASTER_SINGLE_IN_POLYGON); world files are written for the
// sheet images from the sheet polygons (TfrmCreateWorldFileImage).
//
// A sheet's image is "<folder>/<sheet number>.jpg" (".tif"), the sheet number
// being the value of the sheet-index field. Names are matched without regard to
// case (folders copied from Windows); a sheet number holding "/", "\" or ".." is
// never made into a path (such a sheet is skipped, and listed as missing by the
// world-file run). TIFF images are looked for in the folder, then under the
// program folder, then under the project's folder. UI thread only.

#include "shared/ViewerEventBus.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class TGIS_Shape;
class TGIS_ViewerWnd;

// One photo set's values, as the main window reads them from the options.
struct TSheetRasterRequest {
    QString sheetLayer;     // the sheet-index layer
    QString sheetField;     // its sheet-number field
    int flag = 1;           // 1 load, 0 remove
    QString folder;         // where the images are
    QString caption;        // the legend group: "航空写真１" or "航空写真２"
    bool showInLegend = false;
    int scale = 1;          // display scale limit (denominator)
    QString extension;      // upper-case, "JPG" or "TIF"
    QString pixelZone1;     // the transparent zone "$AARRGGBB,$AARRGGBB" in two halves
    QString pixelZone2;
    int red = 0;            // percent of full scale added to each channel
    int green = 0;
    int blue = 0;
    int transparency = 100;
    bool clearOutOfView = false; // the group's photographs are dropped before each load
};

// ---- Geometry ---------------------------------------------------------------------

// The sheet meets the view: a vertex of any part inside the view, an edge of
// the first part crossing a side of the view, or a corner of the view inside
// the last part.
bool SheetMeetsView(const TGIS_Shape& sheet, const TGIS_Extent& view);
// The segments (a1, a2) and (b1, b2) cross or touch.
bool GisGetLinesCrossing(const TGIS_Point& a1, const TGIS_Point& a2, const TGIS_Point& b1, const TGIS_Point& b2);

// 0 with the sorted, distinct sheet numbers of the sheets meeting the visible
// extent added to the list (none for a missing layer); -1 when the lookup failed.
int ListSheetsInView(QStringList& list, TGIS_ViewerWnd& viewer, const QString& layerName, const QString& fieldName);
// The sheet number of the last sheet containing the point; empty when none.
QString SheetAtPoint(TGIS_ViewerWnd& viewer, const QString& layerName, const TGIS_Point& point,
                     const QString& fieldName);

// ---- Files ------------------------------------------------------------------------

// A sheet number that can name a file in the folder.
bool IsSafeSheetNumber(const QString& sheet);

// Finds sheet images in folders without regard to case, one listing per folder.
class TSheetImageFinder {
public:
    // The existing file "<folder>/<name>" (case-insensitive); empty when none.
    QString Find(const QString& folder, const QString& name);

private:
    QHash<QString, QHash<QString, QString>> m_listings;
};

// The image path of a sheet: JPEG only in the folder; TIFF in the folder, then
// the program folder + folder text, then the project file's folder + folder
// text. Empty when none exists or the number is not safe.
QString SheetImagePath(TSheetImageFinder& finder, const QString& folder, const QString& sheet,
                       const QString& extension, const QString& programFolder, const QString& projectFile);

// ---- Layers -----------------------------------------------------------------------

// Loads the photographs of the sheets (in list order, those not yet loaded)
// with the request's look; nothing when the view's scale is smaller than
// 1:scale. Returns the number of layers added.
int LoadSheetJpgImages(const QStringList& sheets, TGIS_ViewerWnd& viewer, const TSheetRasterRequest& request);
int LoadSheetTiffImages(const QStringList& sheets, TGIS_ViewerWnd& viewer, const TSheetRasterRequest& request);

// Remove the JPEG (TIFF) raster layers from the viewer, from the last layer to the first.
void RemoveJpgLayers(TGIS_ViewerWnd* viewer);
void RemoveTiffLayers(TGIS_ViewerWnd* viewer);
void RemoveJpgLayersInGroup(TGIS_ViewerWnd& viewer, const QString& group);
void RemoveTiffLayersInGroup(TGIS_ViewerWnd& viewer, const QString& group);
void SetJpgLayersZOrder(TGIS_ViewerWnd& viewer, int repaint);
void SetTiffLayersZOrder(TGIS_ViewerWnd& viewer, int repaint);
bool IsJpgLayerLoaded(const TGIS_ViewerWnd& viewer, const QString& name);
bool IsTiffLayerLoaded(const TGIS_ViewerWnd& viewer, const QString& name);

// The automatic display (on every change of the main viewer's extent while its
// option is on, and from the pop-up menu).
void AutoDisplaySheetRasters(TGIS_ViewerWnd* viewer, const TSheetRasterRequest& request);
// The photograph of the one sheet at the click position (pixels of the viewer).
void AttachSheetRasterAtPoint(TGIS_ViewerWnd& viewer, const TSheetRasterRequest& request, const QPoint& pixel,
                              const QString& singleScaleText);

// Photo set 1 or 2 as the options window holds it.
TSheetRasterRequest SheetRasterRequestFromOptions(int set);

// The handler of ATTACH_RASTER_SINGLE_IN_POLYGON (main viewer, Select mode, left button).
void AttachRasterMouseDown(ToolEvent& ev);

// ---- World files ------------------------------------------------------------------

struct TSheetWorldFileResult {
    bool layerFound = false;
    int written = 0;
    QStringList missing;  // sheet numbers without an image
    QString missingList;  // the list file written, when any
};
// World files for the images of the sheets in the viewer's visible extent.
TSheetWorldFileResult CreateWorldFilesForSheets(TGIS_ViewerWnd& viewer, const QString& layerName,
                                                const QString& fieldName, const QString& folder,
                                                const QString& extension);
// "処理時間：nn 分 ss 秒" (minutes within the hour, as it always was).
QString FormatElapsedTime(const QDateTime& start, const QDateTime& now = QDateTime::currentDateTime());
