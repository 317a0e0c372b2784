#pragma once
// AddLayerFromFile: the one routine that turns a file on disk into layers of a
// map viewer (the main window, the sub map window, the extra view, the macro
// command "READ_LAYER", dropped files, the open-vector-files command).
//
// What a file becomes is decided by ClassifyLayerFile, a pure function of the
// upper-cased extension and, for layer definition files, the file's STORAGE and
// DIALECT keywords: one row of a fixed table (first match wins), each naming a
// format of the program's list of file formats (GisFileFormats(), kernel/
// GisStorage.h), which gives the row its extensions, the kernel class or reader
// and whether this build reads the format at all. The row adds the opener that
// takes the file where it is not the format's class, the legend group, whether
// the view stays where it was, the code-page rule and the style-file rule.
// AddLayerFromFile then runs the row against the viewer: a format with an
// importer in its entry (the program's own readers: DM, NIF2, VRX, PTG,
// CityJSON, PLY, LandXML, meshes) is read through it into the viewer, with the
// readers' options from the settings form.
//
// Formats that no library of this build reads (ECW, MrSID, wexBIM, LAS/LAZ and
// the pixel store) give one warning naming the file and the format, and open
// nothing. OpenStreetMap extracts open as one compound layer (TGIS_LayerOSM);
// USGS elevation grids as shaded relief (TGIS_LayerDEM); CityJSON, LandXML, PLY,
// OBJ and STL go to readers of our own and the other 3D models to libassimp
// (data/formats); ".ttkwp" definitions of web tiles and WMS maps open
// TGIS_LayerWebTiles and TGIS_LayerWMS, PostGIS definitions TGIS_LayerSqlPgisLibpq
// (through the kernel's layer factory); a QGIS project opens the local files it
// lists, each as that file would open, and its PostGIS layers, and names the
// rest in one warning.
//
// Openers of other parts of the program (native SQL stores, personal and file
// geodatabases, GeoMedia warehouses) are reached through LayerFileOpeners(),
// which starts with those of data/DatabaseOpeners.h.
//
// UI thread only.

#include <QList>
#include <QString>

#include <functional>

class TGIS_ControlLegend;
class TGIS_Layer;
class TGIS_ViewerWnd;

enum class LayerFileRow {
    Shp, WexBim, Dgn, Mif, Dxf, Dwg, Gml, CityGml, LandXml, Mdb, Sqlite, Gpkg, Qgs, Ply, Dem, Json, CityJson,
    Tiff, Jpg, Bmp, Png, Ecw, MrSid, Dm, Nif2, Vrx, Ptg, Kml, Las, Assimp, Adf, Osm,
    // ".TTKWP" by storage
    WebTiles, Wms, Wmts, WebOther,
    // ".TTKLS" / ".TTKPS" by dialect and storage
    SqlSqlite, SqlGpkg, PixelStore, SqlAdo, SqlGmAdo, SqlPgis, SqlFgdb, SqlOgr, DefinitionNone,
    FileGdb,
    Other,
};

enum class LayerCodePage {
    ReaderDecides, // a reader or opener of its own sets it
    Cp932UnlessCpg, // 932 when no ".cpg" lies beside the file
    Always932,
    Utf8,          // 65001
};

struct LayerFileKind {
    LayerFileRow row = LayerFileRow::Other;
    // The id of its format in the list of file formats (GisFileFormats());
    // empty for definitions and for files the kernel decides about itself.
    QString format;
    // The kernel class the row creates, or the reader it hands the file to.
    QString layerClass;
    // Legend group of the new layers; empty: none (or the reader's own).
    QString group;
    bool keepView = false;
    LayerCodePage codePage = LayerCodePage::ReaderDecides;
    // Style file: ".ttkstyle" (beside a shapefile), ".ttkls.ttkstyle", ".ttkps.ttkstyle"; empty: none.
    QString styleSuffix;
    // Not empty: this build reads no such file; the name of the format for the warning.
    QString unsupportedFormat;
};

// Puts the program's own formats into the list of file formats
// (RegisterProgramFileFormats) and gives CityGML its identification: the GML
// namespace in the head of an ".xml" file (else it is LandXML). The main
// window calls it at start; ClassifyLayerFile and AddLayerFromFile call it too
// (a second call does nothing).
void RegisterOpenerFileFormats();

// upperExtension with its dot (".SHP"); storage and dialect upper-cased (only
// read for ".TTKWP", ".TTKLS", ".TTKPS"); gmlNamespace: for ".XML", whether the
// head of the file holds the GML namespace.
LayerFileKind ClassifyLayerFile(const QString& upperExtension, const QString& storage = QString(),
                                const QString& dialect = QString(), bool gmlNamespace = false);

// The warning for a file whose format this build does not read.
QString UnsupportedFormatMessage(const QString& path, const QString& format);

// "ready! (m 分 s 秒 )" for an elapsed time in milliseconds (a layer or a project read).
QString LayerReadyText(qint64 elapsedMs);

// The style file found for a layer opened from path under the row's rule: for a
// shapefile the name the program writes ("a.shp.ttkstyle") first, then the older
// spelling ("a.ttkstyle"); for definition files "<name>.ttkls.ttkstyle" or
// "<name>.ttkps.ttkstyle" (and path + ".ttkstyle"). Empty when none exists.
QString FindLayerStyleFile(const QString& path, const LayerFileKind& kind);

struct AddLayerResult {
    // The layers this call added to the viewer.
    QList<TGIS_Layer*> layers;
    // The kernel or a reader failed on the file (not shown: the caller reports it
    // with the file's name).
    bool failed = false;
    QString error;
    // No file (or folder of a file geodatabase) at the path: nothing opened and
    // nothing said (the caller decides whether that is worth a word).
    bool missing = false;
};

// Opens the file as layers of viewer. legend and groupLegend may be null.
AddLayerResult AddLayerFromFile(TGIS_ViewerWnd& viewer, TGIS_ControlLegend* legend, TGIS_ControlLegend* groupLegend,
                                const QString& path);

// Entry points of other parts of the program. Each opener returns a negative
// value when it did not open the file.
struct TLayerFileOpeners {
    std::function<int(TGIS_ViewerWnd&, const QString&)> OpenNativeSqlMdb;
    std::function<int(TGIS_ViewerWnd&, const QString&)> OpenPersonalGdb;
    std::function<int(TGIS_ViewerWnd&, const QString&)> OpenGeoMediaWarehouse;
    std::function<int(TGIS_ViewerWnd&, const QString&)> OpenNativeSqlSqlite;
    std::function<int(TGIS_ViewerWnd&, const QString&)> OpenFileGdb;
};
TLayerFileOpeners& LayerFileOpeners();
