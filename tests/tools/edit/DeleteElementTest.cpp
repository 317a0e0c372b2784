// Deleting the current shape or the result list, and reversing lines and rings.
#include "tools/edit/EditToolsSupport.h"

#include "data/selection/SearchResults.h"
#include "tools/edit/DeleteElement.h"

#include <QTreeWidget>

namespace {

using platform::MsgButton;

// Covers the deletion of one shape or of a whole result list, and the reversal of a shape's vertex
// order. The fixture has two lines and three rings, plus a tree widget that stands in for the
// result list on screen. The commands find their shape through the state record or their rows
// through that list, ask or refuse through message boxes, and report progress on the status link.
// Tests on rights log in a user who may change the named layer only.
struct DeleteFixture : EditToolFixture {
    TGIS_LayerVector* roads = nullptr;
    TGIS_LayerVector* areas = nullptr;
    QTreeWidget list;
    void SetUp() override
    {
        EditToolFixture::SetUp();
        list.setColumnCount(4);
        SetSearchResultsView(&list, nullptr);
        roads = addLayer("roads", TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
        roads->AddField("NAME", TGIS_FieldType::String, 20);
        areas = addLayer("areas", TGIS_ShapeType::Polygon);
        areas->AddField("NAME", TGIS_FieldType::String, 20);
        // The three heights differ, so a reversal that turned only X and Y would be noticed.
        add(*roads, TGIS_ShapeType::Arc, {{0, 0, 1}, {10, 0, 2}, {10, 10, 3}})->SetField("NAME", "abc");
        add(*roads, TGIS_ShapeType::Arc, {{0, 20}, {10, 20}});
        add(*areas, TGIS_ShapeType::Polygon, {{0, 0}, {10, 0}, {0, 10}, {0, 0}})->SetField("NAME", "ring");
        add(*areas, TGIS_ShapeType::Polygon, {{20, 0}, {30, 0}, {20, 10}, {20, 0}});
        add(*areas, TGIS_ShapeType::Polygon, {{40, 0}, {50, 0}, {40, 10}, {40, 0}});
    }
    void TearDown() override
    {
        // The list is a member of this fixture, so the registered pointer has to go before the
        // widget is destroyed.
        SetSearchResultsView(nullptr, nullptr);
        ResultList.clear();
        EditToolFixture::TearDown();
    }
    // Fills the view the way a search does. ResultList only carries the rows to ShowSearchResults
    // and is emptied afterwards, so a deletion that still finds them has to read them from the
    // view.
    void listShapes(std::initializer_list<std::pair<QString, int>> rows)
    {
        ClearSearchResults();
        ResultList.clear();
        for (const auto& [layer, uid] : rows) {
            TResultEntry e;
            e.LayerName = layer;
            e.Uid = QString::number(uid);
            ResultList.append(e);
        }
        ShowSearchResults(gis.get());
        ResultList.clear();
    }
};

TEST_F(DeleteFixture, CurrentShapeAfterYesOnly)
{
    // With nothing current the command stops at a notice and does not ask.
    EXPECT_FALSE(DeleteSelectedElement(*gis));
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.texts()[0],
              QStringLiteral("要素が単体で選択されていません\r（対象のカレントレイヤーも選択されている必要があります）"));

    setCurrent(*roads->GetShape(1));
    messages.clear();
    messages.answer(MsgButton::No);
    EXPECT_FALSE(DeleteSelectedElement(*gis));
    EXPECT_NE(roads->GetShape(1), nullptr);
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages()[0].text, QStringLiteral("この要素を削除しますか？\r（注：この操作は戻すことができません）"));
    messages.answer(MsgButton::Yes);
    EXPECT_TRUE(DeleteSelectedElement(*gis));
    // A deleted shape is no longer found by its UID.
    EXPECT_EQ(roads->GetShape(1), nullptr);
}

TEST_F(DeleteFixture, ListDeletionSkipsLayersWithoutTheRight)
{
    loginWithShapeRight("areas");
    // The rows of the two layers alternate, so a refused row in the middle must not stop the ones
    // after it.
    listShapes({{"areas", 1}, {"roads", 1}, {"areas", 2}, {"roads", 2}, {"areas", 3}});
    messages.answer(MsgButton::Yes);
    // The result is the number of failures: of 5 rows the 3 areas go and the 2 roads stay, which
    // gives 2.
    EXPECT_EQ(DeleteResultListElements(*gis), 2);
    EXPECT_EQ(messages.messages()[0].text,
              QStringLiteral("グリッドリストの要素(5件)を一括削除します\rよろしいですか？\r（注：この操作は戻すことができません）"));
    EXPECT_EQ(messages.texts().back(), QStringLiteral("2件 は何らかの理由で削除できませんでした(権限の可能性もあります)"));
    EXPECT_TRUE(live(*areas).empty());
    EXPECT_EQ(live(*roads).size(), 2u);
    EXPECT_EQ(list.topLevelItemCount(), 5) << "the list stays after failures";

    // Without a login session the rights no longer hold the roads back.
    ResetLoginSession();
    listShapes({{"roads", 1}});
    messages.clear();
    messages.answer(MsgButton::No);
    // -1 means that nothing was tried, here after a "No" and further down for an empty list; 0
    // means that every row was deleted.
    EXPECT_EQ(DeleteResultListElements(*gis), -1);
    EXPECT_EQ(live(*roads).size(), 2u);
    messages.answer(MsgButton::Yes);
    EXPECT_EQ(DeleteResultListElements(*gis), 0);
    EXPECT_EQ(list.topLevelItemCount(), 0) << "a clean run empties the list";
    EXPECT_EQ(brevant_setting.CURRENT_mode, brevant_mode::SINGLE_SELECT);

    messages.clear();
    EXPECT_EQ(DeleteResultListElements(*gis), -1);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("先に削除したい要素を選択で選んでください")});
}

TEST_F(DeleteFixture, ReversalOfALineAndARing)
{
    setCurrent(*roads->GetShape(1));
    ASSERT_TRUE(ReverseElementCourse(*gis));
    EXPECT_EQ(roads->GetShape(1), nullptr) << "the old UID is gone";
    // The reversed line is a new shape, so it is looked up under the last UID the layer gave out.
    const TGIS_Shape* line = roads->GetShape(roads->GetLastUid());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(xy(*line), (std::vector<TGIS_Point>{{10, 10}, {10, 0}, {0, 0}}));
    EXPECT_EQ(line->GetPoint3D(0, 0).Z, 3) << "heights travel with their vertices";
    EXPECT_EQ(line->GetFieldAsText("NAME"), "abc");
    EXPECT_EQ(link.last(), QStringLiteral("方向変更 > 処理完了."));

    setCurrent(*areas->GetShape(1));
    ASSERT_TRUE(ReverseElementCourse(*gis));
    const TGIS_Shape* ring = areas->GetShape(areas->GetLastUid());
    // The closing vertex equals the first one, so the reversed ring still starts and ends at (0,
    // 0) and only the two vertices between change places.
    EXPECT_EQ(xy(*ring), (std::vector<TGIS_Point>{{0, 0}, {0, 10}, {10, 0}, {0, 0}}));
    EXPECT_EQ(ring->GetFieldAsText("NAME"), "ring");
}

TEST_F(DeleteFixture, ReversalRefusals)
{
    EXPECT_FALSE(ReverseElementCourse(*gis));
    EXPECT_EQ(link.last(), QStringLiteral("対象の図形を選択してください"));
    TGIS_Shape* holed = add(*areas, TGIS_ShapeType::Polygon, {{0, 0}, {9, 0}, {0, 9}, {0, 0}});
    // A second part is enough for the refusal.
    holed->AddPart();
    holed->AddPoint({1, 1});
    holed->AddPoint({2, 1});
    holed->AddPoint({1, 2});
    setCurrent(*holed);
    EXPECT_FALSE(ReverseElementCourse(*gis));
    EXPECT_EQ(link.last(), QStringLiteral("ホールや複合図形にはまだ対応していません！"));
    TGIS_LayerVector* pts = addLayer("pts", TGIS_ShapeType::Point);
    setCurrent(*add(*pts, TGIS_ShapeType::Point, {{1, 1}}));
    EXPECT_FALSE(ReverseElementCourse(*gis));
    EXPECT_EQ(link.last(), QStringLiteral("線とポリゴン図形以外には対応していません！"));

    loginWithShapeRight("areas");
    setCurrent(*roads->GetShape(2));
    EXPECT_FALSE(ReverseElementCourse(*gis));
    // A missing right is told in a message box, while the refusals above go to the status link.
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("このレイヤーを編集する権限がありません")});
    // The refusal comes before any change: the line keeps its UID and its order.
    EXPECT_EQ(xy(*roads->GetShape(2)), (std::vector<TGIS_Point>{{0, 20}, {10, 20}}));
}

} // namespace
