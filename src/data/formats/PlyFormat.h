#pragma once
// PLY (Stanford polygon files), ASCII or binary of either byte order, read
// from the file's bytes: the vertices (x, y, z and the other scalar
// properties of the vertex element) and the faces (their vertex index
// lists). Other elements are passed over. Pure: no file access, no kernel.

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace ply {

struct PlyModel {
    QStringList vertexProperties;   // scalar properties of a vertex other than x, y, z
    QList<double> xyz;              // 3 per vertex
    QList<QList<double>> properties; // per vertex, in vertexProperties' order
    QList<QList<int>> faces;        // vertex indices, each checked against the vertex count
    QStringList comments;
};

struct ParseResult {
    PlyModel model;
    QString error; // empty when the file was read
};

ParseResult parsePly(QByteArrayView bytes);

} // namespace ply
