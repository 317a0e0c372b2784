#pragma once
// Layer definition files (".ttkls") that the program writes for the layers it
// keeps in databases, the two keys it reads back to decide how to open one, the
// names under which a layer is saved, and the lookup of a data file beside the
// program or the project.
//
// Every file written here is CP932 text without a byte-order mark, each line
// (the last one too) ending CR LF, written to a temporary name and renamed into
// place. The line sets are fixed: other programs (and the kernel) read them, so
// keep each variant's lines, their order and their key spelling exactly.
//
// Relative flag: 1 writes only the database's file name (the database is looked
// for beside the definition file); any other value writes the path as given.
// UI thread or any thread: no state.

#include <QString>

class TGIS_Layer;

// The section line of every definition.
inline constexpr const char* kLayerDefinitionSection = "[TatukGIS Layer]";

// SQLite layer of the native store: database = definition with ".sqlite"; an
// empty layer name is the definition's name without folder and extension.
// 0, or -1 with *error (Japanese) when the file cannot be written (the old
// file then stays as it was).
int WriteSQLiteLayerFile(const QString& definitionFile, const QString& layerName, int relativeFlag,
                         QString* error = nullptr);
// GeoMedia warehouse layer over an Access database.
int WriteGeoMediaLayerFile(const QString& databaseFile, const QString& definitionFile, const QString& layerName,
                           int relativeFlag, QString* error = nullptr);
// Access layer of the native layout: database = definition with ".mdb".
int WriteAccessLayerFile(const QString& definitionFile, const QString& layerName, int relativeFlag,
                         QString* error = nullptr);
// OGR layer: one table of a database that GDAL reads (SpatiaLite, SQLite).
int WriteOgrLayerDefinition(const QString& definitionFile, const QString& tableName, const QString& databaseFile,
                            int relativeFlag, QString* error = nullptr);
// The GeoPackage definition given to the kernel as a layer's path (never
// written to disk): the lines joined by the two characters backslash and n,
// ending "\n.ttkls"; line breaks inside the database path escaped the same way.
QString GeoPackageLayerDefinition(const QString& layerName, const QString& databaseFile);

// The value of the first line whose key (text before the first "=", no
// trimming), upper-cased, is "DIALECT" / "STORAGE", upper-cased and cut at a
// further "="; empty when there is none. A file that cannot be read gives an
// empty text and *readable false.
QString ReadLayerFileDialect(const QString& definitionFile, bool* readable = nullptr);
QString ReadLayerFileStorage(const QString& definitionFile, bool* readable = nullptr);

// The names under which a layer (or a given name) is saved into a folder:
// "-" becomes "_", the name's own extension is dropped, a leading digit gets
// "_" in front; file = folder/name + extension (given with its dot),
// definition = folder/name.ttkls, alias = folder/name.ttkls.fld.
void MakeLayerFileNames(QString& file, QString& definitionFile, QString& aliasFile, const TGIS_Layer& layer,
                        const QString& folder, const QString& extension);
void MakeLayerFileNamesFromName(QString& file, QString& definitionFile, QString& aliasFile, const QString& name,
                                const QString& folder, const QString& extension);
// The cleaned name alone (the rules above).
QString LayerFileBaseName(const QString& name);

// The name itself when that file exists; else the program folder + the name;
// else the folder of the current project file (CURR_PROJECTFILEPATH) + the
// name; empty when none exists. A stored (Windows) name is made local first.
QString FindDataFile(const QString& fileName);
