/*
 * Turns a parsed LandXML model into vector layers and passes them to an import sink.
 * ImportLandXmlFile reads the whole file, lets parseLandXml build the model, and gives that model
 * to buildLandXmlLayers, which makes the layers in a fixed order: points, surfaces, alignments,
 * parcels. Fields are added to a layer before its shapes are filled, and each layer is locked
 * against editing at the end. Provisional names come from the file name; the final ones are set
 * just before the hand-over.
 */
#include "data/formats/LandXmlReader.h"

#include "data/formats/LayerImportSink.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <QFile>
#include <QFileInfo>

namespace landxml {
namespace {

class TGIS_LayerLandXML : public TGIS_LayerVector {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerLandXML"); }
};

// Common start of every layer here: the "name" field is added at this point, so callers add only
// the fields special to their kind.
std::unique_ptr<TGIS_LayerVector> newLayer(const QString& name, const QString& path, TGIS_ShapeType type,
                                           TGIS_DimensionType dim)
{
    auto layer = std::make_unique<TGIS_LayerLandXML>();
    layer->SetName(name);
    layer->SetPath(path);
    layer->SetDefaultShapeType(type);
    layer->SetDefaultDimension(dim);
    layer->AddField(QStringLiteral("name"), TGIS_FieldType::String, 254);
    return layer;
}

void addPoint(TGIS_Shape& shape, const Point3& p)
{
    shape.AddPoint3D(TGIS_Point3D{p.x, p.y, p.z, 0.0});
}

void addChains(TGIS_LayerVector& layer, const QList<Chain>& chains, bool closed)
{
    for (const Chain& c : chains) {
        // A line needs two points and a ring three; shorter chains are dropped without a message,
        // so a layer can hold fewer shapes than the model has chains.
        if (c.points.size() < (closed ? 3 : 2))
            continue;
        TGIS_Shape* s = layer.CreateShape(closed ? TGIS_ShapeType::Polygon : TGIS_ShapeType::Arc,
                                          TGIS_DimensionType::XYZ);
        s->AddPart();
        for (const Point3& p : c.points)
            addPoint(*s, p);
        // Closes the ring only when its ends differ in plan. Points (0,0), (10,0), (10,5) get a
        // fourth point (0,0); ends that differ in z alone count as closed.
        if (closed && (c.points.first().x != c.points.last().x || c.points.first().y != c.points.last().y))
            addPoint(*s, c.points.first());
        s->SetField(QStringLiteral("name"), c.name);
        s->SetField(QStringLiteral("desc"), c.desc);
        // Zero means the file gave no area, so the field is left unset rather than showing a zero.
        if (closed && c.area > 0)
            s->SetField(QStringLiteral("area"), c.area);
    }
}

} // namespace

std::vector<std::unique_ptr<TGIS_LayerVector>> buildLandXmlLayers(const LandModel& model, const QString& baseName,
                                                                  const QString& path)
{
    std::vector<std::unique_ptr<TGIS_LayerVector>> out;
    if (!model.points.isEmpty()) {
        auto layer = newLayer(baseName + QStringLiteral("_CgPoints"), path, TGIS_ShapeType::Point,
                              TGIS_DimensionType::XYZ);
        layer->AddField(QStringLiteral("code"), TGIS_FieldType::String, 254);
        layer->AddField(QStringLiteral("desc"), TGIS_FieldType::String, 254);
        for (const CgPoint& p : model.points) {
            TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
            s->AddPart();
            addPoint(*s, p.at);
            s->SetField(QStringLiteral("name"), p.name);
            s->SetField(QStringLiteral("code"), p.code);
            s->SetField(QStringLiteral("desc"), p.desc);
        }
        out.push_back(std::move(layer));
    }
    if (!model.surfaces.isEmpty()) {
        auto layer = newLayer(baseName + QStringLiteral("_Surfaces"), path, TGIS_ShapeType::MultiPatch,
                              TGIS_DimensionType::XYZ);
        layer->AddField(QStringLiteral("faces"), TGIS_FieldType::Number, 10);
        for (const Surface& sf : model.surfaces) {
            if (sf.faces.isEmpty())
                continue;
            TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::MultiPatch, TGIS_DimensionType::XYZ);
            for (const auto& tri : sf.faces) {
                s->AddPart();
                for (const Point3& p : tri)
                    addPoint(*s, p);
                // Repeating the first corner closes the triangle, so each face becomes a part of
                // four points.
                addPoint(*s, tri[0]);
            }
            s->SetField(QStringLiteral("name"), sf.name);
            s->SetField(QStringLiteral("faces"), int(sf.faces.size()));
        }
        out.push_back(std::move(layer));
    }
    // The first pass makes the alignments, the second the parcels; the flag also decides whether
    // addChains closes the chains.
    for (const bool parcels : {false, true}) {
        const QList<Chain>& chains = parcels ? model.parcels : model.alignments;
        if (chains.isEmpty())
            continue;
        auto layer = newLayer(baseName + (parcels ? QStringLiteral("_Parcels") : QStringLiteral("_Alignments")), path,
                              parcels ? TGIS_ShapeType::Polygon : TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
        layer->AddField(QStringLiteral("desc"), TGIS_FieldType::String, 254);
        if (parcels)
            layer->AddField(QStringLiteral("area"), TGIS_FieldType::Float, 0, 4);
        addChains(*layer, chains, parcels);
        out.push_back(std::move(layer));
    }
    // Runs after all shapes are in, because the extent has to cover every one of them.
    for (auto& layer : out) {
        layer->RecalcExtent();
        layer->SetReadOnly(true);
    }
    return out;
}

int ImportLandXmlFile(exchange::LayerImportSink& sink, const QString& path,
                      const std::function<QString(const QString&)>& uniqueName, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1 を開けません: %2").arg(path, file.errorString());
        return -1;
    }
    // The temporary byte array lives until the call returns, and the result holds its own strings
    // and numbers, so nothing refers to the file's bytes afterwards.
    const ParseResult parsed = parseLandXml(file.readAll());
    if (!parsed.error.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1\r%2").arg(path, parsed.error);
        return -1;
    }
    auto layers = buildLandXmlLayers(parsed.model, QFileInfo(path).completeBaseName(), path);
    // An empty uniqueName is allowed and keeps the built name. The suffixes already keep the
    // layers of one import apart.
    for (auto& layer : layers)
        layer->SetName(uniqueName ? uniqueName(layer->Name()) : layer->Name());
    // Counted before the move, which gives the vector's contents away.
    const int count = int(layers.size());
    if (count > 0)
        sink.addLayers(QStringLiteral("LandXML"), std::move(layers));
    return count;
}

} // namespace landxml
