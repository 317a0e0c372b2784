/*
 * Reads an uncompressed LAS point cloud whole into memory and serves its points as pixels, as
 * shapes with attributes or as plain coordinates. Open loads the records in blocks and notes a
 * bounding box for each run of consecutive records; drawing and searching compare the wanted area,
 * in raw integer units, with these boxes and skip runs that lie outside. The path's suffix selects
 * a coarser overview that draws the centres of occupied voxels. The loaded data is shared with the
 * draw items, so an item keeps its points when the layer is reopened. Shapes are filled into one
 * reused object, so each replaces the one before.
 */
#include "kernel/GisLayerLAS.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisRenderer.h"
#include "kernel/GisShape.h"

#include <QFile>
#include <QPainter>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const QString kPointCloudSuffix = QStringLiteral("?pc");
const QString kVoxelSuffix = QStringLiteral("?pcf");
// The voxel overview's grid: at most this many cells along X or Y, and along Z.
constexpr int kVoxelCellsXY = 256;
constexpr int kVoxelCellsZ = 32;

// Raw integer coordinate of a map value along one axis, clamped to the int32 range.
double toRaw(double v, double scale, double offset)
{
    // Neither rounded nor limited here; rawExtent does both once it knows that the box can hold a
    // point.
    return (v - offset) / scale;
}

qint32 clampRaw(double r)
{
    // Written as a negation so that NaN also ends here. The limits come before the cast, because
    // converting a double outside the int32 range is undefined.
    if (!(r > double(std::numeric_limits<qint32>::min())))
        return std::numeric_limits<qint32>::min();
    if (r >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    return qint32(r);
}

// The extent in raw units of a header (rounded outward); false when it holds no raw value.
bool rawExtent(const TGIS_Extent& e, const las::Header& h, qint32 out[4])
{
    if (e.isEmpty())
        return false;
    double x0 = toRaw(e.XMin, h.scale[0], h.offsets[0]), x1 = toRaw(e.XMax, h.scale[0], h.offsets[0]);
    double y0 = toRaw(e.YMin, h.scale[1], h.offsets[1]), y1 = toRaw(e.YMax, h.scale[1], h.offsets[1]);
    // A negative scale turns the axis round, so the smaller map value can give the larger raw one.
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    // A point exactly on the edge may be a rounding step away in raw units.
    x0 = std::floor(x0 - 1e-6);
    // With scale 0.01 and offset 0, an XMin of 1.234 is raw 123.4 and becomes 123, and an XMax of
    // 2.0 is raw 200 and becomes 201. The box may thus hold a few points too many but loses none
    // on the edge; NextIn sorts out the extra ones.
    y0 = std::floor(y0 - 1e-6);
    x1 = std::ceil(x1 + 1e-6);
    y1 = std::ceil(y1 + 1e-6);
    // Has to be tested before clamping. A box wholly beyond the int32 range would otherwise shrink
    // onto its limit and match points lying there.
    if (x1 < double(std::numeric_limits<qint32>::min()) || y1 < double(std::numeric_limits<qint32>::min()) ||
        x0 > double(std::numeric_limits<qint32>::max()) || y0 > double(std::numeric_limits<qint32>::max()))
        return false;
    out[0] = clampRaw(x0);
    out[1] = clampRaw(y0);
    out[2] = clampRaw(x1);
    out[3] = clampRaw(y1);
    return true;
}

// A large buffer filled once: huge pages (where the system gives them on
// request) save most of the page faults of the first touch.
void adviseHugePages(char* p, qint64 size)
{
    constexpr quintptr huge = 2 << 20;
    // Below 8 MiB the gain is not worth the call.
    if (size < qint64(4 * huge))
        return;
    // The start is rounded up and the end down to 2 MiB, so only whole huge pages inside the
    // buffer are named: a start of 0x300000 becomes 0x400000. The result of madvise is ignored
    // because it is only a hint; the buffer works the same without it.
    const quintptr from = (quintptr(p) + huge - 1) & ~(huge - 1);
    const quintptr to = (quintptr(p) + quintptr(size)) & ~(huge - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Carries the open file through the untyped context pointer of the readRange callback.
struct FileRange {
    QFile* file;
};

// Returns an empty array when the seek fails, and fewer bytes than asked for near the end of the
// file.
QByteArray readRange(void* ctx, qint64 offset, qint64 size)
{
    auto* f = static_cast<FileRange*>(ctx)->file;
    if (!f->seek(offset))
        return {};
    return f->read(size);
}

// The bounding boxes of the runs of records [from, to), and the extent so far.
// The hot loop of opening: plain loads and compares, no calls.
void indexRuns(TGIS_LasData& d, qint64 from, qint64 to, qint32 all[4])
{
    const int len = d.Info.header.recordLength;
    // The start must be a multiple of RunLength, because each run's box is stored whole, not
    // merged with an earlier part. Open keeps to this by reading blocks of whole runs.
    for (qint64 r0 = from; r0 < to; r0 += TGIS_LasData::RunLength) {
        const qint64 r1 = std::min(to, r0 + TGIS_LasData::RunLength);
        // The box starts inside out, so the first record sets all four sides.
        qint32 x0 = std::numeric_limits<qint32>::max(), y0 = x0;
        qint32 x1 = std::numeric_limits<qint32>::min(), y1 = x1;
        const char* rec = d.Record(r0);
        const char* end = rec + (r1 - r0) * len;
        for (; rec < end; rec += len) {
            qint32 xy[2];
            // Copied rather than read through a pointer, since a record's start need not be
            // aligned for an int32. X and Y are its first eight bytes.
            std::memcpy(xy, rec, sizeof xy); // little-endian, as the file
            if (xy[0] < x0) x0 = xy[0];
            if (xy[0] > x1) x1 = xy[0];
            if (xy[1] < y0) y0 = xy[1];
            if (xy[1] > y1) y1 = xy[1];
        }
        d.Runs[size_t(r0 / TGIS_LasData::RunLength)] = {x0, y0, x1, y1};
        if (x0 < all[0]) all[0] = x0;
        if (y0 < all[1]) all[1] = y0;
        if (x1 > all[2]) all[2] = x1;
        if (y1 > all[3]) all[3] = y1;
    }
}

void setExtent(TGIS_LasData& d, const qint32 all[4])
{
    // Without points the limits are still inside out and would give a meaningless box, so the
    // extent keeps its initial value.
    if (d.Count == 0)
        return;
    const las::Header& h = d.Info.header;
    const double ax = all[0] * h.scale[0] + h.offsets[0], bx = all[2] * h.scale[0] + h.offsets[0];
    const double ay = all[1] * h.scale[1] + h.offsets[1], by = all[3] * h.scale[1] + h.offsets[1];
    // Ordered again because a negative scale swaps the ends.
    d.Extent = TGIS_Extent(std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
}

// The voxel overview: cubic-ish cells over the cloud, one centre per occupied cell.
void buildVoxels(TGIS_LasData& d)
{
    if (d.Count == 0)
        return;
    const las::Header& h = d.Info.header;
    // The heights need a pass of their own: the run boxes cover X and Y only.
    double zmin = std::numeric_limits<double>::max(), zmax = -zmin;
    for (qint64 i = 0; i < d.Count; ++i) {
        const double z = las::RawZ(d.Record(i)) * h.scale[2] + h.offsets[2];
        zmin = std::min(zmin, z);
        zmax = std::max(zmax, z);
    }
    const TGIS_Extent& e = d.Extent;
    // The lower limit keeps the cell size above zero when the points share one position.
    const double side = std::max({e.width(), e.height(), 1e-9});
    const double cell = side / kVoxelCellsXY;
    // The extra cell takes points on the far edge. An extent of 512 by 128 gives cells of 2, so
    // 257 columns and 65 rows.
    const int nx = std::clamp(int(std::floor(e.width() / cell)) + 1, 1, kVoxelCellsXY + 1);
    const int ny = std::clamp(int(std::floor(e.height() / cell)) + 1, 1, kVoxelCellsXY + 1);
    // Cells are never flatter than they are wide: with a cell of 2 and heights from 0 to 16, 16 /
    // 32 = 0.5 is raised to 2, which gives 9 layers.
    const double zcell = std::max((zmax - zmin) / kVoxelCellsZ, cell);
    const int nz = std::clamp(int(std::floor((zmax - zmin) / zcell)) + 1, 1, kVoxelCellsZ + 1);
    // One bit per cell; at the largest grid, 257 x 257 x 33, that is 2,179,617 bits or about 270
    // KB.
    std::vector<bool> seen(size_t(nx) * size_t(ny) * size_t(nz), false);
    for (qint64 i = 0; i < d.Count; ++i) {
        const char* rec = d.Record(i);
        const double x = las::RawX(rec) * h.scale[0] + h.offsets[0];
        const double y = las::RawY(rec) * h.scale[1] + h.offsets[1];
        const double z = las::RawZ(rec) * h.scale[2] + h.offsets[2];
        // The clamp catches a coordinate that rounding has pushed just past the extent.
        const int cx = std::clamp(int((x - e.XMin) / cell), 0, nx - 1);
        const int cy = std::clamp(int((y - e.YMin) / cell), 0, ny - 1);
        const int cz = std::clamp(int((z - zmin) / zcell), 0, nz - 1);
        const size_t k = (size_t(cz) * size_t(ny) + size_t(cy)) * size_t(nx) + size_t(cx);
        if (seen[k])
            continue;
        seen[k] = true;
        // The cell's centre is stored, not the point that was found, so the overview is a regular
        // grid. The cells come in the order in which the file first touches them.
        d.Voxels.push_back(TGIS_Point3D(e.XMin + (cx + 0.5) * cell, e.YMin + (cy + 0.5) * cell, zmin + (cz + 0.5) * zcell));
    }
}

struct FieldDef {
    const char* name;
    TGIS_FieldType type;
    int width;
    int decimals;
};

// The box of a grid of points over an extent, converted into another system;
// the whole plane when a point does not convert.
TGIS_Extent extentInLayer(const TGIS_Extent& e, const TGIS_CSCoordinateSystem& from, const TGIS_CSCoordinateSystem& to)
{
    TGIS_Extent out = GisNoWorld();
    // Samples 25 points, edges and interior, because a straight edge can bend in the other system
    // and the corners alone could miss its bulge.
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j) {
            const auto r = Transform(TGIS_Point3D(e.XMin + e.width() * i / 4.0, e.YMin + e.height() * j / 4.0), from, to);
            // Falling back to the whole plane costs speed only: nothing is skipped beforehand, and
            // each point is still checked against the view when drawn.
            if (!r)
                return GisWholeWorld();
            out.include(r->toPoint());
        }
    return out;
}

// Holds all that drawing needs through shared pointers to const data, so it does not reach back
// into the layer, which may be changed or reopened meanwhile.
class LasDrawItem : public GisDrawItem {
public:
    std::shared_ptr<const TGIS_LasData> Data;
    std::shared_ptr<const TGIS_ParamsList> Params;
    bool Voxel = false;
    // Set when the cloud's system differs from the map's: points are converted as drawn.
    TGIS_CSCoordinateSystemPtr LayerCS;

    void Draw(QPainter& painter, const GisDrawContext& ctx, GisRenderPass pass, QString*) const override
    {
        // The pass is a set of bits; the points are drawn only in a pass that includes the layer
        // bit.
        if (!(int(pass) & int(GisRenderPass::Layer)) || !Data || Data->Count == 0)
            return;
        // Sections are drawn in list order, so a later one paints over an earlier one. Each scans
        // the points anew with its own record of taken pixels.
        for (int s = 0; s < Params->Count(); ++s) {
            const TGIS_ParamsSectionVector& sec = Params->Items(s);
            if (!sec.Visible || !sec.Active || !inRange(sec, ctx))
                continue;
            drawSection(painter, ctx, sec);
        }
    }

private:
    static bool inRange(const TGIS_ParamsSectionVector& sec, const GisDrawContext& ctx)
    {
        // A tiny relative tolerance, so that a view set exactly to a limit is not lost to
        // rounding. A limit of zero or less does not apply.
        constexpr double slack = 1e-9;
        const double s = ctx.Scale;
        const double z = ctx.ScreenZoom;
        return !(sec.MinScale > 0 && s < sec.MinScale * (1 - slack)) && !(sec.MaxScale > 0 && s > sec.MaxScale * (1 + slack)) &&
               !(sec.MinZoom > 0 && z < sec.MinZoom * (1 - slack)) && !(sec.MaxZoom > 0 && z > sec.MaxZoom * (1 + slack));
    }

    static double pixels(const TGIS_ParamSize& v, const GisDrawContext& ctx)
    {
        // A size bound to an expression or a renderer would need a value per point, which is not
        // evaluated here, so it is drawn as one pixel.
        if (v.Binding.IsSet() || v.FromRenderer)
            return 1.0;
        // Goes from map units through metres to pixels: a size of 2 m on a map in metres at a zoom
        // of 5 pixels per unit gives 10 pixels.
        if (v.IsMapUnits())
            return ctx.UnitMetres > 0 ? std::abs(v.Value) * v.UnitMetres() / ctx.UnitMetres * ctx.View.Zoom() : 1.0;
        // 6 points at 96 dpi give 6 * 96 / 72 = 8 pixels.
        return std::abs(v.ToPoints(96.0)) * ctx.Dpi / 72.0;
    }

    void drawSection(QPainter& painter, const GisDrawContext& ctx, const TGIS_ParamsSectionVector& sec) const
    {
        const TGIS_ParamsMarker& m = sec.Marker;
        // The smart size takes precedence when it is set to a fixed value other than zero.
        const bool smart = !m.SmartSize.Binding.IsSet() && m.SmartSize.Value != 0.0;
        const double size = std::max(1.0, pixels(smart ? m.SmartSize : m.Size, ctx));
        const QColor color = GisToQColor(m.Color.Value);
        const QSize vs = ctx.View.Size();
        const TGIS_Extent view = ctx.View.VisibleExtent();
        // Each pixel gets one marker: further points landing there change nothing.
        std::vector<bool> taken(size_t(vs.width()) * size_t(vs.height()), false);
        std::vector<QPointF> batch;
        batch.reserve(4096);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        QPen pen(color);
        pen.setWidthF(size);
        // A square cap makes each drawn point a square of the pen's width.
        pen.setCapStyle(Qt::SquareCap);
        painter.setPen(pen);
        const QTransform toPixel = ctx.View.MapToPixelTransform();
        auto flush = [&] {
            if (!batch.empty())
                painter.drawPoints(batch.data(), int(batch.size()));
            batch.clear();
        };
        auto put = [&](double x, double y) {
            const QPointF p = toPixel.map(QPointF(x, y));
            const int px = int(std::floor(p.x())), py = int(std::floor(p.y()));
            // Points outside the window by no more than the marker size are kept, since part of
            // their marker can still be visible.
            if (px < -size || py < -size || px >= vs.width() + size || py >= vs.height() + size)
                return;
            // Only pixels inside the window have an entry in the bitmap; a negative position would
            // become a huge index. Points in the margin are therefore drawn without the duplicate
            // check.
            if (px >= 0 && py >= 0 && px < vs.width() && py < vs.height()) {
                const size_t k = size_t(py) * size_t(vs.width()) + size_t(px);
                if (taken[k])
                    return;
                taken[k] = true;
            }
            // Aliased points fill the pixel whose corner they name.
            batch.push_back(QPointF(px, py));
            if (batch.size() >= 4096)
                flush();
        };
        // Grow by the marker so points just outside still show their part.
        const double grow = size / std::max(ctx.View.Zoom(), 1e-300);
        TGIS_Extent want(view.XMin - grow, view.YMin - grow, view.XMax + grow, view.YMax + grow);
        std::vector<TGIS_Point3D> moved;
        // Sends a point straight to put when no conversion is needed, else collects it so that up
        // to 4096 are converted in one call. A group whose conversion fails is not drawn.
        auto take = [&](double x, double y) {
            if (!LayerCS) {
                put(x, y);
                return;
            }
            moved.push_back(TGIS_Point3D(x, y));
            if (moved.size() >= 4096) {
                if (TransformPoints(moved, *LayerCS, *ctx.CS))
                    for (const TGIS_Point3D& q : moved)
                        put(q.X, q.Y);
                moved.clear();
            }
        };
        // The points are filtered in their own system, so the wanted area has to be converted into
        // it first.
        if (LayerCS)
            want = extentInLayer(want, *ctx.CS, *LayerCS);
        if (Voxel) {
            for (const TGIS_Point3D& v : Data->Voxels)
                if (want.contains(v.toPoint()))
                    take(v.X, v.Y);
        } else {
            const las::Header& h = Data->Info.header;
            qint32 raw[4];
            if (rawExtent(want, h, raw)) {
                const int len = h.recordLength;
                for (size_t r = 0; r < Data->Runs.size(); ++r) {
                    // Checked once per run rather than per point. After a cancel, the points
                    // gathered so far are still drawn and the painter is restored.
                    if (ctx.Cancelled())
                        break;
                    const TGIS_LasData::Run& run = Data->Runs[r];
                    if (run.MaxX < raw[0] || run.MinX > raw[2] || run.MaxY < raw[1] || run.MinY > raw[3])
                        continue;
                    const qint64 from = qint64(r) * TGIS_LasData::RunLength;
                    const qint64 to = std::min(Data->Count, from + TGIS_LasData::RunLength);
                    const char* rec = Data->Record(from);
                    for (qint64 i = from; i < to; ++i, rec += len) {
                        const qint32 x = las::RawX(rec), y = las::RawY(rec);
                        // A plain integer test before any scaling. Unlike NextIn there is no exact
                        // test after it, because put drops what falls outside the window.
                        if (x < raw[0] || x > raw[2] || y < raw[1] || y > raw[3])
                            continue;
                        take(x * h.scale[0] + h.offsets[0], y * h.scale[1] + h.offsets[1]);
                    }
                }
            }
        }
        // The last, partly filled group. It has to come before the final flush, as put only adds
        // to the batch that flush draws.
        if (!moved.empty() && TransformPoints(moved, *LayerCS, *ctx.CS))
            for (const TGIS_Point3D& q : moved)
                put(q.X, q.Y);
        flush();
        painter.restore();
    }
};

} // namespace

// Where each attribute is stored in the shape; -1 means the file's point format has no such value
// or the field could not be added, and ShapeOfPoint then skips it.
struct TGIS_LayerLAS::FieldSlots {
    int z = -1, intensity = -1, returnNumber = -1, numberOfReturns = -1, classification = -1, scanAngle = -1,
        userData = -1, pointSourceId = -1, gpsTime = -1, red = -1, green = -1, blue = -1, nir = -1;
    // The slot paired with the description needed to decode the value from a record.
    std::vector<std::pair<int, las::ExtraField>> extra;
};

// Returns the index of the first point at or after the start that lies in the extent, in file
// order, or -1. The raw box must come from rawExtent for the same extent. To continue, callers
// pass the last index plus one; starting inside a run works, as that run's box is simply tested
// again.
qint64 TGIS_LasData::NextIn(qint64 from, const qint32 raw[4], const TGIS_Extent& extent) const
{
    qint64 i = std::max<qint64>(from, 0);
    while (i < Count) {
        const size_t r = size_t(i / RunLength);
        const Run& run = Runs[r];
        const qint64 runEnd = std::min(Count, qint64(r + 1) * RunLength);
        if (run.MaxX < raw[0] || run.MinX > raw[2] || run.MaxY < raw[1] || run.MinY > raw[3]) {
            // Jumps over the rest of the run without touching its records.
            i = runEnd;
            continue;
        }
        for (; i < runEnd; ++i) {
            const char* rec = Record(i);
            const qint32 x = las::RawX(rec), y = las::RawY(rec);
            if (x < raw[0] || x > raw[2] || y < raw[1] || y > raw[3])
                continue;
            // The raw box is rounded outward: the exact test is on map values.
            if (extent.contains(XY(i)))
                return i;
        }
    }
    return -1;
}

// The index is not checked here; it must be from 0 to Count - 1.
TGIS_Point TGIS_LasData::XY(qint64 i) const
{
    const char* rec = Record(i);
    const las::Header& h = Info.header;
    return {las::RawX(rec) * h.scale[0] + h.offsets[0], las::RawY(rec) * h.scale[1] + h.offsets[1]};
}

TGIS_LayerLAS::TGIS_LayerLAS() : m_params(std::make_unique<TGIS_ParamsList>())
{
    m_params->Current().Marker.Size = TGIS_ParamSize::FromInt(-2);
    // Creates the empty structure and slots, so FieldNames can be called before anything is
    // opened.
    clear();
}

TGIS_LayerLAS::TGIS_LayerLAS(const QString& path, const QString& name) : TGIS_LayerLAS()
{
    SetPath(path);
    SetName(name);
}

TGIS_LayerLAS::~TGIS_LayerLAS() = default;

// "a.las?pcf" and "a.las?pc" both give "a.las". The suffixes cannot be confused, because the test
// is on the end of the text and "?pcf" does not end in "?pc".
QString TGIS_LayerLAS::StripModeSuffix(const QString& path)
{
    if (path.endsWith(kVoxelSuffix, Qt::CaseInsensitive))
        return path.left(path.size() - kVoxelSuffix.size());
    if (path.endsWith(kPointCloudSuffix, Qt::CaseInsensitive))
        return path.left(path.size() - kPointCloudSuffix.size());
    return path;
}

bool TGIS_LayerLAS::IsLazPath(const QString& path)
{
    return StripModeSuffix(path).endsWith(QLatin1String(".laz"), Qt::CaseInsensitive);
}

QString TGIS_LayerLAS::LazMessage(const QString& path)
{
    return QStringLiteral("%1\rLAZ 点群 形式のファイルはこのプログラムでは読み込めません"
                          "（LAZ の復号器がありません。圧縮していない LAS 1.0〜1.4 は読み込めます）")
        .arg(StripModeSuffix(path));
}

QString TGIS_LayerLAS::FilePath() const
{
    return StripModeSuffix(Path());
}

bool TGIS_LayerLAS::IsVoxelOverview() const
{
    return Path().endsWith(kVoxelSuffix, Qt::CaseInsensitive);
}

TGIS_ParamsSectionVector& TGIS_LayerLAS::Params()
{
    return m_params->Current();
}

const TGIS_ParamsSectionVector& TGIS_LayerLAS::Params() const
{
    return m_params->Current();
}

QStringList TGIS_LayerLAS::FieldNames() const
{
    return m_structure->FieldNames();
}

// Puts the layer back to its state before opening. Only this layer's hold on the data is dropped;
// draw items that share it keep it alive.
void TGIS_LayerLAS::clear()
{
    m_data.reset();
    // The shape was created by the old structure, so the pointer has to be forgotten together with
    // it.
    m_shape = nullptr;
    m_structure = std::make_unique<TGIS_LayerVector>();
    m_structure->SetName(QStringLiteral("LAS"));
    m_structure->SetDefaultShapeType(TGIS_ShapeType::Point);
    m_structure->SetDefaultDimension(TGIS_DimensionType::XYZ);
    m_slots = std::make_unique<FieldSlots>();
    m_warnings.clear();
    m_extent = GisNoWorld();
}

// Adds the fields this file's point format provides and records their slots. It needs m_data to be
// set and a structure fresh from clear, otherwise the names would already be taken.
void TGIS_LayerLAS::buildStructure()
{
    const las::PointLayout& l = m_data->Info.layout;
    auto add = [&](const char* name, TGIS_FieldType type, int width, int decimals) {
        const int f = m_structure->AddField(QString::fromLatin1(name), type, width, decimals);
        return f < 0 ? -1 : m_structure->FieldInfo(f).Slot;
    };
    FieldSlots& s = *m_slots;
    s.z = add("Z", TGIS_FieldType::Float, 14, 4);
    s.intensity = add("INTENSITY", TGIS_FieldType::Number, 5, 0);
    s.returnNumber = add("RETURN_NUMBER", TGIS_FieldType::Number, 2, 0);
    s.numberOfReturns = add("NUMBER_OF_RETURNS", TGIS_FieldType::Number, 2, 0);
    s.classification = add("CLASSIFICATION", TGIS_FieldType::Number, 3, 0);
    s.scanAngle = add("SCAN_ANGLE", TGIS_FieldType::Float, 8, 3);
    s.userData = add("USER_DATA", TGIS_FieldType::Number, 3, 0);
    s.pointSourceId = add("POINT_SOURCE_ID", TGIS_FieldType::Number, 5, 0);
    // A negative offset in the layout means that the point format does not carry the value; the
    // colour and infrared tests below work the same way.
    if (l.gpsTime >= 0)
        s.gpsTime = add("GPS_TIME", TGIS_FieldType::Float, 18, 6);
    if (l.rgb >= 0) {
        s.red = add("RED", TGIS_FieldType::Number, 5, 0);
        s.green = add("GREEN", TGIS_FieldType::Number, 5, 0);
        s.blue = add("BLUE", TGIS_FieldType::Number, 5, 0);
    }
    if (l.nir >= 0)
        s.nir = add("NIR", TGIS_FieldType::Number, 5, 0);
    for (const las::ExtraField& f : m_data->Info.extra) {
        if (f.dataType == 0)
            continue;
        // "Range Error" becomes "RANGE_ERROR". A name that is empty or already taken, even by a
        // standard field such as "INTENSITY", is replaced by a unique one, so no two values share
        // a slot.
        QString name = f.name.trimmed().toUpper();
        name.replace(u' ', u'_');
        if (name.isEmpty() || m_structure->FindField(name) >= 0)
            name = m_structure->GetUniqueFieldName(name.isEmpty() ? QStringLiteral("EXTRA") : name);
        const int f2 = m_structure->AddField(name, TGIS_FieldType::Float, 18, 6);
        if (f2 >= 0)
            s.extra.push_back({m_structure->FieldInfo(f2).Slot, f});
    }
}

bool TGIS_LayerLAS::Open()
{
    // Cleared first, so a failed open leaves an empty layer rather than the previous cloud.
    clear();
    const QString file = FilePath();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        setLastError(QStringLiteral("点群ファイルを開けません: %1\n%2").arg(file, f.errorString()));
        return false;
    }
    const qint64 size = f.size();
    if (IsLazPath(file)) {
        setLastError(LazMessage(file));
        return false;
    }
    // The first 64 KiB are usually enough for the header and its records; a longer head is read
    // again in full below.
    QByteArray head = f.read(std::min<qint64>(size, 1 << 16));
    las::FileInfo info = las::ParseHead(head, size);
    if (info.ok && qint64(info.header.pointOffset) > head.size()) {
        // VLRs beyond the first block: read the whole head.
        f.seek(0);
        head = f.read(info.header.pointOffset);
        info = las::ParseHead(head, size);
    }
    head.clear();
    auto fileError = [&](const QList<las::Issue>& issues) {
        QStringList texts;
        for (const las::Issue& i : issues)
            if (i.severity == TGIS_IssueSeverity::Error)
                texts << i.message;
        return QStringLiteral("%1\n%2").arg(file, texts.join(u'\n'));
    };
    if (!info.ok) {
        setLastError(fileError(info.issues));
        return false;
    }
    FileRange range{&f};
    // This reads elsewhere in the file through the callback and moves its position, hence the seek
    // to the point data further down.
    las::ReadEvlrs(info, size, &readRange, &range);

    auto data = std::make_shared<TGIS_LasData>();
    const qint64 bytes = qint64(info.pointsReadable) * info.header.recordLength;
    if (!f.seek(info.pointDataOffset)) {
        setLastError(QStringLiteral("%1\n%2").arg(file, f.errorString()));
        return false;
    }
    QByteArray records;
    try {
        // Left uninitialized because the file's bytes overwrite it; filling a large buffer with
        // zeros first would be wasted work.
        records = QByteArray(bytes, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        setLastError(QStringLiteral("%1\n点データ (%2 バイト) を読み込むメモリがありません").arg(file).arg(bytes));
        return false;
    }
    // Read in blocks of whole runs and index each block while it is in the cache.
    const int len = info.header.recordLength;
    // The header and the buffer have to be in place before indexRuns, which finds each record
    // through them.
    data->Info.header = info.header;
    data->Records = std::move(records);
    // Rounded up, so a last run that is only partly filled gets a box as well.
    data->Runs.resize(size_t((qint64(info.pointsReadable) + TGIS_LasData::RunLength - 1) / TGIS_LasData::RunLength));
    qint32 all[4] = {std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::max(),
                     std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::min()};
    // Sixty-four whole runs, so that each block starts on a run boundary as indexRuns requires.
    const qint64 block = qint64(TGIS_LasData::RunLength) * 64 * len;
    char* buffer = data->Records.data();
    adviseHugePages(buffer, bytes);
    qint64 got = 0;
    while (got < bytes) {
        const qint64 want = std::min(block, bytes - got);
        qint64 n = 0;
        // A read may return less than asked for without being at the end, so it is repeated until
        // the block is full or nothing more comes.
        while (n < want) {
            const qint64 r = f.read(buffer + got + n, want - n);
            if (r <= 0)
                break;
            n += r;
        }
        const qint64 firstRecord = got / len;
        got += n;
        const qint64 lastRecord = got / len;
        // After a short read the whole records that did arrive are indexed too; a cut-off last
        // record is left out by the integer division.
        if (n == want || lastRecord > firstRecord)
            indexRuns(*data, firstRecord, lastRecord, all);
        if (n < want)
            break;
    }
    records = std::move(data->Records);
    if (got < bytes) {
        // The file shrank since its size was taken: keep the whole records read.
        const qint64 whole = got / info.header.recordLength;
        info.issues.append({TGIS_IssueSeverity::Warning, info.pointDataOffset + got,
                            QStringLiteral("点データが途中で切れています: %1 点のうち %2 点を読み込みます")
                                .arg(info.header.pointCount)
                                .arg(whole)});
        info.pointsReadable = quint64(whole);
        records.truncate(whole * info.header.recordLength);
    }
    data->Records = std::move(records);
    data->Count = qint64(info.pointsReadable);
    // Drops the boxes of runs that were never read, so that the list matches the final count.
    data->Runs.resize(size_t((data->Count + TGIS_LasData::RunLength - 1) / TGIS_LasData::RunLength));
    data->Info = std::move(info);
    // Uses the count and the header, so it follows both. The voxels in turn are laid out over this
    // extent and come after it.
    setExtent(*data, all);
    if (IsVoxelOverview())
        buildVoxels(*data);
    for (const las::Issue& i : data->Info.issues)
        m_warnings << i.message;
    // The WKT text is preferred; the EPSG number is used only when there is none.
    if (!data->Info.wkt.isEmpty())
        SetCSByWKT(data->Info.wkt);
    else if (data->Info.epsg > 0)
        SetCSByEPSG(data->Info.epsg);
    m_extent = data->Extent;
    // Assigned only once the data is complete, so the error returns above leave the layer without
    // any. buildStructure reads it and must come after.
    m_data = std::move(data);
    buildStructure();
    touch();
    return true;
}

bool TGIS_LayerLAS::ReOpen()
{
    const bool ok = Open();
    // Also sent when opening failed, because the old points are gone by then and views have to
    // redraw.
    notifyChanged(GisWholeWorld());
    return ok;
}

// Fills the one shape the layer keeps and returns it, so the pointer's content holds only until
// the next call and the pointer itself until the layer is cleared. Null for an index out of range
// or without data.
TGIS_Shape* TGIS_LayerLAS::ShapeOfPoint(qint64 i) const
{
    if (!m_data || i < 0 || i >= m_data->Count)
        return nullptr;
    if (!m_shape)
        m_shape = m_structure->CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
    const las::Point p = m_data->PointAt(i);
    TGIS_Shape& s = *m_shape;
    s.Lock();
    s.Reset();
    s.AddPart();
    s.AddPoint3D(TGIS_Point3D(p.x, p.y, p.z));
    const FieldSlots& f = *m_slots;
    auto num = [&](int slot, qint64 v) {
        if (slot >= 0)
            s.SetFieldBySlot(slot, QVariant::fromValue<qint64>(v));
    };
    auto real = [&](int slot, double v) {
        if (slot >= 0)
            s.SetFieldBySlot(slot, QVariant(v));
    };
    real(f.z, p.z);
    num(f.intensity, p.intensity);
    num(f.returnNumber, p.returnNumber);
    num(f.numberOfReturns, p.numberOfReturns);
    num(f.classification, p.classification);
    real(f.scanAngle, p.scanAngle);
    num(f.userData, p.userData);
    num(f.pointSourceId, p.pointSourceId);
    real(f.gpsTime, p.gpsTime);
    num(f.red, p.red);
    num(f.green, p.green);
    num(f.blue, p.blue);
    num(f.nir, p.nir);
    const char* rec = m_data->Record(i);
    for (const auto& [slot, ef] : f.extra) {
        const auto v = las::ExtraValue(rec, m_data->Info.header.recordLength, m_data->Info.layout.baseSize, ef);
        // A value that cannot be read is written as null, so the reused shape does not carry
        // another point's value in that field.
        s.SetFieldBySlot(slot, v ? QVariant(*v) : QVariant());
    }
    s.Unlock();
    return m_shape;
}

TGIS_LayerLAS::LoopRange::iterator::iterator(const TGIS_LayerLAS* layer, const TGIS_Extent& extent, qint64 from)
    : m_layer(layer), m_extent(extent)
{
    // An index of -1 marks the end. With no points, or an extent that cannot hold any, the
    // iterator starts there and the raw box is not used.
    if (!layer || !layer->m_data || layer->m_data->Count == 0 ||
        !rawExtent(extent, layer->m_data->Info.header, m_raw)) {
        m_index = -1;
        return;
    }
    seek(from);
}

void TGIS_LayerLAS::LoopRange::iterator::seek(qint64 from)
{
    m_index = m_layer->m_data->NextIn(from, m_raw, m_extent);
}

// Walks the same points as the iterator but passes only the index and position, without filling a
// shape. A callback that returns false ends the walk.
void TGIS_LayerLAS::VisitPoints(const TGIS_Extent& extent,
                                const std::function<bool(qint64, const TGIS_Point&)>& visit) const
{
    qint32 raw[4];
    if (!m_data || !rawExtent(extent, m_data->Info.header, raw))
        return;
    for (qint64 i = m_data->NextIn(0, raw, extent); i >= 0; i = m_data->NextIn(i + 1, raw, extent))
        if (!visit(i, m_data->XY(i)))
            return;
}

TGIS_Shape* TGIS_LayerLAS::LoopRange::iterator::operator*() const
{
    // At the end the index is -1 and the result is null. Each dereference refills the same shape,
    // so two results cannot be compared side by side.
    return m_layer->ShapeOfPoint(m_index);
}

TGIS_LayerLAS::LoopRange::iterator& TGIS_LayerLAS::LoopRange::iterator::operator++()
{
    // Advancing at the end does nothing; without the test, -1 + 1 would start again at the first
    // point.
    if (m_index >= 0)
        seek(m_index + 1);
    return *this;
}

std::unique_ptr<GisDrawItem> TGIS_LayerLAS::DrawItem(const GisRenderSettings& settings) const
{
    auto item = std::make_unique<LasDrawItem>();
    item->Data = m_data;
    // Copied, so later changes to the layer's parameters do not reach a drawing in progress. The
    // points are shared instead, being too large to copy.
    item->Params = std::make_shared<const TGIS_ParamsList>(*m_params);
    item->Voxel = IsVoxelOverview();
    // Left null when either system is unknown or both are the same, and the points are then drawn
    // as they are. LasDrawItem relies on the map having a system whenever LayerCS is set.
    if (CS() && settings.CS && !CS()->SameDefinition(*settings.CS))
        item->LayerCS = CS();
    return item;
}
