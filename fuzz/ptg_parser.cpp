// PTG point-tag files (and ".csv" files opened as layers).
#include "data/formats/PtgFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    (void)ptg::identifyPtg(bytes);
    const ptg::PtgParseResult parsed = ptg::parsePtg(bytes);
    if (parsed.issues.size() > 1)
        __builtin_trap(); // reading stops at the first bad row
    return 0;
}
