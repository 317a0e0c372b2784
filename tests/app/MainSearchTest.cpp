// The search and result parts of the real main window, offscreen: the search
// window into the result list and the data panel, sorting, totals, highlight.
#include "app/AppTestSupport.h"
#include "app/MainSearch.h"

#include "app/MainDataPanel.h"
#include "app/MainFrm.h"
#include "data/selection/SearchElement.h"
#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/brevant_header.h"
#include "shared/env.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Fixture that constructs the main window over a temporary program folder and gives it one
// in-memory point layer, chosen in the legend as the layer to search. The tests then work the
// search form through its own widgets and read the outcome from the main window's lists and data
// panel. brevant_setting and the program folder override outlive a test, so both are put back at
// the end.
struct SearchMainFixture : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmMain> main;

    void SetUp() override
    {
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
        main = std::make_unique<TfrmMain>();
        auto l = std::make_unique<TGIS_LayerVector>();
        l->SetName("town");
        l->SetCaption("町");
        l->AddField("NAME", TGIS_FieldType::String, 20);
        l->AddField("POP", TGIS_FieldType::Number, 10);
        const char* names[] = {"北町", "O'Neil", "南町"};
        // The records get POP 300, 200 and 100 at (0,0), (10,5) and (20,10). POP falls in creation
        // order, so an ascending sort has to move rows to be noticed.
        for (int i = 0; i < 3; ++i) {
            TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Point);
            s->AddPoint({10.0 * i, 5.0 * i});
            s->SetField("NAME", QString::fromUtf8(names[i]));
            s->SetField("POP", 100 * (3 - i));
        }
        // Add takes over the layer and l is empty afterwards, so the legend has to be given the
        // returned pointer.
        TGIS_Layer* added = main->GIS->Add(std::move(l));
        main->GIS_ControlLegendLayer->Update();
        main->GIS_ControlLegendLayer->SetGIS_Layer(added);
        ASSERT_EQ(main->currentLegendLayerName(), "town");
    }
    void TearDown() override
    {
        // The window goes first, while the settings and the folder it was built with are still in
        // place.
        main.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }
};

} // namespace

TEST_F(SearchMainFixture, SearchFillsTheListSortTotalsAndHighlight)
{
    ASSERT_TRUE(frmSearchElement);
    ASSERT_TRUE(MainDataPanel());
    main->bbtnSearchElement->click();
    TfrmSearchElement& form = *frmSearchElement;
    EXPECT_FALSE(form.isHidden()) << messages.texts().join(" ").toStdString();
    form.cmbField->setCurrentText("NAME");
    form.cmbJoken->setCurrentIndex(SearchEqual);
    // The apostrophe is part of the keyword and must not upset the comparison: one of the three
    // names matches.
    form.editTargetKeyword1->setText("O'Neil");
    form.bbtnStart->click();
    ASSERT_EQ(main->ListViewSearch->topLevelItemCount(), 1);
    EXPECT_EQ(main->ListViewSearch->topLevelItem(0)->text(1), "町");
    EXPECT_EQ(main->PageControlAttr->currentIndex(), 1);

    // Item 1 takes the condition from editTargetKeyword2 as a whole expression, as the next test
    // does with "POP >= 200".
    form.radiogrpJoken->setItemIndex(1);
    form.editTargetKeyword2->setText("");
    form.cmbField->setCurrentText("POP");
    form.bbtnStart->click();
    ASSERT_EQ(main->ListViewSearch->topLevelItemCount(), 3);
    // Emitting the header's signal stands in for a mouse click on the column. The record with 100
    // was created last, so finding it in the first row proves the ascending sort.
    main->ListViewSearch->header()->sectionClicked(3);
    EXPECT_EQ(main->ListViewSearch->topLevelItem(0)->text(3), "100");

    // The totals are read with their own tab in front. The sum is 300 + 200 + 100, written with
    // two decimals.
    main->PageControlAttr->setCurrentIndex(2);
    ASSERT_GE(main->ListViewAggregate->topLevelItemCount(), 1);
    EXPECT_EQ(main->ListViewAggregate->topLevelItem(0)->text(0), "POP");
    EXPECT_EQ(main->ListViewAggregate->topLevelItem(0)->text(2), "600.00");

    auto* on = main->findChild<QToolButton*>("bbtnHiliteAllOn");
    ASSERT_TRUE(on);
    on->click();
    // The highlight is a layer of its own, found in the viewer by the name kept in the settings,
    // with one shape for each of the three hits.
    auto* hilite = dynamic_cast<TGIS_LayerVector*>(main->GIS->Get(brevant_setting.SYSTEM_GENERAL_RESULTSERARCH));
    ASSERT_TRUE(hilite);
    EXPECT_EQ(hilite->ShapeCount(), 3);
}

TEST_F(SearchMainFixture, SearchIntoTheDataPanel)
{
    main->bbtnSearchElement->click();
    TfrmSearchElement& form = *frmSearchElement;
    form.radiogrpResultOutput->setItemIndex(1);
    form.radiogrpJoken->setItemIndex(1);
    // 300 and 200 pass and 100 does not, which leaves two rows; the current element is then the
    // first record, with POP 300.
    form.editTargetKeyword2->setText("POP >= 200");
    form.bbtnStart->click();
    EXPECT_FALSE(main->PanelDataSetCurrentLayer->isHidden());
    EXPECT_EQ(MainDataPanel()->Model->rowCount(), 2);
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_UID, 1);

    // The largest POP is 300, so nothing matches and the form has to say so; the fake collects the
    // message text.
    form.editTargetKeyword2->setText("POP > 1000");
    form.bbtnStart->click();
    EXPECT_TRUE(messages.texts().contains(kSearchNotFoundInDataPanelMessage));
}
