#pragma once
// Fetching the update package: HEAD for its date and size, GET into a file.
//
// Only https is used: the stored location has "http:" rewritten to "https:",
// every redirect is followed here (not by Qt) and refused unless it leads to
// https again, and certificates are verified with Qt's defaults (the system
// roots and the host name; errors are never ignored). The package carries no
// signature, so this verified connection to the stored location is the only
// check of what is installed.
//
// The calls block: they run a local event loop until the reply finishes, so the
// caller's window keeps painting. Not re-entrant; the caller prevents a second
// sequence while one runs.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace updater {

// Shown (as information) when the package cannot be found on the server.
inline const QString kPackageNotFoundMessage = QStringLiteral("指定したページまたはファイルが見つかりませんでした．");

// The package location as stored in the version record: U+0000 removed, every
// "http:" made "https:".
QString packageLocationFromVersionValue(const QString& raw);

// An absolute https URL with a host.
bool isSecureUrl(const QUrl& url);

// Where a redirect's Location header leads, resolved against the current URL;
// nullopt when it does not lead to https.
std::optional<QUrl> redirectTarget(const QUrl& current, const QByteArray& location);

// Bytes still to come during a transfer; 0 when the server announced no length.
qint64 remainingBytes(qint64 received, qint64 total);

struct HeadInfo {
    QUrl finalUrl;           // after every redirect
    QDateTime lastModified;  // invalid when the server sent none
    qint64 contentLength = -1;
};

// The five lines of the package information.
QStringList serverInfoLines(const HeadInfo& info);

class PackageDownloader {
public:
    // The manager is not owned; tests hand in one that answers from a table.
    explicit PackageDownloader(QNetworkAccessManager& manager);

    // No data for this long aborts a request.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // false with a message for the user in *error.
    bool head(const QUrl& location, HeadInfo* info, QString* error);

    // Fetches the URL into localPath (written under a temporary name, renamed
    // only when the whole body arrived). progress gets the bytes received and the
    // announced total (-1 when none).
    bool get(const QUrl& url, const QString& localPath, const std::function<void(qint64, qint64)>& progress,
             QString* error);

private:
    QNetworkReply* send(bool isHead, const QUrl& url);

    QNetworkAccessManager& m_manager;
    int m_timeoutMs = 30000;
};

} // namespace updater
