/*
 * Loads a mesh file and turns its parsed model into one read-only 3D layer handed to a sink.
 * ImportMeshFile reads the whole file, runs the parser it is given and passes the model to
 * buildPlyLayer; ImportPlyFile only supplies the PLY parser and names. A model with faces becomes
 * a single multipatch shape, and one without becomes a point per vertex. On failure the sink is
 * not touched and the result is null.
 */
#include "data/formats/PlyReader.h"

#include "data/formats/LayerImportSink.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <QFile>

namespace ply {
namespace {

// Reports the class name given to it, so the same type can serve different mesh formats.
class TGIS_LayerMesh : public TGIS_LayerVector {
public:
    explicit TGIS_LayerMesh(const QString& className) : m_className(className) {}
    QString ClassName() const override { return m_className; }

private:
    QString m_className;
};

// Vertex i starts at position i * 3, so vertex 2 takes numbers 6, 7 and 8. The index is not
// checked here.
TGIS_Point3D vertexAt(const PlyModel& m, int i)
{
    return TGIS_Point3D{m.xyz[qsizetype(i) * 3], m.xyz[qsizetype(i) * 3 + 1], m.xyz[qsizetype(i) * 3 + 2], 0.0};
}

} // namespace

std::unique_ptr<TGIS_LayerVector> buildPlyLayer(const PlyModel& model, const QString& name, const QString& path,
                                                const QString& className)
{
    auto layer = std::make_unique<TGIS_LayerMesh>(className);
    layer->SetName(name);
    layer->SetPath(path);
    layer->SetDefaultDimension(TGIS_DimensionType::XYZ);
    const int vertices = int(model.xyz.size() / 3);
    // Vertex properties are not carried over in this branch, as all faces share one shape.
    if (!model.faces.isEmpty()) {
        layer->SetDefaultShapeType(TGIS_ShapeType::MultiPatch);
        layer->AddField(QStringLiteral("faces"), TGIS_FieldType::Number, 10);
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::MultiPatch, TGIS_DimensionType::XYZ);
        for (const QList<int>& face : model.faces) {
            s->AddPart();
            for (int i : face)
                s->AddPoint3D(vertexAt(model, i));
            // Repeats the first vertex to close the ring: a triangle gets four points. It needs a
            // non-empty face, which any parser passed to ImportMeshFile must ensure.
            s->AddPoint3D(vertexAt(model, face.first()));
        }
        s->SetField(QStringLiteral("faces"), int(model.faces.size()));
    } else {
        layer->SetDefaultShapeType(TGIS_ShapeType::Point);
        QList<int> fieldSlots;
        // One slot per property, in the order of the model's values; a negative slot makes the
        // loop below leave that value out.
        for (const QString& p : model.vertexProperties)
            fieldSlots << layer->AddField(p, TGIS_FieldType::Float, 0, 6);
        for (int i = 0; i < vertices; ++i) {
            TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
            s->AddPart();
            s->AddPoint3D(vertexAt(model, i));
            const QList<double>& values = model.properties[i];
            for (qsizetype k = 0; k < values.size() && k < fieldSlots.size(); ++k)
                if (fieldSlots[k] >= 0)
                    s->SetField(model.vertexProperties[k], values[k]);
        }
    }
    // The extent is computed once, after all points are in.
    layer->RecalcExtent();
    layer->SetReadOnly(true);
    return layer;
}

TGIS_LayerVector* ImportMeshFile(exchange::LayerImportSink& sink, const QString& path, const QString& name,
                                 ParseResult (*parse)(QByteArrayView), const QString& className,
                                 const QString& group, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1 を開けません: %2").arg(path, file.errorString());
        return nullptr;
    }
    const ParseResult parsed = parse(file.readAll());
    if (!parsed.error.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1\r%2").arg(path, parsed.error);
        return nullptr;
    }
    std::vector<std::unique_ptr<TGIS_LayerVector>> layers;
    layers.push_back(buildPlyLayer(parsed.model, name, path, className));
    // The pointer is taken before the move, because addLayers receives ownership. The caller gets
    // a pointer it must not delete.
    TGIS_LayerVector* layer = layers.back().get();
    sink.addLayers(group, std::move(layers));
    return layer;
}

TGIS_LayerVector* ImportPlyFile(exchange::LayerImportSink& sink, const QString& path, const QString& name,
                                QString* error)
{
    return ImportMeshFile(sink, path, name, &parsePly, QStringLiteral("TGIS_LayerPLY"), QStringLiteral("3D_Other"),
                          error);
}

} // namespace ply
