/*
 * Builds the frames and answers of the protocol as complete byte strings, and parses header fields
 * and RESULT answer lines. Texts travel as raw UTF-8 behind a header that gives their length in
 * bytes, while names travel inside the header and are escaped. The functions share no state, and
 * the parsers report bad input as nullopt.
 */
#include "platform/ipc/IpcProtocol.h"

#include <QList>
#include <QStringDecoder>

#include <algorithm>

namespace platform::ipc {

namespace {

bool keptInField(unsigned char c)
{
    // "%" is escaped as "%25", so a "%" in an encoded field always starts an escape.
    return c > 0x20 && c < 0x7F && c != '%';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QByteArray encodeField(const QString& value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptInField(c)) {
            out.append(ch);
        } else {
            out.append('%');
            out.append(digits[c >> 4]);
            out.append(digits[c & 0x0F]);
        }
    }
    return out;
}

std::optional<QString> decodeField(QByteArrayView field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char ch = field[i];
        if (ch != '%') {
            bytes.append(ch);
            continue;
        }
        // Both digits must be present: in "a%2" the "%" is at 1 and 1 + 2 reaches the size 3, so
        // it is refused.
        if (i + 2 >= field.size())
            return std::nullopt;
        const int hi = hexValue(field[i + 1]);
        const int lo = hexValue(field[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    if (bytes.isEmpty())
        return std::nullopt;
    // Decoded only once all escapes are undone, because one character may span several of them, as
    // in "%C3%A9".
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QByteArray connectFrame(const QString& service, const QString& topic)
{
    return QByteArray(kConnect) + ' ' + encodeField(service) + ' ' + encodeField(topic) + '\n';
}

std::optional<QByteArray> executeFrame(const QString& text)
{
    const QByteArray payload = text.toUtf8();
    if (payload.size() > kMaxPayloadBytes)
        return std::nullopt;
    // No terminator follows the payload: the byte count alone marks its end, so the text may
    // contain LF.
    return QByteArray(kExecute) + ' ' + QByteArray::number(payload.size()) + '\n' + payload;
}

QByteArray activateFrame()
{
    return QByteArray(kActivate) + '\n';
}

QByteArray resultFrame()
{
    return QByteArray(kResult) + '\n';
}

QByteArray resultReply(const IpcOutcome& outcome)
{
    QString text = outcome.text;
    QByteArray bytes = text.toUtf8();
    while (bytes.size() > kMaxPayloadBytes) {
        // A UTF-16 unit takes at most three bytes in UTF-8, so removing a third of the excess does
        // not cut too much. With 300 bytes of ASCII too many, 100 go first, then 66 of the
        // remaining 200. The minimum of 1 keeps the loop moving when the excess is below three.
        text.chop(std::max<qsizetype>(1, (bytes.size() - kMaxPayloadBytes) / 3));
        bytes = text.toUtf8();
    }
    return QByteArray(kResult) + ' ' + QByteArray::number(outcome.code) + ' ' + QByteArray::number(bytes.size()) +
           '\n' + bytes;
}

std::optional<IpcResultHeader> parseResultHeader(QByteArrayView line)
{
    const QList<QByteArray> parts = line.toByteArray().split(' ');
    if (parts.size() != 3 || parts[0] != kResult)
        return std::nullopt;
    bool codeOk = false;
    bool bytesOk = false;
    IpcResultHeader h;
    h.code = parts[1].toInt(&codeOk);
    h.bytes = parts[2].toLongLong(&bytesOk);
    // The code may be negative, the byte count may not. The upper bound keeps a reader from
    // waiting for more than kMaxPayloadBytes.
    if (!codeOk || !bytesOk || h.bytes < 0 || h.bytes > kMaxPayloadBytes)
        return std::nullopt;
    return h;
}

QByteArray replyLine(const char* word, const char* reason)
{
    QByteArray line(word);
    // Without a reason the line is the word alone, with no trailing blank.
    if (reason) {
        line.append(' ');
        line.append(reason);
    }
    line.append('\n');
    return line;
}

} // namespace platform::ipc
