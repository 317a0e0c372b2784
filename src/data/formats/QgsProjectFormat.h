#pragma once
// The map layers a QGIS project file (".qgs") lists: each layer's name, data
// source, provider and coordinate system, whether it is shown, in the order of
// the project's layer tree (the top of the tree first). Pure: no file access.

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace qgs {

struct ProjectLayer {
    QString id;
    QString name;
    QString type;       // "vector", "raster", ...
    QString provider;   // "ogr", "gdal", "postgres", "wms", ...
    QString dataSource; // as written: a path (often relative, "./data.shp"), maybe "|layername=..."
    QString authId;     // "EPSG:6677"; empty when not given
    bool visible = true;
};

struct ParseResult {
    QList<ProjectLayer> layers;
    QString error; // empty when the file was read
};

ParseResult parseQgsProject(QByteArrayView bytes);

// The local file of a layer read through GDAL ("ogr" or "gdal" provider): the
// data source up to its first '|' option, made absolute against the project's
// folder. Empty for a layer of any other provider.
QString LocalFileOf(const ProjectLayer& layer, const QString& projectFolder);

// The connection of a layer of the "postgres" provider, from its data source
// (key=value pairs, values bare or in single quotes with backslash escapes,
// and table="schema"."table" (geometry column)).
struct PostgresSource {
    QString host, port, database, user, password, sslmode, service;
    QString schema, table, geometryColumn;
};
// Nullopt for another provider or a source that names no table.
std::optional<PostgresSource> PostgresSourceOf(const ProjectLayer& layer);

} // namespace qgs
