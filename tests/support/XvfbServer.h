// A private X server for tests that need a real one: Xvfb picks a free display
// and prints its number once it accepts clients (-displayfd), no TCP listener.
#pragma once

#include "support/Patience.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// Starts Xvfb in `server` with one screen of `screen` ("1280x1024x24"; empty:
// the server's default) and gives its display name (":12"); an empty name
// when it ended, or did not answer within the test's patience.
inline QByteArray StartXvfb(QProcess& server, const QString& screen = QStringLiteral("1280x1024x24"))
{
    QStringList args{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp")};
    if (!screen.isEmpty())
        args << QStringLiteral("-screen") << QStringLiteral("0") << screen;
    server.start(QStringLiteral("Xvfb"), args);
    QByteArray number;
    const QDeadlineTimer patience(kPatienceMs);
    while (!number.contains('\n') && server.state() != QProcess::NotRunning && !patience.hasExpired()) {
        server.waitForReadyRead(1000);
        number += server.readAllStandardOutput();
    }
    if (!number.contains('\n'))
        return {};
    return ':' + number.trimmed();
}

} // namespace testsupport
