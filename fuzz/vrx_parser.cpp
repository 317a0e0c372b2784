// VRX exchange files: rows parsed from the bytes, assembled into elements with
// the sequence check, named into layers and formatted back the way the writer
// would.
#include "data/formats/VrxFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    (void)vrx::identifyVrx(bytes);
    const vrx::VrxParseResult parsed = vrx::parseVrx(bytes);
    const vrx::VrxAssembly assembly = vrx::assembleVrx(parsed.rows, parsed.lineNumbers);
    (void)vrx::formatVrxErrorReport(assembly.errors);

    for (const vrx::VrxElement& e : assembly.elements) {
        if (e.row < 0 || e.row >= parsed.rows.size())
            __builtin_trap(); // an element must name one of the rows
        const vrx::Tvrx& row = parsed.rows[e.row];
        (void)vrx::vrxLayerName(QStringLiteral("f"), row, true);
        (void)vrx::vrxAttributeValues(row, e.kind);
    }
    // Rows as the writer formats them, with a digits option taken from the input.
    const int digits = vrx::parseVrxDigits(QString::number(size % 20));
    for (qsizetype i = 0; i < parsed.rows.size() && i < 64; ++i) {
        const vrx::Tvrx& row = parsed.rows[i];
        (void)vrx::FormatVRXElementRow(row, digits);
        (void)vrx::formatVrxCellTail(row.cell);
        (void)vrx::formatVrxTextTail(row.text);
        (void)vrx::formatVrxFillTail(row.shape);
    }
    return 0;
}
