#pragma once
// The write side of the KML storage: the whole document written straight
// from a layer's shapes, the bytes GDAL's KML writer (schema, folder,
// placemarks with their default line style, values and coordinates in
// degrees) or its LIBKML writer (values as plain data, coordinates as they
// are) writes for the same layer, without a GDAL feature and geometry per
// shape and without GDAL's number formatting through a stream per
// coordinate. The placemarks are made in blocks on every core and written in
// order.
//
// What the writer does not know to the byte it hands back (NotHandled), before
// or while writing, and the caller writes the layer through GDAL instead:
// logical and date fields, the fields GDAL's writer takes for a placemark's
// name and description, names that need XML escapes, values that do not fit
// their field, texts with control characters, measured shapes, multipatches
// and mixed collections, empty parts, coordinates outside the range of degrees
// (in GDAL's KML document) and a layer without shapes.

#include "kernel/GisLayerVector.h"

#include <QString>

#include <functional>
#include <vector>

// One field of the KML schema, in file order: its type as GDAL holds it and
// where its values come from.
struct GisKmlOutField {
    enum class Kind { String, Integer, Real, Unknown }; // Unknown: a type the writer leaves to GDAL
    TGIS_FieldInfo Info; // the layer's field (type, decimals and slot)
    Kind Type = Kind::String;
    int Width = 0;     // a real field's width and precision as GDAL formats
    int Precision = 0; // its values ("%W.Pf"; width 0: 15 digits)
};

enum class GisKmlWrite { Done, Failed, NotHandled };

// The two documents GDAL writes: its own KML writer's (a schema of typed
// fields, values and coordinates in degrees) and LIBKML's with its values as
// plain data and the coordinates as they are (a layer without a system), each
// indented as its writer does.
enum class GisKmlDocument { GdalKml, LibkmlPlainData };

// Turns n points into longitude and latitude in place (height as it comes);
// false when a point cannot be turned.
using GisKmlTransform = std::function<bool(int n, double* x, double* y, double* z)>;
// Makes a transformation for one thread (each thread that makes placemarks
// asks for its own).
using GisKmlTransformFactory = std::function<GisKmlTransform()>;

// Writes the KML document of the layer's shapes that are not deleted to path,
// as one layer (folder and schema, or LIBKML's inner document) of that name.
// makeToWgs84 is empty where the coordinates go as they are (always for
// LIBKML's document). On NotHandled or Failed nothing it
// wrote is left at path.
GisKmlWrite GisWriteKmlRecords(const QString& path, GisKmlDocument document, const TGIS_LayerVector& layer,
                               const QString& layerName, const std::vector<GisKmlOutField>& fields,
                               const GisKmlTransformFactory& makeToWgs84, QString* error);
