// Symbol rotation and paper frames driven through the handlers with map
// coordinates.
#include "tools/edit/EditToolsSupport.h"

#include "data/selection/SearchResults.h"
#include "kernel/GisParams.h"
#include "tools/edit/PaperPolygon.h"
#include "tools/edit/RotateSymbol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <cmath>

namespace {

namespace m = brevant_mode;
using platform::MsgButton;

// Puts three point symbols on "pts" and one line on "roads", so a test can pass either kind to the
// rotate tool. The points carry the two angle fields and the _UPDATE text field that the rotation
// writes.
struct RotateFixture : EditToolFixture {
    TGIS_LayerVector* pts = nullptr;
    TGIS_LayerVector* roads = nullptr;
    QTreeWidget list;
    std::unique_ptr<TfrmRotate> window;
    void SetUp() override
    {
        EditToolFixture::SetUp();
        list.setColumnCount(4);
        // The view has to be registered before listShapes can show rows in it. TearDown takes it
        // out again because the widget is a member of the fixture and dies with it.
        SetSearchResultsView(&list, nullptr);
        pts = addLayer("pts", TGIS_ShapeType::Point);
        for (const char* f : {"_ROTATE1", "_ROTATE2"})
            pts->AddField(f, TGIS_FieldType::Float, 10, 3);
        pts->AddField("_UPDATE", TGIS_FieldType::String, 20);
        // The x values are 100, 150 and 200 at y 100. The tests address these shapes as uids 1, 2
        // and 3 and rely on the positions when they click.
        for (int i = 0; i < 3; ++i)
            add(*pts, TGIS_ShapeType::Point, {{100.0 + 50 * i, 100}});
        roads = addLayer("roads", TGIS_ShapeType::Arc);
        add(*roads, TGIS_ShapeType::Arc, {{0, 0}, {10, 10}});
        window = std::make_unique<TfrmRotate>();
    }
    void TearDown() override
    {
        // The window goes before the base fixture tears down the map it works on.
        window.reset();
        SetSearchResultsView(nullptr, nullptr);
        EditToolFixture::TearDown();
    }
    // Fills the search result view from layer and uid pairs. The rows pass through the global
    // ResultList, which is emptied before and after, so a later start has to take its targets from
    // what ShowSearchResults kept and not from leftovers in that list.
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
    QString r1(int uid) { return pts->GetShape(uid)->GetFieldAsText("_ROTATE1"); }
    QString r2(int uid) { return pts->GetShape(uid)->GetFieldAsText("_ROTATE2"); }
};

TEST_F(RotateFixture, ClicksTurnTheSymbolToTheFourDirections)
{
    // A start without a current shape is refused, so the selection has to come first.
    setCurrent(*pts->GetShape(1));
    window->StartRotateSymbol();
    ASSERT_EQ(brevant_setting.CURRENT_mode, m::ROTATE_ELEMENT);
    EXPECT_EQ(gis->Mode(), TGIS_ViewerMode::Edit);
    struct Case {
        TGIS_Point click;
        double rotate1;
        double rotate2;
    };
    // The angle is measured counterclockwise from east, from the symbol at (100, 100) to the
    // click. (100, 160) lies straight above and gives 90. _ROTATE2 holds the signed angle negated:
    // a click straight below is -90, which is stored as 270 in _ROTATE1 and as 90 in _ROTATE2.
    for (const Case& c : {Case{{150, 100}, 0, 0}, Case{{100, 160}, 90, -90}, Case{{40, 100}, 180, -180},
                          Case{{100, 20}, 270, 90}}) {
        ToolEvent ev = at(c.click.X, c.click.Y);
        // All four clicks run on the single start above, so a click must leave the mode on and
        // replace the angle of the click before.
        RotateElementMouseDown(ev);
        EXPECT_DOUBLE_EQ(pts->GetShape(1)->GetField("_ROTATE1").toDouble(), c.rotate1);
        EXPECT_DOUBLE_EQ(pts->GetShape(1)->GetField("_ROTATE2").toDouble(), c.rotate2);
    }
    EXPECT_FALSE(pts->GetShape(1)->GetFieldAsText("_UPDATE").isEmpty());
    // The layer draws its markers from _ROTATE2, so the sign of that field decides which way the
    // symbol turns on the map.
    EXPECT_EQ(pts->Params().GetAsText("Marker.SymbolRotate"), "FIELD:_ROTATE2:1 deg");
    EXPECT_EQ(pts->GetShape(1)->GetPoint(0, 0), TGIS_Point(100, 100)) << "the point stays";
    // The right click ends the mode wherever it falls; (0, 0) is far from the symbol.
    ToolEvent right = at(0, 0, Qt::RightButton);
    RotateElementRightClick(right);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    EXPECT_EQ(link.last(), QStringLiteral("回転処理完了"));
}

TEST_F(RotateFixture, StepButtonsAndTypedAngles)
{
    // Angle and step are text, as they come from the edit boxes. 350 + 45 = 395 wraps to 35, and
    // 10 - 45 = -35 wraps to 325. "abc" counts as 0, so one step gives 45. 0.1 + 0.2 has to print
    // as "0.3" although the binary sum is slightly larger.
    struct Case {
        const char* angle;
        const char* step;
        int direction;
        const char* want;
    };
    // The result is the plain number, so a finer step keeps its digits.
    for (const Case& c : {Case{"350", "45", 1, "35"}, Case{"10", "45", -1, "325"}, Case{"abc", "45", 1, "45"},
                          Case{"0", "45.0", -1, "315"}, Case{"0", "2.25", 1, "2.25"}, Case{"0.1", "0.2", 1, "0.3"}})
        EXPECT_EQ(StepAngle(c.angle, c.step, c.direction), c.want) << c.angle;
    // The result lies from 0 up to but not including 360: -90 + 360 = 270, 725 - 720 = 5, and a
    // full turn comes back as 0.
    EXPECT_DOUBLE_EQ(NormalizeDegrees(-90), 270);
    EXPECT_DOUBLE_EQ(NormalizeDegrees(725), 5);
    EXPECT_DOUBLE_EQ(NormalizeDegrees(360), 0);
}

TEST_F(RotateFixture, ListTurnsThePointsAndCountsTheLine)
{
    // With the list as target the start works on the rows of the search results instead of the
    // current shape.
    window->SetListTarget(true);
    window->editRotate->setText("-90");
    // The line stands between the second and third point, so the run has to count it and go on for
    // point 3 to be turned.
    listShapes({{"pts", 1}, {"pts", 2}, {"roads", 1}, {"pts", 3}});
    // The answer is queued first because the question appears inside StartRotateSymbol.
    messages.answer(MsgButton::Yes);
    window->StartRotateSymbol();
    // The question quotes the angle as typed, before it is brought into the range from 0 to 360.
    EXPECT_EQ(messages.messages()[0].text, QStringLiteral("指定の要素角度を -90 度に一括変更します\rよろしいですか？"));
    EXPECT_EQ(messages.texts().back(), QStringLiteral("1件はポイント以外なので変更しませんでした"));
    for (int uid = 1; uid <= 3; ++uid) {
        EXPECT_DOUBLE_EQ(pts->GetShape(uid)->GetField("_ROTATE1").toDouble(), 270) << "typed -90 is 270";
        // The typed -90 is negated for _ROTATE2, which gives 90, the same pair of values as a
        // click straight below the symbol.
        EXPECT_DOUBLE_EQ(pts->GetShape(uid)->GetField("_ROTATE2").toDouble(), 90);
    }

    // Without the right to one listed layer nothing turns.
    loginWithShapeRight("roads");
    // The list still holds points of "pts", while the login grants shapes on "roads" alone.
    window->editRotate->setText("10");
    messages.clear();
    messages.answer(MsgButton::Yes);
    window->StartRotateSymbol();
    EXPECT_EQ(messages.texts().back(), QStringLiteral("このレイヤーを編集する権限がありません"));
    // Still the 270 of the first run and not the newly typed 10, so the refusal came before
    // anything was written.
    EXPECT_DOUBLE_EQ(pts->GetShape(1)->GetField("_ROTATE1").toDouble(), 270);

    // Dropping the login first leaves the empty list as the one reason for the last start to be
    // refused.
    ResetLoginSession();
    ClearSearchResults();
    messages.clear();
    window->StartRotateSymbol();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("先に変更したいシンボルをマルチ選択で選んでください")});
}

TEST_F(RotateFixture, RefusedStartsAndReadingAnAngle)
{
    // No shape has been made current yet, so this start meets the missing selection.
    window->StartRotateSymbol();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("先に変更したいシンボルを選択してください")});
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT) << "a refused start leaves no waiting mode";
    setCurrent(*pts->GetShape(2));
    // The current shape is on "pts", so a right on "roads" does not cover it.
    loginWithShapeRight("roads");
    messages.clear();
    window->StartRotateSymbol();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("このレイヤーを編集する権限がありません")});
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);

    // A line: the warning; missing fields: the status text.
    ResetLoginSession();
    TGIS_ViewerWnd& v = *gis;
    messages.clear();
    // Called directly with the line, past the checks of the start, to see both the return code and
    // the warning.
    EXPECT_EQ(RotatePointTowards(v, roads->GetShape(1), {5, 5}, 0), kRotateNotPoint);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("選択されているデータはポイントではありません")});
    // This layer has no _ROTATE1 or _ROTATE2 field, so writing the angle has to fail.
    TGIS_LayerVector* bare = addLayer("bare", TGIS_ShapeType::Point);
    setCurrent(*add(*bare, TGIS_ShapeType::Point, {{300, 300}}));
    // The mode is set by hand, so the mouse handler meets the missing fields without
    // StartRotateSymbol running first.
    brevant_setting.CURRENT_mode = QString(m::ROTATE_ELEMENT);
    ToolEvent ev = at(350, 300);
    RotateElementMouseDown(ev);
    EXPECT_EQ(link.last(), QStringLiteral("変更処理中にエラーになりました"));

    pts->GetShape(3)->SetField("_ROTATE1", 33.5);
    // (200, 100) is the place of point 3, whose angle has just been set. The handler copies the
    // angle of the symbol under the click into the edit box.
    ToolEvent pick = at(200, 100);
    GetRotateMouseDown(pick);
    EXPECT_EQ(window->editRotate->text(), "33.5");
    // One unit off the symbol at (300, 300), so the hit also shows that the click need not be
    // exact. The field is missing there, and the box must not keep the 33.5 of the previous pick.
    ToolEvent none = at(300, 301);
    GetRotateMouseDown(none);
    EXPECT_EQ(window->editRotate->text(), "0.0") << "a symbol without _ROTATE1";
}

// ---------------------------------------------------------------- paper frames

TEST(PaperFrame, SizesAndFactors)
{
    double s = 0, l = 0;
    EXPECT_EQ(PaperSizeMm(4, s, l), 0);
    EXPECT_EQ(s, 210);
    EXPECT_EQ(l, 297);
    EXPECT_EQ(PaperSizeMm(21, s, l), 0);
    EXPECT_EQ(l, 45);
    // Index 21 is still accepted and 22 is not. A refused index also sets the short side to 0, so
    // a caller that ignores the return value does not go on with the previous size.
    EXPECT_EQ(PaperSizeMm(22, s, l), -1);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(PaperScaleFactor(0), 0.1);
    EXPECT_EQ(PaperScaleFactor(3), 1.0);
    EXPECT_EQ(PaperScaleFactor(6), 10.0);
}

TEST(PaperFrame, CornersEastAndNorthWithTheMarginAlongTheDiagonal)
{
    // East, A4 at 1:1000: long sides along X.
    TPaperFrame f = PaperFrameCorners({0, 0}, {500, 0}, 210, 297, 1.0, 15);
    // The extent of the four corners is compared, so this check does not depend on which corner
    // comes first. The start point is the middle of a short side: X runs from 0 to 297 and Y from
    // -105 to 105. The second point gives the direction alone; its distance of 500 does not
    // stretch the frame.
    const TGIS_Extent e = GetPointsExtent(std::array<TGIS_Point, 4>{f.frame[0].toPoint(), f.frame[1].toPoint(),
                                                                    f.frame[2].toPoint(), f.frame[3].toPoint()}
                                              .data(),
                                          4);
    EXPECT_NEAR(e.XMin, 0, 1e-3);
    EXPECT_NEAR(e.XMax, 297, 1e-3);
    EXPECT_NEAR(e.YMin, -105, 1e-3);
    EXPECT_NEAR(e.YMax, 105, 1e-3);
    // The margin 15 runs along the diagonal into the frame: 10.607 from each side.
    for (size_t i = 0; i < 4; ++i) {
        // 15 / sqrt(2) = 10.607 on both axes, so the inner corner is moved at 45 degrees whatever
        // the proportions of the sheet.
        EXPECT_NEAR(std::abs(f.margin[i].X - f.frame[i].X), 10.607, 1e-3) << i;
        EXPECT_NEAR(std::abs(f.margin[i].Y - f.frame[i].Y), 10.607, 1e-3) << i;
        EXPECT_NEAR(std::hypot(f.margin[i].X - f.frame[i].X, f.margin[i].Y - f.frame[i].Y), 15, 1e-9) << i;
        // The differences above are absolute and would also hold for a margin pointing outwards.
        // This test settles that the inner corners lie within the frame.
        EXPECT_TRUE(f.margin[i].X > 0 && f.margin[i].X < 297 && std::abs(f.margin[i].Y) < 105) << i;
    }
    // North at 1:500: long sides along Y, 105 x 148.5.
    f = PaperFrameCorners({10, 10}, {10, 900}, 210, 297, 0.5, 0);
    // The factor 0.5 gives 297 * 0.5 = 148.5 and 210 * 0.5 = 105. Corners 0 and 1 span a short
    // side, corners 1 and 2 a long one, also after the turn to north.
    EXPECT_NEAR(std::abs(f.frame[2].Y - f.frame[1].Y), 148.5, 1e-3);
    EXPECT_NEAR(std::abs(f.frame[1].X - f.frame[0].X), 105, 1e-3);
    EXPECT_NEAR(f.margin[0].X, f.frame[0].X, 1e-9) << "margin 0: the same corners";
}

// Opens the paper dialog and calls Start, which puts the map into the paper frame mode before a
// test body runs.
struct PaperFixture : EditToolFixture {
    std::unique_ptr<TfrmF2dex> dialog;
    void SetUp() override
    {
        EditToolFixture::SetUp();
        addLayer("base", TGIS_ShapeType::Point);
        dialog = std::make_unique<TfrmF2dex>();
        dialog->Start();
    }
    void TearDown() override
    {
        dialog.reset();
        EditToolFixture::TearDown();
    }
    // Plays a whole drag through the three handlers in the order the map sends them. The move
    // carries no button, as Qt reports none as changed on a mouse move.
    void drag(TGIS_Point from, TGIS_Point to)
    {
        ToolEvent down = at(from.X, from.Y);
        PaperPolygonMouseDown(down);
        ToolEvent mv = at(to.X, to.Y, Qt::NoButton);
        PaperPolygonMouseMove(mv);
        ToolEvent up = at(to.X, to.Y);
        PaperPolygonMouseUp(up);
    }
    // Looks the layer up anew on each call, because it does not exist before the first frame is
    // written. The result is null until then.
    TGIS_LayerVector* paper()
    {
        TGIS_LayerVector* l = nullptr;
        FindVectorLayer(l, *gis, "PaperPol");
        return l;
    }
};

TEST_F(PaperFixture, ReleaseWritesTheFrameWithItsHoleAndEnds)
{
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::CREATE_PAPERPOLYGON);
    drag({50, 50}, {300, 50});
    EXPECT_EQ(paper(), nullptr) << "without the box nothing is written";
    // The mode stays on after a release that wrote nothing, so the next drag works without another
    // Start.
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::CREATE_PAPERPOLYGON);

    dialog->ckCreateVector->setChecked(true);
    // With both ends at the same place there is no direction from which a frame could be laid out.
    drag({50, 50}, {50, 50});
    EXPECT_EQ(paper(), nullptr) << "a release without a move writes nothing";
    drag({50, 50}, {300, 50});
    ASSERT_NE(paper(), nullptr);
    EXPECT_EQ(paper()->Caption(), QStringLiteral("用紙枠ポリゴン"));
    // The top byte is the alpha value; 0 lets the map show through the frame.
    EXPECT_EQ(paper()->Params().Area.Color.Value >> 24, 0u) << "transparent fill";
    ASSERT_EQ(live(*paper()).size(), 1u);
    const TGIS_Shape& s = *live(*paper())[0];
    EXPECT_EQ(s.GetNumParts(), 2);
    // Twice 15 / sqrt(2), once for each side, which is about 21.21. The hole is then about 188.79
    // by 275.79, and the ring left over is 62370 - 52065, about 10305.
    const double inset = 2 * 15 / std::sqrt(2.0);
    EXPECT_NEAR(s.Area(), 210.0 * 297.0 - (210.0 - inset) * (297.0 - inset), 1e-3);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);

    // Writing a frame ended the mode, so the dialog has to be started again for the second one.
    dialog->Start();
    dialog->editMargin->setText("0");
    // This entry halves the A4 sheet to 105 by 148.5. The drag goes north, which must not change
    // the area.
    dialog->cmbScale->setCurrentIndex(2);
    drag({50, 50}, {50, 400});
    // The second frame joins the first on the existing layer.
    ASSERT_EQ(live(*paper()).size(), 2u);
    EXPECT_EQ(live(*paper())[1]->GetNumParts(), 1) << "margin 0: no hole";
    EXPECT_NEAR(live(*paper())[1]->Area(), 105.0 * 148.5, 1e-3);
}

TEST_F(PaperFixture, HandlersDoNothingOnceTheDialogIsClosed)
{
    // The mode is still on when the dialog goes, so the map would go on sending events to these
    // handlers. They must get along without the dialog; even the right click leaves the mode as it
    // was.
    dialog.reset();
    ToolEvent down = at(1, 1);
    PaperPolygonMouseDown(down);
    ToolEvent up = at(9, 9);
    PaperPolygonMouseUp(up);
    PaperPolygonRightClick(up);
    EXPECT_EQ(paper(), nullptr);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::CREATE_PAPERPOLYGON);
}

} // namespace
