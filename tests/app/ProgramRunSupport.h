#pragma once
// Waiting for a started map application: it is ready once its command socket
// answers ACTIVATE (the window exists and takes commands).
#include "platform/ipc/IpcClient.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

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
