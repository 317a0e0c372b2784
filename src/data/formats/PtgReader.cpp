#include "data/formats/PtgReader.h"

#include "data/formats/ExchangeLayers.h"
#include "data/formats/LayerImportSink.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "platform/dialogs/MessageService.h"

#include <QFile>
#include <QFileInfo>

namespace ptg {

PtgImportResult importPtgBytes(exchange::LayerImportSink& sink, QByteArrayView bytes, const QString& path)
{
    const PtgParseResult parsed = parsePtg(bytes);
    const QList<exchange::FieldDef> fields = ptgLayerFields();

    auto layer = exchange::newImportLayer(ptgLayerName(path), path, fields, 0);
    const TGIS_Color color = sink.randomColor();
    TGIS_ParamsSectionVector& lp = layer->Params();
    lp.Marker.Color = color;
    lp.Line.Color = color;
    lp.Area.Color = color;
    layer->SetDefaultShapeType(TGIS_ShapeType::Point);

    PtgImportResult result;
    exchange::SharedShapeStyles styles;
    for (const PtgRecord& r : parsed.records) {
        TGIS_Shape* shape = styles.create(*layer, TGIS_ShapeType::Point, QString(), [color](TGIS_ParamsSectionVector& p) {
            p.Marker.Size = TGIS_ParamSize::FromInt(-7);
            p.Marker.Style = TGIS_MarkerStyle::Circle;
            p.Marker.Color = color;
        });
        if (!shape)
            continue;
        shape->Lock();
        shape->AddPart();
        shape->AddPoint3D({r.x, r.y, r.z});
        exchange::setShapeValues(*shape, fields, {r.x, r.y, r.z, r.tag, r.memo});
        shape->Unlock();
        ++result.shapeCount;
    }
    if (const exchange::FormatIssue* f = exchange::firstFatal(parsed.issues))
        result.fatal = *f;

    result.layer = layer.get();
    std::vector<std::unique_ptr<TGIS_LayerVector>> layers;
    layers.push_back(std::move(layer));
    sink.addLayers(QString::fromUtf16(PtgGroupName), std::move(layers));
    return result;
}

TGIS_LayerVector* ImportPointTagFile(exchange::LayerImportSink& sink, const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        platform::showError(QStringLiteral("PTGファイル(") + path + QStringLiteral(")が開けません!"));
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const PtgImportResult result = importPtgBytes(sink, bytes, path);
    if (result.fatal) {
        platform::showError(QStringLiteral("PTGファイル(") + path + QStringLiteral(")の") +
                            QString::number(result.fatal->line) + QStringLiteral("行目が読み込めません: ") +
                            result.fatal->message);
    }
    return result.layer;
}

} // namespace ptg
