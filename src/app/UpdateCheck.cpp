/*
 * Asks a web server whether the package at a configured location is newer than the program's file,
 * and sets or clears the status bar notice by the answer. CheckForUpdate takes the inputs that
 * CurrentUpdateCheckInputs collects and starts IsNewerPackageAvailable, which cleans the location
 * and hands it to send. The reply's signals lead to finish, which calls the callback. The answer
 * arrives after the starting call has returned, so the network manager and the status bar are held
 * by QPointer.
 */
#include "app/UpdateCheck.h"

#include "app/MainStartup.h"
#include "app/MainStatusBar.h"
#include "shared/core/vrlib.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

const QByteArray kAccept = QByteArrayLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");

bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QNetworkRequest headRequest(const QUrl& url, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", kAccept);
    // Every hop is looked at: only https may follow https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // The timeout counts per request, not per check: a second HEAD starts with a fresh one.
    request.setTransferTimeout(timeoutMs);
    return request;
}

// State of one check, kept alive by the lambdas of the pending request. secondTry limits the check
// to one repeated HEAD; http turns null when the manager is destroyed, which send tests before
// using it.
struct Check {
    QString filePath;
    QPointer<QNetworkAccessManager> http;
    std::function<void(int)> done;
    int timeoutMs = 15000;
    bool secondTry = false;
};

// Empties done before calling it, so the callback runs at most once and a second finish does
// nothing.
void finish(const std::shared_ptr<Check>& check, int result)
{
    if (auto done = std::exchange(check->done, {}))
        done(result);
}

void send(const std::shared_ptr<Check>& check, const QUrl& url)
{
    if (!check->http || !isHttps(url)) {
        // Later, from the event loop, like every other answer.
        QTimer::singleShot(0, [check] { finish(check, kUpdateFailed); });
        return;
    }
    QNetworkReply* reply = check->http->head(headRequest(url, check->timeoutMs));
    // Under this policy Qt holds a redirect until redirectAllowed is emitted. abort ends the reply
    // with an error, so finished still runs and the check gets its answer.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (isHttps(target))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [check, reply] {
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 200 && status < 300) {
                const QDateTime modified = reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
                finish(check, CompareWithFileTime(modified, QFileInfo(check->filePath).lastModified()));
                return;
            }
        }
        // Reached after an error, and also for a status outside 200 to 299 that came without one.
        // With secondTry already set, another 302 ends as kUpdateFailed.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 302 && !check->secondTry) {
            check->secondTry = true;
            // A relative Location is resolved against the address that answered: "/new/a.zip"
            // keeps its scheme and host. A target that is not https then fails in send.
            const QUrl location =
                reply->url().resolved(reply->header(QNetworkRequest::LocationHeader).toUrl());
            send(check, location);
            return;
        }
        finish(check, kUpdateFailed);
    });
}

} // namespace

QUrl PackageLocationUrl(const QString& location)
{
    QString text = location;
    text.remove(QChar(0));
    text = text.trimmed();
    // "http:" is five characters, so mid(5) keeps the rest from the slashes on. A text that starts
    // with "https:" does not match, as its fifth character is "s".
    if (text.startsWith(QLatin1String("http:"), Qt::CaseInsensitive))
        text = QStringLiteral("https:") + text.mid(5);
    const QUrl url(text, QUrl::StrictMode);
    return isHttps(url) ? url : QUrl();
}

int CompareWithFileTime(const QDateTime& lastModified, const QDateTime& fileTime)
{
    if (!lastModified.isValid() || !fileTime.isValid())
        return kUpdateNotNewer;
    // A file time of 12:00:00.700 counts as 12:00:00: a package stamped 12:00:00 is not newer, one
    // stamped 12:00:01 is.
    const qint64 file = fileTime.toUTC().toSecsSinceEpoch();
    return lastModified.toUTC().toSecsSinceEpoch() > file ? kUpdateNewer : kUpdateNotNewer;
}

void IsNewerPackageAvailable(const QString& location, const QString& filePath, QNetworkAccessManager& http,
                             std::function<void(int)> done, int timeoutMs)
{
    auto check = std::make_shared<Check>();
    check->filePath = filePath;
    check->http = &http;
    check->done = std::move(done);
    check->timeoutMs = timeoutMs;
    send(check, PackageLocationUrl(location));
}

void ShowVersionUpNotice(const QString& state, TMainStatusBar& statusBar)
{
    const bool on = state == QLatin1String("ON");
    statusBar.setPanelText(0, on ? kVersionUpFlag : QString());
    statusBar.setPanelText(1, on ? kVersionUpHint : QString());
}

UpdateCheckInputs CurrentUpdateCheckInputs()
{
    UpdateCheckInputs in;
    in.updaterPath = UpdaterPath();
    try {
        in.location = GetAppVersionInfo(4);
    } catch (const VrlibError&) {
        // A broken version record has no location: no check.
    }
    in.executable = QCoreApplication::applicationFilePath();
    return in;
}

bool CheckForUpdate(const UpdateCheckInputs& inputs, QNetworkAccessManager& http, TMainStatusBar& statusBar,
                    std::function<void(int)> finished)
{
    // This early return is the one case in which finished is not called. A location that is set
    // but unusable still returns true and reports -100 later.
    if (!QFileInfo(inputs.updaterPath).isFile() || inputs.location.trimmed().isEmpty())
        return false;
    QPointer<TMainStatusBar> bar(&statusBar);
    IsNewerPackageAvailable(inputs.location, inputs.executable, http,
                            [bar, finished = std::move(finished)](int result) {
                                // The bar may be gone when the answer comes; finished is called
                                // even then. A failed check counts as "OFF" and clears the panels.
                                if (bar)
                                    ShowVersionUpNotice(result == kUpdateNewer ? QStringLiteral("ON")
                                                                               : QStringLiteral("OFF"),
                                                        *bar);
                                if (finished)
                                    finished(result);
                            });
    return true;
}
