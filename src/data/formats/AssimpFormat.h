#pragma once
// 3D model formats read by the Open Asset Import Library (libassimp):
// COLLADA (.dae), 3D Studio (.3ds), Blender (.blend), IFC (.ifc, .ifczip) and
// BVH (.bvh), from the file's bytes into the vertex and face lists of a PLY
// model (data/formats/PlyFormat.h). Every mesh of the scene is taken with the
// placement of its nodes applied (world coordinates), one face per polygon;
// a file without a single face (BVH holds only a skeleton) is refused with
// the reason. Pure over bytes: no file access, no kernel.

#include "data/formats/PlyFormat.h"

namespace mesh {

// hint: the format's file extension without the dot ("dae"), which the
// library needs to tell formats of the same look apart.
ply::ParseResult parseWithAssimp(QByteArrayView bytes, const char* hint);

ply::ParseResult parseDae(QByteArrayView bytes);
ply::ParseResult parse3ds(QByteArrayView bytes);
ply::ParseResult parseBlend(QByteArrayView bytes);
ply::ParseResult parseIfc(QByteArrayView bytes);
ply::ParseResult parseIfcZip(QByteArrayView bytes);
ply::ParseResult parseBvh(QByteArrayView bytes);

// The parser for an upper-cased extension with its dot (".DAE"); null for others.
ply::ParseResult (*assimpParserFor(const QString& upperExtension))(QByteArrayView);

} // namespace mesh
