/*
 * Drives a real data panel over a small in-memory point layer, mostly through its own widgets, and
 * checks the rows, messages, viewer position and selection that result. The fixture's hooks feed
 * the panel the legend layer's name and record status text and jumps, so a test steers the panel
 * by changing plain members. RefreshDataPanel comes first in the panel tests because it fills the
 * table that searching, jumping and locating work on. The last two tests need no panel: they check
 * the record limit and the minimap helpers directly.
 */
#include "app/MainDataPanel.h"

#include "app/MainMinimap.h"
#include "data/selection/SearchElement.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTest>

namespace {

// A data panel inside a shown host panel, over a point layer "p" of four shapes.
struct PanelFixture : ::testing::Test {
    QWidget host;
    TGIS_ViewerWnd viewer;
    // Created with host as its parent and not deleted here. Members are destroyed in reverse
    // order, so host goes after viewer.
    TDataPanel* panel = nullptr;
    // Read by the first hook at each call, so assigning it mid-test changes the legend layer the
    // panel sees.
    QString legend = "p";
    QString status2;
    QList<TGIS_Uid> jumped;
    platform::ScopedMessageFake fake;

    void SetUp() override
    {
        brevant_setting = Tbrevant_setting{};
        auto l = std::make_unique<TGIS_LayerVector>();
        l->SetName("p");
        l->AddField("NAME", TGIS_FieldType::String, 20);
        l->AddField("POP", TGIS_FieldType::Number, 10);
        // One empty string and one null, which the "(NULL)" condition both matches, and a name
        // whose quote has to survive being put in a filter.
        const QVariant names[] = {"東京", "", QVariant(), "O'Hara"};
        for (int i = 0; i < 4; ++i) {
            // Uids follow creation order from 1, so row 2 is uid 3, at (200, 100) with POP 30.
            TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Point);
            s->AddPoint({100.0 * i, 50.0 * i});
            s->SetField("NAME", names[i]);
            s->SetField("POP", 10 * (i + 1));
        }
        viewer.resize(400, 300);
        // The viewer takes the layer over and l is null afterwards; tests fetch it again with
        // Get("p").
        viewer.Add(std::move(l));
        panel = new TDataPanel(viewer, &host);
        panel->SetHooks({[this] { return legend; },
                         [this](int p, const QString& t) {
                             if (p == 2)
                                 status2 = t;
                         },
                         [this](TGIS_Shape& s) { jumped << s.Uid(); },
                         {},
                         {}});
        // Has to happen before any refresh, since a refresh under a hidden host leaves the table
        // as it was.
        host.show();
    }

    int rows() const { return panel->Model->rowCount(); }
    // Works only while the start button is enabled: a finished search disables it, and click() on
    // a disabled button does nothing. Press bbtnSearchFree between two searches. The condition
    // doubles as the index in cmbJoken.
    void search(const QString& field, int condition, const QString& keyword)
    {
        panel->cmbFieldForSearchRecord_of_CurrentLayer->setCurrentText(field);
        panel->cmbJoken->setCurrentIndex(condition);
        panel->editSearchRecordKeyword->setText(keyword);
        panel->bbtnSearchRecordStart->click();
    }
};

} // namespace

TEST_F(PanelFixture, RefreshListsTheLegendLayerWithItsFields)
{
    panel->RefreshDataPanel();
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(status2, "4 件のレコードが見つかりました");
    EXPECT_GE(panel->cmbFieldForSearchRecord_of_CurrentLayer->findText("NAME"), 0);
    EXPECT_EQ(panel->Model->data(panel->Model->index(3, panel->GIS_DataSetCuurentLayer.FindField("NAME")),
                                 Qt::DisplayRole)
                  .toString(),
              "O'Hara");
    // Hidden panel: nothing is reloaded.
    host.hide();
    legend = "nothing";
    panel->RefreshDataPanel();
    EXPECT_EQ(rows(), 4);
}

// The filter decision: a keyword with any condition, no keyword only with "(NULL)".
TEST_F(PanelFixture, SearchAndFreeByKeywordAndCondition)
{
    panel->RefreshDataPanel();
    // Without a keyword, Equal and Greater filter nothing and keep all 4 rows, while SearchNull
    // still filters. POP runs 10, 20, 30, 40, so "greater than 15" leaves 3.
    struct Case {
        const char* field;
        int condition;
        const char* keyword;
        int rows;
    } cases[] = {
        {"NAME", SearchEqual, "O'Hara", 1},
        {"NAME", SearchEqual, "", 4},
        {"NAME", SearchNull, "", 2},
        {"NAME", SearchContains, "京", 1},
        {"POP", SearchGreater, "15", 3},
        {"POP", SearchGreater, "", 4},
        {"POP", SearchNull, "", 0},
        {"POP", SearchEqual, "1 OR 1=1", 4},
    };
    for (const Case& c : cases) {
        search(c.field, c.condition, QString::fromUtf8(c.keyword));
        EXPECT_EQ(rows(), c.rows) << c.field << " " << c.condition << " " << c.keyword;
        // The two buttons swap even when the search kept every row.
        EXPECT_FALSE(panel->bbtnSearchRecordStart->isEnabled());
        EXPECT_TRUE(panel->bbtnSearchFree->isEnabled());
        EXPECT_EQ(panel->cmbFieldForSearchRecord_of_CurrentLayer->currentText(), c.field);
        // Restores the full list and re-enables the start button, which the next case depends on.
        panel->bbtnSearchFree->click();
        EXPECT_EQ(rows(), 4);
        EXPECT_TRUE(panel->bbtnSearchRecordStart->isEnabled());
    }
    EXPECT_TRUE(fake.messages().isEmpty()) << fake.texts().join(' ').toStdString();

    // Index -1 means nothing is chosen. A refused search leaves the start button enabled, so the
    // second click still gets through to the condition check.
    panel->cmbFieldForSearchRecord_of_CurrentLayer->setCurrentIndex(-1);
    panel->bbtnSearchRecordStart->click();
    panel->cmbFieldForSearchRecord_of_CurrentLayer->setCurrentText("POP");
    panel->cmbJoken->setCurrentIndex(-1);
    panel->bbtnSearchRecordStart->click();
    EXPECT_EQ(fake.texts(), (QStringList{kDataPanelNoFieldMessage, kDataPanelNoConditionMessage}));
}

TEST_F(PanelFixture, JumpLocateAndColumnWidths)
{
    panel->RefreshDataPanel();
    panel->DBGridCurrentLayer->selectRow(2);
    // selectRow marks the row in the grid; this sets the data set's own current record to the same
    // one.
    panel->GIS_DataSetCuurentLayer.MoveTo(2);
    panel->cmbJunpCurrentLayerScale->setCurrentText("1:1000");
    panel->JumpToDataPanelRecord(0, -1);
    EXPECT_EQ(jumped, QList<TGIS_Uid>{3});
    EXPECT_NEAR(viewer.Center().X, 200.0, 1e-6);
    EXPECT_NEAR(viewer.ScaleAsFloat(), 1.0 / 1000, 1e-9);
    EXPECT_TRUE(static_cast<TGIS_LayerVector*>(viewer.Get("p"))->GetShape(3)->IsSelected());

    brevant_setting.CURRENT_ELEMENT_LAYERNAME = "p";
    brevant_setting.CURRENT_ELEMENT_UID = 4;
    panel->LocateShapeRecord();
    EXPECT_EQ(panel->GIS_DataSetCuurentLayer.CurrentUid(), 4);
    // No shape has uid 9, so this lookup reports a message; the one before found uid 4 silently.
    brevant_setting.CURRENT_ELEMENT_UID = 9;
    panel->LocateShapeRecord();
    EXPECT_EQ(fake.texts(), QStringList{kDataPanelLocateMessage});

    panel->TrackBar1->setValue(150);
    EXPECT_EQ(panel->EditColumnSize->text(), "150");
    EXPECT_EQ(panel->DBGridCurrentLayer->columnWidth(0), 150);
    // Text that is not a number falls back to a width of 60.
    EXPECT_EQ(DataPanelColumnWidth("x"), 60);

    legend.clear();
    fake.clear();
    panel->JumpToDataPanelRecord(0, -1);
    EXPECT_EQ(fake.texts(), QStringList{kDataPanelNoLayerMessage});
}

TEST_F(PanelFixture, AJumpedToShapeFlashesFiveTimesAndStaysSelected)
{
    panel->RefreshDataPanel();
    panel->DBGridCurrentLayer->selectRow(1);
    panel->GIS_DataSetCuurentLayer.MoveTo(1);
    auto* layer = static_cast<TGIS_LayerVector*>(viewer.Get("p"));
    const TGIS_Shape* shape = layer->GetShape(2);
    QList<bool> seen;
    // Added before the jump so that the first selection is recorded too. The lambda refers to
    // locals, so it is removed before they go out of scope.
    const int listener = layer->AddChangeListener([&](const TGIS_Extent&) { seen << shape->IsSelected(); });
    panel->JumpToDataPanelRecord(1, -1);
    // Selected, then five flashes that each leave it selected.
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.count(false) >= 5 && seen.last(); }, testsupport::kPatienceMs));
    QTest::qWait(100);
    layer->RemoveChangeListener(listener);
    ASSERT_GE(seen.size(), 11);
    // One selection plus five off/on pairs makes 1 + 5 * 2 = 11 entries. Comparing only the tail
    // tolerates extra notifications before them.
    EXPECT_EQ(seen.mid(seen.size() - 11),
              (QList<bool>{true, false, true, false, true, false, true, false, true, false, true}));
    EXPECT_TRUE(shape->IsSelected());
    EXPECT_EQ(jumped, QList<TGIS_Uid>{2});
}

// The panel still has its data set open when the layer is deleted: cells then read as invalid, a
// jump reaches no hook, and closing empties the table.
TEST_F(PanelFixture, ALayerThatLeftTheViewerIsNeverRead)
{
    panel->RefreshDataPanel();
    ASSERT_EQ(rows(), 4);
    viewer.Delete("p");
    EXPECT_FALSE(panel->Model->LiveLayer());
    EXPECT_FALSE(panel->Model->data(panel->Model->index(0, 0), Qt::DisplayRole).isValid());
    panel->JumpToDataPanelRecord(0, -1);
    EXPECT_TRUE(jumped.isEmpty());
    panel->CloseDataSet();
    EXPECT_EQ(rows(), 0);
}

// The limit text is trimmed, and empty text means 1000000. The question comes only above the
// limit, so 20 of 20 passes without it and 21 asks.
TEST(DataPanelLimits, LimitTextAndQuestionBoundary)
{
    EXPECT_EQ(DataPanelRecordLimit(""), 1000000);
    EXPECT_EQ(DataPanelRecordLimit(" 20 "), 20);
    EXPECT_FALSE(DataPanelAsksBeforeListing(20, 20));
    EXPECT_TRUE(DataPanelAsksBeforeListing(21, 20));
}

TEST(Minimap, LayersShapesAndDefaults)
{
    EXPECT_EQ(MinimapAreaColor("bad"), GisColorFromRGB(0, 128, 255));
    EXPECT_EQ(MinimapAreaColor("1:2:3"), GisColorFromRGB(1, 2, 3));
    EXPECT_EQ(MinimapTransparency("x"), 30);
    // With 1 first and no file name there is no project to open; with 0 the main project wins even
    // though "own" is given.
    EXPECT_EQ(MinimapProjectFile({1, "", "", ""}, "main.ttkproject"), "");
    EXPECT_EQ(MinimapProjectFile({0, "own", "", ""}, "main.ttkproject"), "main.ttkproject");
    TGIS_ViewerWnd minimap;
    EXPECT_FALSE(OpenMinimap(minimap, {1, "", "", ""}, "main").frame);
    EXPECT_TRUE(minimap.IsEmpty());

    brevant_setting = Tbrevant_setting{};
    // Two points spanning 0 to 100 on both axes give the minimap a non-empty extent to work from.
    auto base = std::make_unique<TGIS_LayerVector>();
    base->SetName("base");
    TGIS_Shape* s = base->CreateShape(TGIS_ShapeType::Point);
    s->AddPoint({0, 0});
    s = base->CreateShape(TGIS_ShapeType::Point);
    s->AddPoint({100, 100});
    minimap.Add(std::move(base));
    // "abc" is no number, so the transparency checked below is the default 30.
    CreateMinimapLayers(minimap, {0, "", "10:20:30", "abc"});
    // Needs the layers made just before, because the frame is placed on the buffers layer.
    const TMinimapShapes shapes = CreateMinimapShapes(minimap);
    ASSERT_TRUE(shapes.frame && shapes.line);
    auto* buffers = dynamic_cast<TGIS_LayerVector*>(minimap.Get(brevant_setting.SYSTEM_GENERAL_BUFFERS));
    ASSERT_TRUE(buffers);
    EXPECT_TRUE(buffers->HideFromLegend());
    EXPECT_EQ(buffers->Transparency(), 30);
    EXPECT_EQ(buffers->Params().Area.Color.Value, GisColorFromRGB(10, 20, 30));
    EXPECT_EQ(shapes.frame->Layer(), buffers);
    EXPECT_EQ(shapes.line->ShapeType(), TGIS_ShapeType::Arc);
    ASSERT_TRUE(minimap.Get("forminimap"));
    EXPECT_FALSE(minimap.Get("forminimap")->CachedPaint());
    EXPECT_FALSE(minimap.RestrictedExtent().isEmpty());
}
