#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisShapeBlocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Points at (uid, 0): a layer of n shapes over several blocks.
void fillPoints(TGIS_LayerVector& l, int n)
{
    l.AddField(QStringLiteral("N"), TGIS_FieldType::Number, 9);
    l.Lock();
    for (int i = 1; i <= n; ++i) {
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
        s->AddPoint({double(i), 0.0});
        s->SetFieldBySlot(0, QVariant::fromValue<qint64>(i));
    }
    l.Unlock();
}

std::vector<TGIS_Uid> uids(const GisShapeBlocks& shapes)
{
    std::vector<TGIS_Uid> out;
    for (const TGIS_Shape& s : shapes)
        out.push_back(s.Uid());
    return out;
}

std::vector<TGIS_Uid> range(TGIS_Uid from, TGIS_Uid to)
{
    std::vector<TGIS_Uid> out;
    for (TGIS_Uid u = from; u <= to; ++u)
        out.push_back(u);
    return out;
}

} // namespace

// Blocks of shapes that did not change are handed on to the next snapshot as
// they are; those with a changed shape are made anew, and a snapshot taken
// before never sees the change.
TEST(GisShapeBlocks, SnapshotsShareUnchangedBlocksAndNeverSeeLaterEdits)
{
    const int n = int(2 * GisShapeBlockSize + 400); // two full blocks and a part
    TGIS_LayerVector l;
    fillPoints(l, n);
    const auto before = l.Snapshot();
    ASSERT_EQ(before->Shapes.size(), size_t(n));
    EXPECT_EQ(uids(before->Shapes), range(1, TGIS_Uid(n)));

    const auto again = l.Snapshot();
    for (size_t i : {size_t(0), GisShapeBlockSize + 5, size_t(n - 1)})
        EXPECT_EQ(&again->Shapes[i], &before->Shapes[i]) << "nothing changed: every block is shared, at " << i;

    // Edits in the second and third block only.
    const TGIS_Uid moved = TGIS_Uid(GisShapeBlockSize + 100);
    l.GetShape(moved)->Move(0, 50);
    l.GetShape(moved + 1)->SetField(QStringLiteral("N"), 7);
    l.GetShape(moved + 2)->SetSelected(true);
    l.GetShape(moved + 3)->SetHidden(true);
    l.GetShape(moved + 4)->Params().Marker.Color = GisColorFromRGB(1, 2, 3);
    ASSERT_TRUE(l.DeleteShape(TGIS_Uid(n - 1)));
    TGIS_Shape* added = l.CreateShape(TGIS_ShapeType::Point);
    added->AddPoint({-1.0, -1.0});

    const auto after = l.Snapshot();
    EXPECT_EQ(&after->Shapes[0], &before->Shapes[0]) << "the first block had no change";
    EXPECT_NE(&after->Shapes[GisShapeBlockSize], &before->Shapes[GisShapeBlockSize]);
    ASSERT_EQ(after->Shapes.size(), size_t(n)) << "one deleted, one added";
    std::vector<TGIS_Uid> want = range(1, TGIS_Uid(n - 2));
    want.push_back(TGIS_Uid(n));
    want.push_back(TGIS_Uid(n + 1));
    EXPECT_EQ(uids(after->Shapes), want);
    EXPECT_EQ(after->Shapes[size_t(n - 1)].Uid(), TGIS_Uid(n + 1)) << "rank past a deleted shape";

    const size_t at = size_t(moved - 1);
    EXPECT_EQ(after->Shapes[at].GetPoint(0, 0), TGIS_Point(double(moved), 50.0));
    EXPECT_EQ(after->Shapes[at + 1].GetFieldBySlot(0).toLongLong(), 7);
    EXPECT_TRUE(after->Shapes[at + 2].IsSelected());
    EXPECT_TRUE(after->Shapes[at + 3].IsHidden());
    ASSERT_TRUE(after->Shapes[at + 4].HasParams());
    EXPECT_EQ(after->Shapes[at + 4].ParamsOrNull()->Marker.Color.Value, GisColorFromRGB(1, 2, 3));
    EXPECT_EQ(uids(after->Shapes.Selected()), std::vector<TGIS_Uid>{moved + 2});
    EXPECT_EQ(uids(after->Shapes.WithOwnParams()), std::vector<TGIS_Uid>{moved + 4});

    // The first snapshot is as it was.
    ASSERT_EQ(before->Shapes.size(), size_t(n));
    EXPECT_EQ(uids(before->Shapes), range(1, TGIS_Uid(n)));
    EXPECT_EQ(before->Shapes[at].GetPoint(0, 0), TGIS_Point(double(moved), 0.0));
    EXPECT_EQ(before->Shapes[at + 1].GetFieldBySlot(0).toLongLong(), qint64(moved + 1));
    EXPECT_FALSE(before->Shapes[at + 2].IsSelected());
    EXPECT_FALSE(before->Shapes[at + 3].IsHidden());
    EXPECT_FALSE(before->Shapes[at + 4].HasParams());
    EXPECT_TRUE(before->Shapes.Selected().empty());

    // Clearing the selection reaches the next snapshot too.
    l.DeselectAll();
    EXPECT_TRUE(l.Snapshot()->Shapes.Selected().empty());
    EXPECT_EQ(after->Shapes.Selected().size(), 1u);
}

// A view that covers part of the layer takes the shapes meeting it, in UID order.
TEST(GisShapeBlocks, PartOfTheLayerInUidOrder)
{
    const int n = int(3 * GisShapeBlockSize);
    TGIS_LayerVector l;
    fillPoints(l, n);
    const TGIS_Extent part{1000.5, -1.0, 2100.5, 1.0};
    const auto snap = l.Snapshot(part);
    EXPECT_EQ(uids(snap->Shapes), range(1001, 2100));
    EXPECT_EQ(snap->Shapes[0].Uid(), TGIS_Uid(1001));
    EXPECT_EQ(snap->Shapes[1099].Uid(), TGIS_Uid(2100));

    l.DeleteShape(1500);
    l.GetShape(1600)->Move(0, 10); // out of the view now
    std::vector<TGIS_Uid> want = range(1001, 2100);
    want.erase(std::find(want.begin(), want.end(), TGIS_Uid(1600)));
    want.erase(std::find(want.begin(), want.end(), TGIS_Uid(1500)));
    EXPECT_EQ(uids(l.Snapshot(part)->Shapes), want);
    EXPECT_EQ(uids(snap->Shapes), range(1001, 2100)) << "the earlier snapshot keeps what it had";
}

namespace {

// What a drawing reads of each shape: UID, point, value, flags and own style.
struct Seen {
    TGIS_Uid uid;
    TGIS_Point at;
    qint64 value;
    bool selected;
    bool hidden;
    bool ownParams;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const GisShapeBlocks& shapes)
{
    std::vector<Seen> out;
    for (const TGIS_Shape& s : shapes)
        out.push_back({s.Uid(), s.GetPoint(0, 0), s.GetFieldBySlot(0).toLongLong(), s.IsSelected(), s.IsHidden(),
                       s.HasParams()});
    return out;
}

// The shape a drawing snapshot reads for a UID: the layer's own record while it is lent.
const TGIS_Shape* readAt(const GisShapeBlocks& shapes, TGIS_Uid uid)
{
    for (const TGIS_Shape& s : shapes)
        if (s.Uid() == uid)
            return &s;
    return nullptr;
}

} // namespace

// A drawing's snapshot reads the layer's own records instead of copies; every
// kind of change gives the blocks it still holds copies first, so what it
// reads stays as it was, and only the changed block stops lending.
TEST(GisShapeBlocks, DrawingSnapshotLendsTheRecordsUntilAChangeGivesItCopies)
{
    const int n = int(4 * GisShapeBlockSize + 10);
    const TGIS_Uid inThird = TGIS_Uid(2 * GisShapeBlockSize + 7);
    struct Case {
        const char* what;
        std::function<void(TGIS_LayerVector&)> change;
        bool everyBlock; // the change reaches every block (or the records go)
    };
    TGIS_Shape free(TGIS_ShapeType::Point);
    free.AddPoint({-5.0, -5.0});
    const std::vector<Case> cases = {
        {"move", [&](TGIS_LayerVector& l) { l.GetShape(inThird)->Move(0, 5); }, false},
        {"set point", [&](TGIS_LayerVector& l) { l.GetShape(inThird)->SetPoint3D(0, 0, {1, 2, 0}); }, false},
        {"delete point", [&](TGIS_LayerVector& l) { l.GetShape(inThird)->DeletePoint(0, 0); }, false},
        {"reset", [&](TGIS_LayerVector& l) { l.GetShape(inThird)->Reset(); }, false},
        {"field", [&](TGIS_LayerVector& l) { l.GetShape(inThird)->SetField(QStringLiteral("N"), -1); }, false},
        {"selected", [&](TGIS_LayerVector& l) { l.GetShape(inThird)->SetSelected(true); }, false},
        {"hidden", [&](TGIS_LayerVector& l) { l.GetShape(inThird)->SetHidden(true); }, false},
        {"own style", [&](TGIS_LayerVector& l) { l.GetShape(inThird)->Params().Marker.Color = GisColorFromRGB(9, 9, 9); }, false},
        {"assigned", [&](TGIS_LayerVector& l) { *l.GetShape(inThird) = free; }, false},
        {"deleted", [&](TGIS_LayerVector& l) { l.DeleteShape(inThird); }, false},
        {"saved", [&](TGIS_LayerVector& l) { l.GetShape(inThird)->ClearModified(); }, false},
        {"deselect all", [&](TGIS_LayerVector& l) { l.DeselectAll(); }, true},
        {"records dropped", [&](TGIS_LayerVector& l) { l.RevertShapes(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto l = std::make_unique<TGIS_LayerVector>();
        fillPoints(*l, n);
        for (TGIS_Uid u = 1; u <= TGIS_Uid(n); u += 97)
            l->GetShape(u)->SetSelected(true); // something for "deselect all" in every block
        const auto snap = l->DrawSnapshot();
        const std::vector<Seen> before = seen(snap->Shapes);
        ASSERT_EQ(before.size(), size_t(n));
        const TGIS_Uid untouched = TGIS_Uid(3 * GisShapeBlockSize + 1);
        EXPECT_EQ(readAt(snap->Shapes, inThird), l->GetShape(inThird)) << "lent, not copied";
        EXPECT_EQ(readAt(snap->Shapes, untouched), l->GetShape(untouched));

        c.change(*l);
        EXPECT_EQ(seen(snap->Shapes), before) << "the drawing reads what it saw";
        EXPECT_NE(readAt(snap->Shapes, inThird), l->GetShape(inThird)) << "copies of the changed block";
        if (!c.everyBlock)
            EXPECT_EQ(readAt(snap->Shapes, untouched), l->GetShape(untouched)) << "other blocks still lend";
        // The next drawing sees the change, lent again.
        const auto next = l->DrawSnapshot();
        if (const TGIS_Shape* s = l->GetShape(inThird))
            EXPECT_EQ(readAt(next->Shapes, inThird), s);
        l.reset();
        EXPECT_EQ(seen(snap->Shapes), before) << "the layer gone: the drawing still has its copies";
    }
}

// A reader on another thread walks a drawing's snapshot again and again while
// this thread moves shapes in every block: it never meets a moved point.
TEST(GisShapeBlocks, DrawingSnapshotIsReadSafelyWhileTheLayerChanges)
{
    const int n = int(16 * GisShapeBlockSize);
    TGIS_LayerVector l;
    fillPoints(l, n);
    const auto snap = l.DrawSnapshot();
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> walks{0};
    std::thread reader([&] {
        while (!done.load()) {
            TGIS_Uid expect = 1;
            for (const TGIS_Shape& s : snap->Shapes) {
                const TGIS_Point p = s.GetPoint(0, 0);
                if (s.Uid() != expect++ || p.X != double(s.Uid()) || p.Y != 0.0)
                    wrong.fetch_add(1);
            }
            walks.fetch_add(1);
        }
    });
    while (walks.load() < 1)
        std::this_thread::yield(); // the reader is in the middle of a walk from now on, mostly
    for (int round = 0; round < 3; ++round)
        for (TGIS_Uid u = 1 + round; u <= TGIS_Uid(n); u += 509) {
            l.GetShape(u)->Move(1000, 1000);
            l.GetShape(u)->SetField(QStringLiteral("N"), -1);
        }
    const int at = walks.load();
    while (walks.load() < at + 2)
        std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(l.GetShape(1)->GetPoint(0, 0), TGIS_Point(1001, 1000));
}
