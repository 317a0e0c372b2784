// A DM sheet with injected faults, written by the DM test writer and read
// through the DM reader: the checks report exactly those faults.

#include "tools/checks/TwistCheck.h"
#include "tools/checks/NodeCheckLogic.h"

#include "data/formats/DMReader.h"
#include "data/formats/DMTestWriter.h"
#include "data/formats/ImportedLayerList.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

dmtest::Element element(const char* type, std::vector<std::array<long, 3>> pts)
{
    dmtest::Element e;
    e.type = type;
    e.points = std::move(pts);
    return e;
}

// A square of side s metres with its south-west corner at (north, east), in mm.
std::vector<std::array<long, 3>> square(long north, long east, long s)
{
    return {{north, east, 0}, {north, east + s, 0}, {north + s, east + s, 0}, {north + s, east, 0}, {north, east, 0}};
}

// "UID:message" of every line.
QStringList findings(const QStringList& lines)
{
    QStringList out;
    for (const QString& l : lines) {
        const QStringList f = l.split(u',');
        out << f[2] + u':' + f.last();
    }
    return out;
}

} // namespace

TEST(CheckDMSheet, InjectedFaultsAreReportedExactly)
{
    dmtest::Header h;
    h.originNorth = 0;
    h.originEast = 0;
    std::vector<dmtest::Element> areas = {
        element("E1", square(0, 0, 10000)),                                               // 1 clean
        element("E1", {{0, 20000, 0}, {0, 30000, 0}, {10000, 30000, 0}, {10000, 20000, 0}}), // 2 open ring
        element("E1", {{0, 40000, 0}, {0, 50000, 0}, {0, 50000, 0}, {10000, 50000, 0}, {0, 40000, 0}}), // 3 duplicate
        element("E1", {{0, 60000, 0}, {10000, 80000, 0}, {0, 80000, 0}, {10000, 60000, 0}, {0, 60000, 0}}), // 4 bow tie
        element("E1", square(30000, 0, 10000)),                                           // 5 and 6 cross
        element("E1", square(35000, 5000, 10000)),
        // 7: a double spike: out east, back west, out east again, then round
        element("E1", {{60000, 0, 0}, {60000, 10000, 0}, {61000, 1000, 0}, {62000, 10000, 0}, {70000, 10000, 0},
                       {70000, 0, 0}, {60000, 0, 0}}),
    };
    exchange::ImportedLayerList sink;
    dm::DMImportOptions options;
    const dm::DMImportResult r = dm::ImportDMBytes(sink, QStringLiteral("/data/faults.dm"), dmtest::file(h, areas), options);
    ASSERT_EQ(r.shapes, 7);
    TGIS_LayerVector* polygons = sink.findLayer(QStringLiteral("faults_Polygon"));
    ASSERT_TRUE(polygons);

    QStringList lines;
    TCheckContext ctx;
    ctx.Errors = &lines;
    TPolygonChecker checker(ctx);
    TCheckOptions o; // every test, the limits off
    ASSERT_EQ(checker.CheckLayer(*polygons, o), TPolygonChecker::TLayerRun::Done);
    EXPECT_EQ(findings(lines), (QStringList{"2:ポリゴンの始終点が不一致", "3:頂点が重複",
                                            "4:自ポリゴン形成線内で交差", "4:自ポリゴン形成線内で交差",
                                            "5:ポリゴン形成頂点が他のポリゴン内に存在",
                                            "5:自ポリゴン形成線が他ポリゴン形成線と交差",
                                            "6:ポリゴン形成頂点が他のポリゴン内に存在",
                                            "6:自ポリゴン形成線が他ポリゴン形成線と交差", "7:形状がスイッチバック"}))
        << lines.join('\n').toStdString();
}

TEST(CheckDMSheet, DanglingEndsOfANetwork)
{
    dmtest::Header h;
    std::vector<dmtest::Element> lines = {
        element("E2", {{0, 0, 0}, {0, 10000, 0}}),                      // 1: west end dangles
        element("E2", {{0, 10000, 0}, {0, 20000, 0}, {0, 30000, 0}}),  // 2: joined to 1, east end dangles
        element("E2", {{10000, 20000, 0}, {0, 20000, 0}}),             // 3: T on 2's vertex, north end dangles
        element("E2", {{10000, 25000, 0}, {100, 25000, 0}}),           // 4: stops short of 2: both ends dangle
    };
    exchange::ImportedLayerList sink;
    const dm::DMImportResult r =
        dm::ImportDMBytes(sink, QStringLiteral("/data/net.dm"), dmtest::file(h, lines), dm::DMImportOptions{});
    ASSERT_EQ(r.shapes, 4);
    ASSERT_FALSE(sink.layers.empty());
    TGIS_LayerVector* net = sink.layers.front().get();
    TNodeList ends, interior;
    CollectNetworkNodes(ends, interior, true, *net, net->Extent());
    const std::vector<TNodeRec> d = DanglingNodes(interior, ends);
    const TGIS_Point base = net->GetShape(1)->GetPoint(0, 0);
    QStringList got;
    for (const TNodeRec& n : d)
        got << QString::number(n.X - base.X, 'f', 3) + u',' + QString::number(n.Y - base.Y, 'f', 3);
    // Offsets from line 1's west end, in metres (X east, Y north).
    EXPECT_EQ(got, (QStringList{"0.000,0.000", "30.000,0.000", "20.000,10.000", "25.000,10.000", "25.000,0.100"}));
}
