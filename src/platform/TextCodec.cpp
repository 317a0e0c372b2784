#include "platform/TextCodec.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace platform {
namespace {

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle openConverter(const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    return IconvHandle(cd);
}

// Runs the converter over the input; an unconvertible unit is replaced by
// `replacement` (in the output encoding) and skipped by `skip` input bytes.
QByteArray convert(iconv_t cd, QByteArrayView in, QByteArrayView replacement, int skip, bool* lossless)
{
    QByteArray out;
    out.resize(in.size() * 4 + 16);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = size_t(in.size());
    char* outPtr = out.data();
    size_t outLeft = size_t(out.size());
    bool clean = true;
    while (inLeft > 0) {
        size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        if (r != size_t(-1))
            break;
        if (errno == E2BIG) {
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = size_t(out.size() - used);
            continue;
        }
        // EILSEQ or EINVAL (truncated sequence at the end): replace and go on.
        clean = false;
        if (outLeft < size_t(replacement.size())) {
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2 + replacement.size());
            outPtr = out.data() + used;
            outLeft = size_t(out.size() - used);
        }
        for (char c : replacement) {
            *outPtr++ = c;
            --outLeft;
        }
        const size_t step = std::min<size_t>(size_t(skip), inLeft);
        inPtr += step;
        inLeft -= step;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(outPtr - out.data());
    if (lossless)
        *lossless = clean;
    return out;
}

} // namespace

bool hasUtf8Bom(QByteArrayView bytes)
{
    return bytes.size() >= 3 && uchar(bytes[0]) == 0xEF && uchar(bytes[1]) == 0xBB && uchar(bytes[2]) == 0xBF;
}

QString decodeCp932(QByteArrayView bytes, bool* lossless)
{
    if (lossless)
        *lossless = true;
    if (bytes.isEmpty())
        return {};
    thread_local IconvHandle cd = openConverter("UTF-16LE", "CP932");
    if (!cd)
        return QString::fromLatin1(bytes);
    // U+FFFD in UTF-16LE; skip one byte so a stray lead byte does not eat the next character.
    static const char repl[] = {char(0xFD), char(0xFF)};
    const QByteArray utf16 = convert(static_cast<iconv_t>(cd.get()), bytes, QByteArrayView(repl, 2), 1, lossless);
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

QByteArray encodeCp932(const QString& text, bool* lossless)
{
    if (lossless)
        *lossless = true;
    if (text.isEmpty())
        return {};
    thread_local IconvHandle cd = openConverter("CP932", "UTF-16LE");
    if (!cd)
        return text.toLatin1();
    const QByteArrayView in(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // Skip a whole UTF-16 unit; a surrogate pair yields two "?" which is harmless here.
    return convert(static_cast<iconv_t>(cd.get()), in, "?", 2, lossless);
}

QString decodeFileText(QByteArrayView bytes, bool* lossless)
{
    if (hasUtf8Bom(bytes)) {
        if (lossless)
            *lossless = true;
        return QString::fromUtf8(bytes.sliced(3));
    }
    return decodeCp932(bytes, lossless);
}

} // namespace platform
