/*
 * Turns the bytes of a VRX file into vector layers and hands them to a LayerImportSink.
 * ImportVRXFile reads the file and passes the bytes to importVrxBytes, which parses them into
 * rows, joins the rows into elements and lets VrxLayerBuilder walk both lists together. The
 * builder carries the current layer and colour from one row to the next, so the result depends on
 * row order. Layers stay with the builder's ImportLayers until the last row is done and are then
 * handed over as one group. Sequence errors do not stop the import: they travel in the result, and
 * ImportVRXFile writes them to a report.
 */
#include "data/formats/VrxReader.h"

#include "data/formats/ExchangeLayers.h"
#include "data/formats/LayerImportSink.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "data/formats/ReaderProgress.h"
#include "platform/SaveFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

using exchange::FieldDef;
using exchange::XYZ;

namespace vrx {
namespace {


// Fixes the text to one decimal, so 3 becomes "SIZE:3.0 mm". Sizes that agree to a tenth of a
// millimetre give the same text, and styled() uses that text in its style keys.
QString sizeMm(double value)
{
    return QStringLiteral("SIZE:%1 mm").arg(QString::number(value, 'f', 1));
}

// A text that FromText cannot parse leaves the size as it was, so the parameter keeps its earlier
// value instead of becoming zero.
void setSize(TGIS_ParamSize& size, const QString& text)
{
    if (const auto s = TGIS_ParamSize::FromText(text))
        size = *s;
}

// Circles are stored as arcs, like lines, although styled() sets marker parameters for them. Kinds
// without a case here give Unknown, which build() takes as a sign to leave the layer's default
// shape type alone.
TGIS_ShapeType shapeTypeOf(VrxKind kind)
{
    switch (kind) {
    case VrxKind::Cell:
    case VrxKind::Text:
        return TGIS_ShapeType::Point;
    case VrxKind::Poly:
        return TGIS_ShapeType::Polygon;
    case VrxKind::Line:
    case VrxKind::Circle:
        return TGIS_ShapeType::Arc;
    default:
        return TGIS_ShapeType::Unknown;
    }
}

class VrxLayerBuilder {
public:
    VrxLayerBuilder(exchange::LayerImportSink& sink, const QString& path, bool split)
        : m_sink(sink), m_layers(sink), m_path(path), m_base(exchange::baseNameUpToFirstDot(path)), m_split(split)
    {
    }

    // Walks rows and assembly.elements in step. An element is used when i reaches its row, and
    // next moves on only then, so elements must be sorted by ascending row with no row repeated;
    // one out of order would hold back those after it. With elements at rows 2 and 5, rows 0 and 1
    // only select layers, row 2 adds the first shape and row 5 the second.
    VrxImportResult build(const QList<Tvrx>& rows, const VrxAssembly& assembly)
    {
        VrxImportResult result;
        result.groupName = m_base;
        result.errors = assembly.errors;
        QElapsedTimer tick;
        tick.start();
        qsizetype next = 0;
        QString previousName;
        TGIS_LayerVector* layer = nullptr;
        for (int i = 0; i < rows.size(); ++i) {
            // Progress goes out at most once per 50 ms, which keeps the cost of reporting
            // independent of the number of rows.
            if (tick.elapsed() >= 50) {
                ReportReaderProgress(m_sink.feedback(), QStringLiteral("Vrxを処理中"), i, rows.size());
                tick.restart();
            }
            const Tvrx& row = rows.at(i);
            const QString name = vrxLayerName(m_base, row, m_split);
            if (i == 0 || name != previousName) {
                // The first row looks too: a layer of that name from an earlier
                // import is filled rather than doubled.
                layer = m_layers.find(name);
                // A found layer supplies its marker colour only while no colour has been set, so
                // an import that starts in an existing layer continues in that layer's colour.
                // Either branch sets a colour on row 0, which means the initial m_color of 0 never
                // reaches a shape.
                if (!layer)
                    layer = createLayer(name, vrxKindOf(row.elemType));
                else if (!m_haveColor)
                    useColor(layer->Params().Marker.Color.Value);
                previousName = name;
            }
            const VrxKind kind = vrxKindOf(row.elemType);
            // Runs for every row, also for rows that start no element. When a layer receives rows
            // of several shape types, the last recognised one decides its default.
            if (const TGIS_ShapeType t = shapeTypeOf(kind); t != TGIS_ShapeType::Unknown)
                layer->SetDefaultShapeType(t);
            if (next < assembly.elements.size() && assembly.elements.at(next).row == i) {
                // Rows whose kind has no style add no shape and are not counted, but next still
                // has to advance past their element.
                if (addShape(*layer, assembly.elements.at(next), row))
                    ++result.shapeCount;
                ++next;
            }
        }
        result.newLayerCount = m_layers.createdCount();
        m_layers.handOver(m_base);
        return result;
    }

private:
    // The separate flag is needed because 0 is itself a valid colour value and cannot mean "not
    // set yet".
    void useColor(TGIS_Color c)
    {
        m_color = c;
        m_haveColor = true;
    }

    // Draws a new random colour and makes it current for the shapes that follow, not just for this
    // layer's own parameters. The parameters are filled in before the move, since ownership then
    // passes to m_layers and build() goes on with the plain pointer that add() returns.
    TGIS_LayerVector* createLayer(const QString& name, VrxKind kind)
    {
        const bool withFields = kind != VrxKind::Arc && kind != VrxKind::Other;
        auto layer = exchange::newImportLayer(name, m_path, vrxLayerFields(kind), withFields ? 932 : 0);
        useColor(m_sink.randomColor());
        TGIS_ParamsSectionVector& p = layer->Params();
        p.Labels.Allocator = false;
        p.Marker.Color = m_color;
        p.Line.Color = m_color;
        p.Area.Color = m_color;
        p.Area.OutlineColor = m_color;
        return m_layers.add(std::move(layer));
    }

    // Builds the field list of a kind once and reuses it for each later shape. The reference
    // points into m_fields, so it must not be kept across a call that may insert another kind.
    const QList<FieldDef>& fieldsOf(VrxKind kind)
    {
        auto it = m_fields.find(int(kind));
        if (it == m_fields.end())
            it = m_fields.insert(int(kind), vrxLayerFields(kind));
        return it.value();
    }

    QString colorKey() const { return QString::number(m_color, 16); }

    // Creates the shape through m_styles with a key and a function that sets the parameters. The
    // key spells out each value that varies within a case: the colour, plus the font and width
    // texts for Text and the pattern for Poly. A new varying parameter has to go into the key as
    // well, or shapes with different settings would share one key.
    TGIS_Shape* styled(TGIS_LayerVector& layer, VrxKind kind, const Tvrx& row)
    {
        const TGIS_Color c = m_color;
        switch (kind) {
        case VrxKind::Cell:
        case VrxKind::Circle:
            return m_styles.create(layer, shapeTypeOf(kind), colorKey(), [c](TGIS_ParamsSectionVector& p) {
                p.Marker.Size = TGIS_ParamSize::FromInt(-7);
                p.Marker.Style = TGIS_MarkerStyle::Circle;
                p.Marker.Color = c;
            });
        case VrxKind::Text: {
            // The row's width is scaled by 1000 to give millimetres, and the label may be 50 times
            // as wide as the font size. A width of 0.003 gives a font of "SIZE:3.0 mm" and a label
            // width of "SIZE:150.0 mm".
            const double w = row.text.width;
            const QString font = sizeMm(w * 1000.0);
            const QString width = sizeMm(w * 1000.0 * 50.0);
            return m_styles.create(layer, TGIS_ShapeType::Point, colorKey() + u'|' + font + u'|' + width,
                                   [c, font, width](TGIS_ParamsSectionVector& p) {
                                       setSize(p.Labels.FontSize, font);
                                       setSize(p.Labels.Width, width);
                                       p.Marker.Size = TGIS_ParamSize::FromInt(0);
                                       p.Labels.FontName = QStringLiteral("ＭＳ ゴシック");
                                       p.Labels.FontColor = c;
                                       p.Labels.Value = QStringLiteral("{msString}");
                                       p.Labels.Color = TGIS_Color(0); // fully transparent
                                       p.Labels.Allocator = false;
                                   });
        }
        case VrxKind::Poly: {
            const TGIS_BrushStyle pattern = m_sink.defaultPolygonPattern();
            return m_styles.create(layer, TGIS_ShapeType::Polygon, colorKey() + u'|' + QString::number(int(pattern)),
                                   [c, pattern](TGIS_ParamsSectionVector& p) {
                                       p.Area.Pattern = pattern;
                                       p.Area.Color = c;
                                       p.Area.OutlineColor = c;
                                   });
        }
        case VrxKind::Line:
            return m_styles.create(layer, TGIS_ShapeType::Arc, colorKey(), [c](TGIS_ParamsSectionVector& p) {
                p.Line.Color = c;
                p.Line.Width = TGIS_ParamSize::FromInt(-1);
            });
        default:
            return nullptr;
        }
    }

    // styled() comes first because it both creates the shape and decides whether the kind can be
    // drawn; on null the layer is left untouched. Attributes and points are then set between Lock
    // and Unlock, and AddPart must come before the first point.
    bool addShape(TGIS_LayerVector& layer, const VrxElement& element, const Tvrx& row)
    {
        TGIS_Shape* shape = styled(layer, element.kind, row);
        if (!shape)
            return false;
        shape->Lock();
        setShapeValues(*shape, fieldsOf(element.kind), vrxAttributeValues(row, element.kind));
        shape->AddPart();
        for (const XYZ& p : element.points)
            shape->AddPoint3D({p.x, p.y, p.z});
        // Areas are closed rings whatever the file left open.
        if (element.kind == VrxKind::Poly && element.points.size() > 1 && element.points.first() != element.points.last())
            shape->AddPoint3D({element.points.first().x, element.points.first().y, element.points.first().z});
        shape->Unlock();
        return true;
    }

    exchange::LayerImportSink& m_sink;
    exchange::ImportLayers m_layers;
    exchange::SharedShapeStyles m_styles;
    QHash<int, QList<FieldDef>> m_fields;
    QString m_path;
    QString m_base;
    bool m_split;
    TGIS_Color m_color = 0;
    bool m_haveColor = false;
};

bool saveReport(const QString& path, const QStringList& errors)
{
    return platform::saveFileBytes(path, formatVrxErrorReport(errors));
}

} // namespace

// The elements refer to rows by index, so build() must get the same parsed.rows that assembleVrx
// worked on.
VrxImportResult importVrxBytes(exchange::LayerImportSink& sink, QByteArrayView bytes, const QString& vrxPath,
                               bool splitByLevel)
{
    const VrxParseResult parsed = parseVrx(bytes);
    const VrxAssembly assembly = assembleVrx(parsed.rows, parsed.lineNumbers);
    VrxLayerBuilder builder(sink, vrxPath, splitByLevel);
    return builder.build(parsed.rows, assembly);
}

// Returns true even when sequence errors were found or their report could not be saved; callers
// learn of those through issues alone.
bool ImportVRXFile(exchange::LayerImportSink& sink, const QString& path, int split, TGIS_IssueList* issues)
{
    const auto tell = [issues](TGIS_IssueSeverity severity, const QString& text) {
        if (issues)
            issues->append({severity, text});
    };
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        tell(TGIS_IssueSeverity::Error, QStringLiteral("Vrxファイル(") + path + QStringLiteral(")が開けません!"));
        return false;
    }
    // Declared outside the block so that it outlives the progress stage, which ends before the
    // report is written.
    VrxImportResult result;
    {
        ReaderStage progress(sink.feedback(), QStringLiteral("Vrxを読み込み中"));
        const QByteArray bytes = file.readAll();
        file.close();
        result = importVrxBytes(sink, bytes, path, split != 0);
    }
    if (!result.errors.isEmpty()) {
        const QString errorPath = vrxErrorFilePath(path);
        if (saveReport(errorPath, result.errors)) {
            tell(TGIS_IssueSeverity::Warning, QString::number(result.errors.size()) +
                                                  QStringLiteral("件のエラーが発見されました!") + u'\r' + errorPath +
                                                  QStringLiteral("に内容を書き出しました"));
        } else {
            tell(TGIS_IssueSeverity::Error, QString::number(result.errors.size()) +
                                                QStringLiteral("件のエラーが発見されました!") + u'\r' + errorPath +
                                                QStringLiteral("に書き出せませんでした"));
        }
    }
    return true;
}

} // namespace vrx
