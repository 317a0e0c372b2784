#pragma once
// CityJSON 1.0 / 1.1 city models, read from the file's bytes: the shared
// vertex list (integers with the file's "transform", or plain coordinates),
// the city objects with their attributes, and the faces of each object's
// geometry of the highest level of detail. Geometry types MultiSurface,
// CompositeSurface, Solid, MultiSolid and CompositeSolid give faces; points and
// lines of other types are passed over. Pure: no file access, no kernel.

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace cityjson {

struct Vertex {
    double x = 0.0, y = 0.0, z = 0.0;
};

// One face: its outer ring, then its holes; each ring without the closing vertex repeated.
using Ring = QList<Vertex>;
using Face = QList<Ring>;

struct CityObject {
    QString id;
    QString type;        // "Building", "Road", ...
    QString geometryType; // of the geometry read ("Solid", ...); empty when none
    QList<Face> faces;
    QVariantMap attributes;
};

struct CityModel {
    QString version;
    int epsg = 0; // from metadata.referenceSystem; 0 when not given
    QList<CityObject> objects;
    QStringList attributeNames; // every object's attribute names, in first-seen order
};

struct ParseResult {
    CityModel model;
    QString error; // empty when the file was read
};

ParseResult parseCityJson(QByteArrayView bytes);

} // namespace cityjson
