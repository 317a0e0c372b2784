#pragma once
// LandXML 1.x survey files, read from the file's bytes: coordinate geometry
// points (CgPoints), TIN surfaces (their points and triangular faces), road
// alignments and parcels (their coordinate geometry: lines, arcs and spirals,
// joined into one chain). LandXML writes coordinates northing first; here
// they are x = easting, y = northing. Pure: no file access, no kernel.

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>

namespace landxml {

struct Point3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

struct CgPoint {
    QString name, code, desc;
    Point3 at;
};

struct Surface {
    QString name;
    QList<std::array<Point3, 3>> faces;
};

// An alignment or a parcel: its name and the chain of its coordinate geometry.
struct Chain {
    QString name, desc;
    double area = 0.0; // parcels: the "area" attribute; 0 when not given
    QList<Point3> points;
};

struct LandModel {
    QList<CgPoint> points;
    QList<Surface> surfaces;
    QList<Chain> alignments;
    QList<Chain> parcels;
};

struct ParseResult {
    LandModel model;
    QString error; // empty when the file was read
};

ParseResult parseLandXml(QByteArrayView bytes);

} // namespace landxml
