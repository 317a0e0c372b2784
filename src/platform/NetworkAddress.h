#pragma once
// Which addresses the program may send a request to: a remote address only over
// https (the certificate is verified by whoever sends: Qt Network, or GDAL's curl),
// plain http only to this computer (127.0.0.1, ::1, localhost), which is where
// the tests' servers and local tile caches live. Anything else is refused before
// a byte is sent, with kHttpsRequiredMessage.
//
// Pure functions, any thread.

#include <QString>
#include <QUrl>

namespace platform {

inline const QString kHttpsRequiredMessage = QStringLiteral("https のアドレスを指定してください");

// True for an https address with a host, or an http address whose host is
// 127.0.0.1, ::1 or localhost. Every other scheme (file, ftp, none) is false.
bool IsPermittedRemoteAddress(const QUrl& url);
// The same for an address given as text (as typed, or from a server's document).
bool IsPermittedRemoteAddress(const QString& address);

// The address without its query and user information, for a message or a log:
// keys travel in queries ("key=..."), so a query never reaches a text shown.
QString AddressForDisplay(const QUrl& url);

} // namespace platform
