#pragma once
// A stand-in for xdg-open first on PATH for the scope of a test: it only writes
// each argument it is given as a line of log(). PATH is restored when it goes.

#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class FakeXdgOpen {
public:
    FakeXdgOpen() : m_savedPath(qgetenv("PATH"))
    {
        const QString bin = m_dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        const QString program = bin + QStringLiteral("/xdg-open");
        writeFile(program, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n").arg(log()).toUtf8());
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", bin.toLocal8Bit() + ':' + m_savedPath);
    }
    ~FakeXdgOpen() { qputenv("PATH", m_savedPath); }
    FakeXdgOpen(const FakeXdgOpen&) = delete;
    FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;

    // Where the arguments go, one a line (absent until the first call).
    QString log() const { return m_dir.filePath(QStringLiteral("log.txt")); }

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};

} // namespace testsupport
