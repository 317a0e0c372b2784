/*
 * Turns a parsed city model into a read-only multipatch layer and hands it to an import sink. The
 * file is read whole and parsed first, and only a parse with an empty error goes on to the
 * building, so a failure leaves the sink untouched. Building goes over the objects twice: once to
 * settle the type of each attribute column from the values found, then to fill shapes through the
 * columns the layer accepted.
 */
#include "data/formats/CityJsonReader.h"

#include "data/formats/LayerImportSink.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <QFile>

namespace cityjson {
namespace {

class TGIS_LayerJSON : public TGIS_LayerVector {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerJSON"); }
};

// A column is Float only when its non-null values are all numbers; the first text, boolean, list
// or map makes it String. Objects lacking the attribute have no say: 3, null and 4.5 give Float, 3
// and "n/a" give String, and a name without values is String too.
TGIS_FieldType fieldTypeOf(const CityModel& model, const QString& name)
{
    bool any = false;
    for (const CityObject& o : model.objects) {
        const auto it = o.attributes.constFind(name);
        if (it == o.attributes.cend() || it->isNull())
            continue;
        const auto id = it->typeId();
        if (id != QMetaType::Double && id != QMetaType::Int && id != QMetaType::LongLong)
            return TGIS_FieldType::String;
        any = true;
    }
    return any ? TGIS_FieldType::Float : TGIS_FieldType::String;
}

} // namespace

std::unique_ptr<TGIS_LayerVector> buildCityJsonLayer(const CityModel& model, const QString& name, const QString& path)
{
    auto layer = std::make_unique<TGIS_LayerJSON>();
    layer->SetName(name);
    layer->SetPath(path);
    layer->SetDefaultShapeType(TGIS_ShapeType::MultiPatch);
    layer->SetDefaultDimension(TGIS_DimensionType::XYZ);
    if (model.epsg > 0)
        layer->SetCSByEPSG(model.epsg);
    layer->AddField(QStringLiteral("id"), TGIS_FieldType::String, 254);
    layer->AddField(QStringLiteral("type"), TGIS_FieldType::String, 64);
    QStringList fields;
    for (const QString& a : model.attributeNames) {
        if (a.compare(u"id", Qt::CaseInsensitive) == 0 || a.compare(u"type", Qt::CaseInsensitive) == 0)
            continue;
        const TGIS_FieldType t = fieldTypeOf(model, a);
        // A negative index means the layer refused the field; its name then stays out of the list,
        // so the shape loop does not set it.
        if (layer->AddField(a, t, t == TGIS_FieldType::String ? 254 : 0, t == TGIS_FieldType::Float ? 6 : 0) >= 0)
            fields << a;
    }
    for (const CityObject& o : model.objects) {
        if (o.faces.isEmpty())
            continue; // nothing to place on the map
        TGIS_Shape* shape = layer->CreateShape(TGIS_ShapeType::MultiPatch, TGIS_DimensionType::XYZ);
        if (!shape)
            break;
        for (const Face& face : o.faces)
            for (const Ring& ring : face) {
                shape->AddPart();
                for (const Vertex& v : ring)
                    shape->AddPoint3D(TGIS_Point3D{v.x, v.y, v.z, 0.0});
                // The model's rings leave out the closing vertex, so 4 vertices become 5 points
                // here. Each ring must hold at least one vertex, as first() needs one.
                shape->AddPoint3D(TGIS_Point3D{ring.first().x, ring.first().y, ring.first().z, 0.0});
            }
        shape->SetField(QStringLiteral("id"), o.id);
        shape->SetField(QStringLiteral("type"), o.type);
        for (const QString& f : fields) {
            const QVariant v = o.attributes.value(f);
            if (v.isValid() && !v.isNull())
                shape->SetField(f, v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantList
                                       ? QVariant(v.toString())
                                       : v);
        }
    }
    layer->RecalcExtent();
    layer->SetReadOnly(true);
    return layer;
}

TGIS_LayerVector* ImportCityJsonFile(exchange::LayerImportSink& sink, const QString& path, const QString& name,
                                     QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1 を開けません: %2").arg(path, file.errorString());
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    const ParseResult parsed = parseCityJson(bytes);
    if (!parsed.error.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1\r%2").arg(path, parsed.error);
        return nullptr;
    }
    std::vector<std::unique_ptr<TGIS_LayerVector>> layers;
    layers.push_back(buildCityJsonLayer(parsed.model, name, path));
    // Taken before the vector is moved away; the caller gets a pointer it does not own.
    TGIS_LayerVector* layer = layers.back().get();
    sink.addLayers(QStringLiteral("JSON"), std::move(layers));
    return layer;
}

} // namespace cityjson
