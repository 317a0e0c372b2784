// QGIS project files opened as lists of layers.
#include "data/formats/QgsProjectFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qgs::ParseResult parsed = qgs::parseQgsProject(bytes);
    if (!parsed.error.isEmpty() && !parsed.layers.isEmpty())
        __builtin_trap(); // a refused file lists nothing
    for (const qgs::ProjectLayer& l : parsed.layers)
        (void)qgs::LocalFileOf(l, QStringLiteral("/project"));
    return 0;
}
