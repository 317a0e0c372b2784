// CityJSON city models opened as layers.
#include "data/formats/CityJsonFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const cityjson::ParseResult parsed = cityjson::parseCityJson(bytes);
    if (!parsed.error.isEmpty() && !parsed.model.objects.isEmpty())
        __builtin_trap(); // a refused file hands over nothing
    return 0;
}
