#include "kernel/GisCoordinateSystem.h"

#include <proj.h>

#include <QHash>

#include <cmath>
#include <mutex>
#include <numbers>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

struct PjDeleter {
    void operator()(PJ* p) const { proj_destroy(p); }
};
using PjPtr = std::unique_ptr<PJ, PjDeleter>;

struct ContextDeleter {
    void operator()(PJ_CONTEXT* c) const { proj_context_destroy(c); }
};

struct ObjListDeleter {
    void operator()(PJ_OBJ_LIST* l) const { proj_list_destroy(l); }
};

struct IntListDeleter {
    void operator()(int* l) const { proj_int_list_destroy(l); }
};

struct StringListDeleter {
    void operator()(PROJ_STRING_LIST l) const { proj_string_list_destroy(l); }
};
using StringListPtr = std::unique_ptr<char*, StringListDeleter>;

struct PairHash {
    size_t operator()(const std::pair<quint64, quint64>& k) const noexcept
    {
        return std::hash<quint64>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
    }
};

// A PJ object must only be used with the context it was made in, and a context
// only by one thread at a time: so each thread has its own context and its own
// transformation cache. The cache is small in practice (a project has a handful
// of systems); the bound only stops a pathological caller from growing it.
struct ThreadState {
    std::unique_ptr<PJ_CONTEXT, ContextDeleter> ctx{proj_context_create()};
    // Declared after ctx, so destroyed before it.
    std::unordered_map<std::pair<quint64, quint64>, PjPtr, PairHash> transforms;

    ThreadState()
    {
        // Failures reach the callers as null results; PROJ must not also print them.
        proj_log_level(ctx.get(), PJ_LOG_NONE);
    }
};

ThreadState& threadState()
{
    thread_local ThreadState state;
    return state;
}

constexpr size_t kMaxCachedTransforms = 256;
constexpr size_t kMaxCachedCodes = 4096;

QString fromUtf8(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// The horizontal part of a system: a system with a TOWGS84 clause is a bound
// system around the one that matters, a compound one starts with it.
PjPtr horizontalCrs(PJ_CONTEXT* ctx, const PJ* crs)
{
    PjPtr current(proj_clone(ctx, crs));
    for (int depth = 0; current && depth < 4; ++depth) {
        switch (proj_get_type(current.get())) {
        case PJ_TYPE_BOUND_CRS:
            current.reset(proj_get_source_crs(ctx, current.get()));
            break;
        case PJ_TYPE_COMPOUND_CRS:
            current.reset(proj_crs_get_sub_crs(ctx, current.get(), 0));
            break;
        default:
            return current;
        }
    }
    return current;
}

int epsgCodeOf(const PJ* crs)
{
    const char* auth = proj_get_id_auth_name(crs, 0);
    const char* code = proj_get_id_code(crs, 0);
    if (auth && code && qstricmp(auth, "EPSG") == 0) {
        bool ok = false;
        const int n = QByteArray(code).toInt(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// The EPSG code a system without an identifier matches; 0 when no entry of the
// database is equivalent (confidence 90 and up: equivalent, names may differ,
// which is what ESRI .prj files give).
int identifyEpsg(PJ_CONTEXT* ctx, const PJ* crs)
{
    if (const int direct = epsgCodeOf(crs))
        return direct;
    // A TOWGS84 clause wraps the system in a bound one that has no identifier
    // of its own; the system inside is the one the code belongs to.
    if (proj_get_type(crs) == PJ_TYPE_BOUND_CRS) {
        PjPtr source(proj_get_source_crs(ctx, crs));
        return source ? identifyEpsg(ctx, source.get()) : 0;
    }
    int* rawConfidence = nullptr;
    std::unique_ptr<PJ_OBJ_LIST, ObjListDeleter> candidates(proj_identify(ctx, crs, "EPSG", nullptr, &rawConfidence));
    std::unique_ptr<int, IntListDeleter> confidence(rawConfidence);
    if (!candidates || !confidence)
        return 0;
    const int n = proj_list_get_count(candidates.get());
    for (int i = 0; i < n; ++i) {
        if (confidence.get()[i] < 90)
            continue;
        PjPtr candidate(proj_list_get(ctx, candidates.get(), i));
        if (candidate)
            return epsgCodeOf(candidate.get());
    }
    return 0;
}

QString oneLineWkt(PJ_CONTEXT* ctx, const PJ* crs)
{
    const char* const options[] = {"MULTILINE=NO", nullptr};
    if (const char* wkt1 = proj_as_wkt(ctx, crs, PJ_WKT1_GDAL, options))
        return QString::fromUtf8(wkt1);
    return fromUtf8(proj_as_wkt(ctx, crs, PJ_WKT2_2019, options));
}

} // namespace

class TGIS_CSCoordinateSystem::Impl {
public:
    // Equal definitions get equal ids; the transformation cache is keyed by them.
    quint64 id = 0;
    // What PROJ builds the system from again in another thread's context.
    QByteArray definition;
    int epsg = 0;
    QString name;
    QString wkt;
    bool geographic = false;
    bool projected = false;
};

namespace {

struct FactoryState {
    std::mutex mutex;
    QHash<QByteArray, quint64> ids;
    std::unordered_map<int, TGIS_CSCoordinateSystemPtr> byCode;
};

FactoryState& factoryState()
{
    static FactoryState state;
    return state;
}

quint64 internDefinition(const QByteArray& definition)
{
    FactoryState& f = factoryState();
    std::lock_guard lock(f.mutex);
    auto it = f.ids.constFind(definition);
    if (it != f.ids.constEnd())
        return it.value();
    const quint64 id = quint64(f.ids.size()) + 1;
    f.ids.insert(definition, id);
    return id;
}

TGIS_CSCoordinateSystemPtr makeSystem(PJ_CONTEXT* ctx, const PJ* crs, QByteArray definition, int epsg)
{
    auto impl = std::make_unique<TGIS_CSCoordinateSystem::Impl>();
    impl->definition = std::move(definition);
    impl->id = internDefinition(impl->definition);
    impl->epsg = epsg;
    impl->name = fromUtf8(proj_get_name(crs));
    impl->wkt = oneLineWkt(ctx, crs);
    if (PjPtr horizontal = horizontalCrs(ctx, crs)) {
        const PJ_TYPE type = proj_get_type(horizontal.get());
        impl->geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
        impl->projected = type == PJ_TYPE_PROJECTED_CRS;
    }
    return std::make_shared<const TGIS_CSCoordinateSystem>(std::move(impl));
}

TGIS_CSCoordinateSystemPtr createByEpsg(int code)
{
    ThreadState& ts = threadState();
    const QByteArray codeText = QByteArray::number(code);
    PjPtr crs(proj_create_from_database(ts.ctx.get(), "EPSG", codeText.constData(), PJ_CATEGORY_CRS, 0, nullptr));
    if (!crs || !proj_is_crs(crs.get()))
        return nullptr;
    return makeSystem(ts.ctx.get(), crs.get(), "EPSG:" + codeText, code);
}

// Null only when PROJ's database is missing, which then fails every conversion.
const TGIS_CSCoordinateSystem* wgs84()
{
    static const TGIS_CSCoordinateSystemPtr system = TGIS_CSFactory::ByEPSG(4326);
    return system.get();
}

// The cached transformation between two systems for this thread, normalised to
// the map's axis order; null when PROJ cannot build one.
PJ* transformationFor(const TGIS_CSCoordinateSystem::Impl& from, const TGIS_CSCoordinateSystem::Impl& to)
{
    ThreadState& ts = threadState();
    const std::pair<quint64, quint64> key{from.id, to.id};
    auto it = ts.transforms.find(key);
    if (it != ts.transforms.end())
        return it->second.get();

    PJ_CONTEXT* ctx = ts.ctx.get();
    PjPtr normalised;
    PjPtr source(proj_create(ctx, from.definition.constData()));
    PjPtr target(proj_create(ctx, to.definition.constData()));
    if (source && target) {
        PjPtr raw(proj_create_crs_to_crs_from_pj(ctx, source.get(), target.get(), nullptr, nullptr));
        if (raw)
            normalised.reset(proj_normalize_for_visualization(ctx, raw.get()));
    }
    if (ts.transforms.size() >= kMaxCachedTransforms)
        ts.transforms.clear();
    // A failure is cached too, so a bad pair does not hit the database per point.
    return ts.transforms.emplace(key, std::move(normalised)).first->second.get();
}

bool finite(const PJ_COORD& c)
{
    return std::isfinite(c.xyz.x) && std::isfinite(c.xyz.y) && std::isfinite(c.xyz.z);
}

constexpr double kRadToDeg = 180.0 / std::numbers::pi;
constexpr double kDegToRad = std::numbers::pi / 180.0;

} // namespace

TGIS_CSCoordinateSystem::TGIS_CSCoordinateSystem(std::unique_ptr<const Impl> impl) : m_impl(std::move(impl)) {}

TGIS_CSCoordinateSystem::~TGIS_CSCoordinateSystem() = default;

int TGIS_CSCoordinateSystem::EPSG() const { return m_impl->epsg; }
QString TGIS_CSCoordinateSystem::Name() const { return m_impl->name; }
QString TGIS_CSCoordinateSystem::WKT() const { return m_impl->wkt; }
bool TGIS_CSCoordinateSystem::IsGeographic() const { return m_impl->geographic; }
bool TGIS_CSCoordinateSystem::IsProjected() const { return m_impl->projected; }

bool TGIS_CSCoordinateSystem::SameDefinition(const TGIS_CSCoordinateSystem& other) const
{
    return m_impl->id == other.m_impl->id;
}

std::optional<TGIS_Point3D> TGIS_CSCoordinateSystem::FromWGS3D(const TGIS_Point3D& wgsRadians) const
{
    const TGIS_CSCoordinateSystem* wgs = wgs84();
    if (!wgs)
        return std::nullopt;
    const TGIS_Point3D degrees(wgsRadians.X * kRadToDeg, wgsRadians.Y * kRadToDeg, wgsRadians.Z, wgsRadians.M);
    return Transform(degrees, *wgs, *this);
}

std::optional<TGIS_Point3D> TGIS_CSCoordinateSystem::ToWGS3D(const TGIS_Point3D& point) const
{
    const TGIS_CSCoordinateSystem* wgs = wgs84();
    if (!wgs)
        return std::nullopt;
    const std::optional<TGIS_Point3D> degrees = Transform(point, *this, *wgs);
    if (!degrees)
        return std::nullopt;
    return TGIS_Point3D(degrees->X * kDegToRad, degrees->Y * kDegToRad, degrees->Z, degrees->M);
}

TGIS_CSCoordinateSystemPtr TGIS_CSFactory::ByEPSG(int code)
{
    if (code <= 0)
        return nullptr;
    FactoryState& f = factoryState();
    {
        std::lock_guard lock(f.mutex);
        auto it = f.byCode.find(code);
        if (it != f.byCode.end())
            return it->second;
    }
    // Built outside the lock: the database lookup is the slow part, and two
    // threads racing on one code just build it twice.
    TGIS_CSCoordinateSystemPtr system = createByEpsg(code);
    std::lock_guard lock(f.mutex);
    if (f.byCode.size() >= kMaxCachedCodes) {
        // Only unknown codes can pile up (typed or macro input); drop those.
        std::erase_if(f.byCode, [](const auto& entry) { return entry.second == nullptr; });
    }
    auto [it, inserted] = f.byCode.emplace(code, system);
    return it->second;
}

TGIS_CSCoordinateSystemPtr TGIS_CSFactory::ByWKT(const QString& wkt)
{
    const QByteArray text = wkt.trimmed().toUtf8();
    if (text.isEmpty())
        return nullptr;
    ThreadState& ts = threadState();
    PJ_CONTEXT* ctx = ts.ctx.get();
    PROJ_STRING_LIST rawWarnings = nullptr;
    PROJ_STRING_LIST rawErrors = nullptr;
    PjPtr crs(proj_create_from_wkt(ctx, text.constData(), nullptr, &rawWarnings, &rawErrors));
    StringListPtr warnings(rawWarnings);
    StringListPtr errors(rawErrors);
    if (!crs || !proj_is_crs(crs.get()))
        return nullptr;
    // The canonical WKT2 text: equal systems written differently still differ
    // here, which only costs a second cache entry.
    const char* const options[] = {"MULTILINE=NO", nullptr};
    const char* definition = proj_as_wkt(ctx, crs.get(), PJ_WKT2_2019, options);
    if (!definition)
        return nullptr;
    return makeSystem(ctx, crs.get(), QByteArray(definition), identifyEpsg(ctx, crs.get()));
}

std::optional<TGIS_Point3D> Transform(const TGIS_Point3D& point, const TGIS_CSCoordinateSystem& from,
                                      const TGIS_CSCoordinateSystem& to)
{
    if (from.SameDefinition(to))
        return point;
    PJ* p = transformationFor(*from.m_impl, *to.m_impl);
    if (!p)
        return std::nullopt;
    proj_errno_reset(p);
    const PJ_COORD out = proj_trans(p, PJ_FWD, proj_coord(point.X, point.Y, point.Z, HUGE_VAL));
    if (!finite(out))
        return std::nullopt;
    return TGIS_Point3D(out.xyz.x, out.xyz.y, out.xyz.z, point.M);
}

TGIS_Extent TransformExtent(const TGIS_Extent& extent, const TGIS_CSCoordinateSystem& from,
                            const TGIS_CSCoordinateSystem& to)
{
    if (extent.isEmpty() || from.SameDefinition(to))
        return extent;
    TGIS_Extent out = GisNoWorld();
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j) {
            const auto r = Transform(
                TGIS_Point3D(extent.XMin + extent.width() * i / 4.0, extent.YMin + extent.height() * j / 4.0), from, to);
            if (r)
                out.include(r->toPoint());
        }
    return out;
}

bool TransformPoints(std::span<TGIS_Point3D> points, const TGIS_CSCoordinateSystem& from,
                     const TGIS_CSCoordinateSystem& to)
{
    if (points.empty() || from.SameDefinition(to))
        return true;
    PJ* p = transformationFor(*from.m_impl, *to.m_impl);
    if (!p)
        return false;
    std::vector<TGIS_Point3D> work(points.begin(), points.end());
    const size_t stride = sizeof(TGIS_Point3D);
    const size_t n = work.size();
    proj_errno_reset(p);
    proj_trans_generic(p, PJ_FWD, &work[0].X, stride, n, &work[0].Y, stride, n, &work[0].Z, stride, n, nullptr, 0, 0);
    for (const TGIS_Point3D& q : work) {
        if (!std::isfinite(q.X) || !std::isfinite(q.Y) || !std::isfinite(q.Z))
            return false;
    }
    std::copy(work.begin(), work.end(), points.begin());
    return true;
}
