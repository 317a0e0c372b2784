/*
 * Builds in-memory layers for an import and tracks them until they pass to the sink. Layers made
 * by newImportLayer go into ImportLayers through add, can be found there by name while they are
 * filled, and leave together in handOver. SharedShapeStyles adds shapes to such layers from cached
 * templates.
 */
#include "data/formats/ExchangeLayers.h"

#include "data/formats/LayerImportSink.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"

#include <QFileInfo>

namespace exchange {

TGIS_FieldType kernelFieldType(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Number:
        return TGIS_FieldType::Number;
    case FieldKind::Float:
        return TGIS_FieldType::Float;
    case FieldKind::String:
        break;
    }
    return TGIS_FieldType::String;
}

std::unique_ptr<TGIS_LayerVector> newImportLayer(const QString& name, const QString& sourcePath,
                                                 const QList<FieldDef>& fields, int codePage)
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(name);
    layer->SetCaption(name);
    layer->SetPath(QFileInfo(sourcePath).absolutePath() + u'/' + name + GisFileFormatExtension(QStringLiteral("SHP")));
    if (codePage != 0)
        layer->SetCodePage(codePage);
    for (const FieldDef& f : fields)
        layer->AddField(f.name, kernelFieldType(f.kind), f.width, f.decimals);
    return layer;
}

void setShapeValues(TGIS_Shape& shape, const QList<FieldDef>& fields, const QList<QVariant>& values)
{
    // The lists are matched by position; surplus fields or values on either side are ignored.
    const qsizetype n = std::min(fields.size(), values.size());
    for (qsizetype i = 0; i < n; ++i)
        shape.SetField(fields.at(i).name, values.at(i));
}

TGIS_LayerVector* ImportLayers::find(const QString& name)
{
    // New layers stay out of the sink until handOver, so they must be looked up here first.
    if (TGIS_LayerVector* own = m_byName.value(name.toCaseFolded()))
        return own;
    return m_sink.findVectorLayer(name);
}

TGIS_LayerVector* ImportLayers::add(std::unique_ptr<TGIS_LayerVector> layer)
{
    TGIS_LayerVector* raw = layer.get();
    // The raw pointer stays valid when the vector grows, since only the owning pointers move. A
    // second layer with the same folded name takes over the lookup, though both are handed over.
    m_byName.insert(raw->Name().toCaseFolded(), raw);
    m_created.push_back(std::move(layer));
    return raw;
}

void ImportLayers::handOver(const QString& groupName)
{
    // Ownership leaves with the next call, so the index must not keep pointers to these layers.
    m_byName.clear();
    m_sink.addLayers(groupName, std::move(m_created));
    m_created.clear();
}

SharedShapeStyles::SharedShapeStyles() = default;
SharedShapeStyles::~SharedShapeStyles() = default;

TGIS_Shape* SharedShapeStyles::create(TGIS_LayerVector& layer, TGIS_ShapeType type, const QString& key,
                                      const std::function<void(TGIS_ParamsSectionVector&)>& style)
{
    const QString fullKey = QString::number(int(type)) + u'|' + key;
    // The layer's address is part of the key, so layers must outlive their use here.
    auto& tmpl = m_templates[{&layer, fullKey}];
    // style runs just once per layer, type and key; later calls reuse the template, even if they
    // pass another style or the layer's parameters have changed since.
    if (!tmpl) {
        tmpl = std::make_unique<TGIS_Shape>(type, TGIS_DimensionType::XYZ);
        TGIS_ParamsSectionVector& params = tmpl->Params();
        params = layer.Params();
        style(params);
    }
    return layer.AddShape(*tmpl, false);
}

} // namespace exchange
