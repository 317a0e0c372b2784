#include "data/formats/DMBuilder.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "shared/core/vrlib.h"
#include "shared/vrmath.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace dm {
namespace {

// Attribute fields of DM layers, in the order the layers carry them.
enum Field : int {
    FRecordType, FLayerCode, FItemCode, FRegion, FInfo, FElementId, FLevel, FFigure, FDataClass, FAccuracy,
    FAnnotationClass, FTransfer, FInterruption, FDataCount, FRecordCount, FRepX, FRepY, FAttributeClass,
    FAttributeFormat, FAcquired, FUpdated, FDeleted, FFreeInfo, FIdRepeat,
    FVertical, FDirection, FCharSize, FSpacing, FLineCode, FText,
    FX, FY, FZ, FAngle,
    FieldCount
};

struct FieldDef {
    Field id;
    const char16_t* name;
    TGIS_FieldType type;
    int width;
    int decimals;
};

constexpr TGIS_FieldType S = TGIS_FieldType::String;
constexpr TGIS_FieldType N = TGIS_FieldType::Number;
constexpr TGIS_FieldType F = TGIS_FieldType::Float;

// The element record's fields, shared by every DM layer.
const FieldDef kElementFields[] = {
    {FRecordType, u"レコードタイプ", S, 2, 0},
    {FLayerCode, u"分類コードレイヤ", N, 2, 0},
    {FItemCode, u"分類コード項目", N, 2, 0},
    {FRegion, u"地域区分", N, 2, 0},
    {FInfo, u"情報分類", N, 4, 0},
    {FElementId, u"要素識別番号", N, 4, 0},
    {FLevel, u"階層レベル", N, 2, 0},
    {FFigure, u"図形区分", N, 2, 0},
    {FDataClass, u"実データ区分", N, 1, 0},
    // Two columns in the record, so two digits here: a width of 1 would not
    // hold the values 10 and above in a saved shapefile.
    {FAccuracy, u"精度区分", N, 2, 0},
    {FAnnotationClass, u"注記区分", N, 1, 0},
    {FTransfer, u"転移区分", N, 2, 0},
    {FInterruption, u"間断区分", N, 1, 0},
    {FDataCount, u"データ数", N, 4, 0},
    {FRecordCount, u"レコード数", N, 4, 0},
    {FRepX, u"代表点Ｘ座標", N, 7, 0},
    {FRepY, u"代表点Ｙ座標", N, 7, 0},
    {FAttributeClass, u"属性区分", N, 7, 0},
    {FAttributeFormat, u"属性データの書式", S, 7, 0},
    {FAcquired, u"取得年月", S, 4, 0},
    {FUpdated, u"更新の取得年月", S, 4, 0},
    {FDeleted, u"消去年月", S, 4, 0},
    {FFreeInfo, u"空き情報", S, 6, 0},
    {FIdRepeat, u"要素識別番号反復回数", N, 1, 0},
};
const FieldDef kPositionFields[] = {
    {FX, u"Ｘ座標", F, 10, 4},
    {FY, u"Ｙ座標", F, 10, 4},
    {FZ, u"Ｚ値", F, 10, 4},
};
const FieldDef kAngleField = {FAngle, u"角度", F, 10, 4};
const FieldDef kAnnotationFields[] = {
    {FVertical, u"縦横区分", N, 1, 0},
    {FDirection, u"文字列の方向", N, 7, 0},
    {FCharSize, u"字大", N, 5, 0},
    {FSpacing, u"字隔", N, 5, 0},
    {FLineCode, u"線号", N, 2, 0},
    {FText, u"注記", S, 64, 0},
};

QString name(const FieldDef& f) { return QString::fromUtf16(f.name); }

void addFields(TGIS_LayerVector& layer, std::initializer_list<std::pair<const FieldDef*, size_t>> groups)
{
    layer.SetCodePage(932);
    for (const auto& [defs, count] : groups)
        for (size_t i = 0; i < count; ++i)
            layer.AddField(name(defs[i]), defs[i].type, defs[i].width, defs[i].decimals);
}

template <size_t K>
std::pair<const FieldDef*, size_t> group(const FieldDef (&defs)[K])
{
    return {defs, K};
}

constexpr TGIS_Color kTransparent = GisColorFromRGB(0, 0, 0, 0);

QString sizeText(const char* format, double value) { return QString::asprintf(format, value); }

// Free text of the record that becomes part of a layer name, and so of a file
// name beside the sheet: nothing in it may separate folders or be refused by a
// file system.
QString safeNamePart(QString text)
{
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || QStringView(u"\\/:*?\"<>|").contains(c))
            c = u'_';
    }
    return text;
}

QVariant codeValue(const QString& code)
{
    // Codes are text in the record; the layer stores them as numbers. A code that
    // is not a number has no number to store.
    return IsDigitsOnly(code) ? QVariant(code.toLongLong()) : QVariant();
}

} // namespace

// ------------------------------------------------------------------ sink defaults

bool DMLayerSink::canPrepareSymbol(const QString& symbol)
{
    if (symbol.startsWith(QLatin1String("LIBSVG:"), Qt::CaseInsensitive))
        return false;
    const QFileInfo f(symbol);
    return f.isFile() && f.isReadable();
}

TGIS_Color DMLayerSink::randomColor()
{
    QRandomGenerator* g = QRandomGenerator::global();
    return GisColorFromRGB(int(g->bounded(256)), int(g->bounded(256)), int(g->bounded(256)));
}

// ------------------------------------------------------------------ naming

QString GetFileBaseName(const QString& path)
{
    const QString file = QFileInfo(QString(path).replace(u'\\', u'/')).fileName();
    const qsizetype dot = file.indexOf(u'.');
    return dot < 0 ? file : file.left(dot);
}

QString MakeDMLayerName(const QString& groupName, const Tdm_element& e, DMReadMode mode)
{
    if (mode == DMReadMode::PerCode)
        return groupName + u'_' + safeNamePart(e.recordType + e.layerCode + e.itemCode);
    const QString& t = e.recordType;
    QString kind;
    if (t == QLatin1String("E1") || t == QLatin1String("E3") || t == QLatin1String("E4"))
        kind = QStringLiteral("Polygon");
    else if (t == QLatin1String("E2"))
        kind = QStringLiteral("Line");
    else if (t == QLatin1String("E5") || t == QLatin1String("E6"))
        kind = QStringLiteral("Symbol");
    else if (t == QLatin1String("E7"))
        kind = QStringLiteral("Text");
    else
        return {};
    return groupName + u'_' + kind;
}

QString DMLayerPath(const QString& dmPath, const QString& layerName)
{
    const QString folder = QFileInfo(QString(dmPath).replace(u'\\', u'/')).absolutePath();
    return QDir(folder).filePath(safeNamePart(layerName) + GisFileFormatExtension(QStringLiteral("SHP")));
}

// ------------------------------------------------------------------ pure rules

double DMAnnotationGroundSize(double units, double scale)
{
    return scale > 0 ? units * scale / 10000.0 : 0.0;
}

QString DMAnnotationText(const QString& text, int spacing, int size)
{
    // A size of 0 gives no ratio to go by: no gap.
    if (spacing == 0 || size == 0)
        return text;
    const double ratio = double(spacing) / double(size);
    QString gap;
    if (ratio == 0.5)
        gap = QStringLiteral(" ");
    else if (ratio > 0.5)
        gap = QString(qsizetype(std::floor(ratio)), QChar(0x3000));
    if (gap.isEmpty() || text.size() < 2)
        return text;
    QString out;
    out.reserve(text.size() * (gap.size() + 1));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0)
            out += gap;
        out += text[i];
    }
    return out;
}

QString DMAnnotationLabelValue(const QString& text, int spacing, int size)
{
    const QString spaced = DMAnnotationText(text, spacing, size);
    if (spaced == text)
        return QStringLiteral("{注記}");
    // Braces of the text itself stand doubled in a label template.
    QString value = spaced;
    value.replace(u'{', QStringLiteral("{{"));
    value.replace(u'}', QStringLiteral("}}"));
    return value;
}

QVariant DMSourceRecordsToVariant(const DMSourceRecords& r)
{
    QVariantMap m;
    m.insert(QStringLiteral("format"), QStringLiteral("DM"));
    m.insert(QStringLiteral("beforeHeader"), r.beforeHeader);
    m.insert(QStringLiteral("records"), r.records);
    m.insert(QStringLiteral("sevenBit"), r.sevenBit);
    if (!r.groups.isEmpty()) {
        QVariantList groups;
        for (const DMSourceRecords::Group& g : r.groups)
            groups.append(QVariantMap{{QStringLiteral("layerCode"), g.layerCode},
                                      {QStringLiteral("layerHeader"), g.layerHeader},
                                      {QStringLiteral("records"), g.records}});
        m.insert(QStringLiteral("groups"), groups);
    }
    return m;
}

DMSourceRecords DMSourceRecordsFromVariant(const QVariant& value)
{
    DMSourceRecords r;
    const QVariantMap m = value.toMap();
    if (m.value(QStringLiteral("format")).toString() != QLatin1String("DM"))
        return r;
    r.beforeHeader = m.value(QStringLiteral("beforeHeader")).toStringList();
    r.records = m.value(QStringLiteral("records")).toStringList();
    r.sevenBit = m.value(QStringLiteral("sevenBit")).toBool();
    for (const QVariant& v : m.value(QStringLiteral("groups")).toList()) {
        const QVariantMap g = v.toMap();
        r.groups.append(DMSourceRecords::Group{g.value(QStringLiteral("layerCode")).toInt(),
                                               g.value(QStringLiteral("records")).toStringList(),
                                               g.value(QStringLiteral("layerHeader")).toString()});
    }
    return r;
}

double DMHorizontalLabelAngle(int direction)
{
    return direction < 0 ? direction + 360.0 : double(direction);
}

double DMAngleToRotation(double angle)
{
    return angle <= 180.0 ? -angle : 360.0 - angle;
}

bool DMCircleThroughPoints(double x1, double y1, double x2, double y2, double x3, double y3, DMCircle& out)
{
    // Relative to the first point, so sheet coordinates of 10^5 m keep their digits.
    const double bx = x2 - x1, by = y2 - y1;
    const double cx = x3 - x1, cy = y3 - y1;
    const double d = 2.0 * (bx * cy - by * cx);
    const double b2 = bx * bx + by * by;
    const double c2 = cx * cx + cy * cy;
    // Collinear within rounding: the triangle's area is tiny against its sides.
    const double scale = std::max({b2, c2, (x3 - x2) * (x3 - x2) + (y3 - y2) * (y3 - y2)});
    if (scale == 0.0 || std::abs(d) <= 1e-9 * scale)
        return false;
    const double ux = (cy * b2 - by * c2) / d;
    const double uy = (bx * c2 - cx * b2) / d;
    out = {x1 + ux, y1 + uy, std::hypot(ux, uy)};
    return true;
}

// ------------------------------------------------------------------ builder

struct DMLayerBuilder::LayerState {
    TGIS_LayerVector* layer = nullptr;
    std::array<int, FieldCount> slot{};     // storage slot of each field, -1 when the layer lacks it
    std::array<bool, FieldCount> direct{};  // the slot takes our value type as it is
};

DMLayerBuilder::DMLayerBuilder(DMLayerSink& sink, const DMImportOptions& options, const QString& dmPath,
                               const DMSheetHeader& header, DMResourceLists resources)
    : m_sink(sink), m_options(options), m_path(dmPath), m_groupName(GetFileBaseName(dmPath)), m_header(header),
      m_originX(header.originX()), m_originY(header.originY()), m_resources(std::move(resources))
{
    m_currentColor = m_options.fixedColor ? m_options.color : GisColorFromRGB(0, 0, 0);
    m_book = std::make_unique<DMStyleBook>(m_resources, header.scale, m_options.fixedColor);
    m_epsg = DMPlaneZoneEpsg(header.zone(), header.datum);
    if (m_epsg > 0)
        m_cs = TGIS_CSFactory::ByEPSG(m_epsg);
}

TGIS_Shape* DMLayerBuilder::newShape(LayerState& state, TGIS_ShapeType type, const TGIS_Shape* look)
{
    state.layer->SetDefaultShapeType(type);
    if (look)
        return state.layer->AddShape(*look, false);
    return state.layer->CreateShape(type, TGIS_DimensionType::XYZ);
}

TGIS_Color DMLayerBuilder::colourFor(const Tdm_element& e, TGIS_Color otherwise)
{
    if (m_options.fixedColor)
        return m_options.color;
    return m_book->Colour(e).value_or(otherwise);
}

DMLayerBuilder::~DMLayerBuilder()
{
    if (!m_finished)
        finish();
}

double DMLayerBuilder::mapX(double dmY) const { return DMCoordinate(m_header.unitCode, m_originX, dmY); }
double DMLayerBuilder::mapY(double dmX) const { return DMCoordinate(m_header.unitCode, m_originY, dmX); }
double DMLayerBuilder::height(double value) const { return DMCoordinate(m_header.unitCode, 0.0, value); }

void DMLayerBuilder::skip(const DMElement& e, const QString& message)
{
    m_skipped.push_back(e.line);
    m_skips.push_back({e.line, message});
    m_issues.push_back({TGIS_IssueSeverity::Error, e.line, 0, RecordKind::Element, message});
}

bool DMLayerBuilder::prepare(const QString& symbol)
{
    const auto it = m_prepared.constFind(symbol);
    if (it != m_prepared.cend())
        return *it;
    const bool ok = m_sink.canPrepareSymbol(symbol);
    m_prepared.insert(symbol, ok);
    return ok;
}

int DMLayerBuilder::applyStyle(TGIS_LayerVector& layer, TGIS_ShapeType kind, const Tdm_element& e)
{
    const double scale = m_header.scale;
    const QString code = DMSymbolCode(e);
    TGIS_ParamsSectionVector& p = layer.Params();
    if (kind == TGIS_ShapeType::Point || kind == TGIS_ShapeType::MultiPoint) {
        const QString file = m_book->SymbolFile(e);
        if (!file.isEmpty() && prepare(file)) {
            p.Marker.Symbol = file;
            return 0;
        }
        const QString lib = DMLibrarySymbolName(scale, code);
        if (prepare(lib)) {
            p.Marker.Symbol = lib;
            return 0;
        }
        if (!m_missingSymbols.contains(lib))
            m_missingSymbols.append(lib);
        return -1;
    }
    const QString file = m_book->LineFile(e);
    if (!file.isEmpty() && prepare(file)) {
        // No kernel symbol draws along a line: the file's stroke (colour, paper
        // width, dashes) and fill are the look; a file without one keeps the
        // width by scale.
        const DMLineLook& look = m_book->LineLook(e);
        if (look.valid)
            ApplyDMLineLook(p, look, m_options.fixedColor);
        else
            p.SetAsText(QStringLiteral("Line.Width"), DMLineWidthForScale(scale));
        p.Line.Symbol = file;
        return 0;
    }
    // The library line style, when the kernel has it; otherwise a plain line.
    const QString lib = DMLibraryLineName(scale, code);
    if (prepare(lib)) {
        p.SetAsText(QStringLiteral("Line.Width"), QStringLiteral("SIZE:0.1pt"));
        p.SetAsText(QStringLiteral("Area.OutlineWidth"), QStringLiteral("SIZE:0.1pt"));
        p.Line.Symbol = lib;
    }
    return -1;
}

void DMLayerBuilder::setupNewLayer(LayerState& state, const Tdm_element& e, LayerKind kind)
{
    TGIS_LayerVector& layer = *state.layer;
    TGIS_ParamsSectionVector& p = layer.Params();
    const bool perCode = m_options.mode == DMReadMode::PerCode;
    switch (kind) {
    case LayerKind::Area:
        p.Area.Pattern = TGIS_BrushStyle::Clear; // hollow
        if (perCode)
            applyStyle(layer, TGIS_ShapeType::Polygon, e);
        addFields(layer, {group(kElementFields), group(kPositionFields)});
        break;
    case LayerKind::Line:
        p.Line.Color = m_currentColor;
        if (perCode)
            applyStyle(layer, TGIS_ShapeType::Arc, e);
        addFields(layer, {group(kElementFields), group(kPositionFields)});
        break;
    case LayerKind::Circle:
        addFields(layer, {group(kElementFields), group(kPositionFields)});
        break;
    case LayerKind::Symbol:
        if (!perCode) {
            p.SetAsText(QStringLiteral("Marker.Size"), QStringLiteral("SIZE:25mm"));
        } else if (applyStyle(layer, TGIS_ShapeType::Point, e) < 0) {
            p.SetAsText(QStringLiteral("Marker.Size"), sizeText("SIZE:%.1f pt", 5.0));
        } else {
            p.SetAsText(QStringLiteral("Marker.Size"), sizeText("SIZE:%.1f m", DMSizeForScale(m_header.scale)));
        }
        p.Marker.Style = TGIS_MarkerStyle::Circle;
        addFields(layer, {group(kElementFields), group(kPositionFields), {&kAngleField, 1}});
        break;
    case LayerKind::Text:
        addFields(layer, {group(kElementFields), group(kAnnotationFields), group(kPositionFields), {&kAngleField, 1}});
        break;
    }
}

DMLayerBuilder::LayerState* DMLayerBuilder::layerFor(const Tdm_element& e, LayerKind kind)
{
    const QString layerName = MakeDMLayerName(m_groupName, e, m_options.mode);
    if (layerName.isEmpty())
        return nullptr;
    if (LayerState* s = m_byName.value(layerName))
        return s;

    auto state = std::make_unique<LayerState>();
    if (TGIS_LayerVector* existing = m_sink.findLayer(layerName)) {
        state->layer = existing;
    } else {
        m_currentColor = m_options.fixedColor ? m_options.color : m_sink.randomColor();
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(layerName);
        layer->SetPath(DMLayerPath(m_path, layerName));
        // The system of the sheet's zone; a layer of an earlier import keeps
        // whatever it has been given since.
        layer->SetCS(m_cs);
        state->layer = layer.get();
        setupNewLayer(*state, e, kind);
        m_newLayers.push_back(std::move(layer));
    }
    // Field slots once per layer, so each shape's values go in without name look-ups.
    const auto bind = [&](const FieldDef& f) {
        const int index = state->layer->FindField(name(f));
        state->slot[f.id] = index < 0 ? -1 : state->layer->FieldInfo(index).Slot;
        if (index >= 0) {
            const TGIS_FieldInfo& info = state->layer->FieldInfo(index);
            state->direct[f.id] = info.FieldType == f.type && info.Decimals == f.decimals;
        }
    };
    state->slot.fill(-1);
    for (const FieldDef& f : kElementFields)
        bind(f);
    for (const FieldDef& f : kPositionFields)
        bind(f);
    for (const FieldDef& f : kAnnotationFields)
        bind(f);
    bind(kAngleField);
    state->layer->Lock();

    LayerState* raw = state.get();
    m_byName.insert(layerName, raw);
    m_states.push_back(std::move(state));
    return raw;
}

namespace {

// Stores a value in a bound field: as it is when the slot takes that type, else
// through the field's own conversion (by its name, made only then).
void put(TGIS_Shape& shape, int slot, bool direct, const QVariant& v, const QString& name)
{
    if (slot < 0)
        return;
    if (direct)
        shape.SetFieldBySlot(slot, v);
    else
        shape.SetField(name, v);
}
void put(TGIS_Shape& shape, int slot, bool direct, const QVariant& v, const FieldDef& f)
{
    if (slot < 0)
        return;
    if (direct)
        shape.SetFieldBySlot(slot, v);
    else
        shape.SetField(name(f), v);
}

} // namespace

void DMLayerBuilder::setCommonAttributes(TGIS_Shape& shape, const LayerState& s, const DMPosition& pos,
                                         const Tdm_element& e) const
{
    // The values of the slots that take them as they are go in at once;
    // the others each through its field's conversion.
    constexpr size_t kCount = std::size(kElementFields) + std::size(kPositionFields);
    std::array<int, kCount> places;
    std::array<QVariant, kCount> direct;
    size_t count = 0;
    const auto set = [&](const FieldDef& f, const QVariant& v) {
        if (s.slot[f.id] >= 0 && s.direct[f.id]) {
            places[count] = s.slot[f.id];
            direct[count++] = v;
        } else {
            put(shape, s.slot[f.id], s.direct[f.id], v, f);
        }
    };
    const auto n = [](int v) { return QVariant(qint64(v)); };
    const QVariant values[] = {
        e.recordType,         codeValue(e.layerCode), codeValue(e.itemCode), n(e.regionClass),
        n(e.infoClass),       n(e.elementId),         n(e.hierarchyLevel),   n(e.figureClass),
        n(e.dataClass),       n(e.accuracyClass),     n(e.annotationClass),  n(e.transferClass),
        n(e.interruptionClass), n(e.dataCount),       n(e.recordCount),      n(e.representativeX),
        n(e.representativeY), n(e.attributeClass),    e.attributeFormat,     e.acquired,
        e.updated,            e.deleted,              e.freeInfo,            n(e.idRepeat),
    };
    static_assert(std::size(values) == std::size(kElementFields));
    // Highest slots first, so the values' storage is made once.
    set(kPositionFields[2], pos.z);
    set(kPositionFields[1], pos.y);
    set(kPositionFields[0], pos.x);
    for (size_t i = std::size(kElementFields); i-- > 0;)
        set(kElementFields[i], values[i]);
    shape.SetFieldsBySlot(std::span(places.data(), count), std::span(direct.data(), count));
}

DMPosition DMLayerBuilder::positionOf(const DMElement& e) const
{
    const Tdm_element& r = e.record;
    // A representative point of 0,0 hands the position to the first coordinate;
    // without coordinates it is the position itself: the sheet origin, where
    // writers put a symbol or text that stands there.
    if (r.representativeX != 0 || r.representativeY != 0 || e.points.empty())
        return {mapX(r.representativeY), mapY(r.representativeX), height(r.elevation), 0.0};
    const DMPoint& p = e.points.front();
    return {mapX(p.y), mapY(p.x), height(p.z), 0.0};
}

void DMLayerBuilder::importArea(const DMElement& e, bool polygon)
{
    LayerState* s = layerFor(e.record, polygon ? LayerKind::Area : LayerKind::Line);
    if (!s)
        return;
    const TGIS_ShapeType type = polygon ? TGIS_ShapeType::Polygon : TGIS_ShapeType::Arc;
    // One layer per code has the code's look already; a layer of one element
    // kind gives each code's shapes the look of its file, shared between them.
    const TGIS_Shape* look = m_options.mode == DMReadMode::ByKind
                                 ? m_book->LineShape(e.record, type, s->layer->Params())
                                 : nullptr;
    TGIS_Shape* shape = newShape(*s, type, look);
    if (!shape)
        return;
    const bool threeD = e.record.dataClass == int(DataClass::ThreeD);
    const double planarZ = DMValueByUnit(e.record.elevation, m_header.unitCode);
    const auto toMap = [&](const DMPoint& p) {
        return TGIS_Point3D(mapX(p.y), mapY(p.x), threeD ? height(p.z) : planarZ);
    };
    DMPosition pos;
    if (!e.points.empty()) {
        const TGIS_Point3D first = toMap(e.points.front());
        pos = {first.X, first.Y, first.Z, 0.0};
    }
    // Attributes before geometry: every value set on a shape with points costs
    // a pass over them in the layer's change bookkeeping.
    setCommonAttributes(*shape, *s, pos, e.record);
    shape->AddPart();
    // One exact allocation for the coordinates: x and y in one go (Z starts at
    // 0), then the heights where there are any.
    m_xy.resize(e.points.size() * 2);
    bool anyZ = false;
    for (size_t i = 0; i < e.points.size(); ++i) {
        const TGIS_Point3D q = toMap(e.points[i]);
        m_xy[2 * i] = q.X;
        m_xy[2 * i + 1] = q.Y;
        anyZ = anyZ || q.Z != 0.0;
    }
    shape->AddPointsXY(m_xy);
    if (anyZ)
        for (size_t i = 0; i < e.points.size(); ++i)
            shape->SetPoint3D(0, int(i), toMap(e.points[i]));
    ++m_shapes;
}

bool DMLayerBuilder::importCircle(const DMElement& e)
{
    const Tdm_element& r = e.record;
    const bool hasRepresentative = r.representativeX != 0 || r.representativeY != 0;
    const auto& pts = e.points;
    const bool threeD = r.dataClass == int(DataClass::ThreeD);
    const double z = threeD && !pts.empty() ? height(pts.front().z) : height(r.elevation);
    TGIS_Point3D centre;
    double radius = 0.0;
    if (pts.size() >= 3) {
        // Three points on the circumference: the circle through them.
        DMCircle c;
        if (!DMCircleThroughPoints(mapX(pts[0].y), mapY(pts[0].x), mapX(pts[1].y), mapY(pts[1].x), mapX(pts[2].y),
                                   mapY(pts[2].x), c)) {
            skip(e, QStringLiteral("円の3点が一直線上にあるため円になりません"));
            return false;
        }
        centre = TGIS_Point3D(c.x, c.y, z);
        radius = c.radius;
    } else if (hasRepresentative ? !pts.empty() : pts.size() == 2) {
        // The centre is the representative point, or, when the record leaves it
        // at 0,0, the first point; the last point lies on the circle.
        centre = hasRepresentative ? TGIS_Point3D(mapX(r.representativeY), mapY(r.representativeX), z)
                                   : TGIS_Point3D(mapX(pts[0].y), mapY(pts[0].x), z);
        const DMPoint& onCircle = pts.back();
        radius = Distance2D(centre.X, centre.Y, mapX(onCircle.y), mapY(onCircle.x));
    } else {
        skip(e, hasRepresentative ? QStringLiteral("円周上の点がありません")
                                  : QStringLiteral("円の中心（代表点）も円周上の3点もありません"));
        return false;
    }
    if (!(radius > 0.0)) {
        skip(e, QStringLiteral("円の半径が0です"));
        return false;
    }
    LayerState* s = layerFor(r, LayerKind::Circle);
    if (!s)
        return false;
    // radius x 50 segments as the sheets were drawn, kept within bounds: a large
    // radius must not make hundreds of thousands of vertices, nor a tiny one none.
    constexpr int minSegments = 16;
    constexpr int maxSegments = 2048;
    const double wanted = std::floor(radius * 50.0);
    const int segments = wanted < minSegments ? minSegments : wanted > maxSegments ? maxSegments : int(wanted);

    s->layer->SetDefaultShapeType(TGIS_ShapeType::Arc);
    TGIS_Shape* shape = s->layer->CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
    if (!shape)
        return false;
    TGIS_ParamsSectionVector& p = shape->Params();
    p.Line.Color = colourFor(r, m_currentColor);
    p.Line.Width = TGIS_ParamSize::FromInt(10);
    setCommonAttributes(*shape, *s, {centre.X, centre.Y, centre.Z, 0.0}, r);
    shape->AddPart();
    shape->StrokeArc(centre, radius, radius, 0.0, DegToRad(360.0), 0.0, segments);
    ++m_shapes;
    return true;
}

bool DMLayerBuilder::importPoint(const DMElement& e, bool direction)
{
    DMPosition pos;
    if (direction) {
        // Always from the coordinate records: the first point places the symbol,
        // the second gives its direction. With one point there is no direction.
        if (e.points.empty()) {
            skip(e, QStringLiteral("方向記号の座標がありません"));
            return false;
        }
        const DMPoint& a = e.points[0];
        pos = {mapX(a.y), mapY(a.x), height(a.z), 0.0};
        if (e.points.size() >= 2) {
            const DMPoint& b = e.points[1];
            pos.angle = AzimuthDeg(pos.x, pos.y, mapX(b.y), mapY(b.x));
        }
    } else {
        pos = positionOf(e);
    }
    LayerState* s = layerFor(e.record, LayerKind::Symbol);
    if (!s)
        return false;
    // The marker of the code: its symbol file (the layer's own in the per-code
    // mode) and colour, in parameters the code's shapes share.
    const TGIS_Shape* look = m_book->PointShape(e.record, s->layer->Params(), colourFor(e.record, m_currentColor));
    TGIS_Shape* shape = newShape(*s, TGIS_ShapeType::Point, look);
    if (!shape)
        return false;
    if (direction) {
        TGIS_ParamsSectionVector& p = shape->Params();
        p.Marker.OutlineWidth = TGIS_ParamSize::FromInt(1);
        p.Marker.SymbolRotate.Radians = DegToRad(DMAngleToRotation(pos.angle));
    }
    put(*shape, s->slot[FAngle], s->direct[FAngle], direction ? pos.angle : 0.0, kAngleField);
    setCommonAttributes(*shape, *s, pos, e.record);
    shape->AddPart();
    shape->AddPoint3D(TGIS_Point3D(pos.x, pos.y, pos.z));
    ++m_shapes;
    return true;
}

bool DMLayerBuilder::importAnnotation(const DMElement& e)
{
    if (!e.annotation) {
        skip(e, QStringLiteral("注記レコードがありません"));
        return false;
    }
    const DMPosition pos = positionOf(e);
    LayerState* s = layerFor(e.record, LayerKind::Text);
    if (!s)
        return false;
    const Tdm_annotation& a = *e.annotation;
    // Drawn at the sheet's own size, on the ground.
    const double size = DMAnnotationGroundSize(a.size, m_header.scale);
    const TGIS_ParamSize fontSize = TGIS_ParamSize::Of(size, TGIS_SizeUnit::M);
    const TGIS_ParamSize labelWidth = TGIS_ParamSize::Of(64.0 * size, TGIS_SizeUnit::M);

    // Text in the colour of its code; a code without one is black, as on the
    // printed sheet, unless the user chose a colour for every shape.
    const TGIS_Color labelColour = colourFor(e.record, GisColorFromRGB(0, 0, 0));
    // 角度 is the text's angle as it is drawn (degrees counter-clockwise from
    // east): the writing direction of a horizontal text, the way the characters
    // of a vertical one stand (its writing direction + 90).
    const auto makeShape = [&](const TGIS_Point3D& at, const QString& text, const QString& label,
                               double rotationRadians, double angle, bool withFont) -> bool {
        s->layer->SetDefaultShapeType(TGIS_ShapeType::Point);
        TGIS_Shape* shape = s->layer->CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
        if (!shape)
            return false;
        TGIS_ParamsSectionVector& p = shape->Params();
        p.Marker.Size = TGIS_ParamSize::FromInt(10);
        p.Marker.Color = kTransparent; // the marker is only an anchor for the label
        p.Labels.Value = label;
        if (withFont && a.spacing > 0 && a.size > 0 && text.size() > 1) {
            // The gaps are the viewer's: CAD gets the text whole, spaced by its pitch.
            p.Labels.UnspacedValue = QStringLiteral("{注記}");
            p.Labels.CharacterPitch = double(a.size + a.spacing) / double(a.size);
        }
        p.Labels.FontSize = fontSize;
        p.Labels.Width = labelWidth;
        p.Labels.FontColor = labelColour;
        p.Labels.Color = kTransparent;
        p.Labels.Allocator = false;
        if (withFont)
            p.Labels.FontName = QStringLiteral("ＭＳ ゴシック");
        p.Labels.Rotate.Radians = rotationRadians;
        const auto set = [&](Field id, const QVariant& v, const QString& fieldName) {
            put(*shape, s->slot[id], s->direct[id], v, fieldName);
        };
        set(FAngle, angle, QStringLiteral("角度"));
        setCommonAttributes(*shape, *s, pos, e.record);
        set(FVertical, qint64(a.vertical), QStringLiteral("縦横区分"));
        set(FDirection, qint64(a.direction), QStringLiteral("文字列の方向"));
        set(FCharSize, qint64(a.size), QStringLiteral("字大"));
        set(FSpacing, qint64(a.spacing), QStringLiteral("字隔"));
        set(FLineCode, qint64(a.lineCode), QStringLiteral("線号"));
        set(FText, text, QStringLiteral("注記"));
        shape->AddPart();
        shape->AddPoint3D(at);
        ++m_shapes;
        return true;
    };

    if (a.vertical != 1) {
        // The text field is padded to its 64 columns (blanks, or "!!" pairs in JIS):
        // the padding is no part of the text. The spacing is the label's, not the text's.
        QString text = a.text;
        while (!text.isEmpty() && (text.back() == u' ' || text.back() == QChar(0x3000)))
            text.chop(1);
        return makeShape(TGIS_Point3D(pos.x, pos.y, pos.z), text, DMAnnotationLabelValue(text, a.spacing, a.size),
                         DegToRad(-DMHorizontalLabelAngle(a.direction)), DMHorizontalLabelAngle(a.direction), true);
    }

    // Vertical writing: one label per character, laid out along the writing direction.
    double d = a.direction + 360.0;
    if (d >= 360.0)
        d -= 360.0;
    double r = d + 90.0;
    if (r >= 360.0)
        r -= 360.0;
    const double rotation = DegToRad(DMAngleToRotation(r));
    // Every character keeps the element's values and position (Ｘ座標, Ｙ座標),
    // so a writer can put the element together again.
    const QString chars = TrimZenkaku(a.text);
    const TGIS_Point3D origin(pos.x, pos.y, pos.z);
    const double step = DMAnnotationGroundSize(a.size + a.spacing, m_header.scale);
    const QString label = QStringLiteral("{注記}");
    for (qsizetype k = 1; k <= chars.size(); ++k) {
        TGIS_Point3D at;
        GetPolarPoint3D(origin, at, d, step * double(k));
        at.Z = 0.0;
        if (!makeShape(at, QString(chars[k - 1]), label, rotation, r, false))
            return false;
    }
    return true;
}

bool DMLayerBuilder::addElement(const DMElement& e)
{
    const QString& t = e.record.recordType;
    if (t == QLatin1String("E1") || t == QLatin1String("E2")) {
        if (e.points.empty()) {
            skip(e, QStringLiteral("座標がありません"));
            return false;
        }
        importArea(e, t == QLatin1String("E1"));
        return true;
    }
    if (t == QLatin1String("E3"))
        return importCircle(e);
    if (t == QLatin1String("E4")) {
        ++m_arcs;
        return true;
    }
    if (t == QLatin1String("E5") || t == QLatin1String("E6"))
        return importPoint(e, t == QLatin1String("E6"));
    if (t == QLatin1String("E7"))
        return importAnnotation(e);
    skip(e, QStringLiteral("レコードタイプ「%1」の要素は読み込めません").arg(t));
    return false;
}

void DMLayerBuilder::keepRecords(const std::vector<DMKeptRecord>& records, DMEncoding encoding)
{
    DMSourceRecords kept;
    kept.sevenBit = encoding == DMEncoding::Jis7;
    for (const DMKeptRecord& r : records) {
        const QString text = kept.sevenBit ? QString::fromLatin1(r.bytes) : decodeText(r.bytes, encoding);
        if (r.layerHeader) {
            kept.groups.append(DMSourceRecords::Group{r.layerCode, {}, text});
        } else if (r.layerCode >= 0) {
            if (kept.groups.isEmpty() || kept.groups.back().layerCode != r.layerCode)
                kept.groups.append(DMSourceRecords::Group{r.layerCode, {}, {}});
            kept.groups.back().records.append(text);
        } else {
            (r.beforeHeader ? kept.beforeHeader : kept.records).append(text);
        }
    }
    m_keptRecords = kept.isEmpty() ? QVariant() : DMSourceRecordsToVariant(kept);
}

void DMLayerBuilder::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    for (const auto& s : m_states) {
        s->layer->Unlock();
        s->layer->SetSourceRecords(m_keptRecords);
    }
    m_sink.addLayers(m_groupName, std::move(m_newLayers));
    m_newLayers.clear();
}

} // namespace dm
