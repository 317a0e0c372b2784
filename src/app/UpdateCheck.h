#pragma once
// The update check of the start: a HEAD request to the package location (the
// "InternalName" of the version record) whose Last-Modified is compared with the
// executable's file time; a newer package puts the notice "[新]" on the status
// bar, whose double click starts the updater.
//
// Always HTTPS: an "http:" location is asked over "https:", the server's
// certificate is verified by the system's roots, and a redirect to anything but
// https is refused (a failed check). The request runs asynchronously on the UI
// thread's event loop; nothing waits for it and no message is shown.

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class TMainStatusBar;

inline constexpr int kUpdateNewer = 1;
inline constexpr int kUpdateNotNewer = 0;
inline constexpr int kUpdateFailed = -100;

// The location as it is asked: U+0000 removed, blanks trimmed, "http:" rewritten
// to "https:". Empty for anything that is not then an https address with a host.
QUrl PackageLocationUrl(const QString& location);

// 1 when lastModified is later than the file time (both in UTC, the file time cut
// to whole seconds as HTTP dates are), 0 otherwise, also for an invalid
// lastModified (a response without the header).
int CompareWithFileTime(const QDateTime& lastModified, const QDateTime& fileTime);

// Sends the HEAD request and calls done with 1, 0 or -100 (a failed request, an
// HTTP error status, a TLS failure, a refused redirect, an unusable location).
// A 302 that the client did not follow gets one more HEAD to its Location.
// done runs later from the event loop, never inside this call. The reply belongs
// to http; timeoutMs bounds each request.
void IsNewerPackageAvailable(const QString& location, const QString& filePath, QNetworkAccessManager& http,
                             std::function<void(int result)> done, int timeoutMs = 15000);

// "ON": panel 0 := "[新]", panel 1 := the double-click hint; anything else
// empties both panels.
void ShowVersionUpNotice(const QString& state, TMainStatusBar& statusBar);

struct UpdateCheckInputs {
    QString updaterPath;   // the check runs only when this file exists
    QString location;      // the package location; empty: no check
    QString executable;    // whose file time is compared
};
// The inputs of the running program: UpdaterPath(), the version record's
// "InternalName" and the running executable.
UpdateCheckInputs CurrentUpdateCheckInputs();

// CheckForUpdate: when the updater exists and a location is set, checks and then
// shows the notice ("ON" for a newer package, "OFF" otherwise). False when no
// request was sent (the status bar is then left as it is).
bool CheckForUpdate(const UpdateCheckInputs& inputs, QNetworkAccessManager& http, TMainStatusBar& statusBar,
                    std::function<void(int result)> finished = {});

inline const QString kVersionUpFlag = QStringLiteral("[新]");
inline const QString kVersionUpHint = QStringLiteral("ここをダブルクリックすると自動でバージョンアップ可能です！");
