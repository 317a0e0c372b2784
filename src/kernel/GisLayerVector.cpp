/*
 * Keeps a layer's shapes and field definitions in memory and carries out searches, edits, copies
 * between layers, joins, loads and saves on them. An edit marks the affected snapshot block stale,
 * flags a shape whose geometry changed as dirty and then sends a change notice, or holds it back
 * while the layer is locked or loading. The extent and the spatial index are brought up to date
 * lazily: calls that need them settle the dirty shapes first. Readers walk the shapes through a
 * cursor or take a snapshot built of fixed-size blocks, which hold copies or point at the live
 * records. A shape's position serves both as its index id and to find its block, so a deleted
 * shape keeps its place until the whole store is cleared.
 */
#include "kernel/GisLayerVector.h"

#include "kernel/GisBulkMemory.h"

#include "kernel/GisParams.h"
#include "kernel/GisQuery.h"
#include "kernel/GisRTree.h"
#include "kernel/GisSpatial.h"
#include "kernel/GisTransform.h"

#include <QDateTime>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

// ---------------------------------------------------------------- field values

bool GisIsVirtualFieldName(const QString& name)
{
    // Compared without regard to case, as FindField does, so a stored field cannot shadow a
    // virtual one by its capitals alone.
    for (const char* v : {GisFieldUid, GisFieldSelected, GisFieldHidden, GisFieldLength, GisFieldArea})
        if (name.compare(QLatin1String(v), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace {

// Bool is left out because callers treat it on its own: it becomes 1.0 or 0.0 as a number but a
// word as text.
bool isNumericType(int t)
{
    switch (t) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Text counts only if all of it, once trimmed, is a number: " 12.5 " gives 12.5, while "12,5"
// gives nothing. Text such as "nan" can still come through as a number, so callers that store the
// result test it with isfinite.
std::optional<double> toDouble(const QVariant& v)
{
    if (isNumericType(v.typeId()))
        return v.toDouble();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok); // locale-free: "." only
        if (ok)
            return d;
    }
    return std::nullopt;
}

// A plain date becomes midnight local time. Values that are neither date nor date-time are parsed
// from their text form, so the result is empty when that text is no date.
std::optional<QDateTime> toDate(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    return GisParseDateText(v.toString());
}

// Separates an empty text cell, which the converter takes as "no value", from text that fails to
// convert.
bool isBlankText(const QVariant& v)
{
    return (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) && v.toString().trimmed().isEmpty();
}

} // namespace

// An invalid result has two meanings that only ok tells apart: a null or blank input gives true
// (no value), an input that does not fit the field gives false. Callers that copy values must look
// at ok before they store the result.
QVariant GisConvertFieldValue(const TGIS_FieldInfo& field, const QVariant& value, bool* ok)
{
    bool dummy = false;
    bool& good = ok ? *ok : dummy;
    good = true;
    if (!value.isValid() || value.isNull())
        return {};
    switch (field.FieldType) {
    case TGIS_FieldType::String:
        if (value.typeId() == QMetaType::QString)
            return value;
        // Goes through the shared text form, so a number written into a text field reads the same
        // as it does in a join key.
        if (isNumericType(value.typeId()) || value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::QDateTime)
            return GisFieldValueToText(value);
        return value.toString();
    case TGIS_FieldType::Number:
    case TGIS_FieldType::Float: {
        if (isBlankText(value))
            return {};
        const auto d = toDouble(value);
        // Infinity and NaN are refused here, so neither reaches the rounding below nor a stored
        // value.
        if (!d || !std::isfinite(*d)) {
            good = false;
            return {};
        }
        // Whole-number fields take integers and digit-only text directly, not through the double.
        // A double is exact only up to 2^53, so the text "9007199254740993" would otherwise be
        // stored as 9007199254740992.
        if (field.FieldType == TGIS_FieldType::Number && field.Decimals <= 0) {
            if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
                return QVariant::fromValue<qint64>(value.toLongLong());
            if (value.typeId() == QMetaType::QString) {
                bool exact = false;
                const qint64 i = value.toString().trimmed().toLongLong(&exact);
                if (exact)
                    return QVariant::fromValue<qint64>(i);
            }
            // llround has no defined result outside the 64-bit range, and the limit lies just
            // under 2^63 (about 9.223e18). Below it, halves round away from zero: 2.5 becomes 3
            // and -2.5 becomes -3.
            if (std::abs(*d) >= 9.2e18) {
                good = false;
                return {};
            }
            return QVariant::fromValue<qint64>(std::llround(*d));
        }
        return *d;
    }
    case TGIS_FieldType::Boolean: {
        if (value.typeId() == QMetaType::Bool)
            return value;
        if (isBlankText(value))
            return {};
        if (isNumericType(value.typeId()))
            return value.toDouble() != 0.0;
        // Text is matched against a fixed list of words, without case. A text like "2" is in
        // neither list and fails, although the number 2 is true by the test above.
        const QString t = value.toString().trimmed().toLower();
        if (t == u"true" || t == u"t" || t == u"1" || t == u"yes" || t == u"y")
            return true;
        if (t == u"false" || t == u"f" || t == u"0" || t == u"no" || t == u"n")
            return false;
        good = false;
        return {};
    }
    case TGIS_FieldType::Date: {
        if (isBlankText(value))
            return {};
        const auto dt = toDate(value);
        if (!dt) {
            good = false;
            return {};
        }
        return *dt;
    }
    }
    // Reached only when FieldType holds a value that none of the cases names.
    good = false;
    return {};
}

// This text is also the key by which applyJoin looks up rows, so a change of format here changes
// which rows a join finds.
QString GisFieldValueToText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // Fifteen significant digits hide binary noise: 0.1 + 0.2 shows as "0.3".
        QString s = QString::number(d, 'g', 15);
        // The 'g' format turns to an exponent for small values, so 0.00001 arrives as "1e-05". It
        // is written again with 15 decimals as "0.000010000000000" and trimmed to "0.00001". From
        // 1e15 up and below 1e-9 the exponent stays.
        if (s.contains(u'e') && std::abs(d) < 1e15 && std::abs(d) >= 1e-9) {
            s = QString::number(d, 'f', 15);
            // The text has a decimal point here, so the loop can strip only decimals: it stops at
            // a non-zero digit or at the point, which is then removed too.
            while (s.endsWith(u'0'))
                s.chop(1);
            if (s.endsWith(u'.'))
                s.chop(1);
        }
        return s;
    }
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // A value read with its zone shows it ("Z", "+09:00"), so the text says
        // which moment the clock time is.
        QString zone;
        if (dt.timeSpec() == Qt::UTC) {
            zone = QStringLiteral("Z");
        } else if (dt.timeSpec() != Qt::LocalTime) {
            // The sign is written apart and the parts are taken from the absolute value: 32400
            // seconds give "+09:00" and -12600 give "-03:30".
            const int offset = dt.offsetFromUtc();
            zone = QStringLiteral("%1%2:%3")
                       .arg(QChar(offset < 0 ? u'-' : u'+'))
                       .arg(std::abs(offset) / 3600, 2, 10, QLatin1Char('0'))
                       .arg(std::abs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
        }
        // Midnight is shortened to the date only when there is no zone to show. With a zone the
        // clock time stays, since "Z" or an offset says nothing without it.
        if (dt.time() == QTime(0, 0) && zone.isEmpty())
            return dt.toString(QStringLiteral("yyyy/MM/dd"));
        return dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + zone;
    }
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
    default:
        return v.toString();
    }
}

// Same lookup as the layer's own, but on the field list copied into the snapshot. The result is an
// index into Fields, not a value slot; -1 means no such field.
int TGIS_LayerVectorSnapshot::FindField(const QString& name) const
{
    for (int i = 0; i < Fields.size(); ++i)
        if (Fields[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// ---------------------------------------------------------------- cursor

TGIS_ShapeCursor::TGIS_ShapeCursor() = default;
TGIS_ShapeCursor::~TGIS_ShapeCursor() = default;
TGIS_ShapeCursor::TGIS_ShapeCursor(TGIS_ShapeCursor&&) noexcept = default;
TGIS_ShapeCursor& TGIS_ShapeCursor::operator=(TGIS_ShapeCursor&&) noexcept = default;

// Gives the next shape that passes all the filters, or null at the end and after a failed setup.
// The position moves on before the filters run, so each candidate is looked at once, and the end
// was fixed when the cursor was made: shapes appended during the walk are not visited.
TGIS_Shape* TGIS_ShapeCursor::Next()
{
    if (!m_layer || !m_error.isEmpty())
        return nullptr;
    // Read anew on each call, as the layer may have been cleared between two calls; older
    // positions would then point past the store.
    const size_t held = m_layer->m_shapes.size();
    while (m_pos < m_end) {
        size_t at = m_pos;
        bool partial = false;
        if (!m_fullScan) {
            // An index candidate is a position with a flag bit packed into it. The flag must be
            // masked off before the number is used to reach a shape.
            const quint32 raw = m_candidates[m_pos];
            at = raw & ~GisRTree::kPartial;
            partial = (raw & GisRTree::kPartial) != 0;
        }
        ++m_pos;
        if (at >= held)
            continue; // the layer dropped its shapes meanwhile
        TGIS_Shape* s = &m_layer->m_shapes[at];
        if (s->IsDeleted())
            continue;
        // Only shapes whose index box crosses the query's edge need their exact extent.
        if (m_testExtent && partial && !s->Extent().intersects(m_extent))
            continue;
        if (m_query && !m_query->Matches(*s))
            continue;
        // The relation to the reference shape is tested last, so it runs only for shapes that the
        // other filters let through.
        if (m_relate && !m_relate->Matches(*s))
            continue;
        return s;
    }
    return nullptr;
}

// ---------------------------------------------------------------- layer

struct TGIS_LayerVector::QueryCache {
    // Keyed by the exact query text. The prepared queries depend on the field list, so the methods
    // here that add or remove fields also empty this map.
    QHash<QString, std::shared_ptr<const TGIS_Query>> map;
};

namespace {

// Built on first use, so a writer can be registered during program start-up whatever the order in
// which static objects are set up.
TGIS_LayerWriter& defaultWriter()
{
    static TGIS_LayerWriter writer;
    return writer;
}

// Cells II, IB, BI, BB of a pattern: when one of them asks for a contact, only
// candidates whose extent meets the reference's can match.
bool patternNeedsContact(const QString& normalized)
{
    // The nine cells run row by row, II IB IE BI BB BE and so on, hence 0, 1, 3 and 4. "T*****FF*"
    // asks for a contact in cell 0, while "FF*FF****" (disjoint) does not and must see shapes far
    // from the reference. The text must already be normalized, as it is indexed without a length
    // check.
    for (int cell : {0, 1, 3, 4}) {
        const QChar c = normalized[cell];
        if (c == u'T' || c == u'0' || c == u'1' || c == u'2')
            return true;
    }
    return false;
}

// An empty inner extent counts as covered by anything, so an empty layer takes the simple
// full-scan path. Shared edges count as covered too.
bool covers(const TGIS_Extent& outer, const TGIS_Extent& inner)
{
    if (inner.isEmpty())
        return true;
    return !outer.isEmpty() && outer.XMin <= inner.XMin && outer.YMin <= inner.YMin && outer.XMax >= inner.XMax &&
           outer.YMax >= inner.YMax;
}

// The empty case is tested first, because the maximum and minimum below would give an inside-out
// box for extents that do not meet.
TGIS_Extent intersection(const TGIS_Extent& a, const TGIS_Extent& b)
{
    if (!a.intersects(b))
        return GisNoWorld();
    return {std::max(a.XMin, b.XMin), std::max(a.YMin, b.YMin), std::min(a.XMax, b.XMax), std::min(a.YMax, b.YMax)};
}

} // namespace

TGIS_LayerVector::TGIS_LayerVector()
    : m_params(std::make_unique<TGIS_ParamsList>()), m_queryCache(std::make_unique<QueryCache>())
{
}

TGIS_LayerVector::~TGIS_LayerVector()
{
    // A drawing may still read the records: it gets copies before they go.
    detachLentBlocks();
}

// One writer serves all layers that save through the SaveData below. Setting an empty one makes
// that save fail with an error message.
void TGIS_LayerVector::SetDefaultWriter(TGIS_LayerWriter writer)
{
    defaultWriter() = std::move(writer);
}

bool TGIS_LayerVector::Is3D() const
{
    return GisDimensionHasZ(m_defaultDim);
}

// Locks nest: notices stay held back until as many Unlock calls have come.
void TGIS_LayerVector::Lock()
{
    ++m_lock;
}

// The last Unlock sends one notice for the joined area of the edits made meanwhile; an Unlock too
// many is ignored. The pending state is cleared before the notice goes out, so a listener that
// locks or edits the layer starts a fresh round.
void TGIS_LayerVector::Unlock()
{
    if (m_lock == 0)
        return;
    if (--m_lock == 0 && m_pendingNotice) {
        m_pendingNotice = false;
        const TGIS_Extent area = m_pendingArea;
        m_pendingArea = GisNoWorld();
        notifyChanged(area);
    }
}

// Common end of most edits. While loading, neither the modified flag nor a notice results, only
// touch(). Under a lock the layer is marked modified at once but the area is gathered for Unlock.
// Otherwise the notice goes out immediately.
void TGIS_LayerVector::markModified(const TGIS_Extent& area)
{
    if (m_loading) {
        touch();
        return;
    }
    m_mustSave = true;
    if (m_lock > 0) {
        m_pendingNotice = true;
        m_pendingArea.include(area);
        touch();
        return;
    }
    notifyChanged(area);
}

// ---------------------------------------------------------------- fields

QStringList TGIS_LayerVector::FieldNames() const
{
    QStringList out;
    out.reserve(m_fields.size());
    for (const TGIS_FieldInfo& f : m_fields)
        out << f.Name;
    return out;
}

// Gives the index in the field list, which shifts when an earlier field is removed. Shape values
// are addressed by the field's Slot instead, which does not shift.
int TGIS_LayerVector::FindField(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Adds the definition only, with no read-only test and no notice, so that a join can use it on any
// layer. A blank, virtual or already used name gives -1.
int TGIS_LayerVector::addStoredField(const QString& name, TGIS_FieldType type, int width, int decimals)
{
    const QString n = name.trimmed();
    if (n.isEmpty() || GisIsVirtualFieldName(n) || FindField(n) >= 0)
        return -1;
    TGIS_FieldInfo f;
    f.Name = n;
    f.FieldType = type;
    f.Width = std::max(0, width);
    f.Decimals = std::max(0, decimals);
    // Slots are numbered apart from the list index. After adding A (slot 0) and B (slot 1) and
    // deleting A, a new field C sits at index 1 but gets slot 2, so it cannot pick up old values.
    f.Slot = m_nextSlot++;
    m_fields.append(f);
    m_queryCache->map.clear();
    return int(m_fields.size()) - 1;
}

// The read-only test gives way while loading, since a reader has to define the fields of a
// read-only layer as well.
int TGIS_LayerVector::AddField(const QString& name, TGIS_FieldType type, int width, int decimals)
{
    if (m_readOnly && !m_loading)
        return -1;
    const int i = addStoredField(name, type, width, decimals);
    if (i >= 0)
        markModified(GisWholeWorld());
    return i;
}

bool TGIS_LayerVector::DeleteField(const QString& name)
{
    if (m_readOnly && !m_loading)
        return false;
    const int i = FindField(name);
    if (i < 0)
        return false;
    // The slot is given up, not reused: shapes keep a stale value there that nothing reads.
    m_fields.removeAt(i);
    // Queries prepared against the old list would otherwise still be found by their text and keep
    // referring to the removed field.
    m_queryCache->map.clear();
    markModified(GisWholeWorld());
    return true;
}

// Callers drop the shapes first. Slots restart at 0 here, so a shape left in place would show its
// old first value under the first new field.
void TGIS_LayerVector::clearFields()
{
    m_fields.clear();
    // Slots are given out again from the start: no old value may show under a new field.
    m_snapBlocks.clear();
    detachLentBlocks();
    m_nextSlot = 0;
    m_queryCache->map.clear();
}

// Fields are matched by name only: one that exists here keeps its own type and width, and
// copyShapesFrom converts the values to it. As it goes through AddField, a read-only layer gets
// nothing.
void TGIS_LayerVector::ImportStructure(const TGIS_LayerVector& source)
{
    // Joined columns belong to the source's link, not to its data.
    for (const TGIS_FieldInfo& f : source.m_fields)
        if (!f.Joined && FindField(f.Name) < 0)
            AddField(f.Name, f.FieldType, f.Width, f.Decimals);
}

// A free name comes back unchanged; otherwise a number is appended until one is free, so with
// "NAME" and "NAME_1" taken the result is "NAME_2".
QString TGIS_LayerVector::GetUniqueFieldName(const QString& name) const
{
    if (FindField(name) < 0 && !GisIsVirtualFieldName(name))
        return name;
    for (int i = 1;; ++i) {
        const QString candidate = QStringLiteral("%1_%2").arg(name).arg(i);
        if (FindField(candidate) < 0)
            return candidate;
    }
}

// Returns the cached query for this text or prepares and stores it. Failures are not cached, so a
// bad text yields its error message on each call. Holders share ownership, so emptying the cache
// does not end a query that a cursor is still using.
std::shared_ptr<const TGIS_Query> TGIS_LayerVector::PreparedQuery(const QString& text, QString* error) const
{
    const auto it = m_queryCache->map.constFind(text);
    if (it != m_queryCache->map.constEnd())
        return it.value();
    auto q = TGIS_Query::Prepare(text, m_fields, error);
    if (!q)
        return nullptr;
    // Style sections and searches repeat a handful of texts; a runaway caller must not grow this.
    if (m_queryCache->map.size() >= 64)
        m_queryCache->map.clear();
    m_queryCache->map.insert(text, q);
    return q;
}

// ---------------------------------------------------------------- shapes

TGIS_Shape* TGIS_LayerVector::appendShape(TGIS_Uid uid, TGIS_ShapeType type, TGIS_DimensionType dim)
{
    // The layer's shapes are created through this one place. The caller must pass a uid above
    // m_lastUid, because positionOf searches by halves and relies on uids rising with position.
    TGIS_Shape& s = m_shapes.emplace_back(type, dim);
    s.m_ctx = shapeContext({});
    s.m_uid = uid;
    s.m_flags |= TGIS_Shape::FlagOwned;
    m_lastUid = std::max(m_lastUid, uid);
    return &s;
}

// Takes the number of shapes still to come, not the total. Running out of memory here is not an
// error.
void TGIS_LayerVector::expectStoredShapes(std::size_t count)
{
    try {
        m_shapes.reserve(m_shapes.size() + count);
    } catch (const std::bad_alloc&) {
        // Only room made ahead: the shapes still get theirs as they come.
    }
}

// Hands out a shared context so that shapes do not each carry their own. Shapes without parameters
// all get the plain one; for the others the last one made is kept, so a run of shapes with the
// same section shares it.
QExplicitlySharedDataPointer<GisShapeContext> TGIS_LayerVector::shapeContext(
    const QExplicitlySharedDataPointer<TGIS_ParamsSectionVector>& params)
{
    if (!params) {
        if (!m_plainContext)
            m_plainContext = GisShapeContext::Make(this, {});
        return m_plainContext;
    }
    // Compares the pointers, not the contents: two equal but separate sections get separate
    // contexts.
    if (!m_paramsContext || m_paramsContext->Params != params)
        m_paramsContext = GisShapeContext::Make(this, params);
    return m_paramsContext;
}

// Makes an empty shape with the next uid, filling in the layer's defaults for an unknown type or
// dimension. Null means the layer is read-only.
TGIS_Shape* TGIS_LayerVector::CreateShape(TGIS_ShapeType type, TGIS_DimensionType dim)
{
    if (m_readOnly && !m_loading)
        return nullptr;
    if (type == TGIS_ShapeType::Unknown || type == TGIS_ShapeType::Deleted)
        type = m_defaultType;
    if (dim == TGIS_DimensionType::Unknown)
        dim = m_defaultDim;
    TGIS_Shape* s = appendShape(m_lastUid + 1, type, dim);
    // The shape has no geometry yet, so the notice carries an empty area. The points added later
    // announce theirs.
    markModified(GisNoWorld());
    return s;
}

// For readers that bring their own uids. A uid that does not rise is replaced to keep the order:
// after uid 10, a given 7 becomes 11, while 15 is kept and the next created shape gets 16. Unlike
// CreateShape it has no read-only test and sends no notice.
TGIS_Shape* TGIS_LayerVector::addStoredShape(TGIS_Uid uid, TGIS_ShapeType type, TGIS_DimensionType dim)
{
    if (uid <= m_lastUid)
        uid = m_lastUid + 1;
    if (dim == TGIS_DimensionType::Unknown)
        dim = m_defaultDim;
    return appendShape(uid, type, dim);
}

// Shortcut for loading large point layers. A plain point without a measure is placed straight into
// its record; any other type or dimension, or a layer not taking loaded shapes, goes the normal
// way through addStoredShape and AddPoint3D.
TGIS_Shape* TGIS_LayerVector::addStoredPoint(TGIS_Uid uid, TGIS_ShapeType type, TGIS_DimensionType dim,
                                             const TGIS_Point3D* point)
{
    if (dim == TGIS_DimensionType::Unknown)
        dim = m_defaultDim;
    const bool inlined = type == TGIS_ShapeType::Point && (dim == TGIS_DimensionType::XY || dim == TGIS_DimensionType::XYZ);
    if (!takesLoadedShapes() || !inlined) {
        TGIS_Shape* s = addStoredShape(uid, type, dim);
        if (s && point)
            s->AddPoint3D(*point);
        return s;
    }
    if (uid <= m_lastUid)
        uid = m_lastUid + 1;
    TGIS_Shape* s = appendShape(uid, type, dim);
    if (point) {
        s->loadPoint(*point);
        // The extent is grown right here because this path does not call geometryChanged, which
        // would leave that to flushDirty.
        m_extent.include(TGIS_Point(point->X, point->Y));
    }
    touch();
    return s;
}

// Writes directly only into a shape that this very layer owns and only while it takes loaded
// shapes; otherwise the normal setter runs with its change handling. The integer and real variants
// below follow the same rule.
void TGIS_LayerVector::setStoredValue(TGIS_Shape& shape, int slot, const QVariant& v)
{
    if (takesLoadedShapes() && shape.IsOwnedByLayer() && shape.Layer() == this) {
        shape.loadValue(slot, v);
        return;
    }
    shape.SetFieldBySlot(slot, v);
}

// Lets a reader store an integer without wrapping it in a QVariant; only the fallback builds one.
void TGIS_LayerVector::setStoredInteger(TGIS_Shape& shape, int slot, qint64 v)
{
    if (takesLoadedShapes() && shape.IsOwnedByLayer() && shape.Layer() == this) {
        shape.loadInteger(slot, v);
        return;
    }
    shape.SetFieldBySlot(slot, QVariant::fromValue<qint64>(v));
}

// As for integers: the value stays a plain double on the direct path.
void TGIS_LayerVector::setStoredReal(TGIS_Shape& shape, int slot, double v)
{
    if (takesLoadedShapes() && shape.IsOwnedByLayer() && shape.Layer() == this) {
        shape.loadReal(slot, v);
        return;
    }
    shape.SetFieldBySlot(slot, QVariant(v));
}

// Adds a copy of the shape under a new uid; the source's uid is not kept. A deleted source or a
// read-only layer gives null.
TGIS_Shape* TGIS_LayerVector::AddShape(const TGIS_Shape& source, bool copyAttributes)
{
    if ((m_readOnly && !m_loading) || source.IsDeleted())
        return nullptr;
    TGIS_ShapeType type = source.ShapeType();
    if (type == TGIS_ShapeType::Unknown)
        type = m_defaultType;
    // The source may be one of this layer's own shapes: work from a copy.
    const TGIS_Shape copy(source);
    TGIS_Shape* s = appendShape(m_lastUid + 1, type, copy.Dimension());
    s->shareGeometry(copy);
    s->shareParams(copy);
    if (copyAttributes) {
        // Within one layer the slots mean the same fields, so the values can be shared as they
        // stand. Another layer numbers its slots differently, so its values go through CopyFields.
        if (copy.Layer() == this)
            s->shareAttributes(copy);
        else
            s->CopyFields(copy);
    }
    // Called last, so the change is announced when geometry, parameters and values are all in
    // place.
    s->geometryChanged();
    return s;
}

// Binary search for the first uid not below the wanted one. With uids 1, 2, 5, 9 a search for 5
// ends at position 2, and one for 6 ends at position 3, finds 9 there and gives -1. Deleted shapes
// are found too, so callers must test for them.
qsizetype TGIS_LayerVector::positionOf(TGIS_Uid uid) const
{
    // Shapes are held in UID order (UIDs only grow as shapes are added).
    size_t lo = 0;
    size_t hi = m_shapes.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (m_shapes[mid].m_uid < uid)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == m_shapes.size() || m_shapes[lo].m_uid != uid)
        return -1;
    return qsizetype(lo);
}

qsizetype TGIS_LayerVector::positionOf(const TGIS_Shape& shape) const
{
    return positionOf(shape.m_uid);
}

// A deleted shape still has a position but is reported as null, the same as an unknown uid.
TGIS_Shape* TGIS_LayerVector::GetShape(TGIS_Uid uid) const
{
    const qsizetype at = positionOf(uid);
    if (at < 0)
        return nullptr;
    TGIS_Shape* s = const_cast<TGIS_Shape*>(&m_shapes[size_t(at)]);
    return s->IsDeleted() ? nullptr : s;
}

// Empties the record but leaves it in place, so the positions of later shapes, and with them index
// ids and block places, stay valid. The layer's extent is not reduced here; RecalcExtent does
// that.
bool TGIS_LayerVector::DeleteShape(TGIS_Uid uid)
{
    if (m_readOnly && !m_loading)
        return false;
    const qsizetype at = positionOf(uid);
    if (at < 0)
        return false;
    TGIS_Shape& s = m_shapes[size_t(at)];
    if (s.IsDeleted())
        return false;
    // Read before the data is dropped, as the notice must name the area the shape used to fill.
    const TGIS_Extent area = s.Extent();
    if (m_index)
        m_index->remove(quint32(at));
    // Has to come before dropData: a drawing that holds this block then gets a copy that still
    // contains the shape.
    positionWillChange(at);
    s.dropData();
    markSnapshotStale(at);
    markModified(area);
    return true;
}

// Empties the store and all that refers to it, but keeps the fields and sends no notice; callers
// do that. Uids start from 1 again.
void TGIS_LayerVector::clearShapes()
{
    // The running search and the dirty list refer to shapes by position or pointer, so they go
    // before the shapes do.
    m_find.reset();
    m_dirty.clear();
    m_allDirty = false;
    // Must run while the records still exist, as drawings that hold lent blocks are given copies
    // made from them.
    detachLentBlocks();
    m_shapes.clear();
    m_paramsContext.reset();
    m_snapBlocks.clear();
    m_index.reset();
    m_lastUid = 0;
    m_extent = GisNoWorld();
}

// Called after a shape's geometry changed. The first change since the last flush flags and queues
// the shape and sends a notice; later ones find the flag set and only touch the layer, so adding
// many points to one shape costs one notice.
void TGIS_LayerVector::shapeGeometryChanged(TGIS_Shape& shape)
{
    markSnapshotStale(shape);
    if (!(shape.m_flags & TGIS_Shape::FlagGeomDirty)) {
        shape.m_flags |= TGIS_Shape::FlagGeomDirty;
        if (!m_allDirty) {
            // The list holds plain pointers. It relies on shapes keeping their address until
            // flushDirty or clearShapes empties it.
            m_dirty.push_back(&shape);
            // Once most of the layer is in the list (a reader filling it), the
            // flags alone tell which shapes changed: no list as long as the layer.
            if (m_dirty.size() >= 4096 && m_dirty.size() * 2 >= m_shapes.size()) {
                // In a layer of 100000 shapes this happens at 50000 queued ones, in a smaller
                // layer at 4096 at the earliest. The swap returns the list's memory, which clear()
                // would keep.
                std::vector<TGIS_Shape*>().swap(m_dirty);
                m_allDirty = true;
            }
        }
        // The shape's former extent is not known at this point, so the whole world is announced to
        // cover the old place as well as the new.
        markModified(GisWholeWorld());
        return;
    }
    // Already announced since the index last saw it: only the data changed.
    if (!m_loading)
        m_mustSave = true;
    touch();
}

// Values do not affect the extent or the index, so the shape is not queued as dirty; only its
// block and its area are announced.
void TGIS_LayerVector::shapeDataChanged(TGIS_Shape& shape)
{
    markSnapshotStale(shape);
    if (m_loading) {
        // A reader filling values: no area to tell anyone yet.
        touch();
        return;
    }
    markModified(shape.Extent());
}

// Asks for a redraw of the shape without marking the layer as needing a save.
void TGIS_LayerVector::shapeInvalidated(const TGIS_Shape& shape)
{
    markSnapshotStale(shape);
    if (m_lock > 0 || m_loading) {
        m_pendingNotice = m_pendingNotice || m_lock > 0;
        m_pendingArea.include(shape.Extent());
        touch();
        return;
    }
    notifyChanged(shape.Extent());
}

// Settles the shapes changed since the last call: clears their flags, grows the extent and updates
// an existing index. It is const because readers trigger it; the members it changes are caches.
void TGIS_LayerVector::flushDirty() const
{
    if (m_dirty.empty() && !m_allDirty)
        return;
    const auto see = [this](TGIS_Shape* s, qsizetype at) {
        // Cleared for deleted shapes too, before the early return. A flag left set would keep
        // later changes of the shape from being queued.
        s->m_flags &= quint8(~TGIS_Shape::FlagGeomDirty);
        if (s->IsDeleted())
            return;
        if (!s->IsLocked())
            s->trimStorage();
        const TGIS_Extent e = s->Extent();
        // The extent only grows here. A shape that moved inwards leaves it too large until
        // RecalcExtent runs.
        m_extent.include(e);
        if (m_index) {
            // Shapes from the list come without a position and are looked up by uid; the full pass
            // already knows it.
            if (at < 0)
                at = positionOf(*s);
            if (at < 0)
                return;
            // Shapes without geometry are kept out of the index, matching what ensureIndex does
            // when it builds one.
            if (e.isEmpty())
                m_index->remove(quint32(at));
            else
                m_index->update(quint32(at), GisRTree::boxOf(e));
        }
    };
    if (m_allDirty) {
        // While this flag is set nothing is added to the list, which was emptied when the flag
        // went up, so only one of the two loops below has work to do.
        m_allDirty = false;
        for (size_t i = 0; i < m_shapes.size(); ++i) {
            // The layer's own shapes; this only settles what their edits left to do.
            auto& s = const_cast<TGIS_Shape&>(m_shapes[i]);
            if (s.m_flags & TGIS_Shape::FlagGeomDirty)
                see(&s, qsizetype(i));
        }
    }
    for (TGIS_Shape* s : m_dirty)
        see(s, -1);
    m_dirty.clear();
    // After a bulk load the list held every shape; do not keep that much room for the next edit.
    if (m_dirty.capacity() > 4096)
        std::vector<TGIS_Shape*>().swap(m_dirty);
}

// Makes the index ready for a query. Dirty shapes are settled first, which may already update the
// existing tree; a build follows only if there is none or the tree asks for a new one.
void TGIS_LayerVector::ensureIndex() const
{
    flushDirty();
    if (m_index && !m_index->wantsRebuild())
        return;
    if (!m_index)
        m_index = std::make_unique<GisRTree>();
    // A layer of points gets a tree of point positions (4 bytes a shape
    // instead of a 20-byte box), unless a shape is more than a point.
    std::vector<GisRTree::PointEntry> points;
    std::vector<GisRTree::Entry> entries;
    size_t i = 0;
    // Gathers points as long as each shape with geometry is a single position. The first larger
    // shape stops the loop with i on it, and the box path below goes on from there: if shape 3 is
    // a line, points 0 to 2 become boxes and the second loop starts at 3.
    for (; i < m_shapes.size(); ++i) {
        const TGIS_Shape& s = m_shapes[i];
        if (s.IsDeleted())
            continue;
        const TGIS_Extent e = s.Extent();
        if (e.isEmpty())
            continue;
        // Judged by the extent, not the shape type, so any shape whose vertices all lie on one
        // spot passes as a point. Its first vertex then gives the position for the whole shape.
        if (e.XMin != e.XMax || e.YMin != e.YMax)
            break;
        if (points.empty())
            points.reserve(m_shapes.size() - i);
        points.push_back(GisRTree::pointEntryOf({e.XMin, e.YMin}, quint32(i)));
    }
    if (i == m_shapes.size()) {
        // The tree lives inside this layer: its shapes are there whenever it asks.
        m_index->buildPoints(std::move(points), [this](quint32 at) { return m_shapes[at].GetPoint(0, 0); });
        return;
    }
    entries.reserve(m_shapes.size());
    for (const GisRTree::PointEntry& p : points)
        entries.push_back({GisRTree::boxOf(m_shapes[p.id].Extent()), p.id});
    std::vector<GisRTree::PointEntry>().swap(points);
    for (; i < m_shapes.size(); ++i) {
        const TGIS_Shape& s = m_shapes[i];
        if (s.IsDeleted())
            continue;
        const TGIS_Extent e = s.Extent();
        if (!e.isEmpty())
            entries.push_back({GisRTree::boxOf(e), quint32(i)});
    }
    m_index->build(std::move(entries));
}

// Each result is a position that may carry the kPartial bit. Callers mask it off and, where it is
// set, test the exact extent if they need certainty.
void TGIS_LayerVector::candidates(const TGIS_Extent& extent, std::vector<quint32>& out) const
{
    ensureIndex();
    m_index->query(extent, out);
}

// May be larger than the shapes present, since deletions and inward moves do not shrink it.
TGIS_Extent TGIS_LayerVector::Extent() const
{
    flushDirty();
    return m_extent;
}

// Builds the extent anew from the live shapes, the one way here to shrink it while shapes remain.
void TGIS_LayerVector::RecalcExtent()
{
    flushDirty();
    TGIS_Extent e = GisNoWorld();
    for (size_t i = 0; i < m_shapes.size(); ++i)
        if (const TGIS_Shape& s = m_shapes[i]; !s.IsDeleted())
            e.include(s.Extent());
    m_extent = e;
}

// ---------------------------------------------------------------- enumeration

TGIS_ShapeCursor TGIS_LayerVector::Cursor(const TGIS_Extent& extent, const QString& query, const TGIS_Shape* shape,
                                          const QString& de9im) const
{
    // Setup errors travel inside the cursor: it is still returned, and its Next() gives null. The
    // const is cast away because the cursor hands out editable shapes.
    TGIS_ShapeCursor c;
    c.m_layer = const_cast<TGIS_LayerVector*>(this);
    QString error;
    if (!query.trimmed().isEmpty()) {
        c.m_query = PreparedQuery(query, &error);
        if (!c.m_query) {
            c.m_error = error;
            return c;
        }
    }
    TGIS_Extent area = extent;
    if (shape && !de9im.trimmed().isEmpty()) {
        c.m_relate = GisCreateRelatePredicate(*shape, de9im, &error);
        if (!c.m_relate) {
            c.m_error = error;
            return c;
        }
        // A pattern that asks for contact can match only near the reference shape, so the search
        // narrows to its extent. For a pattern like disjoint the given area stays as it is.
        if (patternNeedsContact(GisNormalizeDE9IM(de9im)))
            area = intersection(area, shape->Extent());
    }
    const TGIS_Extent whole = Extent();
    // With the whole layer covered no index is needed. This path also yields shapes without
    // geometry, which are missing from the index and so from a narrower search.
    if (covers(area, whole)) {
        c.m_fullScan = true;
        c.m_end = m_shapes.size();
        return c;
    }
    c.m_extent = area;
    c.m_testExtent = true;
    // An empty area leaves the candidate list empty, and the cursor simply ends at once without an
    // error.
    if (!area.isEmpty())
        candidates(area, c.m_candidates);
    c.m_end = c.m_candidates.size();
    return c;
}

TGIS_LayerLoop TGIS_LayerVector::Loop(const TGIS_Extent& extent, const QString& query, const TGIS_Shape* shape,
                                      const QString& de9im) const
{
    return TGIS_LayerLoop(Cursor(extent, query, shape, de9im));
}

// The search state lives in the layer, so there is one search at a time and a new FindFirst
// replaces it. Null can mean no match or a bad query; m_lastQueryError tells which.
TGIS_Shape* TGIS_LayerVector::FindFirst(const TGIS_Extent& extent, const QString& query, const TGIS_Shape* shape,
                                        const QString& de9im)
{
    m_find = std::make_unique<TGIS_ShapeCursor>(Cursor(extent, query, shape, de9im));
    m_lastQueryError = m_find->Error();
    return m_find->Next();
}

// Null as well when no search was started or when clearShapes dropped it.
TGIS_Shape* TGIS_LayerVector::FindNext()
{
    return m_find ? m_find->Next() : nullptr;
}

// Finds the shape nearest to the point within the tolerance. The index gives those whose boxes
// meet a square around the point, then the true distance decides: with tolerance 5 a point lying 4
// across and 4 up passes the square but is dropped at about 5.66.
TGIS_Shape* TGIS_LayerVector::Locate(const TGIS_Point& point, double tolerance, bool visibleOnly) const
{
    tolerance = std::max(0.0, tolerance);
    const TGIS_Extent box(point.X - tolerance, point.Y - tolerance, point.X + tolerance, point.Y + tolerance);
    std::vector<quint32> found;
    candidates(box, found);
    TGIS_Shape* best = nullptr;
    double bestDistance = 0;
    for (quint32 raw : found) {
        TGIS_Shape* s = const_cast<TGIS_Shape*>(&m_shapes[raw & ~GisRTree::kPartial]);
        if (s->IsDeleted() || (visibleOnly && s->IsHidden()))
            continue;
        const double d = s->DistanceTo(point);
        if (d > tolerance)
            continue;
        // At equal distance the higher uid wins, that is the shape added later.
        if (!best || d < bestDistance || (d == bestDistance && s->m_uid > best->m_uid)) {
            best = s;
            bestDistance = d;
        }
    }
    return best;
}

// Clears the selection in one pass and sends a single notice. The layer is not marked for saving.
void TGIS_LayerVector::DeselectAll()
{
    bool any = false;
    for (size_t i = 0; i < m_shapes.size(); ++i) {
        TGIS_Shape& s = m_shapes[i];
        if (s.m_flags & TGIS_Shape::FlagSelected) {
            // Announced before the flag changes, so a drawing holding this block keeps the
            // selection it started with.
            positionWillChange(qsizetype(i));
            s.m_flags &= quint8(~TGIS_Shape::FlagSelected);
            markSnapshotStale(qsizetype(i));
            any = true;
        }
    }
    if (any) {
        if (m_lock > 0) {
            m_pendingNotice = true;
            m_pendingArea = GisWholeWorld();
            touch();
        } else {
            notifyChanged(GisWholeWorld());
        }
    }
}

// Lets go of the copied and the lent block that contain this position, so the next snapshot makes
// them again. A negative position means no block holds the shape.
void TGIS_LayerVector::markSnapshotStale(qsizetype position)
{
    if (position < 0)
        return;
    const size_t block = size_t(position) / GisShapeBlockSize;
    if (block < m_snapBlocks.size())
        m_snapBlocks[block].reset();
    if (block < m_lentBlocks.size() && m_lentBlocks[block]) {
        // Every change of a lent record is announced before it is made
        // (positionWillChange), which let go of the block then.
        Q_ASSERT(!m_lentBlocks[block]->IsLent() || m_lentBlocks[block].use_count() == 1);
        dropLentBlock(block);
    }
}

// Position of a shape if some block may contain it, otherwise -1. It spares readers the search: a
// shape appended after the last snapshot is ruled out by comparing its uid alone.
qsizetype TGIS_LayerVector::madePositionOf(const TGIS_Shape& shape) const
{
    if ((m_snapBlocks.empty() && m_lentBlocks.empty()) || !shape.IsOwnedByLayer())
        return -1;
    // A shape past the blocks made so far (one being built) needs no search.
    auto made = [this](const std::vector<std::shared_ptr<const GisShapeBlock>>& blocks) -> size_t {
        if (blocks.empty())
            return 0;
        // Counts the shapes the blocks reach: all but the last are full, and a last one already
        // let go is taken as full. If blocks held 1000 shapes, three of them with 200 in the last
        // would reach 2200.
        return std::min(m_shapes.size(),
                        (blocks.size() - 1) * GisShapeBlockSize + (blocks.back() ? blocks.back()->size() : GisShapeBlockSize));
    };
    const size_t upTo = std::max(made(m_snapBlocks), made(m_lentBlocks));
    if (upTo == 0 || shape.m_uid > m_shapes[upTo - 1].m_uid)
        return -1;
    return positionOf(shape);
}

void TGIS_LayerVector::markSnapshotStale(const TGIS_Shape& shape)
{
    markSnapshotStale(madePositionOf(shape));
}

// To be called before a shape is altered, not after: lent blocks show the live record, so a later
// call would copy the changed state.
void TGIS_LayerVector::positionWillChange(const TGIS_Shape& shape)
{
    positionWillChange(madePositionOf(shape));
}

void TGIS_LayerVector::positionWillChange(qsizetype position)
{
    if (position < 0)
        return;
    const size_t b = size_t(position) / GisShapeBlockSize;
    if (b < m_snapBlocks.size())
        m_snapBlocks[b].reset();
    dropLentBlock(b);
}

// Takes the block out of the layer's list. If a snapshot still holds it, its borrowed records are
// replaced by copies; a block nobody else holds, or one that already has copies, is just released.
void TGIS_LayerVector::dropLentBlock(size_t b) const
{
    if (b >= m_lentBlocks.size() || !m_lentBlocks[b])
        return;
    std::shared_ptr<const GisShapeBlock> block = std::move(m_lentBlocks[b]);
    // Held by a drawing: its readers get copies of the records as they are now.
    // (Only this thread makes new holders, so a count of one stays one.)
    if (block->IsLent() && block.use_count() > 1)
        block->Detach(copyBlock(b * GisShapeBlockSize, block->size()));
}

// Needed before the records go or the slots get a new meaning. Afterwards the layer knows of no
// lent block.
void TGIS_LayerVector::detachLentBlocks()
{
    for (size_t b = 0; b < m_lentBlocks.size(); ++b)
        dropLentBlock(b);
    m_lentBlocks.clear();
    m_lentBlocks.shrink_to_fit();
}

namespace {

// Counts a block's shapes for the snapshot sets (shown, selected, with own parameters).
void countShape(GisShapeBlock& block, const TGIS_Shape& c)
{
    // Deleted shapes keep their place in the block but are not counted. A selected shape that is
    // hidden is left out of Selected.
    if (c.IsDeleted())
        return;
    ++block.Live;
    if (c.IsSelected() && !c.IsHidden())
        ++block.Selected;
    if (c.HasParams())
        ++block.OwnParams;
}

} // namespace

// Copies count records from position first, deleted ones included, so place i in the block is
// position first + i in the layer. The copies share the shapes' attributes but have no link to the
// layer.
std::unique_ptr<GisShapeBlock> TGIS_LayerVector::copyBlock(size_t first, size_t count) const
{
    auto block = std::make_unique<GisShapeBlock>();
    block->MakeRoom(count);
    // Context without a layer, made anew only when the parameter section changes, so neighbours
    // with the same section share one.
    QExplicitlySharedDataPointer<GisShapeContext> freeContext;
    for (size_t i = first; i < first + count; ++i) {
        const TGIS_Shape& src = m_shapes[i];
        TGIS_Shape& c = block->Emplace(src.ShapeType(), src.Dimension());
        c.m_uid = src.m_uid;
        c.shareAttributes(src);
        c.takeGeometryOf(src);
        // A copy is neither owned by the layer nor in its dirty list, so those two flags must not
        // come along.
        c.m_flags = quint8(src.m_flags & ~(TGIS_Shape::FlagOwned | TGIS_Shape::FlagGeomDirty));
        if (src.m_ctx && src.m_ctx->Params) {
            if (!freeContext || freeContext->Params != src.m_ctx->Params)
                freeContext = GisShapeContext::Make(nullptr, src.m_ctx->Params);
            c.m_ctx = freeContext;
        }
        countShape(*block, c);
    }
    return block;
}

// Brings the lent blocks in line with the store. Existing ones with the right size are still
// valid, because changes let go of the block concerned; usually only the missing blocks and a
// grown last one are made.
void TGIS_LayerVector::refreshLentBlocks() const
{
    const size_t count = m_shapes.size();
    // Rounded up, so a partly filled last block counts: if a block held 1000 shapes, 2500 shapes
    // would need three.
    const size_t blocks = (count + GisShapeBlockSize - 1) / GisShapeBlockSize;
    // Fewer shapes than when the blocks were made happens only through
    // clearShapes, which lets every lent block go first.
    m_lentBlocks.resize(blocks);
    for (size_t b = 0; b < blocks; ++b) {
        const size_t first = b * GisShapeBlockSize;
        const size_t n = std::min(GisShapeBlockSize, count - first);
        if (m_lentBlocks[b] && m_lentBlocks[b]->size() == n)
            continue;
        // A block that grew since (shapes added): a drawing that still holds
        // it gets copies, as the layer will not hear of it any more.
        dropLentBlock(b);
        const TGIS_Shape* records = m_shapes.contiguous(first, n);
        if (!records) {
            m_lentBlocks[b] = copyBlock(first, n); // the first block spans small chunks: copies
            continue;
        }
        auto block = std::make_shared<GisShapeBlock>();
        // Borrows the live records instead of copying them, so only the counting below visits each
        // shape.
        block->Lend(records, n);
        for (size_t i = 0; i < n; ++i)
            countShape(*block, records[i]);
        m_lentBlocks[b] = std::move(block);
    }
}

// Brings the copied blocks in line with the store, making only those that were let go or whose
// size no longer fits.
void TGIS_LayerVector::refreshSnapshotBlocks() const
{
    const size_t count = m_shapes.size();
    const size_t blocks = (count + GisShapeBlockSize - 1) / GisShapeBlockSize;
    m_snapBlocks.resize(blocks);
    std::vector<size_t> stale;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t n = std::min(GisShapeBlockSize, count - b * GisShapeBlockSize);
        if (!m_snapBlocks[b] || m_snapBlocks[b]->size() != n)
            stale.push_back(b);
    }
    // Many blocks at once (the first snapshot after a read) share one bulk
    // array, so making them costs few page faults; each block has its own place in it.
    std::shared_ptr<void> shared;
    if (stale.size() * GisShapeBlockSize * sizeof(TGIS_Shape) >= GisBulkMinimum) {
        const size_t bytes = stale.size() * GisShapeBlockSize * sizeof(TGIS_Shape);
        // The array is freed together with the last holder of this pointer, with the size it was
        // allocated with.
        shared = std::shared_ptr<void>(GisBulkAllocate(bytes), [bytes](void* p) { GisBulkFree(p, bytes); });
    }
    auto make = [&](size_t k) {
        const size_t b = stale[k];
        const size_t first = b * GisShapeBlockSize;
        const size_t n = std::min(GisShapeBlockSize, count - first);
        auto block = std::make_shared<GisShapeBlock>();
        // The place in the shared array follows k, the number within the stale list, not the block
        // number b. A short last block still takes up a full block's room.
        if (shared)
            block->UseRoom(shared, static_cast<TGIS_Shape*>(shared.get()) + k * GisShapeBlockSize);
        else
            block->MakeRoom(n);
        QExplicitlySharedDataPointer<GisShapeContext> freeContext;
        for (size_t i = first; i < first + n; ++i) {
            // A copy that shares the shape's data but not its context: a worker
            // must not reach the live layer (its fields may change meanwhile).
            // Built field by field rather than copied and then let go, so that
            // the threads making blocks never count references on the one
            // context all the layer's shapes share (that would make them queue
            // for one cache line).
            const TGIS_Shape& src = m_shapes[i];
            TGIS_Shape& c = block->Emplace(src.ShapeType(), src.Dimension());
            c.m_uid = src.m_uid;
            c.shareAttributes(src);
            c.takeGeometryOf(src);
            c.m_flags = quint8(src.m_flags & ~(TGIS_Shape::FlagOwned | TGIS_Shape::FlagGeomDirty));
            if (src.m_ctx && src.m_ctx->Params) {
                if (!freeContext || freeContext->Params != src.m_ctx->Params)
                    freeContext = GisShapeContext::Make(nullptr, src.m_ctx->Params);
                c.m_ctx = freeContext;
            }
            countShape(*block, c);
        }
        // Each worker writes different elements, and the vector got its final size before any
        // thread began, so no lock is needed.
        m_snapBlocks[b] = std::move(block);
    };
    // Many blocks at once (the first snapshot after a read): made on several
    // threads while this one waits, each its own blocks; the shapes are only read.
    constexpr size_t kBlocksPerThread = 32;
    // Each thread must have at least 32 blocks to make. With 8 hardware threads and 100 stale
    // blocks that gives 3 threads; below 64 blocks this thread does all the work alone.
    const size_t threads = std::min<size_t>(size_t(std::max(1, QThread::idealThreadCount())),
                                            stale.size() / kBlocksPerThread);
    if (threads <= 1) {
        for (size_t k = 0; k < stale.size(); ++k)
            make(k);
        return;
    }
    // Deals the blocks out in turn: with 3 threads, part 1 makes stale blocks 1, 4, 7 and so on.
    auto part = [&](size_t t) {
        for (size_t k = t; k < stale.size(); k += threads)
            make(k);
    };
    std::vector<std::thread> workers;
    // Starts at 1 because part 0 belongs to the calling thread. After a failure it tells which
    // parts got no thread.
    size_t started = 1;
    try {
        for (; started < threads; ++started)
            workers.emplace_back(part, started);
    } catch (const std::system_error&) {
        // No more threads to be had: the parts without one are made here.
    }
    part(0);
    for (size_t t = started; t < threads; ++t)
        part(t);
    // Waits for all workers, as they use local variables of this method and read the live shapes.
    for (std::thread& w : workers)
        w.join();
}

// Gives copied records, which later edits of the layer do not reach. Blocks unchanged since the
// last snapshot are used again.
std::shared_ptr<const TGIS_LayerVectorSnapshot> TGIS_LayerVector::Snapshot(const TGIS_Extent& extent) const
{
    return snapshot(extent, false);
}

// Cheaper than Snapshot, since the blocks mostly borrow the live records. The price falls on an
// edit made while it is held: the block concerned is copied first.
std::shared_ptr<const TGIS_LayerVectorSnapshot> TGIS_LayerVector::DrawSnapshot(const TGIS_Extent& extent) const
{
    return snapshot(extent, true);
}

std::shared_ptr<const TGIS_LayerVectorSnapshot> TGIS_LayerVector::snapshot(const TGIS_Extent& extent, bool lent) const
{
    auto snap = std::make_shared<TGIS_LayerVectorSnapshot>();
    snap->Fields = m_fields;
    snap->Params = std::make_shared<const TGIS_ParamsList>(*m_params);
    // Also settles the shapes changed since (their flags), before any is lent.
    snap->Extent = Extent();
    snap->Generation = Generation();
    snap->Transparency = Transparency();
    if (lent)
        refreshLentBlocks();
    else
        refreshSnapshotBlocks();
    const auto& blocks = lent ? m_lentBlocks : m_snapBlocks;
    // With all shapes inside, the blocks are handed over whole, and neither the index nor a list
    // of positions is needed.
    if (covers(extent, snap->Extent)) {
        snap->Shapes = GisShapeBlocks::All(blocks);
    } else {
        std::vector<quint32> found;
        candidates(extent, found);
        // Filters the list in place and strips the flag bit. Only shapes whose index box crosses
        // the edge need their exact extent: 5, 8 (flagged, outside) and 9 become 5 and 9.
        size_t kept = 0;
        for (quint32 raw : found) {
            const quint32 at = raw & ~GisRTree::kPartial;
            const TGIS_Shape& s = m_shapes[at];
            if (!s.IsDeleted() && (!(raw & GisRTree::kPartial) || s.Extent().intersects(extent)))
                found[kept++] = at;
        }
        found.resize(kept);
        snap->Shapes = GisShapeBlocks::Picked(blocks, std::move(found));
    }
    return snap;
}

TGIS_ParamsSectionVector& TGIS_LayerVector::Params()
{
    return m_params->Current();
}

const TGIS_ParamsSectionVector& TGIS_LayerVector::Params() const
{
    return m_params->Current();
}

// ---------------------------------------------------------------- copying between layers

bool TGIS_LayerVector::copyShapesFrom(const TGIS_LayerVector& source, const TGIS_Extent& extent,
                                      TGIS_ShapeType shapeType, const QString& query, bool truncate, QString* error)
{
    // The cursor checks the query before anything is locked or added, so on failure this layer is
    // unchanged.
    TGIS_ShapeCursor cursor = source.Cursor(extent, query);
    if (!cursor.IsValid()) {
        *error = cursor.Error();
        return false;
    }
    // Pairs a source slot with the target field of the same name. The flag says whether values can
    // be stored as they are.
    struct Map {
        int from;
        TGIS_FieldInfo to;
        bool same;
    };
    std::vector<Map> map;
    for (const TGIS_FieldInfo& f : m_fields) {
        const int sf = source.FindField(f.Name);
        if (sf >= 0) {
            const TGIS_FieldInfo& s = source.FieldInfo(sf);
            // Number fields with and without decimals hold different values (a double or a 64-bit
            // integer), so going from one kind to the other counts as a conversion: 2.5 becomes 3
            // in a field without decimals.
            const bool same = s.FieldType == f.FieldType &&
                              (f.FieldType != TGIS_FieldType::Number || (s.Decimals > 0) == (f.Decimals > 0));
            map.push_back({s.Slot, f, same});
        }
    }
    const TGIS_Extent whole = source.Extent();
    // Clipping is skipped altogether when the extent holds the whole source layer.
    const bool clip = truncate && !covers(extent, whole);
    Lock();
    // Collect first: the source may be this very layer.
    std::vector<const TGIS_Shape*> picked;
    while (TGIS_Shape* s = cursor.Next())
        if (shapeType == TGIS_ShapeType::Unknown || s->ShapeType() == shapeType)
            picked.push_back(s);
    for (const TGIS_Shape* src : picked) {
        TGIS_Shape geometry(*src);
        // A shape lying fully inside keeps its shared geometry; only those reaching over the edge
        // are cut.
        if (clip && !covers(extent, src->Extent())) {
            auto clipped = GisClipShapeToExtent(*src, extent);
            if (!clipped)
                continue; // nothing of it lies inside
            geometry = std::move(*clipped);
        }
        TGIS_Shape* s = appendShape(m_lastUid + 1, geometry.ShapeType(), geometry.Dimension());
        s->shareGeometry(geometry);
        s->shareParams(*src);
        for (const Map& m : map) {
            const QVariant v = src->GetFieldBySlot(m.from);
            // A null is not written, so the new shape's field simply stays unset.
            if (v.isNull())
                continue;
            if (m.same) {
                s->SetFieldBySlot(m.to.Slot, v);
            } else {
                bool ok = false;
                const QVariant c = GisConvertFieldValue(m.to, v, &ok);
                // A value that does not fit the target field is left out, and the copy carries on
                // with the rest of the shape.
                if (ok)
                    s->SetFieldBySlot(m.to.Slot, c);
            }
        }
        s->geometryChanged();
    }
    Unlock();
    return true;
}

// Runs the target's own ImportLayer, so a layer class that overrides it keeps its behaviour, and
// an error message ends up in the target.
bool TGIS_LayerVector::ExportLayer(TGIS_LayerVector& target, const TGIS_Extent& extent, TGIS_ShapeType shapeType,
                                   const QString& query, bool truncate) const
{
    return target.ImportLayer(*this, extent, shapeType, query, truncate);
}

// Replaces this layer's shapes by those of the source. Its own fields stay, and the source's
// missing ones are added. With storage behind it the result is saved at once, and the return value
// is then that of the save.
bool TGIS_LayerVector::ImportLayer(const TGIS_LayerVector& source, const TGIS_Extent& extent,
                                   TGIS_ShapeType shapeType, const QString& query, bool truncate)
{
    if (m_readOnly) {
        setLastError(QStringLiteral("読み取り専用のレイヤーには取り込めません"));
        return false;
    }
    // The shapes are cleared before the copy, so importing from itself would leave nothing to
    // read.
    if (&source == this) {
        setLastError(QStringLiteral("レイヤーを自分自身に取り込むことはできません"));
        return false;
    }
    // A bad query must not empty the target: check it before anything is dropped.
    QString error;
    if (!query.trimmed().isEmpty() && !source.PreparedQuery(query, &error)) {
        setLastError(error);
        return false;
    }
    // Held around clearing, fields and copying, so listeners get one notice at the end rather than
    // see the layer half filled.
    Lock();
    clearShapes();
    ImportStructure(source);
    const bool ok = copyShapesFrom(source, extent, shapeType, query, truncate, &error);
    // Set by hand because an import that selects no shapes, or clears the last ones, would not
    // mark the layer by itself.
    m_mustSave = true;
    Unlock();
    if (!ok) {
        setLastError(error);
        return false;
    }
    RecalcExtent();
    if (HasStorage())
        return SaveAll();
    return true;
}

// Adds to the shapes already here and does not save. Merging a layer into itself is allowed,
// because copyShapesFrom collects its shapes before it adds any. Without mergeStructure, only
// values of fields that exist here by name come along.
bool TGIS_LayerVector::MergeLayer(const TGIS_LayerVector& source, const TGIS_Extent& extent,
                                  TGIS_ShapeType shapeType, const QString& query, bool truncate, bool mergeStructure)
{
    if (m_readOnly) {
        setLastError(QStringLiteral("読み取り専用のレイヤーには取り込めません"));
        return false;
    }
    if (mergeStructure)
        MergeStructure(source);
    QString error;
    if (!copyShapesFrom(source, extent, shapeType, query, truncate, &error)) {
        setLastError(error);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- storage

bool TGIS_LayerVector::Build(const QString& path, const TGIS_Extent& extent, TGIS_ShapeType type,
                             TGIS_DimensionType dim)
{
    // Sets up an empty layer at the path; nothing is written until a save. The field list is left
    // as it is.
    clearShapes();
    SetPath(path);
    if (type != TGIS_ShapeType::Unknown && type != TGIS_ShapeType::Deleted)
        m_defaultType = type;
    if (dim != TGIS_DimensionType::Unknown)
        m_defaultDim = dim;
    // The given extent stands until shapes grow it or RecalcExtent replaces it.
    m_extent = extent;
    m_mustSave = false;
    setLastError(QString());
    notifyChanged(GisWholeWorld());
    return true;
}

// The dirty shapes are settled first, so the writer sees them in their final state. On failure the
// modified flag stays set and the save can be tried again.
bool TGIS_LayerVector::SaveAll()
{
    if (m_readOnly) {
        setLastError(QStringLiteral("読み取り専用のレイヤーは保存できません"));
        return false;
    }
    flushDirty();
    setLastError(QString());
    if (!SaveData())
        return false;
    m_mustSave = false;
    return true;
}

bool TGIS_LayerVector::SaveData()
{
    const TGIS_LayerWriter& writer = defaultWriter();
    if (Path().isEmpty() || !writer) {
        setLastError(QStringLiteral("保存先のファイルが指定されていません"));
        return false;
    }
    QString error;
    if (!writer(*this, Path(), &error)) {
        // A writer may fail without giving a reason; a general message then takes its place, so
        // LastError() is not left empty.
        setLastError(error.isEmpty() ? QStringLiteral("レイヤーを保存できませんでした") : error);
        return false;
    }
    return true;
}

// The base has nothing to read and counts that as success, so Open() then gives an empty layer.
bool TGIS_LayerVector::ReadAll()
{
    return true;
}

// ---------------------------------------------------------------- table join

void TGIS_LayerVector::dropJoinedFields()
{
    // Goes backwards, so that removing a field does not shift those still to be looked at.
    for (int i = int(m_fields.size()) - 1; i >= 0; --i)
        if (m_fields[i].Joined)
            m_fields.removeAt(i);
    m_queryCache->map.clear();
}

// Adds the join's columns as fields and fills them for each live shape. It fails without a change
// if the key field is missing or is itself a joined column.
bool TGIS_LayerVector::applyJoin()
{
    if (!m_join)
        return false;
    const int primary = FindField(m_join->Primary);
    if (primary < 0 || m_fields[primary].Joined)
        return false;
    const int primarySlot = m_fields[primary].Slot;
    // Column i of the rows goes to slot columnSlots[i]; -1 for a name the layer has itself.
    std::vector<int> columnSlots;
    for (const TGIS_FieldInfo& f : m_join->Fields) {
        // The layer's own field wins over a joined column of the same name. The -1 keeps
        // columnSlots in step with the columns of the rows.
        if (FindField(f.Name) >= 0 || GisIsVirtualFieldName(f.Name)) {
            columnSlots.push_back(-1);
            continue;
        }
        const int index = addStoredField(f.Name, f.FieldType, f.Width, f.Decimals);
        if (index >= 0)
            m_fields[index].Joined = true;
        columnSlots.push_back(index < 0 ? -1 : m_fields[index].Slot);
    }
    // The values are written as a read would: no modified flag, read-only layers too.
    const bool wasLoading = m_loading;
    const bool wasModified = m_mustSave;
    m_loading = true;
    for (size_t at = 0; at < m_shapes.size(); ++at) {
        TGIS_Shape& shape = m_shapes[at];
        if (shape.IsDeleted())
            continue;
        // Keys are compared as text, so a number 12 in the layer matches a row stored under "12".
        const auto row = m_join->Rows.constFind(GisFieldValueToText(shape.GetFieldBySlot(primarySlot)));
        for (size_t i = 0; i < columnSlots.size(); ++i) {
            if (columnSlots[i] < 0)
                continue;
            // A shape with no matching row, or a row shorter than the column list, gets a null.
            // This also overwrites anything the slot held before.
            const bool has = row != m_join->Rows.constEnd() && qsizetype(i) < row->size();
            shape.SetFieldBySlot(columnSlots[i], has ? row->at(qsizetype(i)) : QVariant());
        }
    }
    // Put back to what they were, not simply to false, so that edits still unsaved before the join
    // stay marked.
    m_loading = wasLoading;
    m_mustSave = wasModified;
    m_snapBlocks.clear();
    detachLentBlocks();
    notifyChanged(GisWholeWorld());
    return true;
}

// The old join goes first, otherwise its columns would count as the layer's own names and block
// those of the new one. If the new join cannot be applied, the layer ends up with none.
bool TGIS_LayerVector::SetJoin(std::shared_ptr<const TGIS_LayerJoin> join)
{
    ClearJoin();
    m_join = std::move(join);
    if (applyJoin())
        return true;
    m_join.reset();
    return false;
}

void TGIS_LayerVector::ClearJoin()
{
    if (!m_join)
        return;
    m_join.reset();
    dropJoinedFields();
    notifyChanged(GisWholeWorld());
}

// Reads the layer from its storage, discarding shapes and fields held in memory. A layer without
// storage keeps what it has and reports success.
bool TGIS_LayerVector::Open()
{
    setLastError(QString());
    if (!HasStorage())
        return true;
    clearShapes();
    clearFields();
    // Lets the reader add fields and shapes even to a read-only layer, and keeps the load from
    // marking it modified.
    m_loading = true;
    bool ok = ReadAll();
    m_loading = false;
    m_shapes.trim();
    m_mustSave = false;
    // A read that broke off leaves no partial shapes. After a good one the join, which the layer
    // has kept, is applied to the new shapes.
    if (!ok)
        clearShapes();
    else
        applyJoin();
    // A file rectified by "<file>.trn" is read through it (and read-only then).
    QString trnError;
    // A negative result is a failure. The shapes are dropped then, since their coordinates would
    // not be the intended ones.
    if (ok && GisApplyTransformFile(*this, &trnError) < 0) {
        clearShapes();
        setLastError(trnError);
        ok = false;
    }
    notifyChanged(GisWholeWorld());
    return ok;
}

// Throws away unsaved edits by reading again; a layer without storage just ends up empty. There is
// no return value: a failed read or transform shows as a layer without shapes.
void TGIS_LayerVector::RevertShapes()
{
    clearShapes();
    m_mustSave = false;
    if (HasStorage()) {
        clearFields();
        m_loading = true;
        if (!ReadAll())
            clearShapes();
        m_loading = false;
        m_shapes.trim();
        applyJoin();
        if (GisApplyTransformFile(*this) < 0)
            clearShapes();
    }
    notifyChanged(GisWholeWorld());
}
