// NIF2 CAD exchange files: records read from the bytes, assembled into shapes
// and given their layer names and field values.
#include "data/formats/Nif2Format.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    (void)nif2::identifyNif2(bytes);
    const nif2::Nif2ParseResult parsed = nif2::parseNif2(bytes);
    const nif2::Nif2Assembly assembly = nif2::assembleNif2(parsed.records, parsed.lineNumbers);

    for (const nif2::Nif2Shape& s : assembly.shapes) {
        if (s.record < 0 || s.record >= parsed.records.size())
            __builtin_trap(); // a shape must name one of the records
        const nif2::Tnif2& r = parsed.records[s.record];
        (void)nif2::nif2LayerName(QStringLiteral("/d/f.nif"), r, true);
        (void)nif2::SetNIF2Values(r, assembly.header);
        (void)nif2::IndexOfNIF2TextCode(r.code);
    }
    return 0;
}
