// The map viewer driven as a user would: through the test driver, one pixel
// per map unit (map (x, y) is pixel (x, 400 - y)), screenshots checked on
// pixel samples.
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisMap.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderer.h"
#include "kernel/GisShape.h"
#include "kernel/GisCoordinateSystem.h"
#include "kernel/widgets/GisControlCSSystem.h"
#include "kernel/widgets/GisEditorInterface.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include "support/Patience.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Drives a viewer through ViewerTestDriver and judges it by pixels of its pictures, by its centre
// and zoom, and by the signals it raises. ViewerFixture gives each test a new viewer, a driver
// bound to it and a fake for message boxes; boxLayer supplies plain coloured rectangles and near
// compares colours. Drawing goes on apart from the calls that ask for it, so a test waits through
// Grab, Update or waitForDrawing before it reads the picture. EventLog sees what reaches the
// tools, and GreedyEditor sees what the editor takes first.
constexpr TGIS_Color kWhite = GisColorFromRGB(255, 255, 255);
constexpr TGIS_Color kRed = GisColorFromRGB(255, 0, 0);
constexpr TGIS_Color kGreen = GisColorFromRGB(0, 160, 0);
constexpr TGIS_Color kBlue = GisColorFromRGB(0, 0, 255);
constexpr TGIS_Color kYellow = GisColorFromRGB(255, 220, 0);

// Compares channel by channel, with the tolerance included: for blue, (40, 40, 215) still passes
// and (41, 0, 255) does not. The tests raise the tolerance for thin lines and letters, whose edges
// blend with the ground.
bool near(const QColor& c, TGIS_Color want, int tol = 40)
{
    return std::abs(c.red() - GisColorRed(want)) <= tol && std::abs(c.green() - GisColorGreen(want)) <= tol &&
           std::abs(c.blue() - GisColorBlue(want)) <= tol;
}

// Makes a layer with one filled rectangle for each extent. The outline is switched off so that the
// colour ends at the rectangle's edge and no second colour gets into the samples. An empty list
// gives a named layer without shapes, enough for the tests of the layer list.
std::unique_ptr<TGIS_LayerVector> boxLayer(const QString& name, TGIS_Color color,
                                           std::initializer_list<TGIS_Extent> boxes)
{
    auto l = std::make_unique<TGIS_LayerVector>();
    l->SetName(name);
    l->ParamsList().Current().Area.Color = color;
    l->ParamsList().Current().Area.OutlineStyle = TGIS_PenStyle::Clear;
    for (const TGIS_Extent& e : boxes) {
        TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Polygon);
        s->AddPart();
        for (const TGIS_Point& p : {TGIS_Point(e.XMin, e.YMin), TGIS_Point(e.XMax, e.YMin),
                                    TGIS_Point(e.XMax, e.YMax), TGIS_Point(e.XMin, e.YMax)})
            s->AddPoint(p);
    }
    return l;
}

// The driver holds a reference to the viewer, so the viewer has to be declared first. The message
// fake catches boxes that would otherwise stop a test and wait for a user.
struct ViewerFixture : ::testing::Test {
    TGIS_ViewerWnd viewer;
    ViewerTestDriver drive{viewer};
    platform::ScopedMessageFake messages;

    // Reads the pixel that contains a map point. It rounds down, since pixel 20 covers 20.0 up to
    // 21.0 and rounding to the nearest would take 20.7 to its neighbour. The image must have the
    // viewer's size and present view.
    QColor pixel(const QImage& img, double x, double y) const
    {
        const QPointF p = viewer.MapToScreenF({x, y});
        return img.pixelColor(int(std::floor(p.x())), int(std::floor(p.y())));
    }
    // Runs the event loop until the drawing is done. It goes on for at least 5 ms even if nothing
    // is being drawn yet, because a requested redraw starts only when events are handled. When the
    // patience runs out it simply returns, and the pixel check that follows fails.
    void waitForDrawing()
    {
        QElapsedTimer t;
        t.start();
        do {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        } while ((viewer.IsDrawing() || t.elapsed() < 5) && t.elapsed() < testsupport::kPatienceMs);
    }
};

// Records the viewer's mouse events in order.
struct EventLog {
    QStringList events;
    // The lambdas keep the address of this log, so it must stay where it was made for as long as
    // the viewer raises events.
    explicit EventLog(TGIS_ViewerWnd& v)
    {
        QObject::connect(&v, &TGIS_ViewerWnd::MouseDown, [this](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
            events << QStringLiteral("down %1 %2,%3").arg(int(b)).arg(x).arg(y);
        });
        QObject::connect(&v, &TGIS_ViewerWnd::MouseUp, [this](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
            events << QStringLiteral("up %1 %2,%3").arg(int(b)).arg(x).arg(y);
        });
        QObject::connect(&v, &TGIS_ViewerWnd::DblClick, [this](Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
            events << QStringLiteral("dbl");
        });
        QObject::connect(&v, &TGIS_ViewerWnd::VisibleExtentChange, [this] { events << QStringLiteral("extent"); });
    }
    // Counts by the start of the text, so "down" finds a press whatever its button and place.
    int count(const QString& prefix) const
    {
        int n = 0;
        for (const QString& e : events)
            n += e.startsWith(prefix);
        return n;
    }
};

// An editor that takes every event while editing.
struct GreedyEditor : IGIS_Editor {
    bool editing = false;
    int downs = 0;
    bool InEdit() const override { return editing; }
    TGIS_LayerVector* Layer() const override { return nullptr; }
    void EndEdit() override { editing = false; }
    void Undo() override {}
    void Redo() override {}
    // Returning true claims the press, and the viewer then raises no MouseDown for the tools. The
    // counter shows whether the editor was asked at all.
    bool MouseDown(const QMouseEvent&) override
    {
        ++downs;
        return true;
    }
};

} // namespace

TEST_F(ViewerFixture, ScreenshotShowsLevelsInTheirOrder)
{
    // The base map lies under the map whatever its place in the list; the
    // selection lies over the map; the work layer on top of everything.
    TGIS_Layer* base = viewer.Add(boxLayer(QStringLiteral("base"), kGreen, {{0, 0, 400, 400}}));
    auto map = boxLayer(QStringLiteral("map"), kBlue, {{50, 50, 150, 150}, {250, 50, 350, 150}});
    // Selects the second box alone; the first one stays blue for comparison.
    map->ShapeAt(1)->SetSelected(true);
    viewer.Add(std::move(map));
    auto work = boxLayer(QStringLiteral("_work"), kYellow, {{100, 250, 300, 350}});
    work->SetHideFromLegend(true);
    // -1 asks for the top of the list. The base map asks for the same place further down and so
    // ends above this layer in the list, though it is drawn below.
    work->SetZOrder(-1);
    viewer.Add(std::move(work));
    base->SetBasemap(true);
    base->SetZOrder(-1); // on top of the list, still drawn below
    GisSelectionStyle sel;
    sel.Color = kRed;
    // At 100 the selection hides the blue beneath it, so the sample can be compared with plain
    // red.
    sel.Transparency = 100;
    viewer.SetSelectionStyle(sel);
    drive.SetOnePixelPerUnit();

    const QImage img = drive.Grab();
    ASSERT_EQ(img.size(), QSize(400, 400));
    EXPECT_TRUE(near(pixel(img, 20, 20), kGreen));
    EXPECT_TRUE(near(pixel(img, 100, 100), kBlue));
    EXPECT_TRUE(near(pixel(img, 300, 100), kRed)) << "selection over the map";
    EXPECT_TRUE(near(pixel(img, 200, 300), kYellow));
    EXPECT_EQ(viewer.Layer(viewer.LayerCount() - 1), base) << "the list keeps the place asked for";
}

TEST_F(ViewerFixture, LayerListOrderNamesAndZOrder)
{
    EXPECT_TRUE(viewer.IsEmpty());
    TGIS_Layer* a = viewer.Add(boxLayer(QStringLiteral("Roads"), kRed, {}));
    TGIS_Layer* b = viewer.Add(boxLayer(QStringLiteral("rivers"), kBlue, {}));
    TGIS_Layer* c = viewer.Add(boxLayer(QStringLiteral("ROADS"), kGreen, {}));
    EXPECT_FALSE(viewer.IsEmpty());
    EXPECT_EQ(viewer.Items(), (QList<TGIS_Layer*>{a, b, c})) << "added on top";
    EXPECT_EQ(viewer.Get(QStringLiteral("roads")), a) << "first match, case ignored";
    EXPECT_EQ(viewer.Get(QStringLiteral("none")), nullptr);
    // The order counts down from the top, and the top is the end of the list: of three layers the
    // first added has 2 and the last 0.
    EXPECT_EQ(a->ZOrder(), 2);
    EXPECT_EQ(c->ZOrder(), 0);

    // Numbers out of range are drawn in to the nearest end: -1 goes to the top, the end of the
    // list, and 99999 to the bottom, its start.
    a->SetZOrder(-1);
    EXPECT_EQ(viewer.Items(), (QList<TGIS_Layer*>{b, c, a}));
    c->SetZOrder(99999);
    EXPECT_EQ(viewer.Items(), (QList<TGIS_Layer*>{c, b, a}));
    b->SetZOrder(0);
    EXPECT_EQ(viewer.Items(), (QList<TGIS_Layer*>{c, a, b})) << "a layer asked to a place goes above its holder";
    EXPECT_EQ(b->ZOrder(), 0);

    // The group knows its layer by name, so a deletion has to clear that name too; otherwise the
    // group would still count a layer that is gone.
    viewer.Hierarchy().CreateGroup(QStringLiteral("g"))->AddLayer(QStringLiteral("rivers"));
    EXPECT_TRUE(viewer.Delete(QStringLiteral("RIVERS")));
    // The second call finds nothing and says so, and the list stays as it is.
    EXPECT_FALSE(viewer.Delete(QStringLiteral("RIVERS")));
    EXPECT_EQ(viewer.Hierarchy().Group(0)->LayerCount(), 0) << "a deleted layer leaves its groups";
    EXPECT_EQ(viewer.LayerCount(), 2);
}

TEST_F(ViewerFixture, ScaleTextRoundTripsAndRefusesBadText)
{
    drive.SetOnePixelPerUnit();
    ASSERT_DOUBLE_EQ(viewer.PPI(), 96.0);
    // The second text is what the viewer gives back: blanks are dropped and the first number is
    // brought to 1, so 2:1000 reads 1:500.
    struct Case {
        const char* text;
        const char* back;
    } good[] = {{"1:1000", "1:1000"}, {" 1 : 2500 ", "1:2500"}, {"2:1000", "1:500"}, {"1:0.5", "1:0.5"},
                {"1:100000", "1:100000"}};
    for (const Case& c : good) {
        ASSERT_TRUE(viewer.SetScaleAsText(QString::fromLatin1(c.text))) << c.text;
        EXPECT_EQ(viewer.ScaleAsText(), QString::fromLatin1(c.back)) << c.text;
    }
    ASSERT_TRUE(viewer.SetScaleAsText(QStringLiteral("1:1000")));
    // 96 pixels per inch, 1000 m on the ground per 0.0254 m on screen.
    EXPECT_NEAR(viewer.Zoom(), 96.0 / 0.0254 / 1000.0, 1e-9);
    // ZoomEx divides the inch into 1440 parts where Zoom uses pixels, so at 96 pixels per inch it
    // is 15 times as large, here about 56.7.
    EXPECT_NEAR(viewer.ZoomEx(), viewer.Zoom() * 1440.0 / 96.0, 1e-9);
    const TGIS_Point center = viewer.Center();
    // Each of these has to be refused and leave the scale as it was: a missing side, zero, a
    // negative number, a thousands comma, another separator, or a single number.
    for (const char* bad : {"", "abc", "1:", ":500", "1:0", "0:500", "1:-5", "1:2,500", "1/500", "1:abc", "500"}) {
        EXPECT_FALSE(viewer.SetScaleAsText(QString::fromLatin1(bad))) << bad;
        EXPECT_EQ(viewer.ScaleAsText(), QStringLiteral("1:1000")) << bad;
    }
    EXPECT_EQ(viewer.Center(), center) << "the scale is set about the centre";
    viewer.SetZoomEx(1440.0); // one inch per map unit
    EXPECT_DOUBLE_EQ(viewer.Zoom(), 96.0);
}

TEST_F(ViewerFixture, ExtentsConversionsAndRotation)
{
    viewer.resize(400, 400);
    viewer.Add(boxLayer(QStringLiteral("a"), kBlue, {{1000, 2000, 1400, 2200}}));
    EXPECT_EQ(viewer.Extent(), TGIS_Extent(1000, 2000, 1400, 2200));
    // The box is 400 x 200 and the widget 400 x 400 pixels, so the zoom is 1 and the height grows
    // to 400 about the middle at 2100: 1900 to 2300.
    EXPECT_EQ(viewer.VisibleExtent(), TGIS_Extent(1000, 1900, 1400, 2300)) << "the first layer is brought into view";

    drive.SetOnePixelPerUnit(400, {0, 0});
    EXPECT_EQ(viewer.VisibleExtent(), TGIS_Extent(0, 0, 400, 400));
    EXPECT_EQ(viewer.ScreenToMap(QPoint(10, 390)), TGIS_Point(10, 10));
    EXPECT_EQ(viewer.MapToScreen({250, 100}), QPoint(250, 300));
    EXPECT_EQ(viewer.ScreenToClient(viewer.ClientToScreen(QPoint(7, 9))), QPoint(7, 9));

    // Of 400 / 200 and 400 / 100 the smaller zoom is taken, so that the whole extent fits. At 2
    // the view is 200 high about 150, which gives 50 to 250.
    viewer.SetVisibleExtent(TGIS_Extent(100, 100, 300, 200));
    EXPECT_DOUBLE_EQ(viewer.Zoom(), 2.0);
    EXPECT_EQ(viewer.VisibleExtent(), TGIS_Extent(100, 50, 300, 250)) << "fitted, the other side widened";

    // ZoomBy keeps the point under the pixel.
    const TGIS_Point under = viewer.ScreenToMap(QPoint(50, 60));
    // The factor multiplies the present zoom, 2 * 3 = 6. The centre has to move for the point
    // under the pixel to stay.
    viewer.ZoomBy(3.0, QPoint(50, 60));
    EXPECT_DOUBLE_EQ(viewer.Zoom(), 6.0);
    EXPECT_NEAR(viewer.ScreenToMap(QPoint(50, 60)).X, under.X, 1e-9);
    EXPECT_NEAR(viewer.ScreenToMap(QPoint(50, 60)).Y, under.Y, 1e-9);

    viewer.FullExtent();
    EXPECT_EQ(viewer.Center(), TGIS_Point(1200, 2100));
    EXPECT_DOUBLE_EQ(viewer.Zoom(), 1.0);

    // Rotated a quarter turn: the bounding box swaps sides; the unrotated one does not.
    viewer.resize(400, 200);
    viewer.SetRotationAngle(M_PI / 2);
    const TGIS_Extent v = viewer.VisibleExtent();
    EXPECT_NEAR(v.width(), 200, 1e-6);
    EXPECT_NEAR(v.height(), 400, 1e-6);
    EXPECT_EQ(viewer.UnrotatedExtent(), TGIS_Extent(1000, 2000, 1400, 2200));
    const QPoint px(30, 40);
    // Both conversions must use the same rotation, or the pixel would not come back.
    EXPECT_EQ(viewer.MapToScreen(viewer.ScreenToMap(px)), px);
    viewer.SetRotationAngle(0);

    // A restricted extent keeps the centre inside and the view no larger.
    viewer.SetRestrictedExtent(TGIS_Extent(0, 0, 1000, 1000));
    EXPECT_EQ(viewer.Center(), TGIS_Point(1000, 1000));
    // Asks for far more ground than allowed. The limit is the smaller of 400 / 1000 and 200 /
    // 1000, so the full height just fits and the width shows some ground beyond the restriction.
    viewer.SetZoom(0.001);
    EXPECT_DOUBLE_EQ(viewer.Zoom(), 0.2) << "the whole restricted extent in 400 x 200 pixels, no less";
    // Each axis is limited by itself: X goes from -50 to 0 and Y keeps its 500. A centre on the
    // edge is allowed, although half of the view then lies outside.
    viewer.SetCenter({-50, 500});
    EXPECT_EQ(viewer.Center(), TGIS_Point(0, 500));
}

TEST_F(ViewerFixture, DragModePansWithTheCacheAndRedrawsOnRelease)
{
    viewer.Add(boxLayer(QStringLiteral("a"), kBlue, {{100, 100, 200, 200}}));
    drive.SetOnePixelPerUnit();
    // Finishes a drawing first, so that the drag has a cached picture to move.
    drive.Grab();
    EventLog log(viewer);
    viewer.SetMode(TGIS_ViewerMode::Drag);
    drive.PressAt(QPoint(100, 100));
    drive.MoveAt(QPoint(130, 90));
    // While dragging, the cached picture follows at once and nothing is redrawn.
    EXPECT_FALSE(viewer.IsDrawing());
    const QImage during = viewer.grab().toImage();
    // The middle of the box, map (150, 150), was at pixel (150, 250). The pointer went 30 right
    // and 10 up, so it is now at (180, 240).
    EXPECT_TRUE(near(during.pixelColor(150 + 30, 250 - 10), kBlue)) << "the cached image moved with the pointer";
    // This pixel was inside the box before the drag; the box now starts at 130, so the place it
    // left must be white.
    EXPECT_TRUE(near(during.pixelColor(105, 250), kWhite));
    drive.MoveAt(QPoint(150, 80));
    drive.ReleaseAt(QPoint(150, 80));
    // The picture went 50 right and 20 up in all, so the centre moves the other way: 50 less in X,
    // and 20 less in Y, which grows upwards on the map.
    EXPECT_EQ(viewer.Center(), TGIS_Point(200 - 50, 200 - 20));
    EXPECT_EQ(log.count(QStringLiteral("extent")), 1) << "one notice, at the release";
    EXPECT_EQ(log.count(QStringLiteral("down")), 1) << "mouse events are raised in every mode";
    EXPECT_EQ(log.count(QStringLiteral("up")), 1);
    const QImage after = drive.Grab();
    EXPECT_TRUE(near(pixel(after, 150, 150), kBlue));

    // Esc gives the pan back.
    drive.PressAt(QPoint(100, 100));
    drive.MoveAt(QPoint(200, 200));
    // Escape comes while the button is still down. The release that follows belongs to a drag
    // already given up and must not move the map again.
    drive.Key(Qt::Key_Escape);
    EXPECT_EQ(viewer.Center(), TGIS_Point(150, 180));
    drive.ReleaseAt(QPoint(200, 200));
    EXPECT_EQ(viewer.Center(), TGIS_Point(150, 180));
}

TEST_F(ViewerFixture, ZoomModesByRectangleClickAndContinuousDrag)
{
    viewer.Add(boxLayer(QStringLiteral("a"), kBlue, {{0, 0, 10, 10}}));
    drive.SetOnePixelPerUnit();
    viewer.SetMode(TGIS_ViewerMode::Zoom);
    // Drag takes map points, while DragAt further down takes pixels. The rectangle is 100 x 50
    // units; of 400 / 100 and 400 / 50 the smaller zoom, 4, shows it whole.
    drive.Drag({100, 300}, {200, 250}); // 100 x 50 pixels
    EXPECT_DOUBLE_EQ(viewer.Zoom(), 4.0);
    EXPECT_EQ(viewer.Center(), TGIS_Point(150, 275));

    // Puts the view back to one pixel per unit, so each check starts from zoom 1 and not from the
    // result of the one before.
    drive.SetOnePixelPerUnit();
    drive.Click({100, 100});
    EXPECT_DOUBLE_EQ(viewer.Zoom(), 2.0) << "a click zooms in about the point";
    // Map (100, 100) was at pixel (100, 300) before the click and is still there after it.
    EXPECT_EQ(viewer.ScreenToMap(QPoint(100, 300)), TGIS_Point(100, 100));

    drive.SetOnePixelPerUnit();
    drive.PressAt(QPoint(10, 10));
    drive.MoveAt(QPoint(300, 300));
    drive.Key(Qt::Key_Escape);
    drive.ReleaseAt(QPoint(300, 300));
    EXPECT_DOUBLE_EQ(viewer.Zoom(), 1.0) << "Esc drops the rectangle";

    viewer.SetMode(TGIS_ViewerMode::ZoomEx);
    const TGIS_Point anchor = viewer.ScreenToMap(QPoint(120, 200));
    // A hundred pixels up doubles the zoom, and the 20 sideways do not matter. The map point under
    // the press stays where it is.
    drive.DragAt(QPoint(120, 200), QPoint(140, 100)); // 100 pixels up
    EXPECT_NEAR(viewer.Zoom(), 2.0, 1e-9);
    EXPECT_NEAR(viewer.ScreenToMap(QPoint(120, 200)).X, anchor.X, 1e-9);
    EXPECT_NEAR(viewer.ScreenToMap(QPoint(120, 200)).Y, anchor.Y, 1e-9);
    // Starts from the 2 reached above: each 100 pixels down halve the zoom, so 200 bring it to
    // 0.5.
    drive.DragAt(QPoint(120, 200), QPoint(120, 400)); // 200 down
    EXPECT_NEAR(viewer.Zoom(), 0.5, 1e-9);

    // In these modes the drag belongs to the tools, and the viewer itself must leave its view
    // alone.
    for (TGIS_ViewerMode m : {TGIS_ViewerMode::Select, TGIS_ViewerMode::UserDefined}) {
        viewer.SetMode(m);
        drive.SetOnePixelPerUnit();
        drive.Drag({100, 100}, {200, 200});
        EXPECT_DOUBLE_EQ(viewer.Zoom(), 1.0);
        EXPECT_EQ(viewer.Center(), TGIS_Point(200, 200));
    }
}

TEST_F(ViewerFixture, EditModeGivesEventsToTheEditorOnlyWhileEditing)
{
    drive.SetOnePixelPerUnit();
    auto editor = std::make_unique<GreedyEditor>();
    // The viewer takes over the editor; this pointer is kept to look at it afterwards.
    GreedyEditor* e = editor.get();
    viewer.SetEditor(std::move(editor));
    viewer.SetMode(TGIS_ViewerMode::Edit);
    EventLog log(viewer);
    drive.Click({10, 10});
    EXPECT_EQ(log.count(QStringLiteral("down")), 1) << "no shape in edit: the tools get the click";
    EXPECT_EQ(e->downs, 0);
    // The viewer asks InEdit again for the next click, so the editor can start and end its work
    // without a change of mode.
    e->editing = true;
    drive.Click({10, 10});
    EXPECT_EQ(e->downs, 1);
    EXPECT_EQ(log.count(QStringLiteral("down")), 1) << "the editor used it";
    viewer.SetMode(TGIS_ViewerMode::Select);
    drive.Click({10, 10});
    EXPECT_EQ(e->downs, 1) << "only in Edit mode";
}

TEST_F(ViewerFixture, PopupOpensOnRightReleaseUnlessVetoedOrSwitchedOff)
{
    drive.SetOnePixelPerUnit();
    QMenu menu;
    menu.addAction(QStringLiteral("選択(&S)"));
    viewer.SetPopupMenu(&menu);
    drive.Click({50, 50}, Qt::RightButton);
    EXPECT_TRUE(drive.PopupOpened());
    drive.Click({50, 50}, Qt::LeftButton);
    // PopupOpened tells about the latest click, so the popup from the click before does not count.
    EXPECT_FALSE(drive.PopupOpened());

    // A right-button tool switches the popup off on the press; the main window
    // switches it on again in every mouse-up: the same click opens nothing.
    auto down = QObject::connect(&viewer, &TGIS_ViewerWnd::MouseDown,
                                 [&](Qt::MouseButton b, Qt::KeyboardModifiers, int, int) {
                                     if (b == Qt::RightButton)
                                         viewer.SetAutoPopup(false);
                                 });
    // The switch is off from the press and on again by the time the tools have seen the release.
    // If the viewer read it after MouseUp was raised, the popup would open over the tool's own use
    // of the button.
    auto up = QObject::connect(&viewer, &TGIS_ViewerWnd::MouseUp,
                               [&](Qt::MouseButton, Qt::KeyboardModifiers, int, int) { viewer.SetAutoPopup(true); });
    drive.Click({50, 50}, Qt::RightButton);
    EXPECT_FALSE(drive.PopupOpened());
    QObject::disconnect(down);
    drive.Click({50, 50}, Qt::RightButton);
    EXPECT_TRUE(drive.PopupOpened());
    QObject::disconnect(up);

    // Here the listener refuses the popup through the reference argument, with the automatic popup
    // still switched on.
    QObject::connect(&viewer, &TGIS_ViewerWnd::ContextPopup, [](const QPoint&, bool& handled) { handled = true; });
    drive.Click({50, 50}, Qt::RightButton);
    EXPECT_FALSE(drive.PopupOpened());
}

TEST_F(ViewerFixture, DoubleClickKeysAndWheel)
{
    drive.SetOnePixelPerUnit();
    EventLog log(viewer);
    drive.DoubleClick({20, 380});
    // The double-click notice comes between the two clicks, before the second press, and does not
    // replace that press. Tools that count presses see two. Map (20, 380) is pixel (20, 20).
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("down 1 20,20"), QStringLiteral("up 1 20,20"),
                                       QStringLiteral("dbl"), QStringLiteral("down 1 20,20"),
                                       QStringLiteral("up 1 20,20")}));

    QStringList keys;
    QObject::connect(&viewer, &TGIS_ViewerWnd::KeyDown,
                     [&](int k, Qt::KeyboardModifiers m) { keys << QStringLiteral("down %1 %2").arg(k).arg(int(m)); });
    QObject::connect(&viewer, &TGIS_ViewerWnd::KeyUp, [&](int k, Qt::KeyboardModifiers) { keys << QStringLiteral("up %1").arg(k); });
    // The character comes by reference, so a listener can change it or, as here, set it to zero to
    // use it up. It has to be noted before that.
    QObject::connect(&viewer, &TGIS_ViewerWnd::KeyPress, [&](QChar& c) {
        keys << QStringLiteral("press ") + c;
        c = QChar(0);
    });
    drive.Key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // Qt widgets normally use Tab to move the focus; the viewer has to hand it to the tools like
    // other keys.
    drive.Key(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    // Pressed without a release and without text, so it adds one "down" entry and neither a
    // "press" nor an "up".
    drive.KeyDown(Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(keys, (QStringList{QStringLiteral("down %1 0").arg(Qt::Key_A), QStringLiteral("press a"),
                                 QStringLiteral("up %1").arg(Qt::Key_A), QStringLiteral("down %1 0").arg(Qt::Key_Tab),
                                 QStringLiteral("press \t"), QStringLiteral("up %1").arg(Qt::Key_Tab),
                                 QStringLiteral("down %1 %2").arg(Qt::Key_Shift).arg(int(Qt::ShiftModifier))}));

    EXPECT_FALSE(drive.WheelAt(QPoint(10, 10), 120)) << "nobody took it: it goes on to the parent";
    QObject::connect(&viewer, &TGIS_ViewerWnd::MouseWheel,
                     [&](int delta, Qt::KeyboardModifiers, const QPoint& at, bool& handled) {
                         viewer.ZoomBy(delta > 0 ? 2.0 : 0.5, at);
                         handled = true;
                     });
    EXPECT_TRUE(drive.WheelAt(QPoint(10, 10), 120));
    EXPECT_DOUBLE_EQ(viewer.Zoom(), 2.0);
}

TEST_F(ViewerFixture, LockHoldsRedrawsAndExtentNoticesUntilTheLastUnlock)
{
    viewer.Add(boxLayer(QStringLiteral("a"), kBlue, {{0, 0, 100, 100}}));
    drive.SetOnePixelPerUnit();
    EventLog log(viewer);
    viewer.Lock();
    // Locks are counted: after two, the first Unlock still leaves the viewer locked.
    viewer.Lock();
    viewer.SetZoom(2);
    viewer.SetCenter({50, 50});
    viewer.Unlock();
    // Gives a redraw that slipped past the lock the chance to start, so that the checks below
    // would notice it.
    QApplication::processEvents();
    EXPECT_TRUE(viewer.IsLocked());
    EXPECT_FALSE(viewer.IsDrawing());
    EXPECT_EQ(log.count(QStringLiteral("extent")), 0);
    viewer.Unlock();
    viewer.Unlock(); // one too many is harmless
    EXPECT_FALSE(viewer.IsLocked());
    // Two changes were made under the lock, a zoom and a centre, but they are told as one.
    EXPECT_EQ(log.count(QStringLiteral("extent")), 1);
    waitForDrawing();
    EXPECT_TRUE(near(pixel(viewer.grab().toImage(), 50, 50), kBlue));
}

TEST_F(ViewerFixture, RedrawRunsInAWorkerAndANewExtentReplacesIt)
{
    // Enough shapes that the drawing is still running when the view moves.
    auto l = std::make_unique<TGIS_LayerVector>();
    l->ParamsList().Current().Area.Color = kBlue;
    for (int i = 0; i < 20000; ++i) {
        TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Polygon);
        // Lays out 200 columns 2 units apart and 100 rows 4 apart, which fills the 400 x 400 view.
        // Shape 201 stands at (2, 4).
        const double x = (i % 200) * 2.0, y = (i / 200) * 4.0;
        s->AddPart();
        for (const TGIS_Point& p : {TGIS_Point(x, y), TGIS_Point(x + 1.5, y), TGIS_Point(x + 1.5, y + 3), TGIS_Point(x, y)})
            s->AddPoint(p);
    }
    l->ParamsList().Current().Area.OutlineStyle = TGIS_PenStyle::Clear;
    viewer.Add(std::move(l));
    // Lies far outside the first view, so red can only come from the drawing of the new one.
    viewer.Add(boxLayer(QStringLiteral("mark"), kRed, {{1000, 1000, 1100, 1100}}));
    drive.SetOnePixelPerUnit();
    QApplication::processEvents(); // the redraw starts
    // Moves the view while the first drawing may still be running. It now covers 850 to 1250 on
    // both axes, with the mark at pixels 150 to 250.
    viewer.SetCenter({1050, 1050});
    EXPECT_FALSE(viewer.IsPainting());
    waitForDrawing();
    const QImage img = viewer.grab().toImage();
    EXPECT_TRUE(near(img.pixelColor(200, 200), kRed)) << "the picture of the new view replaced the old one";
    // A corner without shapes: blue here would be a remainder of the old view.
    EXPECT_TRUE(near(img.pixelColor(5, 5), kWhite));
}

TEST_F(ViewerFixture, RenderToImageAtAnySizeAndResolution)
{
    auto l = boxLayer(QStringLiteral("a"), kBlue, {{100, 100, 200, 200}});
    TGIS_Shape* line = l->CreateShape(TGIS_ShapeType::Arc);
    line->AddPart();
    line->AddPoint({0, 300});
    line->AddPoint({400, 300});
    l->ParamsList().Current().Line.Color = kRed;
    // A negative size counts pixels of the normal resolution, as the check of the width below
    // shows.
    l->ParamsList().Current().Line.Width = TGIS_ParamSize::FromInt(-4);
    viewer.Add(std::move(l));
    drive.SetOnePixelPerUnit();
    int extras = 0;
    QObject::connect(&viewer, &TGIS_ViewerWnd::PaintExtra, [&](TGIS_Renderer& r) {
        ++extras;
        r.SetPenColor(kGreen);
        r.SetPenWidth(2);
        r.SetBrushStyle(TGIS_BrushStyle::Clear);
        // Reaches from 300 to 350 and from 50 to 100 in map units, so its corner at (300, 100)
        // falls on pixel (600, 600) of the large picture.
        r.DrawRectangle(TGIS_Extent(300, 50, 350, 100)); // in map units
    });
    // Twice the pixels at twice the resolution: the ground shown stays the same and widths given
    // in pixels double.
    const QImage img = viewer.RenderToImage(QSize(800, 800), 192.0).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(img.size(), QSize(800, 800));
    EXPECT_EQ(extras, 1);
    EXPECT_TRUE(near(img.pixelColor(300, 500), kBlue)) << "map (150, 150) at two pixels per unit";
    EXPECT_TRUE(near(img.pixelColor(100, 100), kWhite));
    // Goes down one column across the line, which lies at Y 300 and so at row 200. Its 4 pixels
    // become 8; one more or less is left for blended edges.
    int red = 0;
    for (int y = 180; y < 220; ++y)
        red += near(img.pixelColor(400, y), kRed, 80);
    EXPECT_NEAR(red, 8, 1) << "a 4-pixel line is 8 pixels at twice the resolution";
    EXPECT_TRUE(near(img.pixelColor(600, 600), kGreen)) << "paint-extra drawn in map units";

    // With an extent of its own the picture does not depend on the view. The last argument leaves
    // out the extra painting, so the counter stays at 1.
    const QImage part = viewer.RenderToImage(QSize(100, 100), 96.0, TGIS_Extent(100, 100, 200, 200), false);
    EXPECT_TRUE(near(part.pixelColor(50, 50), kBlue));
    EXPECT_EQ(extras, 1);

    // The view as shown, paint-extra included, onto the clipboard.
    viewer.CopyToClipboard();
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(400, 400));
    EXPECT_TRUE(near(copied.pixelColor(150, 250), kBlue));
    // Map (300, 100), the corner of the extra rectangle, now at one pixel per unit.
    EXPECT_TRUE(near(copied.pixelColor(300, 300), kGreen));
}

TEST_F(ViewerFixture, RasterLayerInTheViewer)
{
    QTemporaryDir dir;
    QImage src(10, 10, QImage::Format_RGB32);
    src.fill(QColor(255, 0, 0));
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(src.save(path));
    QFile w(dir.filePath(QStringLiteral("photo.pgw")));
    ASSERT_TRUE(w.open(QIODevice::WriteOnly));
    // The last two numbers give the centre of the upper left pixel. With pixels of 10 units its
    // outer corner is half a pixel away, at (200, 400).
    w.write("10\n0\n0\n-10\n205\n395\n"); // covers (200, 300)-(300, 400)
    // The world file must be complete on disk before the layer opens, since its position comes
    // from there.
    w.close();
    auto raster = std::make_unique<TGIS_LayerPixel>();
    raster->SetPath(path);
    ASSERT_TRUE(raster->Open());
    viewer.Add(std::move(raster));
    drive.SetOnePixelPerUnit();
    const QImage img = drive.Grab();
    EXPECT_TRUE(near(pixel(img, 250, 350), kRed));
    EXPECT_TRUE(near(pixel(img, 150, 350), kWhite));
}

TEST_F(ViewerFixture, DrawingProblemsAreReportedOnce)
{
    auto l = boxLayer(QStringLiteral("roads"), kBlue, {{0, 0, 10, 10}});
    // A second section whose query names a field the layer does not have, so the drawing meets an
    // error.
    l->ParamsList().Add().Query = QStringLiteral("NOSUCH = 1");
    viewer.Add(std::move(l));
    drive.SetOnePixelPerUnit();
    drive.Grab();
    // Forces a second complete drawing with the same error. The user is not told again, while the
    // list of errors still holds it once.
    viewer.InvalidateWholeMap();
    drive.Grab();
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_TRUE(messages.messages()[0].text.contains(QStringLiteral("roads")));
    EXPECT_EQ(viewer.LastRenderErrors().size(), 1);
}

TEST_F(ViewerFixture, InactiveGroupHidesItsLayers)
{
    viewer.Add(boxLayer(QStringLiteral("a"), kBlue, {{0, 0, 100, 100}}));
    // Puts the layer "a" into a group "top". The layer itself stays active throughout, so what
    // hides it below is its group.
    viewer.Hierarchy().ParseHierarchy({QStringLiteral("g=top\\g=a")}, true);
    drive.SetOnePixelPerUnit();
    EXPECT_TRUE(near(pixel(drive.Grab(), 50, 50), kBlue));
    viewer.Hierarchy().FindGroup(QStringLiteral("top"))->SetActive(false);
    viewer.InvalidateWholeMap();
    EXPECT_TRUE(near(pixel(drive.Grab(), 50, 50), kWhite));
}

TEST_F(ViewerFixture, ProjectCloseBeforeLayersGoAndProjectOpenAfterTheyCome)
{
    QStringList seen;
    // The number of layers at the moment of the signal shows the order: close while they are still
    // there, open when the new ones are in.
    QObject::connect(&viewer, &TGIS_ViewerWnd::ProjectClose,
                     [&] { seen << QStringLiteral("close %1").arg(viewer.LayerCount()); });
    QObject::connect(&viewer, &TGIS_ViewerWnd::ProjectOpen,
                     [&] { seen << QStringLiteral("open %1").arg(viewer.LayerCount()); });
    viewer.Close();
    EXPECT_TRUE(seen.isEmpty()) << "nothing to close";
    viewer.Add(boxLayer(QStringLiteral("a"), kBlue, {}));
    // The opener is set for the class and not for one viewer, so it is taken out again below
    // before another test can meet it.
    TGIS_ViewerWnd::SetProjectOpener([](TGIS_ViewerWnd& v, const QString& path, QString*) {
        v.Add(boxLayer(QStringLiteral("x"), kBlue, {}));
        v.Add(boxLayer(QStringLiteral("y"), kBlue, {}));
        v.SetProjectFile(path);
        return true;
    });
    EXPECT_TRUE(viewer.Open(QStringLiteral("p.ttkproject")));
    // Opening a project closes the present map first, by the same way as Close, and therefore
    // raises ProjectClose with the one old layer.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("close 1"), QStringLiteral("open 2")}));
    EXPECT_EQ(viewer.ProjectFile(), QStringLiteral("p.ttkproject"));
    viewer.Close();
    EXPECT_EQ(seen.last(), QStringLiteral("close 2"));
    EXPECT_TRUE(viewer.IsEmpty());
    EXPECT_TRUE(viewer.ProjectFile().isEmpty());
    TGIS_ViewerWnd::SetProjectOpener({});
    QString error;
    // Without an opener Open has to report failure and give a reason, rather than leave an empty
    // map without a word.
    EXPECT_FALSE(viewer.Open(QStringLiteral("p.ttkproject"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ViewerFixture, LocateFindsTheNearestShapeOverLayers)
{
    viewer.Add(boxLayer(QStringLiteral("low"), kBlue, {{0, 0, 10, 10}}));
    viewer.Add(boxLayer(QStringLiteral("high"), kBlue, {{20, 0, 30, 10}}));
    // The point is 2 units from the box of "high" and 8 from that of "low", so just the first lies
    // within the tolerance of 5.
    TGIS_Shape* s = viewer.Locate({18, 5}, 5);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Layer()->Name(), QStringLiteral("high"));
    EXPECT_EQ(viewer.Locate({15, 50}, 5), nullptr);
    // An inactive layer is not searched. "low" is still active, but too far away to take its
    // place.
    viewer.Get(QStringLiteral("high"))->SetActive(false);
    EXPECT_EQ(viewer.Locate({18, 5}, 5), nullptr);
}

// One generated scene with everything the viewer draws, grabbed from the
// widget and checked on pixel samples: hatched and solid polygons, lines of
// both width kinds, every marker style, a rotated Japanese label, a raster
// placed by its world file and a selection.
TEST_F(ViewerFixture, GeneratedSceneScreenshot)
{
    constexpr TGIS_Color kBlack = GisColorFromRGB(0, 0, 0);
    constexpr TGIS_Color kMagenta = GisColorFromRGB(255, 0, 255);
    QTemporaryDir dir;
    QImage photo(10, 10, QImage::Format_RGB32);
    photo.fill(QColor(255, 220, 0));
    ASSERT_TRUE(photo.save(dir.filePath(QStringLiteral("photo.png"))));
    QFile world(dir.filePath(QStringLiteral("photo.pgw")));
    ASSERT_TRUE(world.open(QIODevice::WriteOnly));
    world.write("10\n0\n0\n-10\n5\n395\n"); // (0, 300)-(100, 400)
    world.close();
    auto raster = std::make_unique<TGIS_LayerPixel>();
    raster->SetPath(dir.filePath(QStringLiteral("photo.png")));
    ASSERT_TRUE(raster->Open());
    viewer.Add(std::move(raster));

    const TGIS_BrushStyle patterns[] = {TGIS_BrushStyle::Solid, TGIS_BrushStyle::Horizontal,
                                        TGIS_BrushStyle::Vertical, TGIS_BrushStyle::DiagCross};
    for (int i = 0; i < 4; ++i) {
        // The boxes start at 10, 105, 200 and 295 and are 80 wide, which leaves 15 units of white
        // between them.
        const double x = 10 + i * 95;
        auto l = boxLayer(QStringLiteral("area%1").arg(i), kBlue, {{x, 10, x + 80, 70}});
        l->ParamsList().Current().Area.Pattern = patterns[i];
        viewer.Add(std::move(l));
    }

    auto lines = std::make_unique<TGIS_LayerVector>();
    lines->SetName(QStringLiteral("lines"));
    TGIS_ParamsSectionVector& pixelWide = lines->ParamsList().Current();
    // Each section takes one line by its number. The lines are made in the loop below, at Y 100
    // first, so number 1 is the red one and number 2, at 140, the green one.
    pixelWide.Query = QStringLiteral("GIS_UID = 1");
    pixelWide.Line.Color = kRed;
    pixelWide.Line.Width = TGIS_ParamSize::FromInt(-6);
    TGIS_ParamsSectionVector& mapWide = lines->ParamsList().Add();
    mapWide.Query = QStringLiteral("GIS_UID = 2");
    mapWide.Line.Color = kGreen;
    ASSERT_TRUE(mapWide.SetAsText(QStringLiteral("Line.Width"), QStringLiteral("SIZE:10m")));
    for (double y : {100.0, 140.0}) {
        TGIS_Shape* s = lines->CreateShape(TGIS_ShapeType::Arc);
        s->AddPart();
        s->AddPoint({20, y});
        s->AddPoint({380, y});
    }
    viewer.Add(std::move(lines));

    auto markers = std::make_unique<TGIS_LayerVector>();
    markers->SetName(QStringLiteral("markers"));
    markers->AddField(QStringLiteral("STYLE"), TGIS_FieldType::Number, 2);
    for (int i = 0; i < 8; ++i) {
        // The list starts with one section, which serves the first style; the other seven are
        // added.
        TGIS_ParamsSectionVector& sec = i == 0 ? markers->ParamsList().Current() : markers->ParamsList().Add();
        sec.Query = QStringLiteral("STYLE = %1").arg(i);
        // The number of the style is its place in the enumeration. The table of samples further
        // down follows the same order and has to change with it.
        sec.Marker.Style = TGIS_MarkerStyle(i);
        sec.Marker.Color = kBlack;
        sec.Marker.Size = TGIS_ParamSize::FromInt(-20);
        TGIS_Shape* s = markers->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        // Markers of 20 pixels stand 45 apart, so a sample up to 8 pixels off the centre cannot
        // reach the neighbour.
        s->AddPoint({25.0 + 45 * i, 200});
        s->SetField(QStringLiteral("STYLE"), i);
    }
    viewer.Add(std::move(markers));

    auto labels = std::make_unique<TGIS_LayerVector>();
    labels->SetName(QStringLiteral("labels"));
    labels->AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
    labels->AddField(QStringLiteral("ANGLE"), TGIS_FieldType::Float);
    TGIS_ParamsSectionVector& lab = labels->ParamsList().Current();
    // Without a marker the red pixels counted near the point belong to the label alone.
    lab.Marker.Size = TGIS_ParamSize::FromInt(0);
    lab.Labels.Value = QStringLiteral("{NAME}");
    lab.Labels.FontColor = kRed;
    ASSERT_TRUE(lab.SetLabelsFontSizeAsText(QStringLiteral("SIZE:16pt")));
    ASSERT_TRUE(lab.SetLabelsRotateAsText(QStringLiteral("FIELD:ANGLE:1 deg")));
    TGIS_Shape* station = labels->CreateShape(TGIS_ShapeType::Point);
    station->AddPart();
    station->AddPoint({250, 305});
    station->SetField(QStringLiteral("NAME"), QStringLiteral("北区役所"));
    station->SetField(QStringLiteral("ANGLE"), 90.0);
    viewer.Add(std::move(labels));

    auto chosen = boxLayer(QStringLiteral("chosen"), kGreen, {{300, 240, 380, 290}});
    chosen->ShapeAt(0)->SetSelected(true);
    viewer.Add(std::move(chosen));
    GisSelectionStyle sel;
    sel.Color = kMagenta;
    sel.Transparency = 100;
    viewer.SetSelectionStyle(sel);
    drive.SetOnePixelPerUnit();

    viewer.Update(); // the drawing finished, then the widget's own paint
    QImage img = viewer.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(img.size(), QSize(400, 400));
    // Takes a map point and then a shift in screen pixels, so that samples inside a marker do not
    // depend on the zoom.
    auto px = [&](double x, double y, int dx = 0, int dy = 0) {
        const QPoint p = viewer.MapToScreen({x, y});
        return img.pixelColor(p.x() + dx, p.y() + dy);
    };

    EXPECT_TRUE(near(px(50, 350), kYellow)) << "the raster where its world file puts it";
    EXPECT_TRUE(near(px(150, 350), kWhite));

    // Patterns: a 16-pixel window inside each polygon.
    auto window = [&](int i) {
        std::vector<std::vector<bool>> on(16, std::vector<bool>(16));
        // The window covers X 32 to 48 inside the box and Y from 48 down to 32, well clear of the
        // edges at 10 and 70.
        const QPoint o = viewer.MapToScreen({10 + i * 95 + 32.0, 48});
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                on[size_t(y)][size_t(x)] = near(img.pixelColor(o.x() + x, o.y() + y), kBlue, 80);
        return on;
    };
    auto count = [](const std::vector<std::vector<bool>>& on) {
        int n = 0;
        for (const auto& row : on)
            for (bool b : row)
                n += b;
        return n;
    };
    EXPECT_EQ(count(window(0)), 256) << "solid";
    for (int i = 1; i < 4; ++i) {
        const int n = count(window(i));
        // Of 256 pixels some must be blue, so that the pattern is there, and clearly not all, so
        // that it is not solid. The exact number is left to the drawing.
        EXPECT_GT(n, 8) << "pattern " << i;
        EXPECT_LT(n, 160) << "pattern " << i << " lets the ground show";
    }
    const auto hor = window(1);
    const auto ver = window(2);
    bool rows = true, cols = true;
    // One loop does both checks. A row of the horizontal hatch is compared with its first pixel, a
    // column of the vertical one with its top pixel.
    for (int a = 0; a < 16; ++a)
        for (int b = 0; b < 16; ++b) {
            rows = rows && hor[size_t(a)][size_t(b)] == hor[size_t(a)][0];
            cols = cols && ver[size_t(a)][size_t(b)] == ver[0][size_t(b)];
        }
    EXPECT_TRUE(rows) << "horizontal hatch: each row one colour";
    EXPECT_TRUE(cols) << "vertical hatch: each column one colour";

    // Line widths: pixels stay pixels, metres grow with the zoom.
    auto run = [&](const QImage& im, TGIS_Color c, double y) {
        const QPoint p = viewer.MapToScreen({200, y});
        int n = 0;
        for (int dy = -25; dy <= 25; ++dy)
            n += near(im.pixelColor(p.x(), p.y() + dy), c, 90);
        return n;
    };
    EXPECT_NEAR(run(img, kRed, 100), 6, 1);
    // At one pixel per metre a line of 10 m is 10 pixels wide.
    EXPECT_NEAR(run(img, kGreen, 140), 10, 1);

    // Markers: each style by samples inside and outside its shape (screen offsets, y down).
    struct Sample {
        int dx, dy;
        bool dark;
    };
    // The markers reach 10 pixels from their centre. In the circle (8, 8) is about 11.3 away and
    // so must stay light, while the box is dark out to its corners.
    const std::vector<std::vector<Sample>> shapes = {
        {{8, -8, true}, {-8, 8, true}},                    // Box
        {{8, 0, true}, {8, 8, false}},                     // Circle
        {{8, 0, true}, {0, -8, true}, {6, 6, false}},      // Cross
        {{5, 5, true}, {-5, 5, true}, {8, 0, false}},      // DiagCross
        {{0, -7, true}, {-7, -7, false}, {-7, 8, true}},   // TriangleUp
        {{0, 7, true}, {-7, 7, false}, {-7, -8, true}},    // TriangleDown
        {{-7, 0, true}, {-7, -7, false}, {8, -7, true}},   // TriangleLeft
        {{7, 0, true}, {7, -7, false}, {-8, -7, true}},    // TriangleRight
    };
    for (int i = 0; i < 8; ++i)
        for (const Sample& s : shapes[size_t(i)])
            EXPECT_EQ(near(px(25.0 + 45 * i, 200, s.dx, s.dy), kBlack, 90), s.dark)
                << "marker style " << i << " at " << s.dx << "," << s.dy;

    // The label turned a quarter round: upwards from its point, nothing to the right.
    const QPoint at = viewer.MapToScreen({250, 305});
    // Counts red in a strip above the point and in one to its right. A label that ignored its
    // angle would fill the right one.
    int above = 0, right = 0;
    for (int y = at.y() - 90; y < at.y() - 2; ++y)
        for (int x = at.x() - 12; x <= at.x() + 12; ++x)
            above += near(img.pixelColor(x, y), kRed, 90);
    for (int y = at.y() - 12; y <= at.y() + 12; ++y)
        for (int x = at.x() + 14; x < at.x() + 90; ++x)
            right += near(img.pixelColor(x, y), kRed, 90);
    EXPECT_GT(above, 80);
    EXPECT_EQ(right, 0);

    EXPECT_TRUE(near(px(340, 265), kMagenta)) << "the selection over its shape";

    // Zoomed in twice about the lines: the pixel width stays, the metre width doubles.
    viewer.ZoomBy(2.0, viewer.MapToScreen({200, 120}));
    viewer.Update();
    const QImage zoomed = viewer.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NEAR(run(zoomed, kRed, 100), 6, 1);
    EXPECT_NEAR(run(zoomed, kGreen, 140), 20, 1);
}

// The map's system is the one set, else the first layer's that has one: the
// system dialog opens on what the map is drawn in, not on "未設定".
TEST_F(ViewerFixture, MapTakesTheSystemOfItsFirstLayerWithOne)
{
    viewer.Close();
    // A layer in a system (EPSG code; 0: none).
    auto add = [this](const char* name, int epsg) {
        // Adds an empty layer; the tests here need just its name and system.
        auto l = std::make_unique<TGIS_LayerVector>();
        l->SetName(QString::fromLatin1(name));
        if (epsg > 0)
            l->SetCS(TGIS_CSFactory::ByEPSG(epsg));
        viewer.Add(std::move(l));
    };
    add("NoSystem", 0);
    EXPECT_FALSE(viewer.CS());
    add("Lots", 6677);
    ASSERT_TRUE(viewer.CS());
    EXPECT_EQ(viewer.CS()->EPSG(), 6677);
    add("World", 4326);
    EXPECT_EQ(viewer.CS()->EPSG(), 6677) << "a later layer is shown in the map's system";

    QString shown;
    // Execute keeps the test waiting until the dialog closes. The timer is set before that and
    // fires inside the dialog's own event loop, where it reads the label and closes the dialog.
    QTimer::singleShot(0, [&shown] {
        if (auto* dialog = qobject_cast<TGIS_ControlCSSystem*>(QApplication::activeModalWidget())) {
            shown = dialog->lblCurrent->text();
            dialog->reject();
        }
    });
    TGIS_ControlCSSystem dialog;
    dialog.Execute(viewer.CS());
    EXPECT_TRUE(shown.contains(QStringLiteral("EPSG:6677"))) << shown.toStdString();

    // Emptied or closed, the map forgets a system it took from its layers, not
    // one it was given.
    for (const char* name : {"NoSystem", "Lots"})
        viewer.Delete(QString::fromLatin1(name));
    EXPECT_EQ(viewer.CS()->EPSG(), 6677) << "a layer is left";
    viewer.Delete(QStringLiteral("World"));
    EXPECT_FALSE(viewer.CS());
    // With the old system forgotten, the next layer that has one decides again.
    add("Again", 4326);
    EXPECT_EQ(viewer.CS()->EPSG(), 4326);
    viewer.Close();
    EXPECT_FALSE(viewer.CS());
    // This system was set, not taken from a layer, so neither a layer in another system nor Close
    // may replace it.
    viewer.SetCS(TGIS_CSFactory::ByEPSG(6675));
    add("Other", 6677);
    EXPECT_EQ(viewer.CS()->EPSG(), 6675);
    viewer.Close();
    ASSERT_TRUE(viewer.CS());
    EXPECT_EQ(viewer.CS()->EPSG(), 6675);
}

// A new system, set on the viewer or on its map, keeps the centre where it
// was on the ground and the scale as it was.
TEST_F(ViewerFixture, ANewSystemKeepsTheCentreOnTheGroundAndTheScale)
{
    viewer.resize(400, 400);
    const auto geographic = TGIS_CSFactory::ByEPSG(4326);
    const auto plane = TGIS_CSFactory::ByEPSG(6677);
    ASSERT_TRUE(geographic && plane);
    viewer.SetCS(geographic);
    viewer.SetCenter({139.75, 35.65});
    ASSERT_TRUE(viewer.SetScaleAsText(QStringLiteral("1:5000")));
    // Connected after the view is set up, so the count holds just the notices caused by a change
    // of system.
    int notices = 0;
    QObject::connect(&viewer, &TGIS_ViewerWnd::VisibleExtentChange, [&notices] { ++notices; });

    viewer.SetCS(plane);
    // The expected centre is worked out apart from the viewer, from the same degrees.
    const auto ground = Transform(TGIS_Point3D(139.75, 35.65), *geographic, *plane);
    ASSERT_TRUE(ground);
    EXPECT_NEAR(viewer.Center().X, ground->X, 1e-3);
    EXPECT_NEAR(viewer.Center().Y, ground->Y, 1e-3);
    // The length of a degree on the ground depends on the place, so the scale is allowed to be 1 %
    // off.
    EXPECT_NEAR(1.0 / viewer.ScaleAsFloat(), 5000, 50);
    EXPECT_EQ(notices, 1);

    // Set on the map and not on the viewer: the view must follow all the same, with one more
    // notice. Coming back also shows that the centre did not drift on the way.
    viewer.Map().SetCS(geographic);
    EXPECT_EQ(viewer.CS(), geographic);
    EXPECT_NEAR(viewer.Center().X, 139.75, 1e-7);
    EXPECT_NEAR(viewer.Center().Y, 35.65, 1e-7);
    EXPECT_NEAR(1.0 / viewer.ScaleAsFloat(), 5000, 50);
    EXPECT_EQ(notices, 2);
}

TEST_F(ViewerFixture, ARestrictionKeepsItsGroundInANewSystemAndGoesWithTheLayers)
{
    viewer.resize(400, 400);
    const auto geographic = TGIS_CSFactory::ByEPSG(4326);
    const auto plane = TGIS_CSFactory::ByEPSG(6677);
    ASSERT_TRUE(geographic && plane);
    viewer.SetCS(plane);
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(QStringLiteral("tokyo"));
    layer->SetCS(plane);
    TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
    s->AddPart();
    s->AddPoint(TGIS_Point(-6000, -35000));
    viewer.Add(std::move(layer));
    // A square of 2 km a side about the point, in metres of the plane system.
    viewer.SetRestrictedExtent(TGIS_Extent(-7000, -36000, -5000, -34000));

    // In degrees the restriction is the same piece of Tokyo, and the view stays there.
    viewer.SetCS(geographic);
    const TGIS_Extent r = viewer.RestrictedExtent();
    EXPECT_GT(r.XMin, 139.7);
    EXPECT_LT(r.XMax, 139.8);
    EXPECT_GT(r.YMin, 35.6);
    EXPECT_LT(r.YMax, 35.7);
    // A centre inside the square must be taken as it is. If the limits were still in metres, X
    // would be drawn in to -5000.
    viewer.SetCenter({139.765, 35.685});
    EXPECT_NEAR(viewer.Center().X, 139.765, 1e-6);
    EXPECT_NEAR(viewer.Center().Y, 35.685, 1e-6);

    // Closed, the map keeps no restriction: the next data is reached wherever it lies.
    viewer.Close();
    EXPECT_TRUE(viewer.RestrictedExtent().isEmpty());
    // Lies far to the west of the old square. With the restriction still in force the centre would
    // stop at its edge near 139.7.
    viewer.SetCenter({135.5, 34.7});
    EXPECT_NEAR(viewer.Center().X, 135.5, 1e-6);
}
