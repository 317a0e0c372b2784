"""Draws one vector file with QGIS at 1920x1080, its whole extent, in QGIS's
default single symbol: once after opening, then three times more (the median
of those is the redraw), and prints the figures in the form render_peer.sh reads.

    python3 render_peer.py FILE [LAYER]
"""
import os
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.core import (QgsApplication, QgsMapRendererSequentialJob, QgsMapSettings,  # noqa: E402
                       QgsVectorLayer)
from qgis.PyQt.QtCore import QSize  # noqa: E402
from qgis.PyQt.QtGui import QColor  # noqa: E402


def main():
    path = sys.argv[1]
    uri = path if len(sys.argv) < 3 else "%s|layername=%s" % (path, sys.argv[2])
    app = QgsApplication([], False)
    app.initQgis()
    t = time.perf_counter()
    layer = QgsVectorLayer(uri, "bench", "ogr")
    if not layer.isValid():
        print("cannot open %s" % uri)
        return 1
    extent = layer.extent()
    open_ms = (time.perf_counter() - t) * 1000
    settings = QgsMapSettings()
    settings.setLayers([layer])
    settings.setOutputSize(QSize(1920, 1080))
    settings.setExtent(extent)
    settings.setDestinationCrs(layer.crs())
    settings.setBackgroundColor(QColor(255, 255, 255))
    times = []
    for _ in range(4):
        t = time.perf_counter()
        job = QgsMapRendererSequentialJob(settings)
        job.start()
        job.waitForFinished()
        times.append((time.perf_counter() - t) * 1000)
        if job.renderedImage().isNull():
            print("no image")
            return 1
    again = sorted(times[1:])
    print("peer %s: %d shapes, open %.1f ms, first draw %.1f ms, redraw %.1f ms (median of %d)"
          % (uri, layer.featureCount(), open_ms, times[0], again[len(again) // 2], len(again)))
    # QGIS may crash while tearing down in a headless run; the figures are out.
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
