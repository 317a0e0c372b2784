// Relating many points to one polygon, the way a layer enumeration with a
// DE-9IM filter does: one prepared polygon of 1,000 vertices against 100,000
// point shapes, then small squares. Prints the sizes and the time of each way
// (target for the prepared relate of the points: under 300 ms).
//
//   bench_kernel_topology [points] [vertices]

#include "kernel/GisShape.h"
#include "kernel/GisSpatial.h"
#include "kernel/GisTopology.h"

#include <QElapsedTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

// A star-shaped ring, so that about half of the points of its extent fall inside.
TGIS_Shape wobblyPolygon(int vertices)
{
    TGIS_Shape s(TGIS_ShapeType::Polygon);
    s.AddPart();
    for (int i = 0; i < vertices; ++i) {
        const double a = 2.0 * std::numbers::pi * i / vertices;
        const double r = 1000.0 + 300.0 * std::sin(a * 17.0);
        s.AddPoint({r * std::cos(a), r * std::sin(a)});
    }
    s.AddPoint(s.GetPoint(0, 0));
    return s;
}

std::vector<TGIS_Shape> randomPoints(int count)
{
    std::vector<TGIS_Shape> out;
    out.reserve(size_t(count));
    quint64 state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / double(1ull << 53);
    };
    for (int i = 0; i < count; ++i) {
        TGIS_Shape p(TGIS_ShapeType::Point);
        p.AddPoint({-1300.0 + 2600.0 * next(), -1300.0 + 2600.0 * next()});
        out.push_back(std::move(p));
    }
    return out;
}

template <typename F>
void report(const char* what, int count, F&& test)
{
    QElapsedTimer timer;
    timer.start();
    int hits = 0;
    for (int i = 0; i < count; ++i)
        hits += test(i) ? 1 : 0;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%-44s %8d shapes %8d matches %10.1f ms  %7.2f us/shape\n", what, count, hits, ms,
                1000.0 * ms / count);
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int vertices = argc > 2 ? std::max(3, std::atoi(argv[2])) : 1000;
    const TGIS_Shape polygon = wobblyPolygon(vertices);
    const std::vector<TGIS_Shape> points = randomPoints(count);
    std::printf("polygon of %d vertices, %d points in its extent\n", vertices, count);

    TGIS_PreparedShape prepared(polygon);
    if (!prepared.IsPrepared()) {
        std::fprintf(stderr, "%s\n", prepared.LastError().toLocal8Bit().constData());
        return 1;
    }
    report("prepared ContainsPoint", count,
           [&](int i) { return prepared.ContainsPoint(points[size_t(i)].GetPoint(0, 0)); });
    report("prepared Relate(point, \"T*****FF*\")", count, [&](int i) {
        return prepared.Relate(points[size_t(i)], QStringLiteral("T*****FF*"));
    });

    // What layer enumeration runs: candidate-to-reference pattern "T".
    QString error;
    auto filter = TGIS_Topology::RelateFactory()(polygon, QStringLiteral("T********"), &error);
    if (!filter) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    report("layer relation filter \"T\" (prepared)", count,
           [&](int i) { return filter->Matches(points[size_t(i)]); });
    auto plainFilter = GisCreateRelatePredicate(polygon, QStringLiteral("T"), &error);
    if (plainFilter)
        report("layer relation filter \"T\" (default)", count,
               [&](int i) { return plainFilter->Matches(points[size_t(i)]); });

    // Small squares as candidates (a fifth as many): the filter's patterns that
    // name a relation use prepared tests, other patterns GEOS's full relate.
    const int squareCount = std::max(1, count / 5);
    std::vector<TGIS_Shape> squares;
    squares.reserve(size_t(squareCount));
    for (int i = 0; i < squareCount; ++i) {
        const TGIS_Point p = points[size_t(i)].GetPoint(0, 0);
        TGIS_Shape sq(TGIS_ShapeType::Polygon);
        sq.AddPart();
        sq.AddPointsXY(std::vector<double>{p.X, p.Y, p.X + 20, p.Y, p.X + 20, p.Y + 20, p.X, p.Y + 20, p.X, p.Y});
        squares.push_back(std::move(sq));
    }
    for (const char* pattern : {"T", "T*F**F***"}) {
        const QString text = QString::fromLatin1(pattern);
        auto mine = TGIS_Topology::RelateFactory()(polygon, GisNormalizeDE9IM(text), &error);
        auto plain = GisCreateRelatePredicate(polygon, text, &error);
        if (!mine || !plain)
            continue;
        const QByteArray label = QStringLiteral("squares, filter \"%1\"").arg(text).toLatin1();
        report((label + " (prepared)").constData(), squareCount,
               [&](int i) { return mine->Matches(squares[size_t(i)]); });
        report((label + " (default)").constData(), squareCount,
               [&](int i) { return plain->Matches(squares[size_t(i)]); });
    }

    // For comparison: the same test without preparing, on a tenth of the points.
    TGIS_Topology topo;
    const int plainCount = std::max(1, count / 10);
    report("unprepared Relate(point, polygon, \"T\")", plainCount,
           [&](int i) { return topo.Relate(points[size_t(i)], polygon, QStringLiteral("T")); });
    return 0;
}
