#pragma once
// Screenshots of the real viewer with its legend, for the slow picture tests:
// the legend on the left, the map on the right, written as
// <build>/screenshots/<name>.png. Returns the map as painted (pixel samples go
// to it). Header-only: the test programs that use it link the kernel widgets.

#include "kernel/widgets/GisControlLegend.h"
#include "support/ViewerTestDriver.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace testsupport {

inline QImage shootViewerWithLegend(ViewerTestDriver& drive, TGIS_ControlLegend& legend, const QString& name)
{
    legend.Update();
    legend.expandAll();
    const QImage map = drive.Grab();
    const QPixmap side = legend.grab();
    QImage out(side.width() + map.width(), std::max(side.height(), map.height()), QImage::Format_ARGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawPixmap(0, 0, side);
    p.drawImage(side.width(), 0, map);
    p.end();
    const QString folder = binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    out.save(folder + u'/' + name + QStringLiteral(".png"));
    return map;
}

} // namespace testsupport
