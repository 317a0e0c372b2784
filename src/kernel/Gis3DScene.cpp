/*
 * Builds the vertex and index lists of a 3D scene from an elevation grid and vector layers.
 * GisBuild3DScene first fixes the common extent, the origin and the chunk grid, on which all later
 * steps depend. Builder then adds the grid as a mesh and the shapes as points, lines or polygons.
 * Polygons collect in per-chunk lists with chunk-local indices, together with a coarser copy for
 * fast drawing, and finish joins these lists and makes the indices global. Elevation grids are
 * read or thinned beforehand, with NaN marking cells without a height.
 */
#include "kernel/Gis3DScene.h"

#include "kernel/GisGdal_p.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisQuery.h"
#include "kernel/GisShape.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Red goes into the lowest byte and blue into the third. Alpha is fixed at 255, so an alpha in the
// colour has no effect.
std::uint32_t packColor(TGIS_Color c)
{
    return std::uint32_t(GisColorRed(c)) | (std::uint32_t(GisColorGreen(c)) << 8) |
           (std::uint32_t(GisColorBlue(c)) << 16) | (0xFFu << 24);
}

// Green lowlands through brown to white peaks.
std::uint32_t heightColor(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    struct Stop {
        double at;
        int r, g, b;
    } stops[] = {{0.0, 60, 140, 60}, {0.5, 170, 140, 80}, {0.8, 130, 100, 80}, {1.0, 245, 245, 245}};
    for (int i = 1; i < 4; ++i) {
        if (t <= stops[i].at) {
            const double f = (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
            auto mix = [&](int a, int b) { return int(a + (b - a) * f); };
            return packColor(GisColorFromRGB(mix(stops[i - 1].r, stops[i].r), mix(stops[i - 1].g, stops[i].g),
                                             mix(stops[i - 1].b, stops[i].b)));
        }
    }
    // Reached only for NaN, which passes through clamp and fails every comparison; addDem calls it
    // so for cells without a height.
    return packColor(GisColorFromRGB(245, 245, 245));
}

// Working state of one build. The vectors have one entry per chunk, and s is filled directly only
// by what is not chunked: the elevation mesh, points, lines and labels.
struct Builder {
    const TGIS_3DSceneOptions& opt;
    const TGIS_3DDem* dem = nullptr;
    TGIS_3DScene& s;
    // Union of all extents in map units. It must be complete before chunkOf is called, since it
    // defines the cells.
    TGIS_Extent all;
    int grid = 1;
    // Indices into chunkVertices (tris, edges) or chunkFastVertices (fast) of the same chunk,
    // until finish shifts them.
    std::vector<std::vector<std::uint32_t>> tris, fast, edges;
    std::vector<TGIS_3DBox> boxes;
    std::vector<double> edgeLength;
    // A chunk's vertices are kept together (indices local to the chunk until
    // finish), so that drawing one chunk touches only its own stretch of vertices.
    std::vector<std::vector<TGIS_3DVertex>> chunkVertices;
    // The reduced scene's vertices of each chunk, a stretch of their own after the
    // chunk's full ones.
    std::vector<std::vector<TGIS_3DVertex>> chunkFastVertices;

    // Terrain height before ScaleZ, so callers scale it themselves. Without a grid, outside it or
    // at a gap the ground counts as 0.
    double ground(double x, double y) const
    {
        if (!dem)
            return 0.0;
        const double h = dem->HeightAt(x, y);
        return std::isnan(h) ? 0.0 : h;
    }
    // Row-major cell number. With a width of 100 and a grid of 4, an offset of 60 falls in column
    // 2; an offset of 100 would give 4 and is clamped to 3. The tiny minimum avoids dividing by
    // zero when the extent has no width or height.
    int chunkOf(double x, double y) const
    {
        const double w = std::max(all.XMax - all.XMin, 1e-12), h = std::max(all.YMax - all.YMin, 1e-12);
        const int i = std::clamp(int((x - all.XMin) / w * grid), 0, grid - 1);
        const int j = std::clamp(int((y - all.YMin) / h * grid), 0, grid - 1);
        return j * grid + i;
    }
    // Leaves the boxes alone: the corners passed in come from the extent and top height of
    // vertices that vertex() has already added.
    std::uint32_t fastVertex(double x, double y, double z, const QVector3D& n, std::uint32_t rgba, int chunk)
    {
        auto& list = chunkFastVertices[size_t(chunk)];
        list.push_back({float(x - s.Origin.X), float(y - s.Origin.Y), float(z), n.x(), n.y(), n.z(), rgba, 0, 0});
        return std::uint32_t(list.size() - 1);
    }
    // The meaning of the result depends on chunk: with a chunk it is an index local to that
    // chunk's list, without one it is a final index into s.Vertices. Final indices stay valid
    // because later steps only append.
    std::uint32_t vertex(double x, double y, double z, const QVector3D& n, std::uint32_t rgba, int chunk = -1,
                         float u = 0, float v = 0)
    {
        const QVector3D p(float(x - s.Origin.X), float(y - s.Origin.Y), float(z));
        const TGIS_3DVertex vx{p.x(), p.y(), p.z(), n.x(), n.y(), n.z(), rgba, u, v};
        s.Box.Add(p);
        if (chunk >= 0) {
            boxes[size_t(chunk)].Add(p);
            auto& list = chunkVertices[size_t(chunk)];
            list.push_back(vx);
            return std::uint32_t(list.size() - 1);
        }
        s.Vertices.push_back(vx);
        return std::uint32_t(s.Vertices.size() - 1);
    }
    // The corners must run around the quad, since both triangles take over their winding; it is
    // split along a-c.
    void quad(std::vector<std::uint32_t>& out, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
    {
        out.insert(out.end(), {a, b, c, a, c, d});
    }

    void addDem();
    void addLayer(const TGIS_LayerVector& layer);
    void addPolygon(const TGIS_Shape& shape, TGIS_3DGroundType groundType, std::uint32_t fill, int chunk,
                    double& topMax);
    void finish();
};

void Builder::addDem()
{
    const TGIS_3DDem& d = *dem;
    float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
    for (float v : d.Values)
        if (!std::isnan(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    // Still in their start order when every cell is NaN; then no mesh is added and DemExtent is
    // not set.
    if (lo > hi)
        return;
    const double cw = (d.Extent.XMax - d.Extent.XMin) / d.Width, ch = (d.Extent.YMax - d.Extent.YMin) / d.Height;
    const double sz = opt.ScaleZ;
    auto at = [&](int i, int j) { return d.Values[size_t(j) * size_t(d.Width) + size_t(i)]; };
    // The grid's vertices follow one another from here, one per cell, which lets cells() compute
    // an index instead of looking it up.
    const std::uint32_t base = std::uint32_t(s.Vertices.size());
    for (int j = 0; j < d.Height; ++j) {
        for (int i = 0; i < d.Width; ++i) {
            const float v = at(i, j);
            // A cell without a height still gets a vertex, at 0, because skipping it would shift
            // the indices of all later cells. No triangle uses it.
            const double z = std::isnan(v) ? 0.0 : v * sz;
            // Neighbours beyond the border are clamped to it, and a missing neighbour takes this
            // cell's own height, so a gap does not tilt the normal like a cliff.
            auto hz = [&](int ii, int jj) {
                ii = std::clamp(ii, 0, d.Width - 1);
                jj = std::clamp(jj, 0, d.Height - 1);
                const float w = at(ii, jj);
                return std::isnan(w) ? z : w * sz;
            };
            const double dzdx = (hz(i + 1, j) - hz(i - 1, j)) / (2 * cw);
            // Row j - 1 lies north of row j, so the difference is north minus south. On a slope
            // along x from 0 to 10 with cw = 10, dzdx is 0.5 and the normal leans west, (-0.5, 0,
            // 1) before normalising.
            const double dzdy = (hz(i, j - 1) - hz(i, j + 1)) / (2 * ch);
            const QVector3D n = QVector3D(float(-dzdx), float(-dzdy), 1.0f).normalized();
            const double x = d.Extent.XMin + (i + 0.5) * cw, y = d.Extent.YMax - (j + 0.5) * ch;
            vertex(x, y, z, n, heightColor(hi > lo ? (v - lo) / (hi - lo) : 0.0), -1, float((i + 0.5) / d.Width),
                   float((j + 0.5) / d.Height));
        }
    }
    // Joins every step-th vertex into cells of two triangles. One missing corner drops the whole
    // cell, which leaves a hole in the mesh rather than a wall down to 0.
    auto cells = [&](int step, std::vector<std::uint32_t>& out) {
        for (int j = 0; j + step < d.Height; j += step)
            for (int i = 0; i + step < d.Width; i += step) {
                if (std::isnan(at(i, j)) || std::isnan(at(i + step, j)) || std::isnan(at(i, j + step)) ||
                    std::isnan(at(i + step, j + step)))
                    continue;
                auto id = [&](int ii, int jj) { return base + std::uint32_t(jj * d.Width + ii); };
                // Counter-clockwise seen from above (rows run south).
                out.insert(out.end(), {id(i, j + step), id(i + step, j + step), id(i + step, j), id(i, j + step),
                                       id(i + step, j), id(i, j)});
            }
    };
    cells(1, s.DemTriangles);
    // The coarse mesh shares the vertices of the full one. Its step is held to the shorter side
    // minus 1 so that at least one cell fits: a 5 by 4 grid asked for step 8 uses 3.
    cells(std::max(1, std::min(opt.FastDemStep, std::min(d.Width, d.Height) - 1)), s.DemFastTriangles);
    s.DemExtent = d.Extent;
}

// Reads one part as an open ring, with zs kept in step with the points. It appends to zs, so the
// caller must pass it empty.
std::vector<QPointF> ringPoints(const TGIS_Shape& shape, int part, std::vector<double>& zs, double tol)
{
    std::vector<QPointF> ring;
    const int n = shape.GetPartSize(part);
    for (int k = 0; k < n; ++k) {
        const TGIS_Point3D p = shape.GetPoint3D(part, k);
        // Measured from the last point kept, not the last one read, so short steps add up: with
        // tol 1, points at 0, 0.6 and 1.2 along a line leave 0 and 1.2.
        if (!ring.empty() && tol > 0) {
            const QPointF& q = ring.back();
            if (std::hypot(p.X - q.x(), p.Y - q.y()) < tol)
                continue;
        }
        ring.emplace_back(p.X, p.Y);
        zs.push_back(p.Z);
    }
    // The closing vertex repeats the first.
    while (ring.size() > 1 && std::hypot(ring.front().x() - ring.back().x(), ring.front().y() - ring.back().y()) <=
                                  std::max(tol, 1e-12)) {
        ring.pop_back();
        zs.pop_back();
    }
    return ring;
}

// Shoelace sum, positive for a counter-clockwise ring. The modulo closes the ring, so the first
// point need not be repeated.
double signedArea(const std::vector<QPointF>& r)
{
    double a = 0;
    for (size_t i = 0, n = r.size(); i < n; ++i) {
        const QPointF& p = r[i];
        const QPointF& q = r[(i + 1) % n];
        a += p.x() * q.y() - q.x() * p.y();
    }
    return a / 2;
}

// Adds the top face, outline and walls of each part to the chunk's lists, then the shape's coarse
// form. topMax is raised to the highest top found, which addLayer needs for the label.
void Builder::addPolygon(const TGIS_Shape& shape, TGIS_3DGroundType gt, std::uint32_t fill, int chunk,
                         double& topMax)
{
    const double sz = opt.ScaleZ;
    const double tol = opt.VectorSimplification ? opt.SimplifyTolerance : 0.0;
    double firstSign = 0;
    double blockTop = std::numeric_limits<double>::lowest();
    TGIS_Extent blockExtent = GisNoWorld();
    bool extruded = false;
    // Marks where this shape's triangles begin, so that the coarse copy below takes no others from
    // the chunk.
    const size_t fullStart = tris[size_t(chunk)].size();
    for (int part = 0; part < shape.GetNumParts(); ++part) {
        std::vector<double> zs;
        std::vector<QPointF> ring = ringPoints(shape, part, zs, tol);
        // A part smaller than the tolerance would collapse and vanish, so it is read again
        // unsimplified. Parts that still have fewer than three points are left out.
        if (ring.size() < 3) {
            zs.clear();
            ring = ringPoints(shape, part, zs, 0.0);
            if (ring.size() < 3)
                continue;
        }
        const size_t n = ring.size();
        std::vector<double> base(n), top(n);
        bool high = false;
        for (size_t k = 0; k < n; ++k) {
            const double g = ground(ring[k].x(), ring[k].y());
            const double z = std::isfinite(zs[k]) ? zs[k] : 0.0;
            // With ScaleZ 2, ground 10 and z 5, base and top become 0 and 10 for AboveZero, 20 and
            // 30 for AboveDem, and 20 and 20 for OnDem, which therefore never gets walls.
            switch (gt) {
            case TGIS_3DGroundType::AboveZero: base[k] = 0; top[k] = z * sz; break;
            case TGIS_3DGroundType::AboveDem: base[k] = g * sz; top[k] = (g + z) * sz; break;
            case TGIS_3DGroundType::OnDem: base[k] = g * sz; top[k] = g * sz; break;
            }
            high = high || top[k] - base[k] > 1e-9;
            blockTop = std::max(blockTop, top[k]);
            blockExtent.include(TGIS_Point(ring[k].x(), ring[k].y()));
            topMax = std::max(topMax, top[k]);
        }
        const double area = signedArea(ring);
        const double sign = area >= 0 ? 1.0 : -1.0;
        if (part == 0)
            firstSign = sign;
        // Holes are told by winding: a later part that runs against the first one is a hole, one
        // that runs the same way is a further body. A hole adds outline and walls but no top
        // triangles.
        const bool hole = part > 0 && sign != firstSign;
        auto& out = tris[size_t(chunk)];
        auto& edge = edges[size_t(chunk)];
        std::vector<std::uint32_t> topIds(n);
        for (size_t k = 0; k < n; ++k)
            topIds[k] = vertex(ring[k].x(), ring[k].y(), top[k], QVector3D(0, 0, 1), fill, chunk);
        if (!hole) {
            for (std::uint32_t t : Gis3DTriangulateRing(ring))
                out.push_back(topIds[t]);
        }
        for (size_t k = 0; k < n; ++k) {
            edge.push_back(topIds[k]);
            edge.push_back(topIds[(k + 1) % n]);
            const QPointF& p = ring[k];
            const QPointF& q = ring[(k + 1) % n];
            edgeLength[size_t(chunk)] += std::hypot(q.x() - p.x(), q.y() - p.y());
        }
        if (high) {
            extruded = true;
            // A hole's walls face into the hole.
            const double face = hole ? -sign : sign;
            for (size_t k = 0; k < n; ++k) {
                const size_t m = (k + 1) % n;
                const double dx = ring[m].x() - ring[k].x(), dy = ring[m].y() - ring[k].y();
                // Walls face outwards: to the right of a counter-clockwise outer ring's run.
                const QVector3D normal = QVector3D(float(dy * face), float(-dx * face), 0).normalized();
                // Each wall has four vertices of its own, because a vertex carries one normal and
                // the top's points straight up.
                const std::uint32_t a = vertex(ring[k].x(), ring[k].y(), base[k], normal, fill, chunk);
                const std::uint32_t b = vertex(ring[m].x(), ring[m].y(), base[m], normal, fill, chunk);
                const std::uint32_t c = vertex(ring[m].x(), ring[m].y(), top[m], normal, fill, chunk);
                const std::uint32_t d = vertex(ring[k].x(), ring[k].y(), top[k], normal, fill, chunk);
                // Swapping the corners along with the normal keeps the winding counter-clockwise
                // as seen from the side the normal faces.
                if (face > 0)
                    quad(out, a, b, c, d);
                else
                    quad(out, b, a, d, c);
                // One upright per wall, at its start, is enough: the walls go round the ring, so
                // each corner gets exactly one.
                edge.push_back(a);
                edge.push_back(d);
                edgeLength[size_t(chunk)] += top[k] - base[k];
            }
        }
    }
    // The reduced scene: an extruded polygon becomes its roof's box at the top
    // height; a flat one stays as it is.
    auto& f = fast[size_t(chunk)];
    if (!extruded) {
        // The same triangles over copies of their vertices in the fast stretch.
        const auto& full = tris[size_t(chunk)];
        const auto& verts = chunkVertices[size_t(chunk)];
        auto& fastVerts = chunkFastVertices[size_t(chunk)];
        const auto offset = std::uint32_t(fastVerts.size());
        // The shape's vertices were appended in one run, so the lowest and highest index used
        // bound the stretch to copy. If that is 40 to 45 and the coarse list holds 10 vertices,
        // index 42 becomes 42 - 40 + 10 = 12.
        std::uint32_t lowest = std::numeric_limits<std::uint32_t>::max(), highest = 0;
        for (size_t t = fullStart; t < full.size(); ++t) {
            lowest = std::min(lowest, full[t]);
            highest = std::max(highest, full[t]);
        }
        // No triangle was added, so there is nothing to copy.
        if (lowest > highest)
            return;
        fastVerts.insert(fastVerts.end(), verts.begin() + lowest, verts.begin() + highest + 1);
        for (size_t t = fullStart; t < full.size(); ++t)
            f.push_back(full[t] - lowest + offset);
        return;
    }
    const double x0 = blockExtent.XMin, x1 = blockExtent.XMax, y0 = blockExtent.YMin, y1 = blockExtent.YMax;
    const QPointF corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    std::uint32_t roof[4];
    // A single box roof stands for all parts of the shape together, without walls or outline.
    for (int k = 0; k < 4; ++k)
        roof[k] = fastVertex(corners[k].x(), corners[k].y(), blockTop, QVector3D(0, 0, 1), fill, chunk);
    quad(f, roof[0], roof[1], roof[2], roof[3]);
}

void Builder::addLayer(const TGIS_LayerVector& layer)
{
    const TGIS_ParamsList& params = layer.ParamsList();
    // Queries are prepared once per layer and not for each shape. An entry stays null where the
    // section has no query text.
    std::vector<std::shared_ptr<TGIS_Query>> queries(size_t(params.Count()));
    const QList<TGIS_FieldInfo> fields = layer.Fields();
    for (int i = 0; i < params.Count(); ++i) {
        const QString q = params.Items(i).Query;
        if (!q.trimmed().isEmpty())
            queries[size_t(i)] = TGIS_Query::Prepare(q, fields, nullptr);
    }
    // The first visible and active section that fits wins, so their order matters and one without
    // a query hides those after it. A query that could not be prepared matches nothing, and a
    // shape without a section is not drawn.
    auto sectionOf = [&](const TGIS_Shape& shape) -> const TGIS_ParamsSectionVector* {
        for (int i = 0; i < params.Count(); ++i) {
            const TGIS_ParamsSectionVector& sec = params.Items(i);
            if (!sec.Visible || !sec.Active)
                continue;
            if (params.Items(i).Query.trimmed().isEmpty())
                return &sec;
            if (queries[size_t(i)] && queries[size_t(i)]->Matches(shape))
                return &sec;
        }
        return nullptr;
    };
    const double sz = opt.ScaleZ;
    for (const TGIS_Shape* shape : layer.Loop()) {
        if (!shape || shape->IsDeleted())
            continue;
        const TGIS_ParamsSectionVector* sec = sectionOf(*shape);
        if (!sec)
            continue;
        const TGIS_Extent ext = shape->Extent();
        const TGIS_Point c = ext.center();
        // The centre of its extent puts the whole shape into one chunk, even when it reaches into
        // other cells. Culling must therefore go by the chunk's box, which grows with the
        // vertices, and not by the cell.
        const int chunk = chunkOf(c.X, c.Y);
        const TGIS_3DGroundType gt = sec->Ground;
        const bool selected = shape->IsSelected();
        auto colorOf = [&](TGIS_Color c) { return packColor(selected ? opt.SelectionColor : c); };
        // Same heights as the tops in addPolygon, so points and lines sit level with polygons of
        // the same ground type. A z that is not finite counts as 0.
        auto heightOf = [&](const TGIS_Point3D& p) {
            const double z = std::isfinite(p.Z) ? p.Z : 0.0;
            switch (gt) {
            case TGIS_3DGroundType::AboveZero: return z * sz;
            case TGIS_3DGroundType::AboveDem: return (ground(p.X, p.Y) + z) * sz;
            case TGIS_3DGroundType::OnDem: return ground(p.X, p.Y) * sz;
            }
            return z * sz;
        };
        double topMax = std::numeric_limits<double>::lowest();
        switch (shape->ShapeType()) {
        case TGIS_ShapeType::Point:
        case TGIS_ShapeType::MultiPoint: {
            const std::uint32_t color = colorOf(sec->Marker.Color.Value);
            for (int part = 0; part < shape->GetNumParts(); ++part)
                for (int k = 0; k < shape->GetPartSize(part); ++k) {
                    const TGIS_Point3D p = shape->GetPoint3D(part, k);
                    const double z = heightOf(p);
                    topMax = std::max(topMax, z);
                    // Points and lines pass no chunk, so these are final indices that finish must
                    // not shift.
                    s.Points.push_back(vertex(p.X, p.Y, z, QVector3D(0, 0, 1), color));
                }
            break;
        }
        case TGIS_ShapeType::Arc: {
            const std::uint32_t color = colorOf(sec->Line.Color.Value);
            for (int part = 0; part < shape->GetNumParts(); ++part) {
                std::uint32_t last = 0;
                for (int k = 0; k < shape->GetPartSize(part); ++k) {
                    const TGIS_Point3D p = shape->GetPoint3D(part, k);
                    const double z = heightOf(p);
                    topMax = std::max(topMax, z);
                    const std::uint32_t id = vertex(p.X, p.Y, z, QVector3D(0, 0, 1), color);
                    // Lines are index pairs: three points give (0, 1) and (1, 2). Starting again
                    // at k = 0 keeps separate parts from being joined.
                    if (k > 0) {
                        s.Lines.push_back(last);
                        s.Lines.push_back(id);
                    }
                    last = id;
                }
            }
            break;
        }
        case TGIS_ShapeType::Polygon:
        case TGIS_ShapeType::MultiPatch:
            addPolygon(*shape, gt, colorOf(sec->Area.Color.Value), chunk, topMax);
            break;
        default:
            break;
        }
        const TGIS_ParamsLabels& lab = sec->Labels;
        // topMax is still at its start value when the shape produced no vertex; a label would have
        // no height to stand at.
        if (lab.Visible && !lab.Value.isEmpty() && topMax > std::numeric_limits<double>::lowest()) {
            const QString text = TGIS_ParamsLabels::Expand(
                lab.Value, [&](const QString& name) { return shape->GetField(name).toString(); });
            if (!text.trimmed().isEmpty()) {
                const TGIS_Color fc = lab.FontColor.Value;
                s.Labels.push_back({QVector3D(float(c.X - s.Origin.X), float(c.Y - s.Origin.Y), float(topMax)), text,
                                    QColor(GisColorRed(fc), GisColorGreen(fc), GisColorBlue(fc))});
            }
        }
    }
}

// Must run once, after the last layer, because it turns local indices into global ones by adding
// an offset.
void Builder::finish()
{
    for (size_t k = 0; k < tris.size(); ++k) {
        // If 1000 vertices exist and the chunk has 60 full and 8 coarse ones, its full and edge
        // indices move by 1000 and its coarse ones by 1060.
        const auto base = std::uint32_t(s.Vertices.size());
        s.Vertices.insert(s.Vertices.end(), chunkVertices[k].begin(), chunkVertices[k].end());
        for (auto* list : {&tris[k], &edges[k]})
            for (std::uint32_t& id : *list)
                id += base;
        const auto fastBase = std::uint32_t(s.Vertices.size());
        s.Vertices.insert(s.Vertices.end(), chunkFastVertices[k].begin(), chunkFastVertices[k].end());
        for (std::uint32_t& id : fast[k])
            id += fastBase;
        TGIS_3DChunk ch;
        ch.box = boxes[k];
        // Each range starts at the list's current size, so it has to be noted before the indices
        // are appended.
        ch.full = {std::uint32_t(s.Triangles.size()), std::uint32_t(tris[k].size())};
        s.Triangles.insert(s.Triangles.end(), tris[k].begin(), tris[k].end());
        ch.fast = {std::uint32_t(s.FastTriangles.size()), std::uint32_t(fast[k].size())};
        s.FastTriangles.insert(s.FastTriangles.end(), fast[k].begin(), fast[k].end());
        ch.edges = {std::uint32_t(s.Edges.size()), std::uint32_t(edges[k].size())};
        if (!edges[k].empty())
            ch.meanEdge = float(edgeLength[k] / double(edges[k].size() / 2));
        s.Edges.insert(s.Edges.end(), edges[k].begin(), edges[k].end());
        // Cells without polygons leave no chunk, so a chunk's place in the list is not its cell
        // number.
        if (ch.full.count || ch.fast.count || ch.edges.count)
            s.Chunks.push_back(ch);
    }
}

} // namespace

// Bilinear between the four nearest cell centres. Outside the extent the result is NaN, and so it
// is when any of the four is NaN, even one with weight 0.
double TGIS_3DDem::HeightAt(double x, double y) const
{
    if (IsEmpty())
        return std::nan("");
    const double cw = (Extent.XMax - Extent.XMin) / Width, ch = (Extent.YMax - Extent.YMin) / Height;
    // Cell coordinates with 0 at the centre of the first column and of the northern row. With XMin
    // 0 and cells 10 wide, x = 20 gives 1.5, halfway between columns 1 and 2.
    const double fx = (x - Extent.XMin) / cw - 0.5, fy = (Extent.YMax - y) / ch - 0.5;
    if (fx < -0.5 || fy < -0.5 || fx > Width - 0.5 || fy > Height - 0.5)
        return std::nan("");
    // The limit of Width - 2 guarantees a right-hand neighbour. Clamping tx and ty then holds the
    // edge value over the outer half cell instead of extrapolating.
    const int i = std::clamp(int(std::floor(fx)), 0, Width - 2), j = std::clamp(int(std::floor(fy)), 0, Height - 2);
    const double tx = std::clamp(fx - i, 0.0, 1.0), ty = std::clamp(fy - j, 0.0, 1.0);
    auto v = [&](int ii, int jj) { return double(Values[size_t(jj) * size_t(Width) + size_t(ii)]); };
    const double a = v(i, j), b = v(i + 1, j), c = v(i, j + 1), d = v(i + 1, j + 1);
    return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

// Thins a row-major grid by averaging square blocks. A grid under two cells either way, too few
// values or an empty extent gives an empty result.
TGIS_3DDem Gis3DDemFromGrid(int width, int height, const TGIS_Extent& extent, std::span<const float> values,
                            float noData, int maxSize)
{
    TGIS_3DDem dem;
    if (width < 2 || height < 2 || values.size() < size_t(width) * size_t(height) || extent.isEmpty())
        return dem;
    // 1000 by 600 cells with maxSize 256 give 3.9, rounded up to blocks of 4 and a result of 250
    // by 150.
    const int step = std::max(1, int(std::ceil(double(std::max(width, height)) / std::max(maxSize, 2))));
    dem.Width = std::max(2, width / step);
    dem.Height = std::max(2, height / step);
    dem.Extent = extent;
    dem.Values.assign(size_t(dem.Width) * size_t(dem.Height), kNaN);
    for (int j = 0; j < dem.Height; ++j)
        for (int i = 0; i < dem.Width; ++i) {
            double sum = 0;
            int n = 0;
            for (int jj = j * step; jj < std::min(height, (j + 1) * step); ++jj)
                for (int ii = i * step; ii < std::min(width, (i + 1) * step); ++ii) {
                    const float v = values[size_t(jj) * size_t(width) + size_t(ii)];
                    // The NaN test is needed beside the comparison, because NaN differs from
                    // everything, including a noData that is itself NaN.
                    if (v != noData && !std::isnan(v)) {
                        sum += v;
                        ++n;
                    }
                }
            // A block without one valid value keeps the NaN it was filled with; otherwise its gaps
            // are simply left out of the mean.
            if (n)
                dem.Values[size_t(j) * size_t(dem.Width) + size_t(i)] = float(sum / n);
        }
    return dem;
}

TGIS_3DDem GisRead3DDem(const QString& path, int maxSize)
{
    TGIS_3DDem dem;
    GisGdalInit();
    const GisGdalDataset ds(GDALOpen(path.toUtf8().constData(), GA_ReadOnly));
    if (!ds || GDALGetRasterCount(ds.get()) != 1)
        return dem;
    const int w = GDALGetRasterXSize(ds.get()), h = GDALGetRasterYSize(ds.get());
    double gt[6];
    // Rotated or sheared rasters are refused, since the result describes its position by an
    // upright extent alone.
    if (w < 2 || h < 2 || GDALGetGeoTransform(ds.get(), gt) != CE_None || gt[2] != 0 || gt[4] != 0)
        return dem;
    // A fractional scale, unlike the whole blocks of Gis3DDemFromGrid, because GDAL resamples to
    // any size: 10000 by 5000 with maxSize 1000 is read as 1000 by 500.
    const double scale = std::max(1.0, double(std::max(w, h)) / std::max(maxSize, 2));
    dem.Width = std::max(2, int(w / scale));
    dem.Height = std::max(2, int(h / scale));
    dem.Values.resize(size_t(dem.Width) * size_t(dem.Height));
    GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = GRIORA_Average;
    if (GDALRasterIOEx(band, GF_Read, 0, 0, w, h, dem.Values.data(), dem.Width, dem.Height, GDT_Float32, 0, 0,
                       &extra) != CE_None)
        return {};
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    if (hasNoData)
        for (float& v : dem.Values)
            if (v == float(noData))
                v = kNaN;
    const double x0 = gt[0], x1 = gt[0] + w * gt[1];
    // gt[5] is normally negative, so y1 is the lower edge: from 5000 with 200 rows of -10 it is
    // 3000. The min and max below put the edges in order.
    const double y0 = gt[3], y1 = gt[3] + h * gt[5];
    dem.Extent = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    return dem;
}

// Ear clipping: cuts off a convex corner whose triangle holds no other vertex until three are
// left. The results index the ring as given and run counter-clockwise whichever way it ran. A ring
// of n points yields n - 2 triangles; a square comes out as 3, 0, 1 and 1, 2, 3.
std::vector<std::uint32_t> Gis3DTriangulateRing(const std::vector<QPointF>& ring)
{
    std::vector<std::uint32_t> out;
    const size_t n = ring.size();
    if (n < 3)
        return out;
    const bool ccw = signedArea(ring) >= 0;
    // Clockwise rings are walked backwards, so that a positive cross product means a convex corner
    // from here on.
    std::vector<std::uint32_t> idx(n);
    for (size_t k = 0; k < n; ++k)
        idx[k] = std::uint32_t(ccw ? k : n - 1 - k);
    auto cross = [&](const QPointF& a, const QPointF& b, const QPointF& c) {
        return (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
    };
    auto inside = [&](const QPointF& p, const QPointF& a, const QPointF& b, const QPointF& c) {
        // Points on the border count as inside, so a vertex touching the triangle also blocks the
        // ear.
        return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
    };
    size_t guard = 0;
    while (idx.size() > 3 && guard < n * n) {
        bool clipped = false;
        for (size_t k = 0; k < idx.size(); ++k) {
            ++guard;
            const size_t pk = (k + idx.size() - 1) % idx.size(), nk = (k + 1) % idx.size();
            const QPointF &a = ring[idx[pk]], &b = ring[idx[k]], &c = ring[idx[nk]];
            if (cross(a, b, c) <= 0)
                continue;
            bool ear = true;
            for (size_t m = 0; m < idx.size() && ear; ++m)
                if (m != pk && m != k && m != nk && inside(ring[idx[m]], a, b, c))
                    ear = false;
            if (!ear)
                continue;
            out.insert(out.end(), {idx[pk], idx[k], idx[nk]});
            idx.erase(idx.begin() + std::ptrdiff_t(k));
            clipped = true;
            break;
        }
        // A pass without an ear would repeat itself unchanged, so the rest goes to the fan below.
        if (!clipped)
            break;
    }
    if (idx.size() == 3) {
        out.insert(out.end(), {idx[0], idx[1], idx[2]});
    } else if (idx.size() > 3) {
        // Not simple: a fan over what is left.
        for (size_t k = 1; k + 1 < idx.size(); ++k)
            out.insert(out.end(), {idx[0], idx[k], idx[k + 1]});
    }
    return out;
}

// The result is empty when neither a grid nor a layer has an extent. Null layers are passed over.
TGIS_3DScene GisBuild3DScene(const TGIS_3DSceneSource& source, const TGIS_3DSceneOptions& options)
{
    TGIS_3DScene scene;
    Builder b{options, nullptr, scene, GisNoWorld(), 1, {}, {}, {}, {}, {}, {}, {}};
    for (const TGIS_3DDem& d : source.Dems)
        if (!d.IsEmpty()) {
            // Only the first grid with data is used, both as mesh and as ground for the shapes.
            b.dem = &d;
            b.all.include(d.Extent);
            break;
        }
    for (const TGIS_LayerVector* l : source.Vectors)
        if (l && !l->Extent().isEmpty())
            b.all.include(l->Extent());
    if (b.all.isEmpty())
        return scene;
    const TGIS_Point c = b.all.center();
    // Has to be set before the first vertex, since every position is stored as a difference from
    // it. Its height is 0, so local z is the scaled height itself.
    scene.Origin = {c.X, c.Y, 0, 0};
    b.grid = std::max(1, options.ChunkGrid);
    const size_t cells = size_t(b.grid) * size_t(b.grid);
    b.tris.resize(cells);
    b.fast.resize(cells);
    b.edges.resize(cells);
    b.boxes.assign(cells, TGIS_3DBox::Empty());
    b.edgeLength.assign(cells, 0.0);
    b.chunkVertices.resize(cells);
    b.chunkFastVertices.resize(cells);
    if (b.dem)
        b.addDem();
    for (const TGIS_LayerVector* l : source.Vectors)
        if (l)
            b.addLayer(*l);
    b.finish();
    return scene;
}
