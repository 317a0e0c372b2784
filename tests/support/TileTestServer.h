#pragma once
// The test map server (support/tile_server.py) on 127.0.0.1 at a free port:
// XYZ tiles under /tiles, TMS tiles under /tms, WMS GetMap under /wms, all
// generated (see the script). Header-only; the server ends with this object.

#include <QColor>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace testsupport {

class TileTestServer {
public:
    // delaySeconds: every answer waits that long (a slow server).
    explicit TileTestServer(double delaySeconds = 0.0) : m_delay(delaySeconds) {}
    ~TileTestServer() { Stop(); }

    bool Start()
    {
        const QString portFile = m_dir.filePath(QStringLiteral("port"));
        QStringList args{QStringLiteral(BREVANT_TEST_FIXTURES "/../support/tile_server.py"), portFile};
        if (m_delay > 0)
            args << QStringLiteral("--delay") << QString::number(m_delay);
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(QStringLiteral("python3"), args);
        if (!m_process->waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            QFile f(portFile);
            if (f.open(QIODevice::ReadOnly)) {
                m_port = f.readAll().trimmed().toInt();
                if (m_port > 0)
                    return true;
            }
            QThread::msleep(20);
        }
        return false;
    }
    void Stop()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }

    int Port() const { return m_port; }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    double m_delay = 0.0;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

// The colour the server gives the tile (z, x, y), x and y in XYZ numbering.
inline QColor TileTestColour(int z, int x, int y)
{
    return QColor((40 + 50 * z) % 256, (60 + 37 * x) % 256, (90 + 23 * y) % 256);
}

} // namespace testsupport
