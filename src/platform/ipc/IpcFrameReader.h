#pragma once
// Cuts the byte stream a client sends into frames (CONNECT, EXECUTE with its
// payload, ACTIVATE, RESULT). Works on bytes only: no socket, no clock, no globals, so
// tests and a fuzz target can feed it anything. Which frame may follow which
// is the server's business, not the reader's.
//
// Once it has failed, the reader stays failed: the connection is to be closed.

#include "platform/ipc/IpcProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace platform::ipc {

struct IpcFrame {
    enum class Kind { Connect, Execute, Activate, Result };
    Kind kind = Kind::Activate;
    QString service; // Connect
    QString topic;   // Connect
    QString text;    // Execute: the payload, decoded from UTF-8
};

enum class IpcFrameError {
    None,
    LineTooLong,    // no LF within kMaxLineBytes
    Malformed,      // empty header, or bytes other than printable ASCII
    UnknownCommand,
    BadArguments,   // wrong field count or a field that does not decode
    BadLength,      // the EXECUTE byte count is not a plain decimal number
    TooLarge,       // the byte count exceeds kMaxPayloadBytes
    BadEncoding,    // the payload is not valid UTF-8
};

// The reason word the server puts after NAK ("line-too-long", ...).
const char* nakReason(IpcFrameError error);

class IpcFrameReader {
public:
    void feed(QByteArrayView bytes);

    // The next complete frame; nullopt when more bytes are needed or the reader
    // has failed (error() says which).
    std::optional<IpcFrame> next();

    IpcFrameError error() const { return m_error; }
    bool failed() const { return m_error != IpcFrameError::None; }
    // Bytes received but not yet returned as a frame.
    qsizetype bufferedBytes() const { return m_buffer.size() - m_pos; }

private:
    std::optional<IpcFrame> fail(IpcFrameError error);
    std::optional<IpcFrame> parseHeader(QByteArrayView line);
    void compact();

    QByteArray m_buffer;
    qsizetype m_pos = 0;          // start of the unconsumed bytes
    qsizetype m_scanned = 0;      // bytes after m_pos already searched for LF
    qsizetype m_payloadSize = -1; // >= 0 while waiting for an EXECUTE payload
    IpcFrameError m_error = IpcFrameError::None;
};

} // namespace platform::ipc
