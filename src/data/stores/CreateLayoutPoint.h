#pragma once
// Layout points for mobile codes: for every shape of a layer a point set off from
// its first vertex, by a fixed offset (carrying the code fields) or by a distance
// in a direction, written as "<name>_layout.shp" beside the layer's data.

#include "kernel/GisLayerVector.h"

#include <QString>

#include <optional>

class TGIS_ViewerWnd;

// The data file of a layer path: a shapefile path itself; for a SQLite layer
// (an inline or file definition whose Storage is the native store, or a
// ".sqlite" path) the database it names; empty for anything else (an Access
// database among them). Decided by the extension or the definition's keys,
// never by a word somewhere in the path.
QString GetLayerDataFile(const QString& layerPath);

// "<folder of the data file>/<layer name without extension>_layout.shp";
// empty when the layer has no data file.
QString LayoutOutputPath(const QString& layerPath, const QString& layerName);

// The direction of the angle mode: the angle without a field value; with one,
// |value| (useFieldValue) or |value| + angle, less 360 once when 360 or more.
double LayoutDirection(std::optional<double> fieldValue, double angle, bool useFieldValue);

void AddLayoutFields(TGIS_LayerVector& layer);
void AddLayoutAngleFields(TGIS_LayerVector& layer);

// The output layer gets path and caption; false with *error when a shape has
// no vertex to start from.
bool CreateLayoutPointsByOffset(TGIS_LayerVector& output, const TGIS_LayerVector& source, double dx, double dy,
                                QString* error = nullptr);
// field empty: no field. False with *error when a field value is not a number.
bool CreateLayoutPointsByAngle(TGIS_LayerVector& output, const TGIS_LayerVector& source, const QString& field,
                               double angle, double distance, bool useFieldValue, QString* error = nullptr);

// Writes the layer as a new shapefile at the path (complete or not at all).
bool ExportLayoutLayerToShape(const QString& path, const TGIS_LayerVector& layer, QString* error = nullptr);
// Opens the shapefile and adds it to the viewer: cross markers shown in the
// legend, lines not, labels from _CODE drawn without collision avoidance, no
// in-memory spatial index. Null with *error when it cannot be opened.
TGIS_LayerVector* AddLayoutLayerToMap(TGIS_ViewerWnd& viewer, const QString& path, const QString& caption,
                                      QString* error = nullptr);
