// The map as a document, with no window: its layer list, order, legend
// groups, system, extent, project lifecycle and the notices it raises.
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisMap.h"
#include "kernel/GisShape.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>

// Notice logs and layer names read as text when a case fails.
static void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace {

// A vector layer with one point per given position (none: an empty layer).
std::unique_ptr<TGIS_LayerVector> pointLayer(const QString& name, std::initializer_list<TGIS_Point> points = {},
                                             int epsg = 0)
{
    auto l = std::make_unique<TGIS_LayerVector>();
    l->SetName(name);
    // With epsg left at 0 the layer has no coordinate system at all, which the tests on the map's
    // system depend on.
    if (epsg > 0)
        l->SetCS(TGIS_CSFactory::ByEPSG(epsg));
    for (const TGIS_Point& p : points) {
        // Each position becomes a shape of its own, with one part to hold the point, so Locate can
        // tell the points apart.
        TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint(p);
    }
    return l;
}

// Every notice of the map, in order, with what the map held when it came.
struct NoticeLog {
    TGIS_Map& map;
    QStringList seen;

    // The connections capture this and have no receiver object, so a log has to stay where it was
    // built; a copy would not receive any notices. Connect it after the set-up steps whose notices
    // a test does not want to see.
    explicit NoticeLog(TGIS_Map& m) : map(m)
    {
        auto name = [](const TGIS_Layer* l) { return l ? l->Name() : QStringLiteral("-"); };
        // LayerCount is read while the notice is being delivered, so the text shows whether it
        // came before or after the list changed.
        QObject::connect(&map, &TGIS_Map::LayerAdded, [this, name](TGIS_Layer* l) {
            seen << QStringLiteral("added %1 of %2").arg(name(l)).arg(map.LayerCount());
        });
        QObject::connect(&map, &TGIS_Map::LayerRemoving, [this, name](TGIS_Layer* l) {
            seen << QStringLiteral("removing %1 of %2").arg(name(l)).arg(map.LayerCount());
        });
        // This notice carries a name, not a pointer, so it can be read without touching the layer
        // that was removed.
        QObject::connect(&map, &TGIS_Map::LayerRemoved, [this](const QString& n) {
            seen << QStringLiteral("removed %1 of %2").arg(n).arg(map.LayerCount());
        });
        QObject::connect(&map, &TGIS_Map::LayerChanged,
                         [this, name](TGIS_Layer* l, const TGIS_Extent&) { seen << QStringLiteral("changed ") + name(l); });
        QObject::connect(&map, &TGIS_Map::OrderChanged, [this] { seen << QStringLiteral("order"); });
        // The new system is read from the map, not passed along, so it must already be in place
        // when the notice is raised. A missing system is written as 0 on either side.
        QObject::connect(&map, &TGIS_Map::CSChanged, [this](const TGIS_CSCoordinateSystemPtr& previous) {
            const auto now = map.CS();
            seen << QStringLiteral("cs %1 -> %2").arg(previous ? previous->EPSG() : 0).arg(now ? now->EPSG() : 0);
        });
        QObject::connect(&map, &TGIS_Map::ProjectClose,
                         [this] { seen << QStringLiteral("close with %1").arg(map.LayerCount()); });
        QObject::connect(&map, &TGIS_Map::ProjectOpen,
                         [this] { seen << QStringLiteral("open with %1").arg(map.LayerCount()); });
        QObject::connect(&map, &TGIS_Map::LayersClearing,
                         [this] { seen << QStringLiteral("clearing %1").arg(map.LayerCount()); });
        QObject::connect(&map, &TGIS_Map::LayersCleared,
                         [this] { seen << QStringLiteral("cleared %1").arg(map.LayerCount()); });
    }
    // Hands over the collected notices and leaves the log empty, so each check sees just what
    // happened since the one before.
    QStringList take() { return std::exchange(seen, {}); }
};

// Keeps the order of the list it is given; for Items that is bottom to top.
QStringList names(const QList<TGIS_Layer*>& layers)
{
    QStringList out;
    for (const TGIS_Layer* l : layers)
        out << l->Name();
    return out;
}

} // namespace

TEST(GisMap, AddsOnTopFindsByNameAndReordersByZOrder)
{
    TGIS_Map map;
    NoticeLog log(map);
    EXPECT_TRUE(map.IsEmpty());
    // Adding nothing returns null and raises no notice: the log read below starts with layer a.
    EXPECT_EQ(map.Add(nullptr), nullptr);
    TGIS_Layer* a = map.Add(pointLayer(QStringLiteral("a")));
    TGIS_Layer* b = map.Add(pointLayer(QStringLiteral("b")));
    TGIS_Layer* c = map.Add(pointLayer(QStringLiteral("c")));
    EXPECT_EQ(log.take(), (QStringList{QStringLiteral("added a of 1"), QStringLiteral("added b of 2"),
                                       QStringLiteral("added c of 3")}));
    EXPECT_EQ(map.Items(), (QList<TGIS_Layer*>{a, b, c})) << "added on top";
    EXPECT_EQ(map.Layer(0), a);
    // An index past either end gives null rather than failing.
    EXPECT_EQ(map.Layer(3), nullptr);
    EXPECT_EQ(map.Layer(-1), nullptr);
    EXPECT_EQ(map.Get(QStringLiteral("B")), b) << "case ignored";
    EXPECT_EQ(map.Get(QStringLiteral("none")), nullptr);
    // ZOrder counts down from the top while the list runs from the bottom. In a list of n, index i
    // has ZOrder n - 1 - i, so a at index 0 of 3 has 2 and c has 0.
    EXPECT_EQ(a->ZOrder(), 2);
    EXPECT_EQ(c->ZOrder(), 0);

    // Each row changes one layer's ZOrder; the list reads back in the order given.
    struct Case {
        const char* layer;
        int z;
        // The rows build on each other, starting from a, b, c. In the third, a holds place 0 in c,
        // b, a, so b lands above it: c, a, b. In the fourth, c asks for place 1, held by a, and
        // the result is a, c, b.
        QStringList order; // bottom to top
    } cases[] = {
        {"a", -1, {"b", "c", "a"}},    // above all
        {"c", 99999, {"c", "b", "a"}}, // below all
        {"b", 0, {"c", "a", "b"}},     // a layer asked to a place goes above its holder
        {"c", 1, {"a", "c", "b"}},
        {"b", 0, {"a", "c", "b"}},     // where it is already: nothing moves
    };
    for (const Case& k : cases) {
        const QString which = QString::fromLatin1(k.layer);
        // Worked out before the call, because SetZOrder may change the value it compares with.
        const bool moves = map.Get(which)->ZOrder() != k.z;
        map.Get(which)->SetZOrder(k.z);
        // Reading Items is what applies the pending move and raises the notice, so it has to come
        // before the log is taken.
        EXPECT_EQ(names(map.Items()), k.order) << k.layer << " to " << k.z;
        EXPECT_EQ(log.take(), moves ? QStringList{QStringLiteral("order")} : QStringList{}) << k.layer;
        const QList<TGIS_Layer*> items = map.Items();
        // Requests such as -1 and 99999 do not survive: after the move the values run from 0 at
        // the top without gaps.
        for (int i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->ZOrder(), items.size() - 1 - i) << "renumbered from the top";
    }

    // A pending change is applied by whichever reader comes first, once.
    a->SetZOrder(-1);
    map.ApplyZOrder();
    EXPECT_EQ(log.take(), QStringList{QStringLiteral("order")});
    // From a, c, b the move gives c, b, a, so a is now at index 2. Reading it after ApplyZOrder
    // must not raise a second notice.
    EXPECT_EQ(map.Layer(2), a);
    EXPECT_TRUE(log.take().isEmpty());
}

TEST(GisMap, DeleteTellsBeforeAndAfterAndLeavesTheGroups)
{
    TGIS_Map map;
    // Two layers share the name Roads on purpose. Groups hold names, not layers, so the group's
    // entry has to last until the last layer with that name is gone.
    TGIS_Layer* roads = map.Add(pointLayer(QStringLiteral("Roads")));
    map.Add(pointLayer(QStringLiteral("rivers")));
    TGIS_Layer* roads2 = map.Add(pointLayer(QStringLiteral("Roads")));
    map.Hierarchy().CreateGroup(QStringLiteral("g"))->AddLayer(QStringLiteral("Roads"));
    map.Hierarchy().Group(0)->AddLayer(QStringLiteral("rivers"));
    NoticeLog log(map);

    // The name is matched without regard to case, but the notices give the layer's own spelling.
    // The count goes from 3 in the first to 2 in the second.
    EXPECT_TRUE(map.Delete(QStringLiteral("RIVERS")));
    EXPECT_EQ(log.take(), (QStringList{QStringLiteral("removing rivers of 3"), QStringLiteral("removed rivers of 2")}))
        << "the layer is still in the map while the removal is announced";
    EXPECT_FALSE(map.Delete(QStringLiteral("rivers")));
    // The cast picks the overload that takes a layer. A null pointer is answered with false, just
    // like an unknown name.
    EXPECT_FALSE(map.Delete(static_cast<TGIS_Layer*>(nullptr)));
    EXPECT_TRUE(log.take().isEmpty()) << "nothing removed, nothing told";
    EXPECT_EQ(map.Hierarchy().Group(0)->Layers(), QStringList{QStringLiteral("Roads")});

    // Deleting by pointer removes exactly this layer, where the name would fit two.
    EXPECT_TRUE(map.Delete(roads));
    EXPECT_EQ(map.Hierarchy().Group(0)->Layers(), QStringList{QStringLiteral("Roads")})
        << "another layer still has the name";
    EXPECT_EQ(roads2->ZOrder(), 0);
    EXPECT_EQ(map.Get(QStringLiteral("roads")), roads2);
    EXPECT_TRUE(map.Delete(roads2));
    EXPECT_EQ(map.Hierarchy().Group(0)->LayerCount(), 0);
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_EQ(map.Hierarchy().GroupCount(), 1) << "groups stay; only Close drops them";
}

TEST(GisMap, PassesOnTheChangeNoticesOfItsLayers)
{
    TGIS_Map map;
    TGIS_Layer* a = map.Add(pointLayer(QStringLiteral("a")));
    // Add returns the base type, while CreateShape needs the vector layer; the cast is valid
    // because pointLayer makes nothing else.
    auto* b = static_cast<TGIS_LayerVector*>(map.Add(pointLayer(QStringLiteral("b"))));
    NoticeLog log(map);
    TGIS_Extent area = GisNoWorld();
    // A second listener beside the log, which does not write down the area. It keeps the latest
    // area, starting from an empty one so that a notice that never came would show.
    QObject::connect(&map, &TGIS_Map::LayerChanged, [&area](TGIS_Layer*, const TGIS_Extent& e) { area = e; });

    a->SetActive(false);
    EXPECT_EQ(log.take(), QStringList{QStringLiteral("changed a")});
    // Switching a layer on or off is not tied to a place, so the whole world is reported as
    // changed.
    EXPECT_EQ(area, GisWholeWorld());
    TGIS_Shape* s = b->CreateShape(TGIS_ShapeType::Point);
    s->AddPart();
    s->AddPoint({5, 7});
    // Building the shape takes several calls, and how many notices they raise is left open; at
    // least one has to name b.
    EXPECT_TRUE(log.take().contains(QStringLiteral("changed b")));
    EXPECT_TRUE(area.contains({5, 7})) << "the area of the last change";

    // Only the map's own layers are heard of.
    TGIS_LayerVector loose;
    loose.SetActive(false);
    EXPECT_TRUE(log.take().isEmpty());
}

TEST(GisMap, ExtentOfAllLayersInTheMapSystem)
{
    TGIS_Map map;
    EXPECT_TRUE(map.Extent().isEmpty());
    map.Add(pointLayer(QStringLiteral("empty")));
    EXPECT_TRUE(map.Extent().isEmpty()) << "a layer without shapes adds nothing";
    map.Add(pointLayer(QStringLiteral("two"), {{10, 20}, {30, 25}}));
    map.Add(pointLayer(QStringLiteral("one"), {{-5, 40}}));
    // The union takes the outermost value on each side: x from -5 (one) to 30 (two), y from 20
    // (two) to 40 (one). The empty layer must not pull in the origin or any other default point.
    EXPECT_EQ(map.Extent(), TGIS_Extent(-5, 20, 30, 40));
    EXPECT_EQ(map.LayerExtent(*map.Get(QStringLiteral("two"))), TGIS_Extent(10, 20, 30, 25));

    // A layer in another system is placed by its bounding box in the map's.
    TGIS_Map plane;
    plane.SetCS(TGIS_CSFactory::ByEPSG(6677)); // JGD2011 / Japan Plane IX, metres
    const TGIS_Layer* geo =
        plane.Add(pointLayer(QStringLiteral("geo"), {{139.70, 35.60}, {139.72, 35.62}}, 4326));
    const TGIS_Extent e = plane.LayerExtent(*geo);
    // With a single layer in the map, both extents must agree, so the conversion is done for the
    // union as well.
    EXPECT_EQ(plane.Extent(), e);
    // The south-west corner is converted on its own as an independent reference for the box.
    const auto corner = Transform(TGIS_Point3D(139.70, 35.60), *geo->CS(), *plane.CS());
    ASSERT_TRUE(corner);
    // The plane's grid is turned a little against the meridians there.
    EXPECT_NEAR(e.XMin, corner->X, 10.0);
    EXPECT_NEAR(e.YMin, corner->Y, 10.0);
    // 0.02 degrees there are some 1.8 km east and 2.2 km north.
    EXPECT_NEAR(e.width(), 1810, 50);
    EXPECT_NEAR(e.height(), 2220, 50);
    EXPECT_EQ(geo->Extent(), TGIS_Extent(139.70, 35.60, 139.72, 35.62)) << "the layer keeps its own";
}

TEST(GisMap, LocateFindsTheNearestShapeOverTheShownLayers)
{
    TGIS_Map map;
    TGIS_Layer* low = map.Add(pointLayer(QStringLiteral("low"), {{0, 0}, {40, 0}}));
    TGIS_Layer* high = map.Add(pointLayer(QStringLiteral("high"), {{10, 0}, {40, 0}}));
    // Reduces a hit to the name of its layer and a miss to a dash, so every row can be compared as
    // text.
    const auto found = [&map](const TGIS_Point& at, double tolerance) {
        const TGIS_Shape* s = map.Locate(at, tolerance);
        return s ? s->Layer()->Name() : QStringLiteral("-");
    };
    struct Case {
        TGIS_Point at;
        double tolerance;
        const char* layer;
        const char* why;
    };
    // The points of low are at x = 0 and 40, those of high at 10 and 40. At x = 3 the distances
    // are 3 and 7, so low wins from below. At x = 5 both are exactly 5, which also shows that a
    // distance equal to the tolerance still counts. At x = 20 the nearest is 10 away.
    for (const Case& c : {Case{{3, 0}, 5, "low", "the nearer shape, though on the lower layer"},
                          Case{{7, 0}, 5, "high", "the nearer shape"},
                          Case{{5, 0}, 5, "high", "a tie goes to the upper layer"},
                          Case{{40, 0}, 1, "high", "the same place in both: the upper layer"},
                          Case{{20, 0}, 5, "-", "nothing within the tolerance"}})
        EXPECT_EQ(found(c.at, c.tolerance), QString::fromLatin1(c.layer)) << c.why;

    low->SetZOrder(0);
    EXPECT_EQ(found({40, 0}, 1), QStringLiteral("low")) << "the layer moved on top";
    high->SetActive(false);
    // The point of high is 3 away but left out, so the search goes on to low at distance 7, inside
    // the wider tolerance of 8.
    EXPECT_EQ(found({7, 0}, 8), QStringLiteral("low")) << "an inactive layer is left out";
    high->SetActive(true);
    map.Hierarchy().CreateGroup(QStringLiteral("off"))->AddLayer(QStringLiteral("low"));
    map.Hierarchy().FindGroup(QStringLiteral("off"))->SetActive(false);
    // Now low would be the nearer at 3, but its group is off, which leaves high at distance 7. The
    // group must hold the layer by name for this to work.
    EXPECT_EQ(found({3, 0}, 8), QStringLiteral("high")) << "a layer of a group switched off is left out";
    // With a filter of its own the caller decides which layers count (the
    // editing tools leave out their work layers), whatever the groups show.
    const TGIS_Shape* s = map.Locate({3, 0}, 8, [](const TGIS_LayerVector& l) { return l.Name() != "high"; });
    // The group called off is still switched off here, so low can be found only because the filter
    // takes over from the groups.
    EXPECT_TRUE(s && s->Layer()->Name() == "low") << "the filter replaces the groups' switches";
    high->SetActive(false);
    // The filter accepts high and its point is just 3 away, so the inactive state alone keeps it
    // out.
    EXPECT_FALSE(map.Locate({7, 0}, 8, [](const TGIS_LayerVector& l) { return l.Name() == "high"; }))
        << "an inactive layer stays out whatever the filter says";
    high->SetActive(true);

    // A point in the map's system finds a shape of a layer in another.
    TGIS_Map plane;
    plane.SetCS(TGIS_CSFactory::ByEPSG(6677));
    const TGIS_Layer* geo = plane.Add(pointLayer(QStringLiteral("geo"), {{139.70, 35.60}}, 4326));
    const auto at = Transform(TGIS_Point3D(139.70, 35.60), *geo->CS(), *plane.CS());
    ASSERT_TRUE(at);
    // The tolerance is a millionth of a metre, so the search must convert between the systems with
    // next to no loss.
    EXPECT_TRUE(plane.Locate(at->toPoint(), 1e-6));
    EXPECT_FALSE(plane.Locate({at->X + 1000, at->Y}, 1e-6)) << "a kilometre east";
    EXPECT_TRUE(plane.Locate({at->X + 30, at->Y}, 40)) << "40 m reach 30 m east";
    EXPECT_FALSE(plane.Locate({at->X, at->Y + 50}, 40)) << "the tolerance is metres of the map, not degrees of the layer";
}

TEST(GisMap, SystemSetOrTakenFromTheFirstLayerWithOne)
{
    TGIS_Map map;
    NoticeLog log(map);
    map.Add(pointLayer(QStringLiteral("none")));
    EXPECT_FALSE(map.CS());
    map.Add(pointLayer(QStringLiteral("lots"), {}, 6677));
    // The first layer has no system, so the map stays without one until lots arrives. The change
    // of system is raised from inside Add, before that layer's own notice.
    EXPECT_EQ(log.take(), (QStringList{QStringLiteral("added none of 1"), QStringLiteral("cs 0 -> 6677"),
                                       QStringLiteral("added lots of 2")}))
        << "the system is the map's before the layer is announced";
    map.Add(pointLayer(QStringLiteral("world"), {}, 4326));
    EXPECT_EQ(map.CS()->EPSG(), 6677) << "a later layer is shown in the map's system";
    log.take();

    // Emptied, the map forgets a system it took from its layers...
    for (const char* name : {"none", "lots", "world"})
        map.Delete(QString::fromLatin1(name));
    // Three deletions, one change of system: after lots is gone the map keeps 6677 although just
    // world, in 4326, remains. The filter drops the notices of the deletions themselves.
    EXPECT_EQ(log.take().filter(QStringLiteral("cs ")), QStringList{QStringLiteral("cs 6677 -> 0")})
        << "only when the last layer goes";
    EXPECT_FALSE(map.CS());
    map.Add(pointLayer(QStringLiteral("again"), {}, 4326));
    // Once emptied, the map is open to a new system again and takes that of the next layer that
    // has one.
    EXPECT_EQ(map.CS()->EPSG(), 4326);
    // Close forgets a system taken from a layer in the same way as deleting the last layer does.
    map.Close();
    EXPECT_FALSE(map.CS());
    log.take();

    // ...not one it was given.
    map.SetCS(TGIS_CSFactory::ByEPSG(6675));
    // A system set on the map from outside is a fixed choice. The steps below add a layer in 6677,
    // delete it and close the map, and none of them may raise a change of system.
    EXPECT_EQ(log.take(), QStringList{QStringLiteral("cs 0 -> 6675")});
    map.Add(pointLayer(QStringLiteral("other"), {}, 6677));
    EXPECT_EQ(map.CS()->EPSG(), 6675);
    map.Delete(QStringLiteral("other"));
    map.Close();
    ASSERT_TRUE(map.CS());
    EXPECT_EQ(map.CS()->EPSG(), 6675);
    EXPECT_TRUE(log.take().filter(QStringLiteral("cs ")).isEmpty());
    map.SetCS(TGIS_CSFactory::ByEPSG(4326));
    EXPECT_EQ(log.take(), QStringList{QStringLiteral("cs 6675 -> 4326")});

    // A system set over one taken from a layer stays when the layers go.
    TGIS_Map second;
    second.Add(pointLayer(QStringLiteral("lots"), {}, 6677));
    // The code is the one the map already has, so the value stays the same, but the system now
    // counts as given and must outlive Close.
    second.SetCS(TGIS_CSFactory::ByEPSG(6677));
    second.Close();
    ASSERT_TRUE(second.CS());
    EXPECT_EQ(second.CS()->EPSG(), 6677);
}

TEST(GisMap, ProjectCloseBeforeLayersGoAndProjectOpenAfterTheyCome)
{
    TGIS_Map map;
    NoticeLog log(map);
    map.Close();
    // Clearing is announced even for an empty map, but the close of a project is not.
    EXPECT_EQ(log.take(), (QStringList{QStringLiteral("clearing 0"), QStringLiteral("cleared 0")}))
        << "no project to close";
    map.Add(pointLayer(QStringLiteral("a")));
    map.Hierarchy().CreateGroup(QStringLiteral("g"));
    log.take();

    // Stands in for a project reader: it fills the map and records the path itself. Open calls it
    // after the old layers are gone, so its layers are counted from 1.
    const auto reader = [&map](const QString& path, QString*) {
        map.Add(pointLayer(QStringLiteral("x")));
        map.Add(pointLayer(QStringLiteral("y")));
        map.SetProjectFile(path);
        return true;
    };
    EXPECT_TRUE(map.Open(QStringLiteral("p.ttkproject"), reader));
    // Layer a and the group were added without a project file, and still the map announces a close
    // first, with the layer in place. The open notice comes last, when both new layers can be
    // counted.
    EXPECT_EQ(log.take(), (QStringList{QStringLiteral("close with 1"), QStringLiteral("clearing 1"),
                                       QStringLiteral("cleared 0"), QStringLiteral("added x of 1"),
                                       QStringLiteral("added y of 2"), QStringLiteral("open with 2")}));
    EXPECT_EQ(map.ProjectFile(), QStringLiteral("p.ttkproject"));
    EXPECT_EQ(map.Hierarchy().GroupCount(), 0) << "the groups went with the project";

    map.Close();
    // Just the first notice is checked: the close has to come while the two layers are still
    // there.
    EXPECT_EQ(log.take().first(), QStringLiteral("close with 2"));
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_TRUE(map.ProjectFile().isEmpty());

    // A project file alone is something to close.
    map.SetProjectFile(QStringLiteral("q.ttkproject"));
    map.Close();
    EXPECT_EQ(log.take().first(), QStringLiteral("close with 0"));

    // A reader that fails, or none at all: no ProjectOpen, and the reason.
    QString error;
    // The reader's text has to reach the caller's string unchanged, together with the false
    // result.
    EXPECT_FALSE(map.Open(QStringLiteral("bad.ttkproject"),
                          [](const QString&, QString* why) {
                              *why = QStringLiteral("読めません");
                              return false;
                          },
                          &error));
    EXPECT_EQ(error, QStringLiteral("読めません"));
    // Emptied so that the text found below must come from the next call, which passes an empty
    // function as the reader.
    error.clear();
    EXPECT_FALSE(map.Open(QStringLiteral("p.ttkproject"), {}, &error));
    EXPECT_FALSE(error.isEmpty());
    // Covers both failed calls, since the log was last taken before the first of them. Other
    // notices they may raise are left open.
    EXPECT_TRUE(log.take().filter(QStringLiteral("open")).isEmpty());
}
