// OBJ and STL meshes opened as layers.
#include "data/formats/MeshFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const ply::ParseResult& parsed : {mesh::parseObj(bytes), mesh::parseStl(bytes)}) {
        const qsizetype vertices = parsed.model.xyz.size() / 3;
        for (const QList<int>& face : parsed.model.faces)
            for (int i : face)
                if (i < 0 || i >= vertices)
                    __builtin_trap(); // every face index names a vertex
    }
    return 0;
}
