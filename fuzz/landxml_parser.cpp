// LandXML survey files opened as layers.
#include "data/formats/LandXmlFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const landxml::ParseResult parsed = landxml::parseLandXml(bytes);
    if (!parsed.error.isEmpty() && !parsed.model.points.isEmpty())
        __builtin_trap(); // a refused file hands over nothing
    return 0;
}
