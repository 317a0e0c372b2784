// Moving a shared vertex on the real main window, driven through the viewer
// test driver: one pick and one move reach every line and polygon corner at the
// point, nothing outside the square, on a hidden or basemap layer moves, heights
// stay, and the right button cancels or returns from the drag mode.
#include "app/AppTestSupport.h"
#include "app/MainFrm.h"
#include "app/MainStatusBar.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "app/MacroCommand.h"
#include "tools/edit/SharedVertexMove.h"
#include "tools/edit/ProgressBoxFrm.h"
#include "tools/edit/PolygonMergeFrm.h"
#include "tools/edit/SharedVertexMoveFrm.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Adds helpers for building layers and shapes and for starting the move from its window. The tests
// click through the viewer driver and read the progress from brevant_setting.MOVA_CLICK, which is
// 1 while a picked vertex waits for its target and 0 otherwise, and from the records of the shared
// MovaTool().
struct MovaScenario : MainWindowFixture {
    // The window is closed and a pending move cancelled while the main window still exists. The
    // tool is shared between tests, so a pick left in it would reach the next one.
    void TearDown() override
    {
        ShowMovaForm(0);
        MovaTool().Cancel();
        MainWindowFixture::TearDown();
    }
    // Layers are XY unless asked otherwise; a test that checks heights has to pass XYZ.
    TGIS_LayerVector* add(const QString& name, TGIS_ShapeType type, TGIS_DimensionType dim = TGIS_DimensionType::XY)
    {
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(name);
        layer->SetDefaultShapeType(type);
        layer->SetDefaultDimension(dim);
        layer->AddField("NAME", TGIS_FieldType::String, 20);
        return static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(layer)));
    }
    // Builds a shape of a single part. A polygon ring must be passed closed, with its first point
    // repeated at the end.
    TGIS_Uid shape(TGIS_LayerVector& layer, TGIS_ShapeType type, std::vector<TGIS_Point3D> pts, const QString& name)
    {
        TGIS_Shape* s = layer.CreateShape(type);
        s->AddPart();
        for (const auto& p : pts)
            s->AddPoint3D(p);
        s->SetField("NAME", name);
        return s->Uid();
    }
    // The live shape whose NAME is the text.
    const TGIS_Shape* named(TGIS_LayerVector& layer, const QString& name)
    {
        // Shapes are looked up by NAME because a moved shape comes back under a new UID, so a UID
        // or pointer from before the move no longer leads to it.
        for (TGIS_Shape* s : layer.Loop())
            if (s->GetFieldAsText("NAME") == name)
                return s;
        return nullptr;
    }
    void start()
    {
        ShowMovaForm(1);
        ASSERT_NE(MovaWindow(), nullptr);
        MovaWindow()->bbtnStart->click();
        EXPECT_EQ(brevant_setting.CURRENT_mode, QString(brevant_mode::START_MOVA));
        EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Edit);
    }
};

TEST_F(MovaScenario, OnePickAndOneMoveMoveEveryShapeAtThePoint)
{
    TGIS_LayerVector* lines = add("lines", TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
    TGIS_LayerVector* parcels = add("parcels", TGIS_ShapeType::Polygon);
    TGIS_LayerVector* hidden = add("hidden", TGIS_ShapeType::Arc);
    TGIS_LayerVector* basemap = add("basemap", TGIS_ShapeType::Arc);
    const TGIS_Point3D c{100, 100, 0};
    shape(*lines, TGIS_ShapeType::Arc, {{0, 100, 5}, {100, 100, 7}}, "west");
    shape(*lines, TGIS_ShapeType::Arc, {{100, 100, 8}, {200, 100, 9}}, "east");
    shape(*lines, TGIS_ShapeType::Arc, {{100, 0, 1}, {100, 100, 2}}, "south");
    // Its vertex lies just outside the square although the line crosses it.
    shape(*lines, TGIS_ShapeType::Arc, {{99, 80, 0}, {100.6, 120, 0}}, "near");
    // The ring starts and ends at the shared point, so vertices 0 and 4 must both move or the ring
    // would open.
    shape(*parcels, TGIS_ShapeType::Polygon, {c, {100, 200, 0}, {200, 200, 0}, {200, 100, 0}, c}, "corner");
    shape(*hidden, TGIS_ShapeType::Arc, {c, {0, 0, 0}}, "hidden");
    shape(*basemap, TGIS_ShapeType::Arc, {c, {0, 200, 0}}, "basemap");
    TGIS_LayerVector* locked = add("locked", TGIS_ShapeType::Arc);
    shape(*locked, TGIS_ShapeType::Arc, {c, {200, 0, 0}}, "locked");
    // The first part touches the shared point and the second lies far away. The shape is the
    // second one in parcels, hence UID 2 in the message expected below.
    TGIS_Shape* holed = parcels->CreateShape(TGIS_ShapeType::Polygon);
    holed->AddPart();
    for (TGIS_Point p : {TGIS_Point(100, 100), TGIS_Point(0, 100), TGIS_Point(0, 200), TGIS_Point(100, 100)})
        holed->AddPoint(p);
    holed->AddPart();
    for (TGIS_Point p : {TGIS_Point(300, 300), TGIS_Point(310, 300), TGIS_Point(310, 310), TGIS_Point(300, 300)})
        holed->AddPoint(p);
    holed->SetField("NAME", "two parts");
    // The three layers are shut out in different ways: inactive, basemap and read-only. Each has a
    // vertex exactly at the shared point, so only the layer's state can keep it in place.
    hidden->SetActive(false);
    basemap->SetBasemap(true);
    locked->SetReadOnly(true);
    driver->SetOnePixelPerUnit(400);

    start();
    // The pick is 0.2 off the vertex in both directions, so it has to find vertices near the click
    // and not only at the exact point.
    driver->Click({100.2, 100.2});
    EXPECT_EQ(brevant_setting.MOVA_CLICK, 1);
    EXPECT_EQ(MovaTool().Records().size(), 5u);
    driver->Move({150, 150});
    TGIS_LayerVector* preview = nullptr;
    ASSERT_GE(FindVectorLayer(preview, *main->GIS, "_MOVATMP"), 0);
    // The four previews are west, east, south and corner.
    EXPECT_EQ(preview->GetLastUid(), 4) << "no preview of the shape of two parts";
    driver->Click({150, 150});
    EXPECT_EQ(brevant_setting.MOVA_CLICK, 0);

    const TGIS_Shape* west = named(*lines, "west");
    ASSERT_NE(west, nullptr);
    // The target click has no height, so each vertex keeps its own: 7 for west and 8 for east,
    // although both were at the same place.
    EXPECT_EQ(west->GetPoint3D(0, 1), (TGIS_Point3D{150, 150, 7})) << "the moved vertex keeps its height";
    EXPECT_EQ(west->GetPoint3D(0, 0), (TGIS_Point3D{0, 100, 5}));
    EXPECT_EQ(named(*lines, "east")->GetPoint3D(0, 0), (TGIS_Point3D{150, 150, 8}));
    EXPECT_EQ(named(*lines, "south")->GetPoint(0, 1), TGIS_Point(150, 150));
    // Halfway along, this line passes (99.8, 100), close to the pick, but neither of its vertices
    // is there.
    EXPECT_EQ(named(*lines, "near")->GetPoint(0, 1), TGIS_Point(100.6, 120));
    EXPECT_EQ(named(*lines, "near")->Uid(), 4) << "untouched shapes keep their UID";
    const TGIS_Shape* corner = named(*parcels, "corner");
    EXPECT_EQ(corner->GetPoint(0, 0), TGIS_Point(150, 150));
    EXPECT_EQ(corner->GetPoint(0, 4), TGIS_Point(150, 150)) << "the closing vertex moves with the first";
    // The corner polygon was the first shape in its layer, so a UID above 1 shows that the move
    // replaced it.
    EXPECT_GT(corner->Uid(), 1);
    EXPECT_EQ(named(*hidden, "hidden")->GetPoint(0, 0), TGIS_Point(100, 100));
    EXPECT_EQ(named(*basemap, "basemap")->GetPoint(0, 0), TGIS_Point(100, 100));
    EXPECT_EQ(named(*locked, "locked")->GetPoint(0, 0), TGIS_Point(100, 100));
    EXPECT_EQ(named(*parcels, "two parts")->GetPoint(0, 0), TGIS_Point(100, 100));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("UID:2はホール図形なので処理をスキップしました")});
    EXPECT_EQ(main->StatusBar1->panelText(1), QStringLiteral("まとめて頂点移動 > 処理完了."));
    // The layer itself stays in the viewer and only its shapes go, so the pointer found during the
    // move can still be used.
    EXPECT_EQ(preview->GetShape(preview->GetLastUid()), nullptr) << "the preview is emptied";
    EXPECT_FALSE(main->GIS->IsLocked());
}

TEST_F(MovaScenario, RightButtonCancelsInEditAndReturnsFromDrag)
{
    TGIS_LayerVector* lines = add("lines", TGIS_ShapeType::Arc);
    shape(*lines, TGIS_ShapeType::Arc, {{0, 100, 0}, {100, 100, 0}}, "west");
    driver->SetOnePixelPerUnit(400);
    start();
    driver->Click({100, 100});
    ASSERT_EQ(MovaTool().Records().size(), 1u);
    // Changes the mode in the middle of a move, after the pick and before the target click.
    main->GIS->SetMode(TGIS_ViewerMode::Drag);
    // In drag mode the right button only brings back edit mode, and the picked vertex stays
    // pending.
    driver->Click({300, 300}, Qt::RightButton);
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Edit);
    EXPECT_EQ(brevant_setting.MOVA_CLICK, 1) << "the move goes on";
    // The same click in edit mode cancels: the state returns to 0 and the records are emptied.
    driver->Click({300, 300}, Qt::RightButton);
    EXPECT_EQ(brevant_setting.MOVA_CLICK, 0);
    EXPECT_TRUE(MovaTool().Records().empty());
    EXPECT_FALSE(driver->PopupOpened());
    // With the move cancelled, this click must not act as its target. It is also far from both
    // vertices, so the line has to stay as it was.
    driver->Click({10, 10});
    EXPECT_EQ(named(*lines, "west")->GetPoint(0, 1), TGIS_Point(100, 100));
    EXPECT_FALSE(main->GIS->IsLocked());
}

TEST_F(MovaScenario, MacroWordsOpenTheViewBoxAndMergeWindows)
{
    // A macro word returns 0 when it was carried out, and the window it names must then exist and
    // be visible.
    ASSERT_EQ(ExecuteMacroCommand("DIALOG_OPEN_CREATEVIEWBOX"), 0);
    ASSERT_NE(CreateViewBoxWindow(), nullptr);
    EXPECT_TRUE(CreateViewBoxWindow()->isVisible());
    ASSERT_EQ(ExecuteMacroCommand("DIALOG_OPEN_MERGEPOLYGON"), 0);
    ASSERT_NE(PolMergeWindow(), nullptr);
    EXPECT_TRUE(PolMergeWindow()->isVisible());
    // Both accessors must give null as soon as the windows are closed, with no events processed in
    // between.
    ShowCreateViewBoxForm(0);
    ShowPolMergeForm(0);
    EXPECT_EQ(CreateViewBoxWindow(), nullptr);
    EXPECT_EQ(PolMergeWindow(), nullptr);
}

} // namespace
