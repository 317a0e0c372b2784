/*
 * Parses a byte stream that may arrive cut at any point. feed appends to m_buffer, and next takes
 * frames from m_pos onwards, so a caller feeds and then calls next until it returns nullopt.
 * m_payloadSize holds the state between calls: -1 means a header line is due, any other value an
 * EXECUTE payload of that many bytes. The first error empties the buffer, and from then on feed
 * and next do nothing.
 */
#include "platform/ipc/IpcFrameReader.h"

#include <QList>
#include <QStringDecoder>

#include <cstring>

namespace platform::ipc {

const char* nakReason(IpcFrameError error)
{
    switch (error) {
    case IpcFrameError::None:
        return "none";
    case IpcFrameError::LineTooLong:
        return "line-too-long";
    case IpcFrameError::Malformed:
        return "malformed";
    case IpcFrameError::UnknownCommand:
        return "unknown-command";
    case IpcFrameError::BadArguments:
        return "bad-arguments";
    case IpcFrameError::BadLength:
        return "bad-length";
    case IpcFrameError::TooLarge:
        return "too-large";
    case IpcFrameError::BadEncoding:
        return "bad-encoding";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can point out a missing case.
    return "malformed";
}

void IpcFrameReader::feed(QByteArrayView bytes)
{
    if (failed() || bytes.isEmpty())
        return;
    compact();
    m_buffer.append(bytes.data(), bytes.size());
}

// Returns nullopt so that a caller can fail and return in one statement. Clearing m_buffer
// invalidates views into it, so nothing may read the line or payload afterwards.
std::optional<IpcFrame> IpcFrameReader::fail(IpcFrameError error)
{
    m_error = error;
    m_buffer.clear();
    m_pos = 0;
    m_scanned = 0;
    m_payloadSize = -1;
    return std::nullopt;
}

void IpcFrameReader::compact()
{
    // Drop consumed bytes now and then, not after every frame, so that a
    // stream of small frames does not copy the buffer each time.
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    } else if (m_pos >= 64 * 1024) {
        // m_scanned counts from m_pos, so it stays right when both the bytes and m_pos move.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
}

std::optional<IpcFrame> IpcFrameReader::next()
{
    if (failed())
        return std::nullopt;

    if (m_payloadSize >= 0) {
        // A size of 0 passes at once and gives a frame with empty text.
        if (bufferedBytes() < m_payloadSize)
            return std::nullopt;
        const QByteArrayView payload(m_buffer.constData() + m_pos, m_payloadSize);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        // The decoding happens in the conversion to QString, so hasError means something only
        // after this line. Stateless makes a sequence cut off at the end of the payload an error.
        QString text = decoder.decode(payload);
        if (decoder.hasError())
            return fail(IpcFrameError::BadEncoding);
        m_pos += m_payloadSize;
        m_payloadSize = -1;
        compact();
        IpcFrame frame;
        frame.kind = IpcFrame::Kind::Execute;
        frame.text = std::move(text);
        return frame;
    }

    const qsizetype available = bufferedBytes();
    const qsizetype limit = std::min<qsizetype>(available, kMaxLineBytes);
    const char* start = m_buffer.constData() + m_pos;
    // Resumes where the last search ended: after 10 bytes without LF, the next call starts at
    // offset 10. The LF itself must lie within the first kMaxLineBytes, so 1023 bytes and an LF
    // pass.
    const void* lf = limit > m_scanned ? std::memchr(start + m_scanned, '\n', size_t(limit - m_scanned)) : nullptr;
    if (!lf) {
        if (available >= kMaxLineBytes)
            return fail(IpcFrameError::LineTooLong);
        m_scanned = limit;
        return std::nullopt;
    }
    const qsizetype lineLength = static_cast<const char*>(lf) - start;
    QByteArrayView line(start, lineLength);
    if (line.endsWith('\r'))
        line.chop(1);
    // Parse before consuming: the view points into m_buffer.
    std::optional<IpcFrame> frame = parseHeader(line);
    // parseHeader also returns nullopt for a good EXECUTE header, so the error state has to be
    // asked. After a failure the buffer is empty, and advancing m_pos would make bufferedBytes
    // negative.
    if (failed())
        return std::nullopt;
    m_pos += lineLength + 1;
    m_scanned = 0;
    // Recurses once at most, since the payload branch never calls next. If the payload is
    // incomplete, the header stays consumed and m_payloadSize carries over to the next call.
    if (m_payloadSize >= 0)
        return next();
    compact();
    return frame;
}

std::optional<IpcFrame> IpcFrameReader::parseHeader(QByteArrayView line)
{
    if (line.isEmpty())
        return fail(IpcFrameError::Malformed);
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7E)
            return fail(IpcFrameError::Malformed);
    }
    // Each blank splits, so a doubled blank yields an empty part: "CONNECT  a b" has four parts
    // and is refused. The parts are copies and do not depend on m_buffer.
    const QList<QByteArray> parts = line.toByteArray().split(' ');
    const QByteArray& word = parts.front();

    if (word == kConnect) {
        if (parts.size() != 3)
            return fail(IpcFrameError::BadArguments);
        std::optional<QString> service = decodeField(parts[1]);
        std::optional<QString> topic = decodeField(parts[2]);
        if (!service || !topic)
            return fail(IpcFrameError::BadArguments);
        IpcFrame frame;
        frame.kind = IpcFrame::Kind::Connect;
        frame.service = std::move(*service);
        frame.topic = std::move(*topic);
        return frame;
    }
    if (word == kExecute) {
        if (parts.size() != 2)
            return fail(IpcFrameError::BadArguments);
        const QByteArray& count = parts[1];
        if (count.isEmpty())
            return fail(IpcFrameError::BadLength);
        for (const char ch : count) {
            if (ch < '0' || ch > '9')
                return fail(IpcFrameError::BadLength);
        }
        // The digit count is tested first: ten digits always fit into 64 bits, so the conversion
        // cannot overflow. Leading zeros count too, so an 11-digit "00000000005" is too large.
        if (count.size() > 10 || count.toLongLong() > kMaxPayloadBytes)
            return fail(IpcFrameError::TooLarge);
        m_payloadSize = count.toLongLong();
        return std::nullopt; // the caller goes on to the payload
    }
    if (word == kActivate || word == kResult) {
        if (parts.size() != 1)
            return fail(IpcFrameError::BadArguments);
        IpcFrame frame;
        frame.kind = word == kActivate ? IpcFrame::Kind::Activate : IpcFrame::Kind::Result;
        return frame;
    }
    return fail(IpcFrameError::UnknownCommand);
}

} // namespace platform::ipc
