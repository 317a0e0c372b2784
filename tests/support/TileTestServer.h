#pragma once
// The test map server on 127.0.0.1 at a free port, served from a thread of the
// test process itself, so a busy machine cannot leave a test waiting for a
// helper program to start:
//   /tiles/{z}/{x}/{y}.png   XYZ tiles (256 x 256): a colour from z, x, y
//                            (TileTestColour) with a dark one-pixel frame, so
//                            neighbours are told apart
//   /tms/{z}/{x}/{y}.png     the same tiles with TMS row numbers (y from the south)
//   /wms?REQUEST=GetMap&...&WIDTH=w&HEIGHT=h&LAYERS=...
//                            one plain colour (red when LAYERS names "red") of the asked size
//   /wms?REQUEST=GetCapabilities   a minimal capabilities document
//   /count                   how many images were served so far (text)
// Header-only; the server ends with Stop() or with this object.

#include "support/LocalWebServer.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <memory>

namespace testsupport {

// The colour the server gives the tile (z, x, y), x and y in XYZ numbering.
inline QColor TileTestColour(int z, int x, int y)
{
    return QColor((40 + 50 * z) % 256, (60 + 37 * x) % 256, (90 + 23 * y) % 256);
}

class TileTestServer {
public:
    // delaySeconds: every answer waits that long (a slow server).
    explicit TileTestServer(double delaySeconds = 0.0) : m_delayMs(int(delaySeconds * 1000)) {}
    ~TileTestServer() { Stop(); }

    bool Start()
    {
        m_server = std::make_unique<webtest::LocalWebServer>([this](const webtest::Request& r) { return answer(r); });
        m_port = m_server->listening() ? m_server->port() : 0;
        return m_port > 0;
    }
    void Stop() { m_server.reset(); }

    int Port() const { return m_port; }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    static QByteArray png(int width, int height, const QColor& colour, const QColor& frame = QColor())
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        if (frame.isValid()) {
            QPainter p(&image);
            p.setPen(frame);
            p.drawRect(0, 0, width - 1, height - 1);
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    webtest::Response reply(int status, const QByteArray& body, const QByteArray& kind = "text/plain")
    {
        if (kind == "image/png")
            ++m_served;
        webtest::Response a;
        a.status = status;
        a.contentType = kind;
        a.body = body;
        a.delayMs = m_delayMs;
        return a;
    }

    // Runs in the server's thread: reads only what does not change while it serves.
    webtest::Response answer(const webtest::Request& r)
    {
        const QStringList parts = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString head = parts.value(0);
        if ((head == QLatin1String("tiles") || head == QLatin1String("tms")) && parts.size() == 4 &&
            parts[3].endsWith(QLatin1String(".png"))) {
            bool okZ = false, okX = false, okY = false;
            const int z = parts[1].toInt(&okZ);
            const int x = parts[2].toInt(&okX);
            int y = parts[3].chopped(4).toInt(&okY);
            if (!okZ || !okX || !okY || z < 0 || z > 18)
                return reply(404, "no tile");
            if (head == QLatin1String("tms"))
                y = (1 << z) - 1 - y;
            if (x < 0 || x >= (1 << z) || y < 0 || y >= (1 << z))
                return reply(404, "no tile");
            return reply(200, png(256, 256, TileTestColour(z, x, y), QColor(20, 20, 20)), "image/png");
        }
        if (head == QLatin1String("wms")) {
            QString request, layers;
            int width = 256, height = 256;
            bool sizeOk = true;
            for (const auto& item : r.query.queryItems(QUrl::FullyDecoded)) {
                const QString key = item.first.toUpper();
                if (key == QLatin1String("REQUEST"))
                    request = item.second.toLower();
                else if (key == QLatin1String("LAYERS"))
                    layers = item.second;
                else if (key == QLatin1String("WIDTH"))
                    width = item.second.toInt(&sizeOk);
                else if (key == QLatin1String("HEIGHT") && sizeOk)
                    height = item.second.toInt(&sizeOk);
                if (!sizeOk)
                    return reply(400, "bad size");
            }
            if (request == QLatin1String("getcapabilities"))
                return reply(200,
                             "<?xml version=\"1.0\"?><WMT_MS_Capabilities version=\"1.1.1\"><Capability><Layer>"
                             "<Name>base</Name><Title>base</Title></Layer></Capability></WMT_MS_Capabilities>",
                             "application/vnd.ogc.wms_xml");
            const QColor colour = layers.contains(QLatin1String("red")) ? QColor(200, 60, 40) : QColor(40, 160, 70);
            return reply(200, png(qBound(1, width, 4096), qBound(1, height, 4096), colour), "image/png");
        }
        if (head == QLatin1String("count"))
            return reply(200, QByteArray::number(m_served.load()));
        return reply(404, "not found");
    }

    int m_delayMs = 0;
    std::atomic<int> m_served{0};
    std::unique_ptr<webtest::LocalWebServer> m_server;
    int m_port = 0;
};

} // namespace testsupport
