// Macro command lines as other programs and files send them: cut into the word
// and its fields, and the field parsers the commands use. No command runs.
// The bytes are read as UTF-8 or, when the first byte is odd, as UTF-16, so
// surrogates and case mappings that change the length are covered too.
#include "app/MacroLine.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    const qsizetype n = qsizetype(size) - 1;
    const QString text = (data[0] & 1) ? QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes), n / 2)
                                       : QString::fromUtf8(bytes, n);

    const TMacroLine line = ParseMacroLine(text);
    // The pairs go in one left-to-right pass (a pair that the removal itself
    // joins stays); the line keeps its case.
    QString unpaired;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        else
            unpaired += text[i];
    }
    if (line.fields.size() != 11 || line.whole != unpaired)
        __builtin_trap();
    // Only the word is upper-cased. A lone surrogate is no text to map: Qt keeps
    // it or makes it U+FFFD depending on how the string is held, so such a word
    // is checked for its length only.
    const qsizetype at = line.whole.indexOf(QLatin1Char('@'));
    const QString word = at < 0 ? line.whole : line.whole.left(at);
    const QString upper = word.toUpper();
    if (line.fields.first().size() != upper.size() || (word.isValidUtf16() && line.fields.first() != upper))
        __builtin_trap();
    // The fields are the line's own text, in order: together (the word as
    // written) they start the line.
    QStringList asWritten = line.fields;
    asWritten.first() = word;
    if (!line.whole.startsWith(asWritten.join(QLatin1Char('@')).left(line.whole.size())))
        __builtin_trap();

    for (int i = 1; i <= 11; ++i) {
        const QString& f = line.f(i);
        double a = 0, b = 0, c = 0, d = 0;
        const double r = ParseScaleRatio(f);
        if (r != -1 && !(r >= 0 || r < 0))
            __builtin_trap(); // never NaN
        if (!ParseMarkingXY(f, a, b) && (a != 0.01 || b != 0.01))
            __builtin_trap();
        (void)ParseExtentText(f, a, b, c, d);
        QString name;
        QString value;
        SplitFieldAssignment(f, name, value);
        if (name.contains(QLatin1Char('=')) || value.contains(QLatin1Char('=')))
            __builtin_trap();
        int rr = 0, g = 0, bb = 0;
        if (ParseRgbText(f, rr, g, bb) && (rr < 0 || rr > 255 || g < 0 || g > 255 || bb < 0 || bb > 255))
            __builtin_trap();
    }
    return 0;
}
