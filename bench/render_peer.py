"""Draws one vector file with QGIS over its whole extent in one plain symbol
(the one bench_viewer_draw --file draws: fill 120,170,220, outline and lines
30,60,90 one pixel wide, squares of 8 pixels), whatever style the file stores:
once after opening, then three times more (the median of those is the redraw),
and prints the figures in the form render_peer.sh and open_peer.sh read.

    python3 render_peer.py [--first] [--size WxH] FILE [LAYER]

--first draws once only (open + first draw, for open_peer.sh); the size is
1920x1080 unless given. The start-up (QGIS's initialisation) is not timed.
"""
import os
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.core import (QgsApplication, QgsFillSymbol, QgsLineSymbol, QgsMapRendererSequentialJob,  # noqa: E402
                       QgsMapSettings, QgsMarkerSymbol, QgsSingleSymbolRenderer, QgsVectorLayer,
                       QgsWkbTypes)
from qgis.PyQt.QtCore import QSize  # noqa: E402
from qgis.PyQt.QtGui import QColor  # noqa: E402


def plain_symbol(geometry_type):
    fill, line = "120,170,220,255", "30,60,90,255"
    if geometry_type == QgsWkbTypes.PointGeometry:
        return QgsMarkerSymbol.createSimple({
            "name": "square", "color": fill, "outline_color": line, "outline_width": "1",
            "outline_width_unit": "Pixel", "size": "8", "size_unit": "Pixel"})
    if geometry_type == QgsWkbTypes.LineGeometry:
        return QgsLineSymbol.createSimple({"color": line, "width": "1", "width_unit": "Pixel"})
    return QgsFillSymbol.createSimple({
        "color": fill, "outline_color": line, "outline_width": "1", "outline_width_unit": "Pixel",
        "style": "solid", "outline_style": "solid"})


def main():
    args = sys.argv[1:]
    first_only = "--first" in args
    if first_only:
        args.remove("--first")
    width, height = 1920, 1080
    if "--size" in args:
        i = args.index("--size")
        width, height = (int(v) for v in args[i + 1].split("x"))
        del args[i:i + 2]
    path = args[0]
    uri = path if len(args) < 2 else "%s|layername=%s" % (path, args[1])
    app = QgsApplication([], False)
    app.initQgis()
    t = time.perf_counter()
    layer = QgsVectorLayer(uri, "bench", "ogr")
    if not layer.isValid():
        print("cannot open %s" % uri)
        return 1
    layer.setRenderer(QgsSingleSymbolRenderer(plain_symbol(layer.geometryType())))
    extent = layer.extent()
    open_ms = (time.perf_counter() - t) * 1000
    settings = QgsMapSettings()
    settings.setLayers([layer])
    settings.setOutputSize(QSize(width, height))
    settings.setExtent(extent)
    settings.setDestinationCrs(layer.crs())
    settings.setBackgroundColor(QColor(255, 255, 255))
    times = []
    for _ in range(1 if first_only else 4):
        t = time.perf_counter()
        job = QgsMapRendererSequentialJob(settings)
        job.start()
        job.waitForFinished()
        times.append((time.perf_counter() - t) * 1000)
        if job.renderedImage().isNull():
            print("no image")
            return 1
    again = sorted(times[1:]) or times
    print("peer %s: %d shapes, open %.1f ms, first draw %.1f ms, redraw %.1f ms (median of %d)"
          % (uri, layer.featureCount(), open_ms, times[0], again[len(again) // 2], len(again)))
    # QGIS may crash while tearing down in a headless run; the figures are out.
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
