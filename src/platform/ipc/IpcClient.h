#pragma once
// The sending end of the local command socket (protocol: README.md here).
//
// Calls block the calling thread until they are done or their time is up; they
// need no event loop and may be made from any thread. A program that addresses
// its own service from the thread of its own IpcServer is served without a
// socket (its UI thread could not answer while it waits): the request joins the
// server's queue and runs at once when nothing is running, else after the
// running request (the result is then Sent, not Acknowledged).

#include "platform/ipc/IpcProtocol.h"

#include <QString>

#include <optional>

namespace platform::ipc {

enum class IpcResult {
    Acknowledged,    // the server ran the handler and answered ACK
    Sent,            // written (or queued in this process) without waiting for the command
    NoServer,        // no live server of this service for this user
    NoTopic,         // the server does not serve this topic
    Timeout,         // no answer in time (the command may still be running)
    ProtocolError,   // NAK, an unexpected answer, or the server closed the connection
    InvalidArgument, // an empty service or topic, or a text over kMaxPayloadBytes
};

class IpcClient {
public:
    // Links to the topic, sends the text and waits for the ACK. timeoutMs bounds
    // the whole exchange; connecting and linking alone are capped at kLinkTimeoutMs.
    static IpcResult execute(const QString& service, const QString& topic, const QString& text,
                             int timeoutMs = kDefaultExecuteTimeoutMs);
    // The same, then asks how the command went. outcome stays empty when the
    // result is not Acknowledged or the server cannot tell (a server of an
    // older build, or this program's own server served without a socket).
    static IpcResult execute(const QString& service, const QString& topic, const QString& text,
                             std::optional<IpcOutcome>* outcome, int timeoutMs = kDefaultExecuteTimeoutMs);

    // Links to the topic and sends the text, then leaves without waiting for the
    // command: Sent once the bytes are written.
    static IpcResult post(const QString& service, const QString& topic, const QString& text);

    // Asks the program serving the service to come to the front.
    static IpcResult activate(const QString& service, int timeoutMs = kLinkTimeoutMs);

    // A message for the user about a result.
    static QString describe(IpcResult result, const QString& service, const QString& topic = QString());
};

} // namespace platform::ipc
