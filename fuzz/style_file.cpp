// Layer style files in both forms (ours and the XML one): parsed into a
// parameter list, which is then formatted and parsed again.
#include "kernel/GisParams.h"
#include "kernel/GisStyleFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    TGIS_ParamsList params;
    QString error;
    QStringList warnings;
    if (!GisParseStyle(bytes, params, &error, &warnings))
        return 0;
    const QByteArray text = GisFormatStyle(params);
    TGIS_ParamsList again;
    if (!GisParseStyle(text, again, &error, &warnings))
        __builtin_trap(); // our own text must always read
    return 0;
}
