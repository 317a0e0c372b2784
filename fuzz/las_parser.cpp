// LAS point clouds: header, VLRs, EVLRs and the point range.
#include "kernel/GisLasFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const las::FileInfo info = las::ParseFile(bytes);
    if (!info.ok)
        return 0;
    // The offset just past the last readable record: with data at 227 and 10 records of 20 bytes
    // it is 427. The product is made in 64 bits.
    const qint64 end = info.pointDataOffset + qint64(info.pointsReadable) * info.header.recordLength;
    // DecodePoint is given no record length, so a record must hold at least the layout's base
    // size.
    if (end > qint64(size) || info.header.recordLength < info.layout.baseSize)
        __builtin_trap(); // every readable record lies inside the input
    // The cap of 64 records bounds the time one input can take.
    for (quint64 i = 0; i < info.pointsReadable && i < 64; ++i) {
        const char* rec = bytes.data() + info.pointDataOffset + qint64(i) * info.header.recordLength;
        (void)las::DecodePoint(rec, info.layout, info.header);
        for (const las::ExtraField& f : info.extra)
            (void)las::ExtraValue(rec, info.header.recordLength, info.layout.baseSize, f);
    }
    return 0;
}
