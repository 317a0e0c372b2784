// The node check's run on a map alone: the node table and the red cubes.
#include "tools/checks/CheckNodeFixture.h"

#include "kernel/GisParams.h"

namespace {

using P3 = TGIS_Point3D;
using CheckNodeLogicTest = CheckNodeFixture<OverlayLogicFixture>;

} // namespace

TEST_F(CheckNodeLogicTest, NodeTable)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::vector<P3>>> lines;
        std::vector<P3> points;
        QStringList expected;
        bool twoD = false;
    };
    // An end dangles when no other end and no interior vertex lies on it. In the T cases (5,0) is
    // held only if the other line has a vertex there; a segment passing through it is not enough.
    // A point shape counts as an end, so the one at (10,0) cancels the line's end, while the one
    // at (50,50) dangles.
    const std::vector<Case> cases = {
        {"end to end", {{{{0, 0}, {10, 0}}}, {{{10, 0}, {20, 0}}}}, {}, {"0,0", "20,0"}},
        {"T on a vertex", {{{{0, 0}, {5, 0}, {10, 0}}}, {{{5, 5}, {5, 0}}}}, {}, {"0,0", "10,0", "5,5"}},
        {"T between vertices", {{{{0, 0}, {10, 0}}}, {{{5, 5}, {5, 0}}}}, {}, {"0,0", "10,0", "5,5", "5,0"}},
        {"closed ring", {{{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}}, {}, {}},
        {"point on an end, isolated point", {{{{0, 0}, {10, 0}}}}, {{10, 0}, {50, 50}}, {"0,0", "50,50"}},
        {"inner part ends are interior", {{{{0, 0}, {10, 0}}, {{20, 0}, {30, 0}}}}, {}, {"0,0", "30,0"}},
        {"heights apart", {{{{0, 0, 1}, {10, 0, 1}}}, {{{10, 0, 2}, {20, 0, 2}}}}, {}, {"0,0", "10,0", "10,0", "20,0"}},
        {"heights in 2D mode", {{{{0, 0, 1}, {10, 0, 1}}}, {{{10, 0, 2}, {20, 0, 2}}}}, {}, {"0,0", "20,0"}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The map keeps the layers of earlier cases, so each case gets a name of its own; net1 is
        // used again after the loop.
        const QString name = QStringLiteral("net%1").arg(++n);
        addNetwork(name, c.lines, c.points);
        EXPECT_EQ(dangling({name}, c.twoD), c.expected);
    }
    // The same layer named twice meets every node twice: nothing dangles.
    EXPECT_TRUE(dangling({"net1", "net1"}).isEmpty());
}

TEST_F(CheckNodeLogicTest, RunBuildsRedCubesAndGuardsItsInput)
{
    addNetwork("pipes", {{{{0, 0}, {10, 0}}}, {{{10, 0}, {20, 0}}}});
    TCheckNodeParams p;
    p.Layers = {"pipes", "", ""};
    EXPECT_EQ(RunCheckNode(map, p).Dangling, 2);
    TGIS_LayerVector* errors = vectorLayer("_NodeError");
    ASSERT_TRUE(errors);
    EXPECT_EQ(shapeCount(*errors), 12); // six faces per cube
    EXPECT_EQ(errors->Params().Area.Color.Value, GisColorFromRGB(255, 0, 0));
    TGIS_Shape* face = errors->GetShape(1);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->Dimension(), TGIS_DimensionType::XYZ);
    const TGIS_Extent e = errors->Extent();
    // The outer nodes lie at x 0 and 20, so with the default cube size a cube reaches 1.25 past
    // its node.
    EXPECT_DOUBLE_EQ(e.XMin, -1.25);
    EXPECT_DOUBLE_EQ(e.XMax, 21.25);

    // A second run rebuilds the layer; bad input changes nothing.
    EXPECT_EQ(RunCheckNode(map, p).Dangling, 2);
    // The pointer from the first run is still used, so the run must keep the layer object; 12
    // rather than 24 shows that the old cubes were removed.
    EXPECT_EQ(shapeCount(*errors), 12);
    QStringList told;
    // A refusal shows in both Completed and Dangling, where -1 keeps it apart from a run that
    // found 0.
    auto refused = [&](const TCheckNodeParams& params) {
        const TCheckNodeResult r = RunCheckNode(map, params);
        told << r.Texts();
        return !r.Completed && r.Dangling == -1;
    };
    p.Layers = {"pipes", "nosuch", ""};
    EXPECT_TRUE(refused(p));
    p.Layers = {"pipes", "", ""};
    for (const char* size : {"abc", "0", "-1"}) {
        p.CubeSize = size;
        EXPECT_TRUE(refused(p));
    }
    EXPECT_EQ(told, (QStringList{"指定のレイヤーを識別できません", "キューブサイズを正しく指定してください",
                                 "キューブサイズを正しく指定してください", "キューブサイズを正しく指定してください"}));
    EXPECT_TRUE(fake.messages().isEmpty());
    // The cubes of the last good run survive the refused ones.
    EXPECT_EQ(shapeCount(*errors), 12);
}
