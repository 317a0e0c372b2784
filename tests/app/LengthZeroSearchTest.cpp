// The zero-length search from the menu and the macro word on the real main
// window: rows in the result list, the list's page turned, and the message
// when nothing is found.
#include "app/AppTestSupport.h"
#include "app/MacroCommand.h"
#include "app/MainFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"

#include <QAction>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Runs the zero-length search on a real main window, once through the menu item and once through
// the macro word, and reads the result list, the current page and the recorded messages. The
// fixture builds a fresh window for each test, and addLayer fills it with two shapes that must be
// found and one that must not.
struct LengthZeroFixture : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmMain> main;

    void SetUp() override
    {
        UseTestProgramFolder(dir.path());
        // The settings are global, so they go back to their defaults before the window is built
        // and again after it is gone.
        brevant_setting = Tbrevant_setting{};
        main = std::make_unique<TfrmMain>();
    }
    void TearDown() override
    {
        // The window goes first, so it never sees the settings being reset while it still exists.
        main.reset();
        brevant_setting = Tbrevant_setting{};
    }

    TGIS_LayerVector* addLayer(const QString& name)
    {
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(name);
        layer->AddField("KIND", TGIS_FieldType::String, 10);
        const auto add = [&](TGIS_ShapeType t, std::initializer_list<TGIS_Point> pts, const char* kind) {
            TGIS_Shape* s = layer->CreateShape(t);
            s->AddPart();
            for (const TGIS_Point& p : pts)
                s->AddPoint(p);
            s->SetField("KIND", QString::fromLatin1(kind));
        };
        // The shapes get the numbers 1, 2 and 3 in this order, and the tests look for them by
        // number. The first line has two equal points and so no length.
        add(TGIS_ShapeType::Arc, {{10, 10}, {10, 10}}, "SAME");
        add(TGIS_ShapeType::Arc, {{0, 0}, {5, 5}}, "REAL");
        // The ring's points all lie on the line y = x, so it encloses no area although its outline
        // has a length.
        add(TGIS_ShapeType::Polygon, {{1, 1}, {2, 2}, {3, 3}, {1, 1}}, "FLAT");
        // The viewer takes over ownership; the returned pointer is the one to use from here on.
        auto* l = static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(layer)));
        // The legend learns of the new layer before that layer is made the current one.
        main->GIS_ControlLegendLayer->Update();
        main->GIS_ControlLegendLayer->SetGIS_Layer(l);
        return l;
    }
};

TEST_F(LengthZeroFixture, MenuListsTheShapesAndTurnsToTheList)
{
    addLayer("Roads");
    // Starting on page 0 makes the later check for page 1 show that the search turned the page.
    main->PageControlAttr->setCurrentIndex(0);
    QAction* item = main->findChild<QAction*>("menuItemSearchLengthZero");
    ASSERT_NE(item, nullptr);
    item->trigger();
    // SAME and FLAT are listed, REAL is not.
    ASSERT_EQ(main->ListViewSearch->topLevelItemCount(), 2);
    EXPECT_EQ(main->ListViewSearch->topLevelItem(0)->text(0), "Roads");
    EXPECT_EQ(main->ListViewSearch->topLevelItem(0)->text(2), "1");
    // The place is written with two decimals and matches the point (10, 10) of the first line.
    EXPECT_EQ(main->ListViewSearch->topLevelItem(0)->text(3), "10.00,10.00");
    EXPECT_EQ(main->ListViewSearch->topLevelItem(1)->text(2), "3");
    EXPECT_EQ(main->PageControlAttr->currentIndex(), 1);
    EXPECT_TRUE(messages.texts().isEmpty());
}

// The query reaches the search as written.
TEST_F(LengthZeroFixture, MacroWordTakesTheQueryAndSaysWhenNothingIsFound)
{
    addLayer("Roads");
    EXPECT_EQ(ExecuteMacroCommand("SEARCH_LENGTHZERO@KIND = 'FLAT'"), 0) << messages.texts().join("|").toStdString();
    ASSERT_EQ(main->ListViewSearch->topLevelItemCount(), 1);
    EXPECT_EQ(main->ListViewSearch->topLevelItem(0)->text(2), "3");

    // The search before this may have turned the page, so it is set back to show that an empty
    // result leaves it alone.
    main->PageControlAttr->setCurrentIndex(0);
    // REAL runs from (0, 0) to (5, 5), a length of about 7.07, so the query matches a shape that
    // the search must still leave out. The old row has to go too.
    ExecuteMacroCommand("SEARCH_LENGTHZERO@KIND = 'REAL'");
    EXPECT_EQ(main->ListViewSearch->topLevelItemCount(), 0);
    EXPECT_EQ(main->PageControlAttr->currentIndex(), 0);
    ASSERT_FALSE(messages.texts().isEmpty());
    EXPECT_EQ(messages.texts().last(), QStringLiteral("長さゼロの要素は見つかりませんでした"));
}

} // namespace
