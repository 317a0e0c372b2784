#pragma once
// Wire format of the local command socket (see README.md in this folder): the
// limits both ends enforce, the words of the protocol, and the helpers that
// build frames. Everything here is pure and thread-safe.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace platform::ipc {

// A header or answer line, including its terminating LF.
inline constexpr int kMaxLineBytes = 1024;
// The UTF-8 macro text of one EXECUTE.
inline constexpr int kMaxPayloadBytes = 1024 * 1024;
// The server closes a connection that leaves a request unfinished (or sends
// nothing) this long after it connected or after its last answer.
inline constexpr int kServerStallMs = 5000;
// Connecting and the CONNECT/OK exchange together; a slower server counts as absent.
inline constexpr int kLinkTimeoutMs = 2000;
// How long a client waits by default for the ACK of a command that is running.
inline constexpr int kDefaultExecuteTimeoutMs = 60000;

inline constexpr char kConnect[] = "CONNECT";
inline constexpr char kExecute[] = "EXECUTE";
inline constexpr char kActivate[] = "ACTIVATE";
inline constexpr char kResult[] = "RESULT";

inline constexpr char kOk[] = "OK";
inline constexpr char kNoTopic[] = "NOTOPIC";
inline constexpr char kNoService[] = "NOSERVICE";
inline constexpr char kAck[] = "ACK";
inline constexpr char kNak[] = "NAK";

// Header fields are UTF-8 with "%", blanks, control bytes and bytes above 0x7E
// written as %XX, so that every header line is printable ASCII split at single
// blanks. Ordinary names ("brevant", "DdeBrevant") pass unchanged.
QByteArray encodeField(const QString& value);
// nullopt: a broken escape, invalid UTF-8 or an empty result.
std::optional<QString> decodeField(QByteArrayView field);

QByteArray connectFrame(const QString& service, const QString& topic);
// nullopt: the text is larger than kMaxPayloadBytes in UTF-8.
std::optional<QByteArray> executeFrame(const QString& text);
QByteArray activateFrame();
QByteArray resultFrame();

// The outcome of a connection's last EXECUTE, as the answer to RESULT carries it:
// code 0 when the command ran, another code when it did not, with the text of
// what the program said meanwhile (why it did not run).
struct IpcOutcome {
    int code = 0;
    QString text;
};
// "RESULT <code> <n>LF" and the n bytes of the text in UTF-8 (cut to
// kMaxPayloadBytes at a character boundary).
QByteArray resultReply(const IpcOutcome& outcome);
// The code and byte count of a RESULT answer line (without its LF); nullopt
// when the line is not one.
struct IpcResultHeader {
    int code = 0;
    qsizetype bytes = 0;
};
std::optional<IpcResultHeader> parseResultHeader(QByteArrayView line);

// One answer line with its LF, e.g. replyLine(kNak, "too-large") -> "NAK too-large\n".
QByteArray replyLine(const char* word, const char* reason = nullptr);

} // namespace platform::ipc
