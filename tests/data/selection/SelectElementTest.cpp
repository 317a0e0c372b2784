/*
 * Drives the element selection window through simulated clicks on a small map and checks what
 * becomes selected. A click is handled by the selection type chosen before it: the plain type
 * picks one shape, while the candidate types list the shapes around the click in a grid, highlight
 * them and select one. The outcome is read from the global CURRENT_ELEMENT settings, the layers'
 * selected shapes, the grid and the messages. Further tests cover importing a list of elements,
 * starting the shape editor, the viewer mode and the highlight layer's style.
 */
#include "SelectionFixture.h"

#include "data/users/UserAuth.h"
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisParams.h"
#include "platform/widgets/TColorBox.h"
#include "platform/widgets/TRadioGroup.h"
#include "platform/widgets/TStringGrid.h"
#include "shared/brevantLib.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QLayout>

namespace {

namespace m = brevant_mode;

// Layer "town" (points) and "area" (a polygon) overlapping around (100, 100),
// plus a far point; the layers sit in group 道路\国道 and 河川.
struct SelectElementFixture : SelectionFixture {
    TGIS_LayerVector* town = nullptr;
    TGIS_LayerVector* area = nullptr;

    void SetUp() override
    {
        // The base fixture comes first, because the layers are added to what it prepares.
        SelectionFixture::SetUp();
        // Added before town, and its candidate is listed first in the all-layer search.
        area = addLayer("area", "区域");
        addSquare(area, 100, 100, 20);
        town = addLayer("town", "町");
        addPoint(town, 100, 100, "中央");
        addPoint(town, 101, 100, "東");
        addPoint(town, 300, 300, "遠く");
        // Each entry reads id=group path=layer, and the backslash nests 国道 inside 道路, so 道路 itself
        // holds no layer directly.
        viewer.Hierarchy().ParseHierarchy({"g1=道路\\国道=town", "g2=河川=area"}, false);
        // Tolerance of the candidate searches: at 2, a click at (100, 100) also reaches the point
        // at (101, 100). A value of 0 switches the search off.
        settings->editLocatePrecEx->setText("2");
        settings->editLocatePrec->setText("5");
    }
};

} // namespace

TEST(SelectElementText, OptionNumbersAndGridListCondition)
{
    EXPECT_EQ(ParseOptionNumber("abc", 10), 10);
    EXPECT_EQ(ParseOptionNumber(" 2.5 ", 10), 2.5);
    EXPECT_EQ(ParseOptionNumber("", 0.5), 0.5);
    // Zero is a valid number and must not fall back to the default; the zero tolerance case
    // further down depends on it.
    EXPECT_EQ(ParseOptionNumber("0", 0.5), 0);
    // Values are literals, names are quoted names; quotes doubled in both.
    EXPECT_EQ(GridListCondition("種別", "国道"), "\"種別\" = '国道'");
    // Only the quote that delimits each part is doubled: the double quote in the name, the
    // apostrophe in the value. The double quotes inside the value stay as they are.
    EXPECT_EQ(GridListCondition("a\"b", "O'Neil \"x\""), "\"a\"\"b\" = 'O''Neil \"x\"'");
}

TEST_F(SelectElementFixture, PlainClickSelectsNearestShapeAndEmptyClickClearsIt)
{
    chooseType(TSelectType::Plain);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    // 1.5 units beside the far point, which has uid 3.
    driver.Click({301.5, 300});
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_LAYERNAME, "town");
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_UID, 3);
    EXPECT_EQ(selected(town), QList<TGIS_Uid>{3});
    EXPECT_EQ(status.last(), "要素を選択 > 左クリックで要素を指定してください");

    // Inside the polygon only: the polygon. Far from everything: nothing at all.
    driver.Click({110, 110});
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_LAYERNAME, "area");
    EXPECT_TRUE(selected(town).isEmpty());
    driver.Click({200, 30});
    EXPECT_TRUE(brevant_setting.CURRENT_ELEMENT_LAYERNAME.isEmpty());
    // An empty layer name together with uid 0 stands for no current element.
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_UID, 0);
    EXPECT_TRUE(selected(area).isEmpty());

    // "カレントレイヤーのみ選択" without a legend layer asks for one.
    settings->radiogrpSelectElementType->setItemIndex(1);
    driver.Click({100, 100});
    EXPECT_EQ(fake.texts().last(), "レイヤーを選択してからクリックしてください");
    legendLayer = "area";
    driver.Click({100, 100});
    // A town point lies at the same place, so getting the polygon shows that the search kept to
    // the legend's layer.
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_LAYERNAME, "area");
}

// The click is in the map's system; a layer kept in another is searched at
// the same place on the ground, in both options of the plain selection.
TEST_F(SelectElementFixture, PlainClickFindsAShapeOfALayerInAnotherSystem)
{
    viewer.SetCS(TGIS_CSFactory::ByEPSG(6677));
    const TGIS_CSCoordinateSystemPtr degrees = TGIS_CSFactory::ByEPSG(4326);
    // The map's system is in metres and the layer's in degrees. The map position (250, 200) is
    // converted first, so the stored point lies at that place on the ground although its numbers
    // are quite different.
    const auto at = Transform(TGIS_Point3D(250, 200), *viewer.CS(), *degrees);
    ASSERT_TRUE(at);
    TGIS_LayerVector* geo = addLayer("geo");
    geo->SetCS(degrees);
    addPoint(geo, at->X, at->Y, "経緯度");
    driver.SetOnePixelPerUnit(400);
    chooseType(TSelectType::Plain);
    for (int option : {0, 1}) {
        settings->radiogrpSelectElementType->setItemIndex(option);
        legendLayer = "geo";
        // Cleared so that the name checked below can only come from this click.
        brevant_setting.CURRENT_ELEMENT_LAYERNAME.clear();
        // One metre beside the point, so it is found; the later click at 240 is 40 metres away and
        // finds nothing.
        driver.Click({251, 200});
        EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_LAYERNAME, "geo") << "option " << option;
        EXPECT_EQ(selected(geo), QList<TGIS_Uid>{1}) << "option " << option;
        driver.Click({251, 240});
        EXPECT_TRUE(brevant_setting.CURRENT_ELEMENT_LAYERNAME.isEmpty()) << "40 m off, option " << option;
    }
}

TEST_F(SelectElementFixture, AllLayerCandidatesListHighlightAndSelectTheFirst)
{
    chooseType(TSelectType::AllLayers);
    driver.Click({100, 100});
    // The polygon contains the click, and two town points lie within the tolerance; the third is
    // far away.
    ASSERT_EQ(form->CandidateCount(), 3);
    EXPECT_EQ(gridRow(0), (QStringList{"レイヤー", "　表示名", "UID"}));
    EXPECT_EQ(gridRow(1), (QStringList{"area", "区域", "1"}));
    EXPECT_EQ(gridRow(2), (QStringList{"town", "町", "1"}));
    EXPECT_EQ(gridRow(3), (QStringList{"town", "町", "2"}));
    // The grid keeps an empty row after the last candidate.
    EXPECT_EQ(gridRow(4), (QStringList{"", "", ""}));
    EXPECT_EQ(form->StatusBar1->currentMessage(), "3 個の要素が候補です");
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_LAYERNAME, "area");
    EXPECT_EQ(selected(area), QList<TGIS_Uid>{1});

    TGIS_LayerVector* hilite = nullptr;
    ASSERT_GE(FindVectorLayer(hilite, viewer, brevant_setting.SYSTEM_GENERAL_AUTOSELECTHILITE), 0);
    // The highlight layer holds one shape for each candidate, not only for the selected one.
    EXPECT_EQ(hilite->ShapeCount(), 3);
    TGIS_LayerVector* buffers = nullptr;
    ASSERT_GE(FindVectorLayer(buffers, viewer, brevant_setting.SYSTEM_GENERAL_BUFFERS), 0);
    EXPECT_EQ(buffers->ShapeCount(), 1);

    // A grid pick moves the selection; the next search replaces the highlight.
    form->StringGrid1->setCurrentCell(3, 0);
    form->StringGrid1Click();
    EXPECT_TRUE(selected(area).isEmpty());
    EXPECT_EQ(selected(town), QList<TGIS_Uid>{2});
    driver.Click({300, 300});
    EXPECT_EQ(form->CandidateCount(), 1);
    EXPECT_EQ(hilite->ShapeCount(), 1);
    driver.Click({200, 30});
    EXPECT_EQ(form->CandidateCount(), 0);
    EXPECT_TRUE(form->StatusBar1->currentMessage().isEmpty());
}

TEST_F(SelectElementFixture, CurrentLayerAndGroupSearchesSelectTheLastCandidate)
{
    chooseType(TSelectType::CurrentLayer);
    driver.Click({100, 100});
    EXPECT_EQ(fake.texts().last(), "カレントレイヤーを指定してください");
    legendLayer = "town";
    driver.Click({100, 100});
    EXPECT_EQ(form->CandidateCount(), 2);
    // Unlike the all-layer search, which selects the first candidate, this one ends on the last:
    // uid 2 and not uid 1.
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_UID, 2);
    EXPECT_EQ(selected(town), QList<TGIS_Uid>{2});

    chooseType(TSelectType::CurrentGroup);
    driver.Click({100, 100});
    EXPECT_EQ(fake.texts().last(), "カレントグループを指定してください");
    // Rule 0 takes only the layers directly in the group, rule 1 those of its subgroups as well.
    // 道路 reaches town through 国道, so it gives 0 candidates under rule 0 and 2 under rule 1.
    struct GroupCase {
        const char* group;
        int rule;
        int candidates;
    } cases[] = {{"国道", 0, 2}, {"道路", 0, 0}, {"道路", 1, 2}, {"河川", 0, 1}};
    for (const GroupCase& c : cases) {
        legendGroup = QString::fromUtf8(c.group);
        settings->radiogrpSelectElementJudgeCurrentGroup->setItemIndex(c.rule);
        // Emptied before each click, so a count left from the previous case cannot pass for a new
        // result.
        form->ClearCandidateGrid();
        driver.Click({100, 100});
        EXPECT_EQ(form->CandidateCount(), c.candidates) << c.group << " rule " << c.rule;
    }
}

TEST_F(SelectElementFixture, LayersThatGiveNoCandidates)
{
    chooseType(TSelectType::AllLayers);
    // Three ways to be left out: town is inactive, area is a basemap and the third is a system
    // layer. All have a shape at (100, 100), yet only the ordinary layer away is listed there in
    // the end.
    town->SetActive(false);
    area->SetBasemap(true);
    TGIS_LayerVector* sys = nullptr;
    EnsureSystemLayer(sys, viewer, brevant_setting.SYSTEM_GENERAL_POINTS);
    addPoint(sys, 100, 100);
    TGIS_LayerVector* away = addLayer("away");
    addPoint(away, 100, 100);
    viewer.SetVisibleExtent({1000, 1000, 1400, 1400});
    const QPoint px = viewer.MapToScreen({1200, 1200});
    // Nothing is visible at the click, and the layers at (100, 100) are out.
    driver.ClickAt(px);
    EXPECT_EQ(form->CandidateCount(), 0);
    driver.SetOnePixelPerUnit(400);
    driver.Click({100, 100});
    // The layer was added without a caption, so its name appears in both columns.
    EXPECT_EQ(gridRow(1), (QStringList{"away", "away", "1"}));
    EXPECT_EQ(form->CandidateCount(), 1);

    // A zero tolerance makes no square: no candidates, no message, the grid as it was.
    settings->editLocatePrecEx->setText("0");
    fake.clear();
    driver.Click({100, 100});
    EXPECT_EQ(form->CandidateCount(), 1);
    EXPECT_TRUE(fake.texts().isEmpty());
}

TEST_F(SelectElementFixture, GridInvariantRowsAndCheckBoxRules)
{
    form->ClearCandidateGrid();
    // An empty grid still has two rows, the heading and one empty row, and the latter is current.
    EXPECT_EQ(form->StringGrid1->rowCount(), 2);
    EXPECT_EQ(form->StringGrid1->currentRow(), 1);
    EXPECT_EQ(SelectCandidateRow(viewer, 1), -1);  // the empty last row
    // Fills the empty row 1 and leaves a new empty row below it, so the next candidate lands in
    // row 2.
    form->AddCandidateRow("gone", "", 5);
    EXPECT_EQ(SelectCandidateRow(viewer, 1), -1);  // missing layer
    EXPECT_TRUE(brevant_setting.CURRENT_ELEMENT_LAYERNAME.isEmpty());
    form->AddCandidateRow("town", "町", 3);
    // 0 reports success; the empty row, a missing layer and a row beyond the end all give -1.
    EXPECT_EQ(SelectCandidateRow(viewer, 2), 0);
    EXPECT_EQ(SelectCandidateRow(viewer, 9), -1);
    // The row whose layer is missing still counts as a candidate, although it cannot be selected.
    EXPECT_EQ(form->CandidateCount(), 2);

    auto states = [&] {
        return QList<bool>{form->ckSelectPointShape->isChecked(), form->ckSelectLineShape->isChecked(),
                           form->ckSelectPolygonShape->isChecked(), form->ckSelectCurrentLayer->isChecked(),
                           form->ckSelectCurrentGroup->isChecked()};
    };
    // The shape type boxes can be combined, but the layer and group boxes each exclude all the
    // others. click() emits the clicked signal as a user's press does, which setChecked would not.
    form->ckSelectCurrentLayer->click();
    EXPECT_EQ(states(), (QList<bool>{false, false, false, true, false}));
    form->ckSelectPointShape->click();
    form->ckSelectLineShape->click();
    EXPECT_EQ(states(), (QList<bool>{true, true, false, false, false}));
    form->ckSelectCurrentGroup->click();
    EXPECT_EQ(states(), (QList<bool>{false, false, false, false, true}));
    form->ckSelectCurrentLayer->click();
    EXPECT_EQ(states(), (QList<bool>{false, false, false, true, false}));
}

TEST_F(SelectElementFixture, LayoutBySelectionType)
{
    form->show();
    chooseType(TSelectType::Range);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::MULTI_SELECT);
    EXPECT_FALSE(form->PanelSelectMulti->isHidden());
    EXPECT_TRUE(form->PanelSelectSingle->isHidden());
    EXPECT_EQ(form->height(), 210);
    form->cmbElementType->setCurrentIndex(3);
    // Called by hand so that the window follows the new element type; entry 3 is sized by its
    // diameter, which needs the label and the size box.
    UpdateSelectWindowMode();
    EXPECT_EQ(form->lblHankei->text(), "直径");
    EXPECT_FALSE(form->editSize->isHidden());
    // Where the grid shows, it shows its heading and rows below it (a window
    // cut to the grid's half heading lists no candidate).
    auto rowsShown = [&] {
        form->layout()->activate();
        return form->StringGrid1->viewport()->height() / form->StringGrid1->verticalHeader()->defaultSectionSize();
    };
    chooseType(TSelectType::Direct);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::AUTO_SELECT);
    EXPECT_GE(form->height(), 220);
    EXPECT_GE(rowsShown(), 4);
    chooseType(TSelectType::Plain);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    EXPECT_GE(rowsShown(), 4) << form->height();
    EXPECT_TRUE(form->bbtnSetTolerance->isHidden());
}

TEST_F(SelectElementFixture, ImportGridListTakesValuesAsLiterals)
{
    town->ShapeAt(0)->SetField("CODE", "O'Neil \"A\"");
    // Without quotes this value would be read as the column, and comparing CODE with itself would
    // match every shape that has a value.
    town->ShapeAt(1)->SetField("CODE", "CODE");  // equal to the field's own name
    town->ShapeAt(2)->SetField("CODE", "国道");
    QTemporaryDir dir;
    const QString path = dir.filePath("list.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each line holds layer, field, value and the text for the result row. The sample mixes in a
    // byte order mark, a layer name in capitals and a last line without a line end; lines naming
    // an unknown layer or field are skipped without a message.
    f.write(QString("town,CODE,O'Neil \"A\",first\r\n"
                    "town,CODE,CODE,second\r\n"
                    "nolayer,CODE,国道,skipped\r\n"
                    "town,NOFIELD,国道,skipped\r\n"
                    "TOWN,CODE,国道,third")
                .toUtf8()
                .prepend("\xEF\xBB\xBF"));
    f.close();

    ImportGridList(viewer, path);
    EXPECT_TRUE(fake.texts().isEmpty());
    ASSERT_EQ(list.topLevelItemCount(), 3);
    EXPECT_EQ(listRow(0), (QStringList{"town", "1", "first"}));
    EXPECT_EQ(listRow(1), (QStringList{"town", "2", "second"}));
    EXPECT_EQ(listRow(2), (QStringList{"town", "3", "third"}));
    EXPECT_TRUE(ResultList.isEmpty());

    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("town,CODE,none,x\r\n");
    f.close();
    ImportGridList(viewer, path);
    EXPECT_EQ(fake.texts().last(), "指定リストには対象図形要素がありませんでした");
    // The three rows of the first import are gone even though this list matched nothing.
    EXPECT_EQ(list.topLevelItemCount(), 0);
    ImportGridList(viewer, dir.filePath("missing.txt"));
    EXPECT_EQ(fake.texts().last(), dir.filePath("missing.txt") + "が見つかりません");
}

TEST_F(SelectElementFixture, StartingTheShapeEditorAsksTheLayerRight)
{
    int toggles = 0;
    TSelectElementHost host;
    // Counts the starts, so a refusal shows as a number that stays the same.
    host.toggleShapeEditMode = [&](int part) {
        EXPECT_EQ(part, 0);
        ++toggles;
    };
    SetSelectElementHost(host);
    brevant_setting.CURRENT_ELEMENT_LAYERNAME = "town";
    brevant_setting.CURRENT_ELEMENT_UID = 1;
    form->bbtnModifyElementClick();
    EXPECT_EQ(toggles, 1);  // no user database: no question

    // A user database was found and nobody is logged in yet: refused.
    BeginLoginSession("/nonexistent/auth_user.sqlite");
    form->bbtnModifyElementClick();
    // The login session is global, so it is ended before the checks; a failing ASSERT would leave
    // the test early.
    ResetLoginSession();
    EXPECT_EQ(toggles, 1);
    ASSERT_FALSE(fake.texts().isEmpty());
    EXPECT_TRUE(fake.texts().last().startsWith("このレイヤー図形を編集する権限がありません"));
}

TEST_F(SelectElementFixture, ReleaseGivesBackTheViewerModeAndRightClickEndsQuietly)
{
    chooseType(TSelectType::Plain);
    viewer.SetMode(TGIS_ViewerMode::UserDefined);
    driver.Press({10, 10});
    EXPECT_EQ(status.last(), kUserDefinedModePrompt);
    // Changes the mode between press and release, so that only a mode remembered at the press can
    // bring UserDefined back.
    viewer.SetMode(TGIS_ViewerMode::Select);
    driver.Release({10, 10});
    EXPECT_EQ(viewer.Mode(), TGIS_ViewerMode::UserDefined);  // the mode at the press

    viewer.SetMode(TGIS_ViewerMode::Select);
    driver.Click({10, 10}, Qt::RightButton);
    EXPECT_EQ(status.last(), "処理完了.");
    EXPECT_EQ(viewer.Mode(), TGIS_ViewerMode::Select);
}

TEST_F(SelectElementFixture, HighlightLayerStyledFromTheOptionsWhenMadeAndEmptiedAfter)
{
    settings->colorboxSelectMultiHiliteIn->setSelected(QColor(10, 20, 30));
    settings->colorboxSelectMultiHiliteOut->setSelected(QColor(200, 100, 0));
    // Entry 1 is the clear brush, so the areas are drawn without a filling.
    settings->cmbSelectMultiHilitePattern->setCurrentIndex(1);
    settings->editSelectMultiHiliteLineWidth->setText("SIZE:3pt");
    settings->editSelectMultiHiliteTransparency->setText("40");
    TGIS_LayerVector* hilite = PrepareAutoSelectHilite(viewer);
    ASSERT_TRUE(hilite);
    EXPECT_EQ(hilite->Name(), brevant_setting.SYSTEM_GENERAL_AUTOSELECTHILITE);
    // The In colour goes to the area's fill and the Out colour to its outline.
    EXPECT_EQ(hilite->Params().Area.Color.Value, GisColorFromRGB(10, 20, 30));
    EXPECT_EQ(hilite->Params().Area.OutlineColor.Value, GisColorFromRGB(200, 100, 0));
    EXPECT_EQ(hilite->Params().Area.Pattern, TGIS_BrushStyle::Clear);
    EXPECT_EQ(hilite->Params().Area.OutlineWidth.AsText(), "SIZE:3pt");
    EXPECT_EQ(hilite->Transparency(), 40);

    // Gives the second call something to empty; it must return the same layer, cleared, and not
    // create another.
    addPoint(hilite, 1, 1);
    settings->editSelectMultiHiliteTransparency->setText("90");
    EXPECT_EQ(PrepareAutoSelectHilite(viewer), hilite);
    EXPECT_EQ(hilite->ShapeCount(), 0);
    EXPECT_EQ(hilite->Transparency(), 40);  // styled once, when made
}
