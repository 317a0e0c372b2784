#include "app/MainResultList.h"

#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

namespace {

void addRow(QTreeWidget& list, const QString& layer, const QString& uid, const QString& value = {})
{
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{layer, layer, uid, value}));
}

QStringList column(const QTreeWidget& list, int c)
{
    QStringList out;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        out << list.topLevelItem(i)->text(c);
    return out;
}

// Two layers with a numeric field POP: polygons "a" (a 10 x 10 square and a
// 2 x 2 one) and lines "b" (length 5).
struct ListFixture : ::testing::Test {
    TGIS_ViewerWnd viewer;
    QTreeWidget list;
    platform::ScopedMessageFake fake;

    void SetUp() override
    {
        brevant_setting = Tbrevant_setting{};
        list.setColumnCount(4);
        auto a = std::make_unique<TGIS_LayerVector>();
        a->SetName("a");
        a->AddField("POP", TGIS_FieldType::Number, 10);
        a->AddField("ID", TGIS_FieldType::Number, 10);
        a->AddField("NAME", TGIS_FieldType::String, 10);
        for (double side : {10.0, 2.0}) {
            TGIS_Shape* s = a->CreateShape(TGIS_ShapeType::Polygon);
            s->AddPart();
            for (TGIS_Point p : {TGIS_Point{0, 0}, {side, 0}, {side, side}, {0, side}, {0, 0}})
                s->AddPoint(p);
            s->SetField("POP", int(side));
            s->SetField("ID", 99);
            s->SetField("NAME", QStringLiteral("名前"));
        }
        viewer.Add(std::move(a));
        auto b = std::make_unique<TGIS_LayerVector>();
        b->SetName("b");
        b->AddField("pop", TGIS_FieldType::Float, 10, 2);
        TGIS_Shape* l = b->CreateShape(TGIS_ShapeType::Arc);
        l->AddPart();
        l->AddPoint({0, 0});
        l->AddPoint({3, 4});
        l->SetField("pop", 0.5);
        viewer.Add(std::move(b));
    }
};

} // namespace

TEST(ResultListSort, CaseInsensitiveAndDigitsAsText)
{
    QTreeWidget list;
    list.setColumnCount(4);
    for (const char* uid : {"9", "10", "100", "2"})
        addRow(list, "x", uid);
    SortSearchResults(list, 2);
    EXPECT_EQ(column(list, 2), (QStringList{"10", "100", "2", "9"}));
    list.clear();
    for (const char* name : {"beta", "Alpha", "alpha2", "Beta"})
        addRow(list, name, "1");
    SortSearchResults(list, 0);
    EXPECT_EQ(column(list, 0), (QStringList{"Alpha", "alpha2", "beta", "Beta"}));
}

TEST(ResultListDoubleClick, DispatchByAction)
{
    QStringList calls;
    const TSearchResultActions actions{
        [&](const QString& l, TGIS_Uid u) { calls << QStringLiteral("info %1 %2").arg(l).arg(u); },
        [&](const QString& l, TGIS_Uid u) { calls << QStringLiteral("select %1 %2").arg(l).arg(u); },
        [&](const QString& l, TGIS_Uid u, const QString& s) { calls << QStringLiteral("jump %1 %2 %3").arg(l).arg(u).arg(s); },
    };
    struct Case {
        int action;
        const char* uid;
        QStringList calls;
    } cases[] = {
        {0, "5", {"info L 5"}},
        {1, "5", {"select L 5"}},
        {2, "5", {"jump L 5 1:1000", "select L 5"}},
        {2, "", {}},
        {1, "x", {"select L 0"}},
        {-1, "5", {}},
        {3, "5", {}},
    };
    for (const Case& c : cases) {
        calls.clear();
        RunSearchResultDoubleClick(c.action, "L", c.uid, "1:1000", actions);
        EXPECT_EQ(calls, c.calls) << c.action << " " << c.uid;
    }
}

TEST_F(ListFixture, HiliteAllStopsAtTheFirstMissingLayer)
{
    addRow(list, "a", "1");
    addRow(list, "a", "0");
    addRow(list, "b", "1");
    addRow(list, "closed", "1");
    addRow(list, "a", "2");
    EXPECT_EQ(HiliteAllSearchResults(viewer, list), 2);
    EXPECT_EQ(fake.texts(), QStringList{"レイヤーが読み込まれていません"});
    auto* hilite = dynamic_cast<TGIS_LayerVector*>(viewer.Get(brevant_setting.SYSTEM_GENERAL_RESULTSERARCH));
    ASSERT_TRUE(hilite);
    EXPECT_EQ(hilite->ShapeCount(), 2);
    HiliteAllSearchResultsOff(viewer);
    EXPECT_EQ(hilite->ShapeCount(), 0);
}

TEST_F(ListFixture, TotalsCountRowsOfBothLayersAndSumWhatTheyHave)
{
    addRow(list, "a", "1");
    addRow(list, "b", "1");
    addRow(list, "a", "2");
    addRow(list, "a", "0");
    addRow(list, "a", "x");
    addRow(list, "gone", "1");
    QTreeWidget totals;
    totals.setColumnCount(3);
    totals.addTopLevelItem(new QTreeWidgetItem(QStringList{"old"}));
    RefreshAggregateList(viewer, list, totals);
    QStringList lines;
    for (int i = 0; i < totals.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* r = totals.topLevelItem(i);
        lines << r->text(0) + " " + r->text(1) + " " + r->text(2);
    }
    // "POP" and "pop" are two entries: names are taken exactly.
    EXPECT_EQ(lines, (QStringList{"POP 4 12.00", "_area 5 104.00", "_length 5 5.00", "pop 1 0.50"}));
}

TEST(SearchListHint, PaddedByCp932BytesWithoutKernelFields)
{
    const QString text = BuildSearchListHintText({{"GIS_UID", "3"},
                                                  {"GIS_SELECTED", "False"},
                                                  {"名前", " 東京　"},
                                                  {" CODE ", "7"},
                                                  {"GIS_AREA", "1.5"},
                                                  {"GIS_LENGTH", "2"}});
    // The widest name is GIS_SELECTED (12 bytes) even though it is left out.
    EXPECT_EQ(text, QStringLiteral("GIS_UID       :3\r名前          :東京\rCODE          :7"));
    EXPECT_EQ(BuildSearchListHintText({{"名前", "a"}, {"ID", "b"}}), QStringLiteral("名前  :a\rID    :b"));
}

TEST_F(ListFixture, HintOfTheSelectedRow)
{
    addRow(list, "a", "2");
    addRow(list, "a", "0");
    list.setCurrentItem(list.topLevelItem(0));
    ShowSearchListHint(list, viewer);
    EXPECT_TRUE(list.toolTip().contains(QStringLiteral("POP")));
    EXPECT_TRUE(list.toolTip().contains(QStringLiteral(":名前")));
    list.setCurrentItem(list.topLevelItem(1));
    ShowSearchListHint(list, viewer);
    EXPECT_TRUE(list.toolTip().isEmpty());
}
