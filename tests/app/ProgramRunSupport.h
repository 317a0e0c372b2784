#pragma once
// Running the map application in child processes: the environment of a run
// (offscreen, non-interactive, its own runtime folder for the command socket),
// waiting until it is ready (its command socket answers ACTIVATE: the window
// exists and takes commands), and sending it a command with brevant-send.
#include "platform/ipc/IpcClient.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

inline QProcessEnvironment ProgramRunEnvironment(const QString& runtimeDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("BREVANT_NONINTERACTIVE", "1");
    env.insert("XDG_RUNTIME_DIR", runtimeDir);
    return env;
}

// brevant-send's exit code for one command to the running copy; -1 when it
// hangs. said (when given) gets what it wrote to its standard error.
inline int SendProgramCommand(const QProcessEnvironment& env, const QString& text, QString* said = nullptr)
{
    QProcess s;
    s.setProcessEnvironment(env);
    s.start(testsupport::binaryDir() + "/bin/brevant-send", {"brevant", "DdeBrevant", text});
    if (!s.waitForFinished(testsupport::kPatienceMs))
        return -1;
    if (said)
        *said = QString::fromUtf8(s.readAllStandardError());
    return s.exitCode();
}

inline bool WaitUntilCommandSocketAnswers(QProcess& p, int timeoutMs = testsupport::kPatienceMs)
{
    if (!p.waitForStarted(testsupport::kPatienceMs))
        return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs && p.state() == QProcess::Running) {
        if (platform::ipc::IpcClient::activate("brevant", 500) == platform::ipc::IpcResult::Acknowledged)
            return true;
        QThread::msleep(100);
    }
    return false;
}

// A copy of the program in a folder of the test's own (so its settings and
// command socket stay apart from any other run) and a runtime folder for its
// socket, which this process's command client uses too while the object lives.
class TProgramCopy {
public:
    TProgramCopy(const QString& folder, const QString& runtimeDir)
        : m_program(folder + QStringLiteral("/brevant")), m_oldRuntime(qgetenv("XDG_RUNTIME_DIR"))
    {
        m_ok = QFile::copy(testsupport::binaryDir() + "/bin/brevant", m_program);
        QFile::setPermissions(m_program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtimeDir.toLocal8Bit());
    }
    ~TProgramCopy() { qputenv("XDG_RUNTIME_DIR", m_oldRuntime); }
    TProgramCopy(const TProgramCopy&) = delete;
    TProgramCopy& operator=(const TProgramCopy&) = delete;

    bool ok() const { return m_ok; }
    QString program() const { return m_program; }

private:
    QString m_program;
    QByteArray m_oldRuntime;
    bool m_ok = false;
};
