/*
 * Brings a NIF2 file into the viewer's layers. ImportNIF2File opens the file and reports problems,
 * while importNif2Bytes reads the records, has them assembled into shapes, and runs
 * Nif2LayerBuilder over both lists. The builder finds or creates a layer for each record after the
 * first two, adds the shapes, and hands the new layers to the sink in one call at the end. A fatal
 * line ends the reading but not the import: the records before it still become layers.
 */
#include "data/formats/Nif2Reader.h"

#include "data/formats/ExchangeLayers.h"
#include "data/formats/LayerImportSink.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "data/formats/ReaderProgress.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

using exchange::FieldDef;
using exchange::XYZ;

namespace nif2 {
namespace {


// Circles count as lines because they arrive already stroked into a ring of points. Texts, cells
// and codes of no kind are all drawn at a point.
TGIS_ShapeType defaultTypeOf(const QString& kind)
{
    if (kind == QLatin1String("LINE") || kind == QLatin1String("CIRCLE"))
        return TGIS_ShapeType::Arc;
    if (kind == QLatin1String("POLY"))
        return TGIS_ShapeType::Polygon;
    return TGIS_ShapeType::Point;
}

// Serves a single import: it keeps the new layers, the shared styles and the latest colour until
// build hands the layers over. The sink is held by reference and must outlive it.
class Nif2LayerBuilder {
public:
    Nif2LayerBuilder(exchange::LayerImportSink& sink, const QString& path, bool split)
        : m_sink(sink), m_layers(sink), m_path(path), m_split(split), m_fields(nif2LayerFields())
    {
    }

    Nif2ImportResult build(const QList<Tnif2>& records, const Nif2Assembly& assembly)
    {
        Nif2ImportResult result;
        result.groupName = GetNIF2BaseName(m_path);
        result.errorCount = assembly.errorCount;
        // Walks the shapes in step with the records, which works because both are in record order.
        // If records 2, 3 and 4 are a line start, its continuation and a text, the shapes belong
        // to 2 and 4; record 3 only makes sure of its layer.
        qsizetype next = 0;
        for (int i = 2; i < records.size(); ++i) {
            const Tnif2& r = records.at(i);
            const QString name = nif2LayerName(m_path, r, m_split);
            TGIS_LayerVector* layer = m_layers.find(name);
            if (!layer)
                layer = createLayer(name);
            // The kind is part of the layer name, so records sharing a layer through that name set
            // the same type again.
            layer->SetDefaultShapeType(defaultTypeOf(NIF2KindName(r.code)));
            if (next < assembly.shapes.size() && assembly.shapes.at(next).record == i) {
                if (addShape(*layer, assembly.shapes.at(next), r, assembly.header))
                    ++result.shapeCount;
                // Moves on even when no shape was made; otherwise no later record would match and
                // the remaining shapes would be lost.
                ++next;
            }
        }
        result.newLayerCount = m_layers.createdCount();
        m_layers.handOver(result.groupName);
        return result;
    }

private:
    // CreateNIF2Layer
    TGIS_LayerVector* createLayer(const QString& name)
    {
        auto layer = exchange::newImportLayer(name, m_path, m_fields, 932);
        m_lastColor = m_sink.randomColor();
        layer->SetCS(nullptr); // the file says nothing of its coordinate system
        TGIS_ParamsSectionVector& p = layer->Params();
        // One colour for all three styles, so a layer looks the same whatever its shapes are.
        p.Marker.Color = m_lastColor;
        p.Line.Color = m_lastColor;
        p.Area.Color = m_lastColor;
        // The layer moves into m_layers, and the returned pointer is only for use while filling
        // it.
        return m_layers.add(std::move(layer));
    }

    // Makes an empty shape of the right type. Lines and circles keep the layer's own style, while
    // the other kinds go through m_styles, with a key built from the value their style depends on.
    TGIS_Shape* styled(TGIS_LayerVector& layer, Nif2Geometry g)
    {
        switch (g) {
        case Nif2Geometry::Line:
        case Nif2Geometry::Circle:
            return layer.CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
        case Nif2Geometry::Polygon: {
            // The old reader took the pattern from a routine that returned nothing
            // defined; the options' pattern is what every other reader uses.
            const TGIS_BrushStyle pattern = m_sink.defaultPolygonPattern();
            // The pattern is captured by value, so the style function does not depend on this
            // block's local variable.
            return m_styles.create(layer, TGIS_ShapeType::Polygon, QString::number(int(pattern)),
                                   [pattern](TGIS_ParamsSectionVector& p) { p.Area.Pattern = pattern; });
        }
        case Nif2Geometry::Text: {
            const TGIS_Color c = m_lastColor;
            return m_styles.create(layer, TGIS_ShapeType::Point, QString::number(c, 16), [c](TGIS_ParamsSectionVector& p) {
                // The label shows the shape's "text" field, which SetNIF2Values fills. The marker
                // size of 0 below leaves just the label to be seen.
                p.Labels.Value = QStringLiteral("{text}");
                p.Labels.Color = TGIS_Color(0); // transparent
                p.Labels.FontColor = c;
                p.Labels.FontSize = TGIS_ParamSize::FromInt(-10);
                p.Labels.Allocator = false;
                p.Marker.Size = TGIS_ParamSize::FromInt(0);
            });
        }
        case Nif2Geometry::Marker:
            return m_styles.create(layer, TGIS_ShapeType::Point, QString(), [](TGIS_ParamsSectionVector& p) {
                p.Marker.Size = TGIS_ParamSize::FromInt(-8);
                p.Marker.Style = TGIS_MarkerStyle::Circle;
            });
        }
        return nullptr;
    }

    bool addShape(TGIS_LayerVector& layer, const Nif2Shape& s, const Tnif2& record, const Nif2Header& header)
    {
        TGIS_Shape* shape = styled(layer, s.geometry);
        if (!shape)
            return false;
        // Locked only once the shape is known to exist, and no return lies between here and
        // Unlock.
        shape->Lock();
        shape->AddPart();
        for (const XYZ& p : s.points)
            shape->AddPoint3D({p.x, p.y, p.z});
        // Closes an open polygon by repeating its first point. The comparison is on the whole XYZ
        // value, and a polygon of one point stays as it is.
        if (s.geometry == Nif2Geometry::Polygon && s.points.size() > 1 && s.points.first() != s.points.last())
            shape->AddPoint3D({s.points.first().x, s.points.first().y, s.points.first().z});
        exchange::setShapeValues(*shape, m_fields, SetNIF2Values(record, header));
        shape->Unlock();
        return true;
    }

    exchange::LayerImportSink& m_sink;
    exchange::ImportLayers m_layers;
    exchange::SharedShapeStyles m_styles;
    QString m_path;
    bool m_split;
    QList<FieldDef> m_fields;
    // Colour of the newest layer: createLayer replaces it and the text style reads it.
    TGIS_Color m_lastColor = 0;
};

} // namespace

Nif2ImportResult importNif2Bytes(exchange::LayerImportSink& sink, QByteArrayView bytes, const QString& path,
                                 bool splitByEnt)
{
    // ReadNIF2Records
    Nif2RecordReader reader;
    {
        const QString title = QStringLiteral("NIF2データを読み込んでいます");
        // The enclosing block ends this stage before the next one starts.
        ReaderStage progress(sink.feedback(), title);
        QList<qsizetype> ends;
        const QStringList lines = exchange::decodeFileLines(bytes, &ends);
        QElapsedTimer tick;
        tick.start();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Limits progress reports to one per 50 ms, so that a file with many short lines does
            // not spend its time on them.
            if (tick.elapsed() >= 50) {
                ReportReaderProgress(sink.feedback(), title, ends.at(i), bytes.size());
                tick.restart();
            }
            if (!reader.feedLine(lines.at(i), int(i + 1)))
                break;
        }
    }

    ReaderStage progress(sink.feedback(), QStringLiteral("NIF2データを展開中..."));
    // Runs also after a fatal line, on whatever records were read before it.
    const Nif2Assembly assembly = assembleNif2(reader.records(), reader.lineNumbers());
    Nif2LayerBuilder builder(sink, path, splitByEnt);
    Nif2ImportResult result = builder.build(reader.records(), assembly);
    // The issue is copied into the result, since the reader ends with this function.
    if (const exchange::FormatIssue* f = exchange::firstFatal(reader.issues()))
        result.fatal = *f;
    return result;
}

// False means only that the file could not be opened. A fatal line or skipped continuation records
// are reported in issues, and the result is still true.
bool ImportNIF2File(exchange::LayerImportSink& sink, const QString& path, int splitMode, TGIS_IssueList* issues)
{
    // The issue list is optional; without one the messages are dropped.
    const auto tell = [issues](TGIS_IssueSeverity severity, const QString& text) {
        if (issues)
            issues->append({severity, text});
    };
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        tell(TGIS_IssueSeverity::Error, QStringLiteral("NIF2ファイル(") + path + QStringLiteral(")が開けません!"));
        // The sink expects one call per import, so a failed open still hands over an empty group.
        sink.addLayers(GetNIF2BaseName(path), {});
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // Any splitMode other than 0 splits the layers by ent. The bytes must stay alive through this
    // call, which takes only a view of them.
    const Nif2ImportResult result = importNif2Bytes(sink, bytes, path, splitMode != 0);
    if (result.fatal) {
        tell(TGIS_IssueSeverity::Error, QStringLiteral("NIF2ファイル(") + path + QStringLiteral(")の") +
                                            QString::number(result.fatal->line) +
                                            QStringLiteral("行目が読み込めません: ") + result.fatal->message);
    }
    if (result.errorCount > 0)
        tell(TGIS_IssueSeverity::Information,
             QString::number(result.errorCount) + QStringLiteral("件のエラーが発見されました!"));
    return true;
}

} // namespace nif2
