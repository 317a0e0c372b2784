// Bulk memory for large layers: arrays from the bulk size on start at a huge
// page boundary and hold what is written; the shape store cuts its later
// chunks from bulk slabs and the first snapshot of a large layer puts its
// copies in one shared array, and neither changes what a layer or a snapshot
// gives.
#include "kernel/GisBulkMemory.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShapeStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void fillPoints(TGIS_LayerVector& l, int n)
{
    l.AddField(QStringLiteral("N"), TGIS_FieldType::Number, 9);
    l.Lock();
    for (int i = 1; i <= n; ++i) {
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
        s->AddPoint({double(i), -double(i)});
        s->SetFieldBySlot(0, QVariant::fromValue<qint64>(i));
    }
    l.Unlock();
}

} // namespace

TEST(GisBulkMemory, LargeArraysStartAtAHugePageAndHoldEveryByte)
{
    for (std::size_t bytes : {std::size_t(100), GisBulkMinimum - 1, GisBulkMinimum, 3 * GisBulkMinimum + 12345}) {
        auto* p = static_cast<unsigned char*>(GisBulkAllocate(bytes));
        ASSERT_NE(p, nullptr);
        if (bytes >= GisBulkMinimum) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (std::uintptr_t(2) << 20), 0u) << bytes;
        }
        std::memset(p, 0x5a, bytes);
        EXPECT_EQ(p[0], 0x5a);
        EXPECT_EQ(p[bytes - 1], 0x5a);
        GisBulkFree(p, bytes);
    }
    GisBulkFree(nullptr, GisBulkMinimum);
}

// Past the chunks allocated one by one, chunks come from slabs: shapes on
// both sides of every slab edge are where they were made and found by UID.
TEST(GisBulkMemory, ShapesAcrossTheStoreSlabsStayPutAndAreFound)
{
    constexpr int kChunk = int(GisShapeStore::kChunk);
    const int firstSlab = kChunk * int(1 + GisShapeStore::kOwnChunks);
    const int n = firstSlab + kChunk * int(GisShapeStore::kSlabChunks) + 3 * kChunk / 2;
    TGIS_LayerVector l;
    fillPoints(l, n);
    ASSERT_EQ(l.ShapeCount(), n);
    std::vector<int> probes{0, firstSlab - 1, firstSlab, firstSlab + kChunk - 1, firstSlab + kChunk,
                            firstSlab + kChunk * int(GisShapeStore::kSlabChunks) - 1,
                            firstSlab + kChunk * int(GisShapeStore::kSlabChunks), n - 1};
    std::vector<const TGIS_Shape*> seen;
    for (int p : probes) {
        const TGIS_Shape* s = l.ShapeAt(p);
        ASSERT_NE(s, nullptr) << p;
        EXPECT_EQ(s->Uid(), p + 1) << p;
        EXPECT_EQ(l.GetShape(p + 1), s) << p;
        EXPECT_EQ(s->GetPoint(0, 0), TGIS_Point(double(p + 1), -double(p + 1))) << p;
        EXPECT_EQ(s->GetFieldBySlot(0).toLongLong(), p + 1) << p;
        seen.push_back(s);
    }
    // More shapes after them move none of them.
    for (int i = 0; i < kChunk * 2; ++i)
        l.CreateShape(TGIS_ShapeType::Point)->AddPoint({0.0, 0.0});
    for (std::size_t i = 0; i < probes.size(); ++i)
        EXPECT_EQ(l.ShapeAt(probes[i]), seen[i]) << probes[i];
    l.RevertShapes();
    EXPECT_EQ(l.ShapeCount(), 0);
    fillPoints(l, 10);
    EXPECT_EQ(l.ShapeCount(), 10);
}

// The first snapshot of a large layer makes its blocks in one shared array:
// every shape is there once, in order, and blocks made anew after an edit
// leave the older snapshot as it was.
TEST(GisBulkMemory, SnapshotCopiesInASharedArrayMatchTheLayer)
{
    const int n = int(GisBulkMinimum / sizeof(TGIS_Shape)) + 3000;
    TGIS_LayerVector l;
    fillPoints(l, n);
    const auto before = l.Snapshot();
    ASSERT_EQ(before->Shapes.size(), std::size_t(n));
    TGIS_Uid expected = 1;
    for (const TGIS_Shape& s : before->Shapes) {
        ASSERT_EQ(s.Uid(), expected);
        ASSERT_EQ(s.GetPoint(0, 0).X, double(expected));
        ++expected;
    }
    EXPECT_EQ(expected, n + 1);

    l.GetShape(n / 2)->SetFieldBySlot(0, QVariant::fromValue<qint64>(-1));
    const auto after = l.Snapshot();
    EXPECT_EQ(after->Shapes[std::size_t(n / 2 - 1)].GetFieldBySlot(0).toLongLong(), -1);
    EXPECT_EQ(before->Shapes[std::size_t(n / 2 - 1)].GetFieldBySlot(0).toLongLong(), n / 2);
    EXPECT_EQ(&after->Shapes[0], &before->Shapes[0]) << "unchanged blocks are shared";
}
