/*
 * Supplies the sink's default layer colour from Qt's global generator, whose bounded() excludes
 * the upper limit.
 */
#include "data/formats/LayerImportSink.h"

#include <QRandomGenerator>

namespace exchange {

TGIS_Color LayerImportSink::randomColor()
{
    QRandomGenerator* g = QRandomGenerator::global();
    return GisColorFromRGB(int(g->bounded(1, 255)), int(g->bounded(1, 255)), int(g->bounded(1, 255)));
}

} // namespace exchange
