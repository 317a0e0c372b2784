#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisShapeBlocks.h"

#include <gtest/gtest.h>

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
