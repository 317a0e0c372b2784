#pragma once
// Wavefront OBJ and STL (ASCII or binary) meshes, read from the file's bytes
// into the vertex and face lists of a PLY model (data/formats/PlyFormat.h).
// OBJ: "v" vertices and "f" faces (1-based or negative indices, texture and
// normal references dropped); other statements are passed over. STL: every
// triangle's three vertices. Pure: no file access, no kernel.

#include "data/formats/PlyFormat.h"

namespace mesh {

ply::ParseResult parseObj(QByteArrayView bytes);
ply::ParseResult parseStl(QByteArrayView bytes);

} // namespace mesh
