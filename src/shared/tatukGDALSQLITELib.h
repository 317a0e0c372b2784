#pragma once
// Opening every vector table of a SpatiaLite (or GDAL-made SQLite) database as
// an OGR layer of the kernel, each through a layer definition file written
// beside the database, the layers gathered in one legend group named after
// the file. Also the default look that layers opened from files get.
// UI thread only.

#include <QString>
#include <QStringList>

class TGIS_LayerVector;
class TGIS_ViewerWnd;
namespace platform {
class SqliteDatabase;
}

// Appends vector_layers.table_name of every row, in the order the query gives
// them. 0, or -1 when the query fails (no such table in the file).
int GetVectorLayerTables(QStringList& list, platform::SqliteDatabase& connection);

// Opens the tables of an existing database file; returns the number of tables
// opened, or -1 when the file has no vector table (or cannot be opened: the
// reason is shown once). Nothing is created for a file that does not exist.
// A table name never leaves the database's folder: the definition file name is
// made of the table name with path characters replaced; an existing definition
// file is replaced only when it is an OGR definition of the same table of the
// same database, otherwise a free name is taken.
int OpenSpatialiteAsLayers(TGIS_ViewerWnd& viewer, const QString& databaseFile);

// Line, area outline and marker colours from the options (radiogrpSetShapeColor
// / editSetShapeColor, else a random colour each), the options' fill pattern,
// outline width 1, and the line, marker and area entries shown in the legend.
void ApplyDefaultLayerLook(TGIS_LayerVector& layer);
