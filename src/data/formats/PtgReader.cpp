#include "data/formats/PtgReader.h"

#include "data/formats/ExchangeLayers.h"
#include "data/formats/LayerImportSink.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"

#include <QFile>
#include <QFileInfo>

namespace ptg {

namespace {

// Rows -> shapes of one new layer, as the rows arrive.
class PtgLayerBuilder {
public:
    PtgLayerBuilder(exchange::LayerImportSink& sink, const QString& path)
        : m_sink(sink), m_layer(exchange::newImportLayer(ptgLayerName(path), path, ptgLayerFields(), 0))
    {
        m_color = sink.randomColor();
        TGIS_ParamsSectionVector& lp = m_layer->Params();
        lp.Marker.Color = m_color;
        lp.Line.Color = m_color;
        lp.Area.Color = m_color;
        m_layer->SetDefaultShapeType(TGIS_ShapeType::Point);
        // Every shape shares the one style of the template.
        TGIS_ParamsSectionVector& p = m_template.Params();
        p = m_layer->Params();
        p.Marker.Size = TGIS_ParamSize::FromInt(-7);
        p.Marker.Style = TGIS_MarkerStyle::Circle;
        p.Marker.Color = m_color;
        const QList<exchange::FieldDef> fields = ptgLayerFields();
        for (int i = 0; i < kFields; ++i)
            m_field[i] = m_layer->FindField(fields.at(i).name);
        // One change notice for the whole import, not one per shape.
        m_layer->Lock();
    }
    ~PtgLayerBuilder()
    {
        if (m_layer)
            m_layer->Unlock();
    }
    PtgLayerBuilder(const PtgLayerBuilder&) = delete;
    PtgLayerBuilder& operator=(const PtgLayerBuilder&) = delete;

    void add(const PtgRecord& r)
    {
        TGIS_Shape* shape = m_layer->AddShape(m_template, false);
        if (!shape)
            return;
        shape->Lock();
        shape->AddPart();
        shape->AddPoint3D({r.x, r.y, r.z});
        const QVariant values[kFields] = {r.x, r.y, r.z, r.tag, r.memo};
        // The last field first: the shape's value list is sized once.
        for (int i = kFields - 1; i >= 0; --i) {
            if (m_field[i] < 0)
                continue;
            const TGIS_FieldInfo& info = m_layer->FieldInfo(m_field[i]);
            bool ok = false;
            const QVariant v = GisConvertFieldValue(info, values[i], &ok);
            if (ok)
                shape->SetFieldBySlot(info.Slot, v);
        }
        shape->Unlock();
        ++m_count;
    }

    // Hands the layer to the sink's viewer, in the group "PointTag".
    PtgImportResult finish(const std::optional<exchange::FormatIssue>& fatal)
    {
        PtgImportResult result;
        result.shapeCount = m_count;
        result.fatal = fatal;
        result.layer = m_layer.get();
        m_layer->Unlock();
        std::vector<std::unique_ptr<TGIS_LayerVector>> layers;
        layers.push_back(std::move(m_layer));
        m_sink.addLayers(QString::fromUtf16(PtgGroupName), std::move(layers));
        return result;
    }

private:
    static constexpr int kFields = 5;
    exchange::LayerImportSink& m_sink;
    std::unique_ptr<TGIS_LayerVector> m_layer;
    TGIS_Color m_color;
    int m_field[kFields] = {-1, -1, -1, -1, -1};
    TGIS_Shape m_template{TGIS_ShapeType::Point, TGIS_DimensionType::XYZ};
    int m_count = 0;
};

// Rows waiting in the parser go into the layer.
void drain(PtgParser& parser, PtgLayerBuilder& builder)
{
    while (const std::optional<PtgRecord> r = parser.next())
        builder.add(*r);
}

} // namespace

PtgImportResult importPtgBytes(exchange::LayerImportSink& sink, QByteArrayView bytes, const QString& path)
{
    PtgLayerBuilder builder(sink, path);
    PtgParser parser;
    parser.feed(bytes);
    parser.finish();
    drain(parser, builder);
    return builder.finish(parser.issue());
}

TGIS_LayerVector* ImportPointTagFile(exchange::LayerImportSink& sink, const QString& path, TGIS_IssueList* issues)
{
    const auto tell = [issues](const QString& text) {
        if (issues)
            issues->append({TGIS_IssueSeverity::Error, text});
    };
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        tell(QStringLiteral("PTGファイル(") + path + QStringLiteral(")が開けません!"));
        return nullptr;
    }
    // Read in blocks: the file is never held whole, only the line being read.
    // Small blocks: what the reading frees stays resident in the heap among
    // the shapes, so the block size is paid again after the read.
    PtgLayerBuilder builder(sink, path);
    PtgParser parser;
    QByteArray block;
    while (!parser.stopped()) {
        block = file.read(64 * 1024);
        if (block.isEmpty())
            break;
        parser.feed(block);
        drain(parser, builder);
    }
    parser.finish();
    drain(parser, builder);
    file.close();
    const PtgImportResult result = builder.finish(parser.issue());
    if (result.fatal) {
        tell(QStringLiteral("PTGファイル(") + path + QStringLiteral(")の") + QString::number(result.fatal->line) +
             QStringLiteral("行目が読み込めません: ") + result.fatal->message);
    }
    return result.layer;
}

} // namespace ptg
