/*
 * Plays mouse presses, drags and releases on a viewer and checks which shapes end up selected. The
 * fixture adds three layers in a fixed order, and results are expected in that same order. A test
 * sets the filter boxes and the figure, chooses the selection type and then drags. The outcome is
 * read from the result list or candidate grid, from the layers' own selection and from the global
 * brevant_setting, whose click counters must be back at zero after a drag.
 */
#include "SelectionFixture.h"

#include "platform/widgets/TStringGrid.h"
#include "support/TestSupport.h"
#include "shared/brevantLib.h"

#include <QCheckBox>

namespace {

namespace m = brevant_mode;

// "pts": points on a line y = 200 at x = 100, 120, ..., 300 (UIDs 1..11);
// "polys": squares of half side 5 at (100, 100) and (200, 100);
// "multi": one multipoint near (110, 205).
struct DragSelectFixture : SelectionFixture {
    TGIS_LayerVector* pts = nullptr;
    TGIS_LayerVector* polys = nullptr;
    TGIS_LayerVector* multi = nullptr;

    void SetUp() override
    {
        SelectionFixture::SetUp();
        pts = addLayer("pts");
        // UID n lies at x = 80 + 20n, which helps when reading the expected lists: UID 5 is at 180
        // and UID 11 at 300.
        for (int i = 0; i <= 10; ++i)
            addPoint(pts, 100 + 20 * i, 200);
        polys = addLayer("polys");
        addSquare(polys, 100, 100, 5);
        addSquare(polys, 200, 100, 5);
        multi = addLayer("multi");
        TGIS_Shape* s = multi->CreateShape(TGIS_ShapeType::MultiPoint);
        s->AddPoint({110, 205});
        // Far from the first point, so a figure around (110, 205) shows that one point inside is
        // enough to select the whole shape.
        s->AddPoint({400, 400});
    }

    // The combo box index is the number of the enum value, so the box entries must keep the order
    // of TSelectFigure. The figure is set before the type is chosen.
    void rangeSelection(TSelectFigure figure)
    {
        form->cmbElementType->setCurrentIndex(int(figure));
        chooseType(TSelectType::Range);
    }
    // Joins columns 0 and 2 of each row into "layer:uid", the form the expected lists use.
    QStringList listed() const
    {
        QStringList out;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            out << list.topLevelItem(i)->text(0) + ":" + list.topLevelItem(i)->text(2);
        return out;
    }
};

} // namespace

TEST_F(DragSelectFixture, CircleSelectsEveryPassingLayerOnceInLayerOrder)
{
    form->ckSelectPointShape->setChecked(true);
    form->ckSelectPolygonShape->setChecked(true);
    rangeSelection(TSelectFigure::Circle);
    // Centre (100, 200), radius 30: points 1 and 2 and the multipoint; the
    // square at (100, 100) is too far.
    driver.Drag({100, 200}, {130, 200});
    // Point 2 is 20 from the centre and point 3 is 40, beyond the radius of 30. The nearer point
    // of the multipoint is about 11 away.
    EXPECT_EQ(listed(), (QStringList{"pts:1", "pts:2", "multi:1"}));
    EXPECT_EQ(selected(pts), (QList<TGIS_Uid>{1, 2}));
    EXPECT_EQ(pages.currentIndex(), 1);
    // Counter and remembered radius are reset, so the next press starts a new figure.
    EXPECT_EQ(brevant_setting.MULTI_SELECT_CLICK, 0);
    EXPECT_EQ(brevant_setting.oldRadius, 0);
    EXPECT_EQ(status.last(), "ドラッグで複数の要素を選択 > 左クリックで開始点を決めてください");

    // No movement: an empty figure selects nothing and leaves the list empty.
    driver.Click({100, 200});
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_TRUE(selected(pts).isEmpty());
}

TEST_F(DragSelectFixture, RectangleAndFixedRadiusFigures)
{
    form->ckSelectPolygonShape->setChecked(true);
    rangeSelection(TSelectFigure::Rectangle);
    // The second square spans x from 195 to 205, so the rectangle's edge at 196 overlaps it by one
    // unit.
    driver.Drag({90, 90}, {196, 120});  // meets the second square's interior only just
    EXPECT_EQ(listed(), (QStringList{"polys:1", "polys:2"}));
    EXPECT_EQ(selected(polys), (QList<TGIS_Uid>{1, 2}));
    EXPECT_TRUE(selected(pts).isEmpty());
}

TEST_F(DragSelectFixture, FixedRadiusAroundThePressWhereverReleased)
{
    form->ckSelectPointShape->setChecked(true);
    form->editSize->setText("30");
    rangeSelection(TSelectFigure::Radius);
    // The release point plays no part: 30 either way from x = 200 takes in 180, 200 and 220, which
    // are UIDs 5 to 7.
    driver.Drag({200, 200}, {390, 20});
    EXPECT_EQ(listed(), (QStringList{"pts:5", "pts:6", "pts:7"}));

    form->editSize->setText("abc");  // no radius: nothing
    rangeSelection(TSelectFigure::Diameter);
    driver.Drag({200, 200}, {210, 200});
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(DragSelectFixture, FilterOfTheDragSelection)
{
    // Differs from the layer name "polys" in case alone, for the current-layer row of the table.
    legendLayer = "POLYS";
    // "multi" is left out of both groups, so it fails the group row, while "pts" passes as a
    // member of the current group.
    viewer.Hierarchy().ParseHierarchy({"g=面\\区画=polys", "h=点=pts"}, false);
    legendGroup = "点";
    struct Case {
        const char* what;
        bool point, line, polygon, layer, group;
        // Expected results for layer indexes 0, 1 and 2. A multipoint layer passes while the layer
        // and group boxes are off, since no shape-type box covers it.
        int pts, polys, multi;
    } cases[] = {
        {"no box: only other shape types", false, false, false, false, false, 0, 0, 1},
        {"points", true, false, false, false, false, 1, 0, 1},
        {"current layer ignoring case", false, false, false, true, false, 0, 1, 0},
        {"current group", false, false, false, false, true, 1, 0, 0},
    };
    for (const Case& c : cases) {
        form->ckSelectPointShape->setChecked(c.point);
        form->ckSelectLineShape->setChecked(c.line);
        form->ckSelectPolygonShape->setChecked(c.polygon);
        form->ckSelectCurrentLayer->setChecked(c.layer);
        form->ckSelectCurrentGroup->setChecked(c.group);
        EXPECT_EQ(PassesSelectFilter(viewer, 0), c.pts) << c.what;
        EXPECT_EQ(PassesSelectFilter(viewer, 1), c.polys) << c.what;
        EXPECT_EQ(PassesSelectFilter(viewer, 2), c.multi) << c.what;
    }
    // A layer without shapes does not pass. It was added last, so its index is the layer count
    // less one.
    addLayer("empty");
    EXPECT_EQ(PassesSelectFilter(viewer, viewer.LayerCount() - 1), 0);
}

TEST_F(DragSelectFixture, DirectClickPicksFirstCandidateAndDragListsAllLayers)
{
    form->ckSelectPointShape->setChecked(false);  // the filters do not apply here
    settings->editLocatePrecEx->setText("3");
    chooseType(TSelectType::Direct);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::AUTO_SELECT);
    driver.Click({100, 100});
    EXPECT_EQ(form->CandidateCount(), 1);
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_LAYERNAME, "polys");
    EXPECT_EQ(selected(polys), QList<TGIS_Uid>{1});
    EXPECT_EQ(status.last(), "ダイレクト選択 > 左クリックで指定してください");

    // The rectangle covers x 90 to 150 and y 90 to 210: three points, the first square and the
    // near point of the multipoint make five candidates.
    driver.Drag({90, 90}, {150, 210});
    EXPECT_EQ(brevant_setting.AUTO_SELECT_CLICK, 0);
    ASSERT_EQ(form->CandidateCount(), 5);
    EXPECT_EQ(gridRow(1), (QStringList{"pts", "pts", "1"}));
    EXPECT_EQ(gridRow(3), (QStringList{"pts", "pts", "3"}));
    EXPECT_EQ(gridRow(4), (QStringList{"polys", "polys", "1"}));
    EXPECT_EQ(gridRow(5), (QStringList{"multi", "multi", "1"}));
    TGIS_LayerVector* hilite = nullptr;
    // The lookup returns a negative index when there is no such layer, so it is asserted before
    // the pointer is used.
    ASSERT_GE(FindVectorLayer(hilite, viewer, brevant_setting.SYSTEM_GENERAL_AUTOSELECTHILITE), 0);
    EXPECT_EQ(hilite->ShapeCount(), 5);
    // The last candidate of the last layer with hits is the current shape.
    EXPECT_EQ(brevant_setting.CURRENT_ELEMENT_LAYERNAME, "multi");
    TGIS_LayerVector* buffers = nullptr;
    ASSERT_GE(FindVectorLayer(buffers, viewer, brevant_setting.SYSTEM_GENERAL_BUFFERS), 0);
    // The buffer layer stays in the viewer, but holds no figure once the drag is over.
    EXPECT_EQ(buffers->ShapeCount(), 0);
}

TEST_F(DragSelectFixture, ToleranceDragSetsHalfTheWidth)
{
    viewer.SetZoom(2.0);  // one pixel is 0.5 map units
    StartSetTolerance();
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SET_SELECTTOLERANCE);
    const QPoint a(100, 100);
    // 40 pixels are 20 map units at this zoom, and half of that gives 10. The 7 pixels of height
    // do not change the result.
    driver.DragAt(a, a + QPoint(40, 7));
    EXPECT_EQ(settings->editLocatePrecEx->text(), "10");
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    EXPECT_EQ(brevant_setting.SET_TORELANCE_CLICK, 0);

    // Without movement the last measured tolerance is written again.
    StartSetTolerance();
    // A click has no width and would measure 0, so the earlier 10 has to be kept.
    driver.ClickAt(a);
    EXPECT_EQ(settings->editLocatePrecEx->text(), "10");
}

TEST_F(DragSelectFixture, RubberBandIsPainted)
{
    form->cmbElementType->setCurrentIndex(int(TSelectFigure::Rectangle));
    chooseType(TSelectType::Range);
    const QImage before = driver.Grab();
    driver.PressAt({50, 50});
    driver.MoveAt({150, 120});
    // Taken while the button is still down, as the band belongs to a drag in progress.
    const QImage during = driver.Grab();
    driver.ReleaseAt({150, 120});
    EXPECT_GT(testsupport::imageDifference(before, during), 0.0);
}
