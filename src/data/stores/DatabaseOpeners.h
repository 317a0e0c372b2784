#pragma once
// Openers of databases that hold several layers: the kernel's native SQL store
// (SQLite; in Access only its catalogue can be read here), ESRI file
// geodatabase folders and personal geodatabases (Access). Each layer gets a
// layer definition file (".ttkls") beside the database so it can be reopened
// by itself; the layers of a store go into one legend group named after the
// file (up to its first "."), reused by its exact name.
//
// Definition files are named after the layer, made safe for a file name
// (nothing can land outside the database's folder). An existing file is
// replaced only when it is our definition of the same layer of the same data;
// otherwise "_1", "_2", ... is added. Names holding a line break, "=" or
// another control character cannot be written as a definition line and are
// skipped.
//
// Access files are read only (mdbtools, and GDAL's PGeo driver over the
// mdbtools ODBC driver for personal geodatabases); layers kept in an Access
// native store or a GeoMedia warehouse cannot be opened on this platform: the
// opener says so once.
//
// Results follow the callers' chain (AddLayerFromFile): a negative value means
// "not this kind of file, try the next opener". UI thread only.

#include <QString>
#include <QStringList>

class TGIS_ViewerWnd;
namespace platform {
class AccessDatabase;
class SqliteDatabase;
}

// The native store's catalogue (ttkGISLayerSQL) of an Access file: every NAME, in
// name order, that has a NAME + "_GEO" table. Returns the catalogue's row count.
int ListNativeSqlLayers(QStringList& names, platform::AccessDatabase& connection);
// The same of a SQLite store: every NAME as the database returns them, without
// looking for the "_GEO" table. 0, or -1 when the catalogue cannot be read.
int ListNativeSqlLayersFD(QStringList& names, platform::SqliteDatabase& connection);

// 0 when the file cannot be read (told once, by name and reason) or when its
// catalogue lists layers (they cannot be opened here: told once); -1 when it
// has no catalogue or lists no layer with its "_GEO" table.
int OpenNativeSqlMdb(TGIS_ViewerWnd& viewer, const QString& database);
// The number of layers opened (0 for an empty catalogue, or when the file cannot
// be opened: "SQLITE接続失敗"); -1 when the file has no catalogue. The file is
// never created. A style file named like the store with ".ttkls.ttkstyle" is
// applied to every layer, then the style the store keeps for the layer.
int OpenNativeSqlSqlite(TGIS_ViewerWnd& viewer, const QString& database);

// The layers of a file geodatabase folder, sorted by name, feature-dataset
// layers as "dataset\layer". 0, or -1 when GDAL cannot open the folder.
int ListFileGdbLayers(QStringList& names, const QString& geodatabase);
// The definition of a file geodatabase layer; relative flag 1 writes the
// folder's name only (the definition lies beside it). 0, or -1 with *error.
int WriteFileGdbLayerFile(const QString& definitionFile, const QString& layerName, const QString& geodatabase,
                          int relativeFlag, QString* error = nullptr);
// Adds every layer of the folder to the viewer (no group); -1 when GDAL has no
// file geodatabase driver, else 0 ("表示できるレイヤーが見つかりませんでした"
// when it holds none).
int OpenFileGdb(TGIS_ViewerWnd& viewer, const QString& geodatabase);

// Personal geodatabase catalogue: GDB_GeomColumns.TableName in name order,
// without GDB_Items and names without a table. Returns the catalogue's row count.
int ListPersonalGdbTables(QStringList& names, platform::AccessDatabase& connection);
// GeoMedia warehouse catalogue: GFeatures.FeatureName in name order, names with a
// table only. Returns the catalogue's row count.
int ListGeoMediaFeatures(QStringList& names, platform::AccessDatabase& connection);
// The number of layers added; -1 when the file is not a personal geodatabase or
// lists no feature table, and also when it cannot be read (told once).
int OpenPersonalGdb(TGIS_ViewerWnd& viewer, const QString& path);
// -1 when the file is no GeoMedia warehouse or lists no feature; 0 when it is one
// (its layers cannot be opened here: told once).
int OpenGeoMediaWarehouse(TGIS_ViewerWnd& viewer, const QString& path);
