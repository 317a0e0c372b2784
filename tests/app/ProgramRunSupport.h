#pragma once
// Running the map application in child processes: the environment of a run
// (offscreen, non-interactive, its own runtime folder for the command socket),
// waiting until it is ready (its command socket answers ACTIVATE: the window
// exists and takes commands), and sending it a command with brevant-send.
#include "platform/ipc/IpcClient.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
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

// brevant-send's exit code for one command to the running copy; -1 when it hangs.
inline int SendProgramCommand(const QProcessEnvironment& env, const QString& text)
{
    QProcess s;
    s.setProcessEnvironment(env);
    s.start(testsupport::binaryDir() + "/bin/brevant-send", {"brevant", "DdeBrevant", text});
    if (!s.waitForFinished(30000))
        return -1;
    return s.exitCode();
}

inline bool WaitUntilCommandSocketAnswers(QProcess& p, int timeoutMs = 20000)
{
    if (!p.waitForStarted(10000))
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
