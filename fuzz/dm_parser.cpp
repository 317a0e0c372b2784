// DM files as other programs (and half-finished copies) leave them: whole file
// bytes through the one-shot parser, the header scan and the line-at-a-time
// parser the reader drives.
#include "data/formats/DMParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const dm::DMParseResult all = dm::ParseDMBytes(bytes);
    (void)dm::ParseDMHeader(bytes);

    // The streaming path with the caller's own loop, as the reader runs it.
    const dm::DMSource source = dm::PrepareDMSource(bytes);
    dm::DMParser parser(source.encoding);
    dm::DMLineReader lines(source.bytes);
    QByteArrayView line;
    size_t points = 0;
    while (lines.next(line)) {
        const dm::DMParser::Step step = parser.feedLine(line, lines.lineNumber());
        if (step == dm::DMParser::Step::ElementReady)
            points += parser.takeElement().points.size();
        else if (step == dm::DMParser::Step::Stopped)
            break;
    }
    if (!parser.stopped())
        parser.finish();
    for (const dm::DMElement& e : all.elements)
        (void)dm::isKnownElementType(e.record.recordType);
    (void)points;
    return 0;
}
