#include "kernel/GisShape.h"

#include "kernel/GisBulkMemory.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisMeasure.h"
#include "kernel/GisParams.h"
#include "kernel/GisSpatial.h"

#include <QDate>
#include <QHash>
#include <QStringView>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>

// Geometry of a shape: all parts' points in one interleaved array, so a
// polygon of n vertices costs one allocation of n * stride doubles.
class GisGeometryData : public QSharedData {
public:
    std::vector<double> coords;
    // First point of each part; empty while there is at most one part.
    std::vector<quint32> partStarts;
    quint32 partCount = 0;

    quint32 pointCount(int stride) const { return quint32(coords.size() / size_t(stride)); }
    quint32 partStart(quint32 part) const { return partStarts.empty() ? 0 : partStarts[part]; }
};

namespace {

// Small attribute blocks (up to kPooledValues values) come from slabs kept
// for the life of the program, one free list per size: a layer of a million
// points makes a million of them, and the general allocator spends more on
// that than the reading of the file. Any thread may take and give back.
class AttributeSlabs {
public:
    static constexpr quint32 kPooledValues = 16;

    static AttributeSlabs& Instance()
    {
        // Never destroyed: blocks may be given back while statics go away.
        alignas(AttributeSlabs) static unsigned char storage[sizeof(AttributeSlabs)];
        static AttributeSlabs* const pool = ::new (storage) AttributeSlabs;
        return *pool;
    }

    void* Take(quint32 values, size_t bytes)
    {
        SizeClass& c = m_classes[values - 1];
        const std::lock_guard<std::mutex> hold(c.mutex);
        if (c.free) {
            void* p = c.free;
            c.free = *static_cast<void**>(p);
            return p;
        }
        if (c.left < bytes) {
            // Not zeroed: every block is written before it is read. Small
            // slabs while the class is small, then bulk ones (few page faults
            // for the values of a large layer).
            const size_t slab = c.slabs.size() < kSmallSlabs ? kSlabBytes : kBulkSlabBytes;
            c.slabs.push_back(static_cast<std::byte*>(slab < GisBulkMinimum ? ::operator new(slab) : GisBulkAllocate(slab)));
            c.next = c.slabs.back();
            c.left = slab;
        }
        void* p = c.next;
        c.next += bytes;
        c.left -= bytes;
        return p;
    }

    void Give(void* p, quint32 values)
    {
        SizeClass& c = m_classes[values - 1];
        const std::lock_guard<std::mutex> hold(c.mutex);
        *static_cast<void**>(p) = c.free;
        c.free = p;
    }

private:
    static constexpr size_t kSlabBytes = 64 * 1024;
    static constexpr size_t kSmallSlabs = 32;
    static constexpr size_t kBulkSlabBytes = 8 * GisBulkMinimum;
    struct SizeClass {
        std::mutex mutex;
        void* free = nullptr;
        std::vector<std::byte*> slabs; // never given back: the pool lives as long as the program
        std::byte* next = nullptr;
        size_t left = 0;
    };
    SizeClass m_classes[kPooledValues];
};

// A value that does not fit in a cell (texts, date-times, anything unusual),
// immutable and shared by every cell that holds it.
struct ValueNode {
    QAtomicInt ref{1};
    bool interned = false;
    QVariant value;
};

// Short texts are kept once for all shapes while texts repeat: a point layer
// whose tags repeat holds each distinct text one time. The table only points at its nodes; a
// node leaves it when its last cell lets go.
class SharedTexts {
public:
    static constexpr qsizetype kLongest = 64; // longer texts rarely repeat: each gets its own node

    static SharedTexts& Instance()
    {
        // Never destroyed: cells may let go of their texts while statics go away.
        alignas(SharedTexts) static unsigned char storage[sizeof(SharedTexts)];
        static SharedTexts* const table = ::new (storage) SharedTexts;
        return *table;
    }

    ValueNode* Take(const QString& text)
    {
        if (text.size() > kLongest)
            return new ValueNode{QAtomicInt(1), false, QVariant(text)};
        // While texts seldom repeat (a column of names, one per row) the table
        // costs a look-up and an insertion now and a removal later, under the
        // lock, and saves nothing: then only one text in kSampled goes through
        // it, which is enough to see when texts repeat again.
        if (m_sparse.load(std::memory_order_relaxed) &&
            m_skipped.fetch_add(1, std::memory_order_relaxed) % kSampled != 0)
            return new ValueNode{QAtomicInt(1), false, QVariant(text)};
        const std::lock_guard<std::mutex> hold(m_mutex);
        const bool full = ++m_windowTakes >= kWindow;
        const auto it = m_nodes.constFind(QStringView(text));
        const bool hit = it != m_nodes.cend();
        m_windowHits += hit ? 1 : 0;
        if (full) {
            m_sparse.store(m_windowHits * 8 < m_windowTakes, std::memory_order_relaxed);
            m_windowTakes = m_windowHits = 0;
        }
        if (hit) {
            it.value()->ref.ref();
            return it.value();
        }
        auto* node = new ValueNode{QAtomicInt(1), true, QVariant(text)};
        m_nodes.insert(viewOf(node), node);
        return node;
    }

    static void Release(ValueNode* node)
    {
        if (!node->interned) {
            if (!node->ref.deref())
                delete node;
            return;
        }
        // Only a look-up in the table (under the lock) takes a text from no
        // holders back to one, so a count above one may drop without it.
        for (int r = node->ref.loadRelaxed(); r > 1; r = node->ref.loadRelaxed())
            if (node->ref.testAndSetOrdered(r, r - 1))
                return;
        SharedTexts& table = Instance();
        const std::lock_guard<std::mutex> hold(table.m_mutex);
        if (!node->ref.deref()) {
            table.m_nodes.remove(viewOf(node));
            delete node;
        }
    }

private:
    static QStringView viewOf(const ValueNode* node)
    {
        return QStringView(*static_cast<const QString*>(node->value.constData()));
    }
    static constexpr quint32 kWindow = 4096; // texts per look at the share that repeats
    static constexpr quint32 kSampled = 16;  // while few repeat: one text in this many is looked up
    std::mutex m_mutex;
    QHash<QStringView, ValueNode*> m_nodes;
    quint32 m_windowTakes = 0; // under the lock
    quint32 m_windowHits = 0;
    std::atomic<bool> m_sparse{false}; // under one text in eight of the last window repeated
    std::atomic<quint32> m_skipped{0};
};

// One stored value in 8 bytes. A double is kept as it is; every other value
// is a tag and a 48-bit payload in the room of the negative quiet NaNs (a
// double whose bits fall there is kept in a node, like anything that does not
// fit): small integers, booleans and dates in place, texts and the rest as a
// pointer to a shared node.
namespace cell {

constexpr quint64 kBoxed = 0xFFF8'0000'0000'0000ull;
constexpr quint64 kPayload = 0x0000'FFFF'FFFF'FFFFull;
enum Tag : quint64 { Null = 0, Long = 1, Int = 2, Bool = 3, Date = 4, Text = 5, Other = 6, NullText = 7 };

constexpr quint64 make(Tag tag, quint64 payload)
{
    return kBoxed | (quint64(tag) << 48) | (payload & kPayload);
}
constexpr quint64 kNull = make(Null, 0);

inline bool boxed(quint64 c) { return (c & kBoxed) == kBoxed; }
inline Tag tagOf(quint64 c) { return Tag((c >> 48) & 7); }
inline qint64 signedPayload(quint64 c) { return qint64(c << 16) >> 16; }
inline bool fits(qint64 v) { return v >= -(qint64(1) << 47) && v < (qint64(1) << 47); }
inline bool holdsNode(quint64 c) { return boxed(c) && (tagOf(c) == Text || tagOf(c) == Other); }
inline ValueNode* nodeOf(quint64 c) { return reinterpret_cast<ValueNode*>(quintptr(c & kPayload)); }

quint64 ofNode(ValueNode* node, Tag tag)
{
    static_assert(sizeof(void*) == 8, "cells hold 48-bit pointers");
    const quintptr p = reinterpret_cast<quintptr>(node);
    if ((p & ~kPayload) != 0)
        qFatal("attribute value outside the 48-bit address range");
    return make(tag, p);
}

// A 64-bit integer or a double, as encode() takes them from a variant.
quint64 ofLong(qint64 i)
{
    return fits(i) ? make(Long, quint64(i)) : ofNode(new ValueNode{QAtomicInt(1), false, QVariant::fromValue<qint64>(i)}, Other);
}
quint64 ofDouble(double d)
{
    const quint64 bits = std::bit_cast<quint64>(d);
    return !boxed(bits) ? bits : ofNode(new ValueNode{QAtomicInt(1), false, QVariant(d)}, Other);
}

quint64 encode(const QVariant& v)
{
    if (v.isNull() && v.isValid()) // a typed null (as databases give) keeps its type
        return ofNode(new ValueNode{QAtomicInt(1), false, v}, Other);
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return kNull;
    case QMetaType::Double: {
        const quint64 bits = std::bit_cast<quint64>(*static_cast<const double*>(v.constData()));
        if (!boxed(bits))
            return bits;
        break;
    }
    case QMetaType::LongLong: {
        const qint64 i = *static_cast<const qlonglong*>(v.constData());
        if (fits(i))
            return make(Long, quint64(i));
        break;
    }
    case QMetaType::Int:
        return make(Int, quint64(qint64(*static_cast<const int*>(v.constData()))));
    case QMetaType::Bool:
        return make(Bool, *static_cast<const bool*>(v.constData()) ? 1 : 0);
    case QMetaType::QDate: {
        const qint64 jd = static_cast<const QDate*>(v.constData())->toJulianDay();
        if (fits(jd))
            return make(Date, quint64(jd));
        break;
    }
    case QMetaType::QString: {
        const QString& text = *static_cast<const QString*>(v.constData());
        if (text.isNull())
            return make(NullText, 0);
        return ofNode(SharedTexts::Instance().Take(text), Text);
    }
    default:
        break;
    }
    return ofNode(new ValueNode{QAtomicInt(1), false, v}, Other);
}

QVariant decode(quint64 c)
{
    if (!boxed(c))
        return QVariant(std::bit_cast<double>(c));
    switch (tagOf(c)) {
    case Long:
        return QVariant::fromValue<qint64>(signedPayload(c));
    case Int:
        return QVariant(int(signedPayload(c)));
    case Bool:
        return QVariant((c & 1) != 0);
    case Date:
        return QVariant(QDate::fromJulianDay(signedPayload(c)));
    case Text:
    case Other:
        return nodeOf(c)->value;
    case NullText:
        return QVariant(QString());
    default:
        return {};
    }
}

inline void retain(quint64 c)
{
    if (holdsNode(c))
        nodeOf(c)->ref.ref();
}

inline void release(quint64 c)
{
    if (holdsNode(c))
        SharedTexts::Release(nodeOf(c));
}

} // namespace cell

} // namespace

// Attribute values of a shape by field slot, in one allocation: this header
// and then room for Capacity cells, of which the first Count hold values.
class GisAttributeData {
public:
    // Slots a block can hold.
    static constexpr quint32 kMaxSlots = 0xFFFF;

    mutable QAtomicInt ref = 0;
    quint16 Count = 0;
    quint16 Capacity = 0;

    // A block with room for capacity values, holding the first values of from.
    static GisAttributeData* Make(quint32 capacity, const GisAttributeData* from = nullptr)
    {
        capacity = std::min(capacity, kMaxSlots);
        const size_t bytes = sizeof(GisAttributeData) + size_t(capacity) * sizeof(quint64);
        void* memory = pooled(capacity) ? AttributeSlabs::Instance().Take(capacity, bytes) : ::operator new(bytes);
        auto* d = ::new (memory) GisAttributeData;
        d->Capacity = quint16(capacity);
        if (from) {
            d->Count = std::min(d->Capacity, from->Count);
            for (quint32 i = 0; i < d->Count; ++i) {
                d->cells()[i] = from->cells()[i];
                cell::retain(d->cells()[i]);
            }
        }
        return d;
    }
    // A block with room for capacity values holding one cell (its reference taken over) at slot 0.
    static GisAttributeData* MakeWith(quint32 capacity, quint64 first)
    {
        GisAttributeData* d = Make(std::max<quint32>(capacity, 1));
        d->cells()[0] = first;
        d->Count = 1;
        return d;
    }
    ~GisAttributeData()
    {
        for (quint32 i = 0; i < Count; ++i)
            cell::release(cells()[i]);
    }
    // The last reference gone: the values are let go and the block goes back where it came from.
    static void operator delete(GisAttributeData* d, std::destroying_delete_t)
    {
        const quint32 capacity = d->Capacity;
        d->~GisAttributeData();
        if (pooled(capacity))
            AttributeSlabs::Instance().Give(d, capacity);
        else
            ::operator delete(d);
    }
    GisAttributeData(const GisAttributeData&) = delete;
    GisAttributeData& operator=(const GisAttributeData&) = delete;

    QVariant value(quint32 slot) const { return cell::decode(cells()[slot]); }
    // Sets the value of a slot the block has room for; slots before it that
    // held nothing yet get null values.
    void set(quint32 slot, const QVariant& value) { setCell(slot, cell::encode(value)); }
    // The same with the value's cell, whose reference the block takes over.
    void setCell(quint32 slot, quint64 c)
    {
        if (slot < Count) {
            cell::release(cells()[slot]);
            cells()[slot] = c;
            return;
        }
        for (; Count < slot; ++Count)
            cells()[Count] = cell::kNull;
        cells()[slot] = c;
        Count = quint16(slot + 1);
    }

private:
    GisAttributeData() = default;
    quint64* cells() { return reinterpret_cast<quint64*>(this + 1); }
    const quint64* cells() const { return reinterpret_cast<const quint64*>(this + 1); }
    static bool pooled(quint32 capacity) { return capacity >= 1 && capacity <= AttributeSlabs::kPooledValues; }
};
static_assert(sizeof(GisAttributeData) == 8 && alignof(GisAttributeData) <= alignof(quint64));

namespace {

// A shared block of a shape's values or geometry, counted by its own `ref`.
template <class Block>
void retain(Block* b)
{
    if (b)
        b->ref.ref();
}

template <class Block>
void release(Block* b)
{
    if (b && !b->ref.deref())
        delete b;
}

} // namespace

namespace {

// The pointer is owned by the shared pointer at once; this is the one place
// where these data blocks are allocated.
template <class T, class... Args>
QExplicitlySharedDataPointer<T> makeShared(Args&&... args)
{
    return QExplicitlySharedDataPointer<T>(new T(std::forward<Args>(args)...));
}

struct Layout {
    int stride;
    int z;
    int m;
};

Layout layoutOf(TGIS_DimensionType d)
{
    switch (d) {
    case TGIS_DimensionType::XYZ:
        return {3, 2, -1};
    case TGIS_DimensionType::XYM:
        return {3, -1, 2};
    case TGIS_DimensionType::XYZM:
        return {4, 2, 3};
    default:
        return {2, -1, -1};
    }
}

bool inlineEligible(TGIS_ShapeType t, TGIS_DimensionType d)
{
    return t == TGIS_ShapeType::Point && (d == TGIS_DimensionType::XY || d == TGIS_DimensionType::XYZ ||
                                          d == TGIS_DimensionType::Unknown);
}

bool isAreal(TGIS_ShapeType t)
{
    return t == TGIS_ShapeType::Polygon || t == TGIS_ShapeType::MultiPatch;
}

bool isLinear(TGIS_ShapeType t)
{
    return t == TGIS_ShapeType::Arc || t == TGIS_ShapeType::Complex;
}

} // namespace

// ---------------------------------------------------------------- life cycle

GisShapeContext::~GisShapeContext() = default;

QExplicitlySharedDataPointer<GisShapeContext> GisShapeContext::Make(
    TGIS_LayerVector* layer, QExplicitlySharedDataPointer<TGIS_ParamsSectionVector> params)
{
    QExplicitlySharedDataPointer<GisShapeContext> c(new GisShapeContext);
    c->Layer = layer;
    c->Params = std::move(params);
    return c;
}

// A point layer of a million shapes holds a million of these.
static_assert(sizeof(TGIS_Shape) <= 56);

TGIS_Shape::TGIS_Shape(TGIS_ShapeType type, TGIS_DimensionType dim) : m_type(quint8(type)), m_dim(quint8(dim)) {}

TGIS_Shape::TGIS_Shape(const TGIS_Shape& o)
    : m_ctx(o.m_ctx), m_uid(o.m_uid), m_type(o.m_type), m_dim(o.m_dim),
      m_flags(quint8(o.m_flags & ~(FlagOwned | FlagGeomDirty))), m_lock(0)
{
    std::memcpy(m_inline, o.m_inline, sizeof m_inline);
    retain(geom());
    takeValuesOf(o);
}

void TGIS_Shape::takeValuesOf(const TGIS_Shape& o)
{
    if (&o == this)
        return;
    if (o.m_oneValue) {
        cell::retain(o.m_cell);
        dropValues();
        m_cell = o.m_cell;
        m_oneValue = 1;
        return;
    }
    retain(o.m_attrData);
    dropValues();
    m_attrData = o.m_attrData;
}

void TGIS_Shape::dropValues()
{
    if (m_oneValue)
        cell::release(m_cell);
    else
        release(m_attrData);
    m_oneValue = 0;
    m_attrData = nullptr;
}

TGIS_Shape& TGIS_Shape::operator=(const TGIS_Shape& o)
{
    if (this == &o)
        return *this;
    willChange();
    // Assigning over a layer's own shape keeps it the layer's: only content changes.
    const bool owned = IsOwnedByLayer();
    takeGeometryOf(o);
    takeValuesOf(o);
    if (owned)
        setContext(Layer(), o.m_ctx ? o.m_ctx->Params : QExplicitlySharedDataPointer<TGIS_ParamsSectionVector>());
    else
        m_ctx = o.m_ctx;
    m_type = o.m_type;
    m_dim = o.m_dim;
    const quint8 keep = quint8(m_flags & (FlagOwned | FlagGeomDirty));
    m_flags = quint8((o.m_flags & ~(FlagOwned | FlagGeomDirty)) | keep);
    if (!owned) {
        m_uid = o.m_uid;
    } else {
        geometryChanged();
        attributesChanged();
    }
    return *this;
}

TGIS_Shape::TGIS_Shape(TGIS_Shape&& o) noexcept
    : m_ctx(std::move(o.m_ctx)), m_uid(o.m_uid), m_type(o.m_type), m_dim(o.m_dim), m_flags(o.m_flags),
      m_lock(o.m_lock), m_oneValue(o.m_oneValue)
{
    std::memcpy(m_inline, o.m_inline, sizeof m_inline);
    // The values move along.
    m_cell = o.m_cell;
    o.m_oneValue = 0;
    o.m_attrData = nullptr;
    // The reference to the geometry block moves along.
    if (!(o.m_flags & FlagInline))
        o.m_geomData = nullptr;
}

TGIS_Shape& TGIS_Shape::operator=(TGIS_Shape&& o) noexcept
{
    if (this != &o) {
        willChange();
        GisGeometryData* const old = geom();
        m_ctx = std::move(o.m_ctx);
        m_uid = o.m_uid;
        dropValues();
        m_cell = o.m_cell;
        m_oneValue = o.m_oneValue;
        o.m_oneValue = 0;
        o.m_attrData = nullptr;
        std::memcpy(m_inline, o.m_inline, sizeof m_inline);
        if (!(o.m_flags & FlagInline))
            o.m_geomData = nullptr;
        m_type = o.m_type;
        m_dim = o.m_dim;
        m_flags = o.m_flags;
        m_lock = o.m_lock;
        release(old);
    }
    return *this;
}

TGIS_Shape::~TGIS_Shape()
{
    release(geom());
    dropValues();
}

void TGIS_Shape::adoptGeometry(GisGeometryData* g)
{
    GisGeometryData* const old = geom();
    m_flags &= quint8(~(FlagInline | FlagInlinePoint));
    m_inline[0] = m_inline[1] = m_inline[2] = 0.0;
    m_geomData = g;
    release(old);
}

void TGIS_Shape::takeGeometryOf(const TGIS_Shape& other)
{
    if (&other == this)
        return;
    GisGeometryData* const old = geom();
    retain(other.geom());
    std::memcpy(m_inline, other.m_inline, sizeof m_inline);
    m_flags = quint8((m_flags & ~(FlagInline | FlagInlinePoint)) | (other.m_flags & (FlagInline | FlagInlinePoint)));
    release(old);
}

void TGIS_Shape::setContext(TGIS_LayerVector* layer,
                            const QExplicitlySharedDataPointer<TGIS_ParamsSectionVector>& params)
{
    // A layer's own shapes take the layer's shared contexts; anything else
    // (possibly on another thread) gets its own.
    if (layer && IsOwnedByLayer()) {
        m_ctx = layer->shapeContext(params);
        return;
    }
    if (!layer && !params) {
        m_ctx.reset();
        return;
    }
    if (m_ctx && m_ctx->Layer == layer && m_ctx->Params == params)
        return;
    m_ctx = GisShapeContext::Make(layer, params);
}

void TGIS_Shape::forgetLayer(QExplicitlySharedDataPointer<GisShapeContext>& last)
{
    if (!m_ctx)
        return;
    if (!m_ctx->Params) {
        m_ctx.reset();
        return;
    }
    if (!last || last->Params != m_ctx->Params)
        last = GisShapeContext::Make(nullptr, m_ctx->Params);
    m_ctx = last;
}

std::unique_ptr<TGIS_Shape> TGIS_Shape::CreateCopy() const
{
    return std::make_unique<TGIS_Shape>(*this);
}

std::unique_ptr<TGIS_Shape> TGIS_Shape::CreateCopyCS(const TGIS_CSCoordinateSystemPtr& cs) const
{
    auto copy = CreateCopy();
    const TGIS_CSCoordinateSystemPtr from = Layer() ? Layer()->CS() : nullptr;
    if (!cs || !from || from->SameDefinition(*cs) || GetNumPoints() == 0)
        return copy;
    std::vector<TGIS_Point3D> pts;
    pts.reserve(size_t(GetNumPoints()));
    for (int p = 0; p < GetNumParts(); ++p)
        for (int i = 0; i < GetPartSize(p); ++i)
            pts.push_back(GetPoint3D(p, i));
    if (!TransformPoints(pts, *from, *cs))
        return nullptr;
    size_t k = 0;
    for (int p = 0; p < GetNumParts(); ++p)
        for (int i = 0; i < GetPartSize(p); ++i)
            copy->SetPoint3D(p, i, pts[k++]);
    return copy;
}

std::unique_ptr<TGIS_Shape> TGIS_Shape::AsArc() const
{
    auto arc = std::make_unique<TGIS_Shape>(TGIS_ShapeType::Arc, Dimension());
    // The same layer, without own parameters.
    if (HasParams())
        arc->setContext(Layer(), {});
    else
        arc->m_ctx = m_ctx;
    arc->m_uid = m_uid;
    arc->takeValuesOf(*this);
    for (int p = 0; p < GetNumParts(); ++p) {
        const int n = GetPartSize(p);
        if (n == 0)
            continue;
        arc->AddPart();
        for (int i = 0; i < n; ++i)
            arc->AddPoint3D(GetPoint3D(p, i));
        if (n > 2 && GetPoint(p, 0) != GetPoint(p, n - 1))
            arc->AddPoint3D(GetPoint3D(p, 0));
    }
    return arc;
}

bool TGIS_Shape::Intersect(const TGIS_Shape& other) const
{
    if (GetNumPoints() == 0 || other.GetNumPoints() == 0 || !Extent().intersects(other.Extent()))
        return false;
    // Not disjoint: some cell of the interiors and boundaries meets.
    auto apart = GisCreateRelatePredicate(other, QStringLiteral("FF*FF****"), nullptr);
    return apart && !apart->Matches(*this);
}

bool TGIS_Shape::canEdit() const
{
    return !(IsOwnedByLayer() && Layer() && Layer()->IsReadOnly() && !Layer()->m_loading);
}

void TGIS_Shape::willChange()
{
    if ((m_flags & FlagOwned) && m_ctx && m_ctx->Layer)
        m_ctx->Layer->shapeWillChange(*this);
}

void TGIS_Shape::ClearModified()
{
    if (!(m_flags & FlagModified))
        return;
    willChange();
    m_flags &= quint8(~FlagModified);
}

void TGIS_Shape::shareGeometry(const TGIS_Shape& from)
{
    willChange();
    takeGeometryOf(from);
}

void TGIS_Shape::shareParams(const TGIS_Shape& from)
{
    willChange();
    setContext(Layer(), from.m_ctx ? from.m_ctx->Params : QExplicitlySharedDataPointer<TGIS_ParamsSectionVector>());
}

void TGIS_Shape::shareAttributes(const TGIS_Shape& from)
{
    willChange();
    takeValuesOf(from);
}

void TGIS_Shape::dropData()
{
    willChange();
    m_type = quint8(TGIS_ShapeType::Deleted);
    adoptGeometry(nullptr);
    dropValues();
    setContext(Layer(), {});
    m_flags &= quint8(~FlagSelected);
    m_flags |= FlagModified;
}

void TGIS_Shape::geometryChanged()
{
    m_flags |= FlagModified;
    if (IsOwnedByLayer() && Layer())
        Layer()->shapeGeometryChanged(*this);
}

void TGIS_Shape::attributesChanged()
{
    m_flags |= FlagModified;
    if (IsOwnedByLayer() && Layer())
        Layer()->shapeDataChanged(*this);
}

// ---------------------------------------------------------------- geometry access

int TGIS_Shape::GetNumParts() const
{
    if (m_flags & FlagInline)
        return 1;
    return geom() ? int(geom()->partCount) : 0;
}

int TGIS_Shape::GetNumPoints() const
{
    if (m_flags & FlagInline)
        return (m_flags & FlagInlinePoint) ? 1 : 0;
    return geom() ? int(geom()->pointCount(layoutOf(Dimension()).stride)) : 0;
}

int TGIS_Shape::GetPartSize(int part) const
{
    if (m_flags & FlagInline)
        return part == 0 ? GetNumPoints() : 0;
    if (!geom() || part < 0 || quint32(part) >= geom()->partCount)
        return 0;
    const quint32 total = geom()->pointCount(layoutOf(Dimension()).stride);
    const quint32 end = quint32(part) + 1 < geom()->partCount ? geom()->partStarts[size_t(part) + 1] : total;
    return int(end - geom()->partStart(quint32(part)));
}

TGIS_PartView TGIS_Shape::GetPartView(int part) const
{
    TGIS_PartView v;
    if (m_flags & FlagInline) {
        if (part != 0)
            return v;
        v.Data = m_inline;
        v.Stride = 3;
        v.ZOffset = Dimension() == TGIS_DimensionType::XYZ ? 2 : -1;
        v.Count = GetNumPoints();
        return v;
    }
    const Layout l = layoutOf(Dimension());
    v.Stride = l.stride;
    v.ZOffset = l.z;
    v.MOffset = l.m;
    if (!geom() || part < 0 || quint32(part) >= geom()->partCount)
        return v;
    v.Data = geom()->coords.data() + size_t(geom()->partStart(quint32(part))) * size_t(l.stride);
    v.Count = GetPartSize(part);
    return v;
}

TGIS_Point TGIS_Shape::GetPoint(int part, int index) const
{
    const TGIS_PartView v = GetPartView(part);
    if (index < 0 || index >= v.Count)
        return {};
    return {v.x(index), v.y(index)};
}

TGIS_Point3D TGIS_Shape::GetPoint3D(int part, int index) const
{
    const TGIS_PartView v = GetPartView(part);
    if (index < 0 || index >= v.Count)
        return {};
    return {v.x(index), v.y(index), v.z(index), v.m(index)};
}

// ---------------------------------------------------------------- geometry edits

void TGIS_Shape::promoteInline()
{
    if (!(m_flags & FlagInline))
        return;
    const Layout l = layoutOf(Dimension());
    auto g = makeShared<GisGeometryData>();
    g->partCount = 1;
    if (m_flags & FlagInlinePoint) {
        g->coords.resize(size_t(l.stride), 0.0);
        g->coords[0] = m_inline[0];
        g->coords[1] = m_inline[1];
        if (l.z >= 0)
            g->coords[size_t(l.z)] = m_inline[2];
    }
    adoptGeometry(g.take());
}

void TGIS_Shape::detachGeometry(int extraPoints)
{
    promoteInline();
    GisGeometryData* const shared = geom();
    if (!shared) {
        adoptGeometry(makeShared<GisGeometryData>().take());
        return;
    }
    if (shared->ref.loadRelaxed() > 1) {
        auto g = makeShared<GisGeometryData>();
        g->coords.reserve(shared->coords.size() + size_t(std::max(0, extraPoints)) * 4);
        g->coords = shared->coords;
        g->partStarts = shared->partStarts;
        g->partCount = shared->partCount;
        adoptGeometry(g.take());
    }
}

void TGIS_Shape::AddPart()
{
    if (!canEdit())
        return;
    willChange();
    if (!(m_flags & FlagInline) && !geom() && inlineEligible(ShapeType(), Dimension())) {
        m_flags |= FlagInline;
        geometryChanged();
        return;
    }
    detachGeometry(0);
    const Layout l = layoutOf(Dimension());
    if (geom()->partCount >= 1 && geom()->partStarts.empty()) {
        geom()->partStarts.push_back(0);
    }
    if (geom()->partCount >= 1)
        geom()->partStarts.push_back(geom()->pointCount(l.stride));
    ++geom()->partCount;
    geometryChanged();
}

void TGIS_Shape::AddPoint(const TGIS_Point& p)
{
    AddPoint3D(TGIS_Point3D(p.X, p.Y));
}

void TGIS_Shape::AddPoint3D(const TGIS_Point3D& p)
{
    if (!canEdit())
        return;
    willChange();
    if (GetNumParts() == 0)
        AddPart();
    if ((m_flags & FlagInline) && !(m_flags & FlagInlinePoint)) {
        m_inline[0] = p.X;
        m_inline[1] = p.Y;
        m_inline[2] = Dimension() == TGIS_DimensionType::XYZ ? p.Z : 0.0;
        m_flags |= FlagInlinePoint;
        geometryChanged();
        return;
    }
    detachGeometry(1);
    const Layout l = layoutOf(Dimension());
    auto& c = geom()->coords;
    c.push_back(p.X);
    c.push_back(p.Y);
    if (l.stride > 2) {
        c.resize(c.size() + size_t(l.stride - 2), 0.0);
        double* pt = c.data() + c.size() - size_t(l.stride);
        if (l.z >= 0)
            pt[l.z] = p.Z;
        if (l.m >= 0)
            pt[l.m] = p.M;
    }
    geometryChanged();
}

void TGIS_Shape::AddPointsXY(std::span<const double> xy)
{
    if (!canEdit() || xy.size() < 2)
        return;
    willChange();
    const size_t n = xy.size() / 2;
    if (n == 1) {
        AddPoint(TGIS_Point(xy[0], xy[1]));
        return;
    }
    if (GetNumParts() == 0 && !inlineEligible(ShapeType(), Dimension()))
        AddPart();
    detachGeometry(int(n));
    if (geom()->partCount == 0)
        geom()->partCount = 1;
    const Layout l = layoutOf(Dimension());
    auto& c = geom()->coords;
    const size_t old = c.size();
    c.resize(old + n * size_t(l.stride), 0.0);
    double* out = c.data() + old;
    for (size_t i = 0; i < n; ++i, out += l.stride) {
        out[0] = xy[2 * i];
        out[1] = xy[2 * i + 1];
    }
    geometryChanged();
}

void TGIS_Shape::SetPoint3D(int part, int index, const TGIS_Point3D& p)
{
    if (!canEdit() || index < 0 || index >= GetPartSize(part))
        return;
    willChange();
    if (m_flags & FlagInline) {
        m_inline[0] = p.X;
        m_inline[1] = p.Y;
        m_inline[2] = Dimension() == TGIS_DimensionType::XYZ ? p.Z : 0.0;
    } else {
        detachGeometry(0);
        const Layout l = layoutOf(Dimension());
        double* pt = geom()->coords.data() + size_t(geom()->partStart(quint32(part)) + quint32(index)) * size_t(l.stride);
        pt[0] = p.X;
        pt[1] = p.Y;
        if (l.z >= 0)
            pt[l.z] = p.Z;
        if (l.m >= 0)
            pt[l.m] = p.M;
    }
    geometryChanged();
}

void TGIS_Shape::InsertPoint3D(int part, int index, const TGIS_Point3D& p)
{
    if (!canEdit() || part < 0 || part >= GetNumParts())
        return;
    willChange();
    const int size = GetPartSize(part);
    index = std::clamp(index, 0, size);
    detachGeometry(1);
    if (geom()->partCount == 0)
        geom()->partCount = 1;
    const Layout l = layoutOf(Dimension());
    const quint32 at = geom()->partStart(quint32(part)) + quint32(index);
    std::vector<double> pt(size_t(l.stride), 0.0);
    pt[0] = p.X;
    pt[1] = p.Y;
    if (l.z >= 0)
        pt[size_t(l.z)] = p.Z;
    if (l.m >= 0)
        pt[size_t(l.m)] = p.M;
    geom()->coords.insert(geom()->coords.begin() + ptrdiff_t(at) * l.stride, pt.begin(), pt.end());
    for (size_t k = size_t(part) + 1; k < geom()->partStarts.size(); ++k)
        ++geom()->partStarts[k];
    geometryChanged();
}

void TGIS_Shape::DeletePoint(int part, int index)
{
    if (!canEdit() || index < 0 || index >= GetPartSize(part))
        return;
    willChange();
    if (m_flags & FlagInline) {
        m_flags &= quint8(~FlagInlinePoint);
        m_inline[0] = m_inline[1] = m_inline[2] = 0.0;
        geometryChanged();
        return;
    }
    detachGeometry(0);
    const Layout l = layoutOf(Dimension());
    const quint32 at = geom()->partStart(quint32(part)) + quint32(index);
    auto first = geom()->coords.begin() + ptrdiff_t(at) * l.stride;
    geom()->coords.erase(first, first + l.stride);
    for (size_t k = size_t(part) + 1; k < geom()->partStarts.size(); ++k)
        --geom()->partStarts[k];
    geometryChanged();
}

void TGIS_Shape::CopyGeometry(const TGIS_Shape& other)
{
    if (!canEdit() || &other == this)
        return;
    willChange();
    if (other.Dimension() == Dimension() && (other.ShapeType() == ShapeType() || !(other.m_flags & FlagInline))) {
        takeGeometryOf(other);
        geometryChanged();
        return;
    }
    Reset();
    const bool locked = IsLocked();
    if (!locked)
        Lock();
    for (int p = 0; p < other.GetNumParts(); ++p) {
        AddPart();
        for (int i = 0; i < other.GetPartSize(p); ++i)
            AddPoint3D(other.GetPoint3D(p, i));
    }
    if (!locked)
        Unlock();
}

void TGIS_Shape::Reset()
{
    if (!canEdit())
        return;
    willChange();
    adoptGeometry(nullptr);
    geometryChanged();
}

void TGIS_Shape::StrokeArc(const TGIS_Point3D& center, double radiusX, double radiusY, double start, double stop,
                           double rotation, int segments)
{
    if (!canEdit())
        return;
    const double sweep = stop - start;
    const double turn = 2.0 * std::numbers::pi;
    if (!std::isfinite(sweep) || !std::isfinite(radiusX) || !std::isfinite(radiusY))
        return;
    int n = segments;
    if (n < 1)
        n = int(std::ceil(std::min(std::abs(sweep), 64.0 * turn) / turn * GisDefaultArcSegmentsPerTurn));
    n = std::clamp(n, 1, GisMaxArcSegments);
    const bool full = std::abs(sweep) >= turn - 1e-9;
    const double cr = std::cos(rotation);
    const double sr = std::sin(rotation);
    const bool locked = IsLocked();
    if (!locked)
        Lock();
    if (GetNumParts() == 0)
        AddPart();
    TGIS_Point3D first;
    for (int i = 0; i <= n; ++i) {
        TGIS_Point3D p;
        if (full && i == n) {
            p = first; // close exactly: cos/sin of a full turn are not exactly those of 0
        } else {
            const double a = start + sweep * double(i) / double(n);
            const double lx = radiusX * std::cos(a);
            const double ly = radiusY * std::sin(a);
            p = TGIS_Point3D(center.X + lx * cr - ly * sr, center.Y + lx * sr + ly * cr, center.Z, center.M);
        }
        if (i == 0)
            first = p;
        AddPoint3D(p);
        if (sweep == 0.0)
            break;
    }
    if (!locked)
        Unlock();
}

void TGIS_Shape::Move(double dx, double dy, double dz)
{
    if (!canEdit() || GetNumPoints() == 0)
        return;
    willChange();
    if (m_flags & FlagInline) {
        m_inline[0] += dx;
        m_inline[1] += dy;
        if (Dimension() == TGIS_DimensionType::XYZ)
            m_inline[2] += dz;
    } else {
        detachGeometry(0);
        const Layout l = layoutOf(Dimension());
        for (size_t i = 0; i < geom()->coords.size(); i += size_t(l.stride)) {
            geom()->coords[i] += dx;
            geom()->coords[i + 1] += dy;
            if (l.z >= 0)
                geom()->coords[i + size_t(l.z)] += dz;
        }
    }
    geometryChanged();
}

void TGIS_Shape::Rotate(const TGIS_Point& c, double angle)
{
    if (!canEdit() || GetNumPoints() == 0)
        return;
    willChange();
    const double ca = std::cos(angle);
    const double sa = std::sin(angle);
    auto turn = [&](double& x, double& y) {
        const double dx = x - c.X;
        const double dy = y - c.Y;
        x = c.X + dx * ca - dy * sa;
        y = c.Y + dx * sa + dy * ca;
    };
    if (m_flags & FlagInline) {
        turn(m_inline[0], m_inline[1]);
    } else {
        detachGeometry(0);
        const Layout l = layoutOf(Dimension());
        for (size_t i = 0; i < geom()->coords.size(); i += size_t(l.stride))
            turn(geom()->coords[i], geom()->coords[i + 1]);
    }
    geometryChanged();
}

void TGIS_Shape::Lock()
{
    if (m_lock < 255)
        ++m_lock;
}

void TGIS_Shape::Unlock()
{
    if (m_lock == 0)
        return;
    if (--m_lock == 0)
        trimStorage();
}

void TGIS_Shape::trimStorage()
{
    if (!geom() || geom()->ref.loadRelaxed() != 1)
        return;
    // Points added one by one leave up to half the array unused; a built shape keeps only what it holds.
    auto& c = geom()->coords;
    if (c.capacity() > c.size() + c.size() / 8 + 8) {
        willChange();
        if (geom()->ref.loadRelaxed() == 1) // a drawing's copy may share it now
            c.shrink_to_fit();
    }
}

// ---------------------------------------------------------------- measures

TGIS_Extent TGIS_Shape::Extent() const
{
    TGIS_Extent e = GisNoWorld();
    for (int p = 0; p < GetNumParts(); ++p) {
        const TGIS_PartView v = GetPartView(p);
        for (int i = 0; i < v.Count; ++i)
            e.include(TGIS_Point(v.x(i), v.y(i)));
    }
    return e;
}

double TGIS_Shape::Length() const
{
    const TGIS_ShapeType t = ShapeType();
    if (!isLinear(t) && !isAreal(t))
        return 0.0;
    double sum = 0.0;
    for (int p = 0; p < GetNumParts(); ++p)
        sum += GisPartLength(GetPartView(p), isAreal(t));
    return sum;
}

double TGIS_Shape::Area() const
{
    if (!isAreal(ShapeType()))
        return 0.0;
    return GisPolygonArea(*this);
}

TGIS_Point TGIS_Shape::Centroid() const
{
    return GisShapeCentroid(*this);
}

TGIS_Point TGIS_Shape::PointOnShape() const
{
    return GisPointOnShape(*this);
}

bool TGIS_Shape::Contains(const TGIS_Point& p) const
{
    if (!isAreal(ShapeType()))
        return false;
    return GisPointInPolygon(*this, p) != GisPointLocation::Outside;
}

double TGIS_Shape::DistanceTo(const TGIS_Point& p) const
{
    return GisDistanceToShape(*this, p);
}

double TGIS_Shape::LengthCS() const
{
    return GisShapeLengthCS(*this, Layer() ? Layer()->CS().get() : nullptr);
}

double TGIS_Shape::AreaCS() const
{
    return GisShapeAreaCS(*this, Layer() ? Layer()->CS().get() : nullptr);
}

// ---------------------------------------------------------------- attributes

QVariant TGIS_Shape::GetField(const QString& name) const
{
    if (name.compare(QLatin1String(GisFieldUid), Qt::CaseInsensitive) == 0)
        return QVariant::fromValue<qint64>(m_uid);
    if (name.compare(QLatin1String(GisFieldSelected), Qt::CaseInsensitive) == 0)
        return IsSelected();
    if (name.compare(QLatin1String(GisFieldHidden), Qt::CaseInsensitive) == 0)
        return IsHidden();
    if (name.compare(QLatin1String(GisFieldLength), Qt::CaseInsensitive) == 0)
        return Length();
    if (name.compare(QLatin1String(GisFieldArea), Qt::CaseInsensitive) == 0)
        return Area();
    if (!Layer())
        return {};
    const int f = Layer()->FindField(name);
    if (f < 0)
        return {};
    return GetFieldBySlot(Layer()->FieldInfo(f).Slot);
}

QString TGIS_Shape::GetFieldAsText(const QString& name) const
{
    return GisFieldValueToText(GetField(name));
}

QVariant TGIS_Shape::GetFieldBySlot(int slot) const
{
    if (m_oneValue)
        return slot == 0 ? cell::decode(m_cell) : QVariant();
    if (!m_attrData || slot < 0 || quint32(slot) >= m_attrData->Count)
        return {};
    return m_attrData->value(quint32(slot));
}

std::optional<QVariant> TGIS_Shape::PeekFieldBySlot(int slot) const
{
    if (m_oneValue) {
        if (slot != 0)
            return std::nullopt;
        return cell::decode(m_cell);
    }
    if (!m_attrData || slot < 0 || quint32(slot) >= m_attrData->Count)
        return std::nullopt;
    return m_attrData->value(quint32(slot));
}

bool TGIS_Shape::SetFieldBySlot(int slot, const QVariant& converted)
{
    if (slot < 0 || quint32(slot) >= GisAttributeData::kMaxSlots || !canEdit())
        return false;
    willChange();
    storeCell(quint32(slot), cell::encode(converted));
    attributesChanged();
    return true;
}

bool TGIS_Shape::SetFieldsBySlot(std::span<const int> places, std::span<const QVariant> converted)
{
    if (!canEdit())
        return false;
    const size_t n = std::min(places.size(), converted.size());
    const auto valid = [&](size_t i) { return places[i] >= 0 && quint32(places[i]) < GisAttributeData::kMaxSlots; };
    // The last place of the highest slot: its value goes in first, so the
    // values' block is made once with room for all.
    size_t top = n;
    for (size_t i = 0; i < n; ++i)
        if (valid(i) && (top == n || places[i] >= places[top]))
            top = i;
    if (top == n)
        return true;
    willChange();
    storeCell(quint32(places[top]), cell::encode(converted[top]));
    for (size_t i = 0; i < n; ++i)
        if (valid(i) && places[i] != places[top])
            storeCell(quint32(places[i]), cell::encode(converted[i]));
    attributesChanged();
    return true;
}

void TGIS_Shape::storeCell(quint32 at, quint64 c)
{
    // Room for every field the layer has now, so a reader filling one value
    // after another makes one block per shape (or none for a single field).
    const quint32 fields = Layer() ? quint32(std::max(0, Layer()->m_nextSlot)) : 0;
    if (at == 0 && fields <= 1 && (m_oneValue || !m_attrData)) {
        dropValues();
        m_cell = c;
        m_oneValue = 1;
        return;
    }
    if (m_oneValue) {
        // A second field: the one value goes into a block with room for them all.
        const quint64 first = m_cell;
        m_oneValue = 0;
        m_attrData = GisAttributeData::MakeWith(std::max(at + 1, fields), first);
        m_attrData->ref.ref();
    } else if (!m_attrData || at >= m_attrData->Capacity) {
        GisAttributeData* grown = GisAttributeData::Make(std::max(at + 1, fields), m_attrData);
        grown->ref.ref();
        release(m_attrData);
        m_attrData = grown;
    } else if (m_attrData->ref.loadRelaxed() > 1) {
        // Shared with a copy: a block of one's own with the same room.
        GisAttributeData* own = GisAttributeData::Make(m_attrData->Capacity, m_attrData);
        own->ref.ref();
        release(m_attrData);
        m_attrData = own;
    }
    m_attrData->setCell(at, c);
}

void TGIS_Shape::loadPoint(const TGIS_Point3D& p)
{
    m_flags |= FlagInline | FlagInlinePoint | FlagModified;
    m_inline[0] = p.X;
    m_inline[1] = p.Y;
    m_inline[2] = Dimension() == TGIS_DimensionType::XYZ ? p.Z : 0.0;
}

void TGIS_Shape::loadValue(int slot, const QVariant& v)
{
    if (slot >= 0 && quint32(slot) < GisAttributeData::kMaxSlots) {
        storeCell(quint32(slot), cell::encode(v));
        m_flags |= FlagModified;
    }
}

void TGIS_Shape::loadInteger(int slot, qint64 v)
{
    if (slot >= 0 && quint32(slot) < GisAttributeData::kMaxSlots) {
        storeCell(quint32(slot), cell::ofLong(v));
        m_flags |= FlagModified;
    }
}

void TGIS_Shape::loadReal(int slot, double v)
{
    if (slot >= 0 && quint32(slot) < GisAttributeData::kMaxSlots) {
        storeCell(quint32(slot), cell::ofDouble(v));
        m_flags |= FlagModified;
    }
}

bool TGIS_Shape::SetField(const QString& name, const QVariant& value)
{
    if (!Layer() || GisIsVirtualFieldName(name))
        return false;
    const int f = Layer()->FindField(name);
    if (f < 0)
        return false;
    bool ok = false;
    const TGIS_FieldInfo& info = Layer()->FieldInfo(f);
    if (info.Joined)
        return false; // a joined table's column is read-only
    const QVariant v = GisConvertFieldValue(info, value, &ok);
    return ok && SetFieldBySlot(info.Slot, v);
}

bool TGIS_Shape::SetFieldAsText(const QString& name, const QString& text)
{
    return SetField(name, QVariant(text));
}

void TGIS_Shape::CopyFields(const TGIS_Shape& source)
{
    if (!Layer() || !source.Layer() || &source == this || !canEdit())
        return;
    willChange();
    if (source.Layer() == Layer()) {
        takeValuesOf(source);
        attributesChanged();
        return;
    }
    for (const TGIS_FieldInfo& f : Layer()->Fields()) {
        const int sf = f.Joined ? -1 : source.Layer()->FindField(f.Name);
        if (sf < 0)
            continue;
        bool ok = false;
        const QVariant v = GisConvertFieldValue(f, source.GetFieldBySlot(source.Layer()->FieldInfo(sf).Slot), &ok);
        SetFieldBySlot(f.Slot, ok ? v : QVariant());
    }
}

// ---------------------------------------------------------------- state

void TGIS_Shape::SetSelected(bool on)
{
    if (on == IsSelected())
        return;
    willChange();
    m_flags = on ? quint8(m_flags | FlagSelected) : quint8(m_flags & ~FlagSelected);
    Invalidate();
}

void TGIS_Shape::SetHidden(bool on)
{
    if (on == IsHidden())
        return;
    willChange();
    m_flags = on ? quint8(m_flags | FlagHidden) : quint8(m_flags & ~FlagHidden);
    Invalidate();
}

bool TGIS_Shape::HasParams() const
{
    return m_ctx && m_ctx->Params;
}

TGIS_ParamsSectionVector& TGIS_Shape::Params()
{
    willChange();
    TGIS_LayerVector* const layer = Layer();
    QExplicitlySharedDataPointer<TGIS_ParamsSectionVector> own;
    if (!HasParams())
        own = layer ? makeShared<TGIS_ParamsSectionVector>(layer->Params()) : makeShared<TGIS_ParamsSectionVector>();
    else if (m_ctx->ref.loadRelaxed() > 1 || m_ctx->Params->ref.loadRelaxed() > 1)
        own = makeShared<TGIS_ParamsSectionVector>(*m_ctx->Params);
    // Parameters about to be written are this shape's alone, in a context of its own.
    if (own)
        m_ctx = GisShapeContext::Make(layer, std::move(own));
    // A caller writes through the reference: repaint, as the shape's look may change.
    Invalidate();
    return *m_ctx->Params;
}

const TGIS_ParamsSectionVector* TGIS_Shape::ParamsOrNull() const
{
    return m_ctx ? m_ctx->Params.data() : nullptr;
}

void TGIS_Shape::Delete()
{
    if (IsOwnedByLayer() && Layer()) {
        Layer()->DeleteShape(m_uid);
        return;
    }
    m_type = quint8(TGIS_ShapeType::Deleted);
}

void TGIS_Shape::Invalidate()
{
    if (IsOwnedByLayer() && Layer())
        Layer()->shapeInvalidated(*this);
}
