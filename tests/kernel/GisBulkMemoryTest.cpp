// Bulk memory for large layers: arrays from the bulk size on start at a huge
// page boundary and hold what is written; the shape store cuts its later
// chunks from bulk slabs and the first snapshot of a large layer puts its
// copies in one shared array, and neither changes what a layer or a snapshot
// gives. Memory written in ahead of its reader keeps what the reader wrote,
// and a store that made room for more or fewer shapes than came holds them
// all.
#include "kernel/GisBulkMemory.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShapeStore.h"

#include <gtest/gtest.h>

#include <thread>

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

// The helpers bring pages in without writing: what a thread writes meanwhile
// (ahead of them and behind them) stays, and memory given back while they
// are at it is left alone.
TEST(GisBulkMemory, WritingAheadKeepsWhatIsWrittenMeanwhile)
{
    const std::size_t bytes = 5 * GisBulkMinimum + 4321;
    for (int round = 0; round < 3; ++round) {
        auto* p = static_cast<unsigned char*>(GisBulkAllocate(bytes));
        p[0] = 1;
        p[bytes - 1] = 2;
        GisBulkWriteAhead(p, bytes);
        for (std::size_t i = 1; i < bytes - 1; ++i)
            p[i] = static_cast<unsigned char>(i * 7 + round);
        std::size_t wrong = 0;
        for (std::size_t i = 1; i < bytes - 1; ++i)
            wrong += p[i] != static_cast<unsigned char>(i * 7 + round);
        EXPECT_EQ(wrong, 0u) << round;
        EXPECT_EQ(p[0], 1);
        EXPECT_EQ(p[bytes - 1], 2);
        GisBulkFree(p, bytes);
    }
    // Given back at once, many times, from two threads: no helper is left in freed memory.
    auto churn = [] {
        for (int i = 0; i < 40; ++i) {
            void* p = GisBulkAllocate(4 * GisBulkMinimum);
            GisBulkWriteAhead(p, 4 * GisBulkMinimum);
            GisBulkFree(p, 4 * GisBulkMinimum);
        }
    };
    std::thread other(churn);
    churn();
    other.join();
}

// Room made for a count of shapes, more or fewer than come: every shape is
// where it was made and holds its point; what no shape reached goes back.
TEST(GisBulkMemory, TheStoreHoldsEveryShapeWhateverRoomWasMade)
{
    const std::size_t firstSlab = GisShapeStore::kChunk * (1 + GisShapeStore::kOwnChunks);
    const std::size_t slab = GisShapeStore::kChunk * GisShapeStore::kSlabChunks;
    struct Case {
        std::size_t reserved, made, reservedAfter;
    } cases[] = {
        {firstSlab + 3 * slab + 5, firstSlab + 3 * slab + 5, 0}, // just as many
        {firstSlab + 4 * slab, firstSlab + 10, 0},               // far fewer come
        {firstSlab + 2, firstSlab + 2 * slab + 99, 0},           // more come
        {100, firstSlab + slab / 2, 0},                          // a count within the first chunks
        {firstSlab + slab, firstSlab + 3 * slab, 3 * slab},      // room made again part way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reserved << " for " << c.made);
        GisShapeStore store;
        store.reserve(c.reserved);
        std::vector<const TGIS_Shape*> at;
        for (std::size_t i = 0; i < c.made; ++i) {
            if (c.reservedAfter && i == c.made / 2)
                store.reserve(store.size() + c.reservedAfter);
            TGIS_Shape& s = store.emplace_back(TGIS_ShapeType::Point, TGIS_DimensionType::XY);
            s.AddPoint({double(i), 0.5});
            if (i % 4093 == 0 || i + 1 == c.made)
                at.push_back(&s);
        }
        store.trim();
        ASSERT_EQ(store.size(), c.made);
        std::size_t k = 0;
        for (std::size_t i = 0; i < c.made; ++i) {
            if (store[i].GetPoint(0, 0) != TGIS_Point(double(i), 0.5)) {
                ADD_FAILURE() << "shape " << i;
                break;
            }
            if (i % 4093 == 0 || i + 1 == c.made) {
                EXPECT_EQ(&store[i], at[k++]) << i;
            }
        }
        // Shapes after the trim go on where the room ends.
        store.emplace_back(TGIS_ShapeType::Point, TGIS_DimensionType::XY).AddPoint({-1.0, -1.0});
        EXPECT_EQ(store[c.made].GetPoint(0, 0), TGIS_Point(-1.0, -1.0));
        EXPECT_EQ(store[0].GetPoint(0, 0), TGIS_Point(0.0, 0.5));
    }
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
