/*
 * Exercises a vector layer through its public calls: numbering, extent and attribute queries,
 * picking, saving, snapshots, copying between layers, fields and change notices. Each test builds
 * its own layer with addBox and addPoint, and since UIDs count up from 1 in creation order, the
 * expected sets are written as plain UIDs. Extent queries go through loop, which walks the layer's
 * range, and are compared with brute, which tests the shapes one by one without a spatial index.
 * The default writer is the one piece of state shared between layers, so the test that sets it
 * also clears it.
 */
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

// The first corner is added again at the end to close the ring, so a box has five points. The
// shape is used without a null check, so the layer must be writable: CreateShape gives nullptr on
// a read-only one.
TGIS_Shape* addBox(TGIS_LayerVector& l, double x, double y, double w, double h)
{
    TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Polygon);
    s->Lock();
    s->AddPart();
    s->AddPoint({x, y});
    s->AddPoint({x + w, y});
    s->AddPoint({x + w, y + h});
    s->AddPoint({x, y + h});
    s->AddPoint({x, y});
    s->Unlock();
    return s;
}

// Returns the new shape so that callers can chain SetField or read its UID. As in addBox, the
// layer must not be read-only.
TGIS_Shape* addPoint(TGIS_LayerVector& l, double x, double y)
{
    TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
    s->AddPart();
    s->AddPoint({x, y});
    return s;
}

// Gathers the UIDs that an extent and query select. The strict comparison with the previous UID
// also catches a shape handed out twice, which the set alone would hide.
std::set<TGIS_Uid> loop(const TGIS_LayerVector& l, const TGIS_Extent& e, const QString& q = QString())
{
    std::set<TGIS_Uid> out;
    auto range = l.Loop(e, q);
    EXPECT_TRUE(range.IsValid()) << range.Error().toStdString();
    TGIS_Uid last = 0;
    for (TGIS_Shape* s : range) {
        EXPECT_GT(s->Uid(), last) << "enumeration follows UID order";
        last = s->Uid();
        out.insert(s->Uid());
    }
    return out;
}

// The reference answer for loop: shapes are visited by position and compared by their own extents.
// Deleted shapes have to be skipped here by hand, since positions may still lead to them.
std::set<TGIS_Uid> brute(const TGIS_LayerVector& l, const TGIS_Extent& e)
{
    std::set<TGIS_Uid> out;
    for (qsizetype i = 0; i < l.ShapeCount(); ++i) {
        const TGIS_Shape* s = l.ShapeAt(i);
        if (!s->IsDeleted() && s->Extent().intersects(e))
            out.insert(s->Uid());
    }
    return out;
}

} // namespace

TEST(GisLayerVector, UidsIncreaseAndDeletedShapesDisappear)
{
    TGIS_LayerVector l;
    TGIS_Shape* a = addPoint(l, 1, 1);
    TGIS_Shape* b = addPoint(l, 2, 2);
    TGIS_Shape* c = addPoint(l, 3, 3);
    EXPECT_EQ(a->Uid(), 1);
    EXPECT_EQ(c->Uid(), 3);
    EXPECT_EQ(l.GetLastUid(), 3);
    EXPECT_EQ(l.GetShape(2), b);
    EXPECT_TRUE(l.DeleteShape(2));
    EXPECT_FALSE(l.DeleteShape(2));
    EXPECT_EQ(l.GetShape(2), nullptr);
    EXPECT_EQ(l.GetShape(99), nullptr);
    EXPECT_EQ(loop(l, GisWholeWorld()), (std::set<TGIS_Uid>{1, 3}));
    // This box surrounds only the deleted point at (2, 2), so the spatial query must have dropped
    // it too.
    EXPECT_EQ(loop(l, TGIS_Extent(1.5, 1.5, 2.5, 2.5)), std::set<TGIS_Uid>{});
    // UIDs are never reused.
    EXPECT_EQ(addPoint(l, 4, 4)->Uid(), 4);
    // A copy gets the next UID and the source's geometry; the source stays.
    TGIS_Shape* d = l.AddShape(*a);
    // UIDs 1 to 4 have been given out and 2 is deleted, yet the copy gets 5: the gap is not
    // filled.
    EXPECT_EQ(d->Uid(), 5);
    EXPECT_EQ(d->GetPoint(0, 0), TGIS_Point(1, 1));
    EXPECT_EQ(l.GetShape(1)->GetPoint(0, 0), TGIS_Point(1, 1));
}

TEST(GisLayerVector, ExtentQueriesMatchABruteForceScanThroughEdits)
{
    // Points among boxes (an index of boxes), and points alone (an index of
    // points, whose leaves wholly inside a query give their points unasked).
    for (const bool pointsOnly : {false, true}) {
        SCOPED_TRACE(pointsOnly ? "points only" : "points and boxes");
        TGIS_LayerVector l;
        // A fixed seed keeps the data repeatable between runs. No expected counts are written
        // down, because both sides of each comparison read the same layer.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> pos(-1000, 1000), size(0, 30);
        // In the mixed run every third shape is a point and the others are boxes up to 30 wide and
        // high.
        const auto add = [&](int i) {
            if (pointsOnly || i % 3 == 0)
                addPoint(l, pos(rng), pos(rng));
            else
                addBox(l, pos(rng), pos(rng), size(rng), size(rng));
        };
        for (int i = 0; i < 3000; ++i)
            add(i);
        std::vector<TGIS_Extent> boxes;
        for (int i = 0; i < 20; ++i) {
            const double x = pos(rng), y = pos(rng);
            boxes.emplace_back(x, y, x + size(rng) * 5, y + size(rng) * 5);
        }
        boxes.emplace_back(0, 0, 0, 0);             // a degenerate box still finds what touches it
        boxes.emplace_back(5000, 5000, 6000, 6000); // nothing there
        boxes.emplace_back(-400, -900, 700, 300);   // most of the layer, many leaves wholly inside
        boxes.emplace_back(-2000, -2000, 2000, 2000);
        for (const TGIS_Extent& e : boxes)
            EXPECT_EQ(loop(l, e), brute(l, e));

        // After the index exists: move, delete and add shapes, then ask again.
        for (int i = 1; i <= 3000; i += 7)
            l.GetShape(i)->Move(pos(rng) / 4, pos(rng) / 4);
        // Deleting comes after the moves, which use GetShape unchecked. The later pass over odd
        // UIDs does check for null, as some of them, such as 13, are gone by then.
        for (int i = 2; i <= 3000; i += 11)
            l.DeleteShape(i);
        // 1 % 3 is not 0, so the mixed run gains 500 boxes here and the other run 500 points.
        for (int i = 0; i < 500; ++i)
            add(1);
        for (const TGIS_Extent& e : boxes)
            EXPECT_EQ(loop(l, e), brute(l, e));

        // Enough edits make the index pack itself anew; results must not change.
        for (int i = 3; i <= 3000; i += 2)
            if (TGIS_Shape* s = l.GetShape(i))
                s->Move(1, 1);
        for (const TGIS_Extent& e : boxes)
            EXPECT_EQ(loop(l, e), brute(l, e));
    }
}

TEST(GisLayerVector, LoopCombinesExtentAndQuery)
{
    TGIS_LayerVector l;
    l.AddField(QStringLiteral("CODE"), TGIS_FieldType::Number);
    for (int i = 0; i < 10; ++i)
        addPoint(l, i, 0)->SetField(QStringLiteral("CODE"), i % 3);
    // Point i lies at x = i and has UID i + 1. The extent keeps i = 2 to 7, whose codes are 2, 0,
    // 1, 2, 0, 1; code 1 belongs to i = 4 and 7, hence UIDs 5 and 8.
    EXPECT_EQ(loop(l, TGIS_Extent(2, -1, 7, 1), QStringLiteral("CODE = 1")), (std::set<TGIS_Uid>{5, 8}));
    // GIS_UID can be queried although no such field was added.
    EXPECT_EQ(loop(l, GisWholeWorld(), QStringLiteral("GIS_UID=3")), std::set<TGIS_Uid>{3});

    // A bad query is an error, not an empty or full result.
    auto bad = l.Loop(GisWholeWorld(), QStringLiteral("CODE = "));
    EXPECT_FALSE(bad.IsValid());
    EXPECT_FALSE(bad.Error().isEmpty());
    // A range with an error can still be iterated and simply yields nothing, so callers have to
    // ask IsValid to tell a bad query from no match.
    EXPECT_EQ(bad.begin(), bad.end());
    EXPECT_EQ(l.FindFirst(GisWholeWorld(), QStringLiteral("MISSING = 1")), nullptr);
    EXPECT_FALSE(l.LastQueryError().isEmpty());

    // FindFirst/FindNext walk the same set.
    std::set<TGIS_Uid> found;
    // FindNext takes no arguments: the layer itself remembers the extent, the query and the
    // position reached.
    for (TGIS_Shape* s = l.FindFirst(GisWholeWorld(), QStringLiteral("CODE <> 0")); s; s = l.FindNext())
        found.insert(s->Uid());
    EXPECT_EQ(found, (std::set<TGIS_Uid>{2, 3, 5, 6, 8, 9}));
    // The good query has cleared the error left by the one on MISSING.
    EXPECT_TRUE(l.LastQueryError().isEmpty());
}

TEST(GisLayerVector, LocatePicksTheNearestThenTheTopmost)
{
    TGIS_LayerVector l;
    addBox(l, 0, 0, 10, 10);   // 1
    addBox(l, 5, 5, 10, 10);   // 2, overlaps 1
    addPoint(l, 30, 30);       // 3
    addPoint(l, 30.5, 30);     // 4
    EXPECT_EQ(l.Locate({7, 7}, 1)->Uid(), 2);   // inside both: the one drawn last
    EXPECT_EQ(l.Locate({2, 2}, 1)->Uid(), 1);
    // Both points are within the tolerance of 1, but UID 4 is 0.1 away and UID 3 is 0.4 away, so
    // distance decides before drawing order does.
    EXPECT_EQ(l.Locate({30.4, 30}, 1)->Uid(), 4);
    EXPECT_EQ(l.Locate({30.1, 30}, 1)->Uid(), 3);
    EXPECT_EQ(l.Locate({50, 50}, 1), nullptr);
    // The point is 0.5 left of the first box, so a tolerance of 0.4 misses it and 0.6 reaches it.
    EXPECT_EQ(l.Locate({-0.5, 5}, 0.4), nullptr);
    EXPECT_EQ(l.Locate({-0.5, 5}, 0.6)->Uid(), 1);
    l.GetShape(4)->SetHidden(true);
    // With the last argument true a hidden shape is passed over, so UID 3 wins although UID 4 is
    // nearer.
    EXPECT_EQ(l.Locate({30.4, 30}, 1, true)->Uid(), 3);
}

TEST(GisLayerVector, MustSaveFollowsEditsAndFailedSavesKeepIt)
{
    TGIS_LayerVector l;
    EXPECT_FALSE(l.MustSave());
    l.AddField(QStringLiteral("A"), TGIS_FieldType::String);
    EXPECT_TRUE(l.MustSave());
    l.SetMustSave(false);
    TGIS_Shape* s = addPoint(l, 1, 1);
    EXPECT_TRUE(l.MustSave());
    l.SetMustSave(false);
    s->SetSelected(true);
    l.DeselectAll();
    EXPECT_FALSE(l.MustSave()) << "selection is not data";
    s->SetField(QStringLiteral("A"), QStringLiteral("x"));
    EXPECT_TRUE(l.MustSave());

    // No path and no writer: the save fails and says so; the flag stays.
    EXPECT_FALSE(l.SaveAll());
    EXPECT_FALSE(l.LastError().isEmpty());
    EXPECT_TRUE(l.MustSave());

    int calls = 0;
    bool succeed = false;
    // This writer only counts calls and returns what succeed says, so nothing is written to the
    // path set below. It captures locals by reference and must not outlive this test.
    TGIS_LayerVector::SetDefaultWriter([&](TGIS_LayerVector&, const QString&, QString* error) {
        ++calls;
        if (!succeed)
            *error = QStringLiteral("書けません");
        return succeed;
    });
    l.SetPath(QStringLiteral("/tmp/never.shp"));
    EXPECT_FALSE(l.SaveAll());
    EXPECT_EQ(l.LastError(), QStringLiteral("書けません"));
    EXPECT_TRUE(l.MustSave());
    succeed = true;
    EXPECT_TRUE(l.SaveAll());
    EXPECT_FALSE(l.MustSave());
    EXPECT_EQ(calls, 2);

    // The flag is raised before the layer turns read-only, so that the refused save has something
    // to keep.
    l.SetMustSave(true);
    l.SetReadOnly(true);
    EXPECT_FALSE(l.SaveAll());
    EXPECT_TRUE(l.MustSave());
    EXPECT_EQ(l.CreateShape(), nullptr);
    EXPECT_FALSE(s->SetField(QStringLiteral("A"), QStringLiteral("y")));
    s->AddPoint({9, 9});
    EXPECT_EQ(s->GetNumPoints(), 1) << "a read-only layer's shapes do not change";
    // The writer is static and would otherwise be left holding references to calls and succeed
    // after they are gone.
    TGIS_LayerVector::SetDefaultWriter({});
}

TEST(GisLayerVector, SnapshotStaysAsItWasWhileTheLayerChanges)
{
    TGIS_LayerVector l;
    l.AddField(QStringLiteral("N"), TGIS_FieldType::String);
    TGIS_Shape* a = addBox(l, 0, 0, 1, 1);
    a->SetField(QStringLiteral("N"), QStringLiteral("before"));
    addPoint(l, 5, 5);
    // Taken before the edits below, which touch geometry, a field value, drawing parameters, a
    // deletion and an addition; each would show up if the snapshot shared that data with the
    // layer.
    const auto snap = l.Snapshot();
    a->Move(100, 0);
    a->SetField(QStringLiteral("N"), QStringLiteral("after"));
    a->Params().Area.Color = GisColorFromRGB(9, 9, 9);
    l.DeleteShape(2);
    addPoint(l, 7, 7);
    ASSERT_EQ(snap->Shapes.size(), 2u);
    EXPECT_EQ(snap->Shapes[0].GetPoint(0, 0), TGIS_Point(0, 0));
    // The lower-case name finds field N. Values are then read by the field's Slot, not by its
    // index f.
    const int f = snap->FindField(QStringLiteral("n"));
    ASSERT_GE(f, 0);
    EXPECT_EQ(snap->Shapes[0].GetFieldBySlot(snap->Fields[f].Slot).toString(), QStringLiteral("before"));
    EXPECT_FALSE(snap->Shapes[0].HasParams());
    EXPECT_EQ(snap->Shapes[1].GetPoint(0, 0), TGIS_Point(5, 5));
    EXPECT_EQ(snap->Shapes[0].Layer(), nullptr) << "a snapshot never leads back to the live layer";
}

TEST(GisLayerVector, ImportExportAndMerge)
{
    TGIS_LayerVector src;
    src.AddField(QStringLiteral("CODE"), TGIS_FieldType::Number);
    src.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 10);
    for (int i = 0; i < 6; ++i) {
        // Even i gives boxes with codes 0, 2 and 4; odd i gives points with UIDs 2, 4 and 6.
        TGIS_Shape* s = i % 2 ? addPoint(src, i * 10, 0) : addBox(src, i * 10, 0, 4, 4);
        s->SetField(QStringLiteral("CODE"), i);
        s->SetField(QStringLiteral("NAME"), QStringLiteral("n%1").arg(i));
    }
    TGIS_LayerVector dst;
    dst.AddField(QStringLiteral("EXTRA"), TGIS_FieldType::Float);
    addPoint(dst, -1, -1);
    ASSERT_TRUE(src.ExportLayer(dst, GisWholeWorld(), TGIS_ShapeType::Polygon, QStringLiteral("CODE >= 2")));
    EXPECT_EQ(dst.FieldNames(), (QStringList{QStringLiteral("EXTRA"), QStringLiteral("CODE"), QStringLiteral("NAME")}));
    std::vector<QString> names;
    for (TGIS_Shape* s : dst.Loop())
        names.push_back(s->GetFieldAsText(QStringLiteral("NAME")));
    // The polygon filter and CODE >= 2 leave n2 and n4. The point that was in dst is gone, so an
    // export replaces the shapes, while the field EXTRA stays.
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("n2"), QStringLiteral("n4")}));
    EXPECT_TRUE(dst.MustSave());

    // A bad query leaves the target as it was.
    EXPECT_FALSE(dst.ImportLayer(src, GisWholeWorld(), TGIS_ShapeType::Unknown, QStringLiteral("CODE >")));
    EXPECT_FALSE(dst.LastError().isEmpty());
    EXPECT_EQ(loop(dst, GisWholeWorld()).size(), 2u);

    // Truncation clips what crosses the extent.
    TGIS_LayerVector clipped;
    ASSERT_TRUE(clipped.ImportLayer(src, TGIS_Extent(0, 0, 2, 2), TGIS_ShapeType::Unknown, QString(), true));
    ASSERT_EQ(clipped.ShapeCount(), 1);
    // Box n0 is 4 by 4 from the origin; cut to the extent, 2 by 2 remains, an area of 4.
    EXPECT_DOUBLE_EQ(clipped.ShapeAt(0)->Area(), 4.0);
    EXPECT_EQ(clipped.ShapeAt(0)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("n0"));

    // Merge appends, and only the common fields come along without the structure.
    TGIS_LayerVector merged;
    merged.AddField(QStringLiteral("name"), TGIS_FieldType::String);
    addPoint(merged, 0, 0);
    ASSERT_TRUE(merged.MergeLayer(src, GisWholeWorld(), TGIS_ShapeType::Point, QString(), false, false));
    EXPECT_EQ(merged.FieldCount(), 1);
    // UID 1 is the point that was there already; n1, n3 and n5 follow as 2, 3 and 4.
    EXPECT_EQ(loop(merged, GisWholeWorld()), (std::set<TGIS_Uid>{1, 2, 3, 4}));
    EXPECT_EQ(merged.GetShape(4)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("n5"));
}

TEST(GisLayerVector, FieldsAreFoundIgnoringCaseAndDeletedOnesStayGone)
{
    TGIS_LayerVector l;
    EXPECT_EQ(l.AddField(QStringLiteral("Code"), TGIS_FieldType::Number), 0);
    // AddField gives the new index, or -1 when it refuses: here a name differing only in case,
    // then the reserved GIS_UID, then a blank name.
    EXPECT_EQ(l.AddField(QStringLiteral("CODE"), TGIS_FieldType::String), -1);
    EXPECT_EQ(l.AddField(QStringLiteral("GIS_UID"), TGIS_FieldType::Number), -1);
    EXPECT_EQ(l.AddField(QStringLiteral("  "), TGIS_FieldType::Number), -1);
    EXPECT_EQ(l.FindField(QStringLiteral("code")), 0);
    TGIS_Shape* s = addPoint(l, 0, 0);
    s->SetField(QStringLiteral("code"), 5);
    EXPECT_TRUE(l.DeleteField(QStringLiteral("CODE")));
    EXPECT_EQ(l.FindField(QStringLiteral("Code")), -1);
    EXPECT_TRUE(s->GetField(QStringLiteral("Code")).isNull());
    // A new field of the same name starts empty: old values do not come back.
    l.AddField(QStringLiteral("Code"), TGIS_FieldType::Number);
    EXPECT_TRUE(s->GetField(QStringLiteral("Code")).isNull());
    // The suggestion keeps the caller's spelling even though the clash is with "Code".
    EXPECT_EQ(l.GetUniqueFieldName(QStringLiteral("code")), QStringLiteral("code_1"));
    EXPECT_EQ(l.GetUniqueFieldName(QStringLiteral("other")), QStringLiteral("other"));
}

TEST(GisLayerVector, ChangeNoticesAreBatchedUnderLock)
{
    TGIS_LayerVector l;
    int notices = 0;
    l.AddChangeListener([&](const TGIS_Extent&) { ++notices; });
    l.Lock();
    for (int i = 0; i < 50; ++i)
        addPoint(l, i, i);
    l.DeselectAll();
    EXPECT_EQ(notices, 0);
    const quint64 before = l.Generation();
    l.Unlock();
    EXPECT_EQ(notices, 1);
    EXPECT_GT(l.Generation(), 0u);
    // Equality is accepted too, so the generation may rise during the edits or only at Unlock.
    EXPECT_GE(l.Generation(), before);
    EXPECT_EQ(l.Extent(), TGIS_Extent(0, 0, 49, 49));
}

TEST(GisLayerVector, QueryEdgesAreExactDespiteTheIndexRounding)
{
    // Plane coordinates whose float rounding is coarser than the steps tested here.
    TGIS_LayerVector l;
    // Near these values neighbouring floats are about 0.004 and 0.008 apart, while all 2000 points
    // span only 0.0002 in x. Floats cannot tell most of them apart, so exact answers need the
    // double coordinates.
    const double x0 = -51234.123456789, y0 = 98765.987654321;
    for (int i = 0; i < 2000; ++i)
        addPoint(l, x0 + i * 1e-7, y0 + (i % 7) * 1e-7);
    // Offsets from x0 for the left and right query edges, with points every 1e-7. Some edges fall
    // on a point and some halfway between: 0.5e-7 to 2.5e-7 holds points 1 and 2, and a start at
    // 1999.5e-7 lies just past the last point.
    const struct {
        double dx0, dx1;
    } cases[] = {{0, 0}, {1e-7, 3e-7}, {0.5e-7, 2.5e-7}, {-1, 1.5e-7}, {1999e-7, 5}, {1999.5e-7, 5}};
    for (const auto& c : cases) {
        const TGIS_Extent e(x0 + c.dx0, y0 - 1, x0 + c.dx1, y0 + 1);
        EXPECT_EQ(loop(l, e), brute(l, e)) << c.dx0 << " " << c.dx1;
    }
    // The same points before a line: a tree of boxes instead of points only.
    TGIS_LayerVector mixed;
    for (int i = 0; i < 2000; ++i)
        addPoint(mixed, x0 + i * 1e-7, y0 + (i % 7) * 1e-7);
    // The line starts at y0 + 2, above the query's top edge at y0 + 1, so it changes the kind of
    // tree but never the result.
    TGIS_Shape* line = mixed.CreateShape(TGIS_ShapeType::Arc);
    line->AddPoint({x0 + 3e-7, y0 + 2});
    line->AddPoint({x0 + 9e-7, y0 + 3});
    for (const auto& c : cases) {
        const TGIS_Extent e(x0 + c.dx0, y0 - 1, x0 + c.dx1, y0 + 1);
        EXPECT_EQ(loop(mixed, e), brute(mixed, e)) << c.dx0 << " " << c.dx1;
    }
}
