/*
 * Checks how search hits travel between the global ResultList, the tree widget that shows them and
 * the layers they come from. Searching or registering a layer fills the tree; showing copies
 * ResultList into it, and collecting reads the rows back. The tree and its tab widget are
 * registered globally, so the fixture registers its own before a test and withdraws them before
 * they are destroyed.
 */
#include "data/selection/SearchResults.h"

#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"

#include <gtest/gtest.h>

#include <QTabWidget>
#include <QTreeWidget>

namespace {

// A viewer with one point layer "town" (caption "町") of three shapes.
struct ResultsFixture : ::testing::Test {
    TGIS_ViewerWnd viewer;
    QTreeWidget list;
    QTabWidget pages;
    // Borrowed: the viewer owns the layer once it has been added.
    TGIS_LayerVector* layer = nullptr;
    platform::ScopedMessageFake fake;

    void SetUp() override
    {
        // The columns are layer name, caption, uid and value, in the order row() returns them.
        list.setColumnCount(4);
        pages.addTab(new QWidget, "属性");
        pages.addTab(new QWidget, "検索");
        SetSearchResultsView(&list, &pages);
        auto l = std::make_unique<TGIS_LayerVector>();
        l->SetName("town");
        l->SetCaption("町");
        l->AddField("NAME", TGIS_FieldType::String, 20);
        l->AddField("TAG", TGIS_FieldType::String, 20);
        l->AddField("POP", TGIS_FieldType::Number, 10);
        const char* names[] = {"北町", "南町", "東町"};
        for (int i = 0; i < 3; ++i) {
            TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Point);
            s->AddPoint({double(i), double(2 * i)});
            s->SetField("NAME", QString::fromUtf8(names[i]));
            s->SetField("TAG", QStringLiteral("t%1").arg(i));
            s->SetField("POP", 100 * (i + 1));
        }
        layer = static_cast<TGIS_LayerVector*>(viewer.Add(std::move(l)));
    }
    void TearDown() override { SetSearchResultsView(nullptr, nullptr); }

    QStringList row(int i) const
    {
        const QTreeWidgetItem* r = list.topLevelItem(i);
        return {r->text(0), r->text(1), r->text(2), r->text(3)};
    }
};

} // namespace

TEST_F(ResultsFixture, ShowAndCollectRoundTripSkippingIncompleteRows)
{
    // The caption is looked up in the viewer by layer name: town gets 町, while gone has no layer
    // and keeps an empty cell.
    ResultList = {{"town", "3", {}, "v3", {}}, {"gone", "7", {}, "", {}}};
    ShowSearchResults(&viewer);
    // Empties ResultList only; the rows already shown stay in the tree.
    FreeSearchResults();
    EXPECT_TRUE(ResultList.isEmpty());
    ASSERT_EQ(list.topLevelItemCount(), 2);
    EXPECT_EQ(row(0), (QStringList{"town", "町", "3", "v3"}));
    EXPECT_EQ(row(1), (QStringList{"gone", "", "7", ""}));
    // A row needs both a layer name and a uid to be collected, so neither of these two comes back.
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{"town", "町", "", "no uid"}));
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{"", "", "9", "no layer"}));

    TResultList back;
    CollectSearchResults(back);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].LayerName, "town");
    EXPECT_EQ(back[0].LayerCaption, "町");
    EXPECT_EQ(back[0].Uid, "3");
    EXPECT_EQ(back[0].Value, "v3");
    EXPECT_EQ(back[1].LayerName, "gone");

    list.setToolTip("hint");
    SetSearchListHintTime(60000);
    // Besides the rows, this clears the tooltip and puts the hint time back from 60000 to the
    // configured value.
    ClearSearchResults();
    EXPECT_EQ(list.topLevelItemCount(), 0);
    EXPECT_TRUE(list.toolTip().isEmpty());
    EXPECT_EQ(SearchListHintTime(), brevant_setting.APP_HINTTIME);
}

TEST_F(ResultsFixture, SearchListsHitsWithValueAndSwitchesToTheListPage)
{
    struct Case {
        const char* query;
        const char* field;
        QStringList uids;
        QStringList values;
    } cases[] = {
        {"", "NAME", {"1", "2", "3"}, {"北町", "南町", "東町"}},
        {"\"NAME\" LIKE '%南%'", "POP", {"2"}, {"200"}},
        {"POP >= 200", "", {"2", "3"}, {"", ""}},
        {"POP > 1000", "NAME", {}, {}},
    };
    for (const Case& c : cases) {
        // A leftover row and the first page give every search something to change: the row must go
        // even without hits, but the page turns only when there is a hit.
        list.addTopLevelItem(new QTreeWidgetItem(QStringList{"old", "", "1", ""}));
        pages.setCurrentIndex(0);
        // The layer is found whatever the case of its name, yet the rows carry its real name,
        // town.
        const int n = SearchLayerAttributes(viewer, "TOWN", c.field, QString::fromUtf8(c.query));
        SCOPED_TRACE(c.query);
        ASSERT_EQ(n, c.uids.size());
        ASSERT_EQ(list.topLevelItemCount(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(row(i)[0], "town");
            EXPECT_EQ(row(i)[2], c.uids[i]);
            EXPECT_EQ(row(i)[3], c.values[i]);
        }
        EXPECT_EQ(pages.currentIndex(), n > 0 ? 1 : 0);
        EXPECT_TRUE(ResultList.isEmpty());
    }
}

TEST_F(ResultsFixture, BadQueryOrMissingLayerEmptiesTheListAndSaysWhy)
{
    for (const auto& [name, query] : {std::pair{"town", "NAME = 'unterminated"}, std::pair{"nowhere", ""}}) {
        list.addTopLevelItem(new QTreeWidgetItem(QStringList{"old", "", "1", ""}));
        QString error;
        // A search without hits returns 0 too, so the count alone would not prove a failure; the
        // error text is needed.
        EXPECT_EQ(SearchLayerAttributes(viewer, name, "NAME", query, &error), 0);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(list.topLevelItemCount(), 0);
    }
}

TEST_F(ResultsFixture, RegisterTakesTheTagField)
{
    RegisterLayerShapes(viewer, *layer);
    ASSERT_EQ(list.topLevelItemCount(), 3);
    // Shapes are numbered from 1 but the tags from 0, so uid 3 carries t2.
    EXPECT_EQ(row(2), (QStringList{"town", "町", "3", "t2"}));
}

TEST(SearchResults, WithoutAViewNothingIsFilled)
{
    SetSearchResultsView(nullptr, nullptr);
    ResultList = {{"a", "1", {}, "", {}}};
    ShowSearchResults(nullptr);
    TResultList back;
    CollectSearchResults(back);
    EXPECT_TRUE(back.isEmpty());
    // ResultList is global, so its entry is removed before other tests run.
    FreeSearchResults();
    {
        // The registration must notice that the tree has been destroyed and answer null instead of
        // a dangling pointer.
        auto list = std::make_unique<QTreeWidget>();
        SetSearchResultsView(list.get(), nullptr);
    }
    EXPECT_EQ(SearchResultsView(), nullptr);
}
