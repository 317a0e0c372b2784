/*
 * Feeds a real viewer's mouse and paint signals, as ToolEvents, into an event bus that calls the
 * selection handlers registered in SetUp. Layers and shapes come from the helpers, and a test then
 * reads back the selected uids, the element window's grid or the result list. Main window link,
 * results view, element host, settings and ResultList are globals: SetUp points or resets them to
 * this fixture and TearDown lets them go, so only one fixture can be live at a time. The pressed
 * button is remembered between signals, because a move signal brings none.
 */
#pragma once
// A main viewer for the selection tests: a 400 x 400 viewer at one pixel per
// map unit (origin 0,0), registered as the main window's viewer with a legend
// whose current layer and group the test sets, the element-selection window,
// the options window, the result list view, and a bus carrying the selection
// rows of the main viewer's table in their order, fed by the viewer's signals.

#include "data/selection/DragSelect.h"
#include "data/selection/SearchResults.h"
#include "data/selection/SelectElement.h"
#include "data/selection/SelectElementFrm.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/widgets/TStringGrid.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <memory>

struct SelectionFixture;

// The main window as the selection sees it.
struct SelectionMainLink : IMainWindowLink {
    // Borrowed, like status below. SetUp fills both before it installs the link, and
    // setStatusMessage dereferences status without a test, so keep that order.
    TGIS_ViewerWnd* gis = nullptr;
    QString legendLayer;
    QString legendGroup;
    QStringList* status = nullptr;

    QWidget* mainWidget() override { return nullptr; }
    TGIS_ViewerWnd* viewer() override { return gis; }
    void setStatusMessage(const QString& text) override { *status << text; }
    // Panel texts are dropped, so the status list holds only messages from setStatusMessage and
    // from the bus.
    void setStatusPanelText(int, const QString&) override {}
    QString currentLegendLayerName() const override { return legendLayer; }
    QString currentLegendGroupName() const override { return legendGroup; }
};

struct SelectionFixture : ::testing::Test {
    std::unique_ptr<TfrmSettings> settings;
    TGIS_ViewerWnd viewer;
    // Bound to viewer in its initialiser, so it must stay declared after it.
    ViewerTestDriver driver{viewer};
    std::unique_ptr<TfrmSelectElement> form;
    QTreeWidget list;
    QTabWidget pages;
    std::unique_ptr<ViewerEventBus> bus;
    platform::ScopedMessageFake fake;
    QStringList status;
    // Declared before the two references below, which bind to its strings. A test that assigns
    // legendLayer changes at once what currentLegendLayerName returns.
    SelectionMainLink link;
    QString& legendLayer = link.legendLayer;
    QString& legendGroup = link.legendGroup;

    void SetUp() override
    {
        // These globals outlive a test. They are reset here as well as in TearDown, so a test
        // starts from the defaults whatever ran before it in the process.
        brevant_setting = Tbrevant_setting{};
        ResultList.clear();
        settings = std::make_unique<TfrmSettings>();
        form = std::make_unique<TfrmSelectElement>(nullptr, false);
        // listRow reads columns 0, 2 and 3, so the list needs all four.
        list.setColumnCount(4);
        // The tab widget takes ownership of both pages. Their order fixes the indexes: 0 is the
        // attribute page and 1 the search page, and showAttributePage passes its number straight
        // to setCurrentIndex.
        pages.addTab(new QWidget, "属性");
        pages.addTab(new QWidget, "検索");
        SetSearchResultsView(&list, &pages);
        link.gis = &viewer;
        link.status = &status;
        SetMainWindowLink(&link);
        TSelectElementHost host;
        host.showAttributePage = [this](int page) { pages.setCurrentIndex(page); };
        SetSelectElementHost(host);
        driver.SetOnePixelPerUnit(400);

        // The probes are lambdas, so the bus asks for the viewer's state at the moment of each
        // event and not once at set-up. Its messages join those of the link in status.
        bus = std::make_unique<ViewerEventBus>(ViewerEventBus::Probe{
            [this] { return viewer.IsEmpty(); }, [this] { return viewer.Mode(); },
            [this](const QString& t) { status << t; }, {}});
        namespace m = brevant_mode;
        using VM = TGIS_ViewerMode;
        // A row's filter gives the application modes, the viewer mode and the mouse button, in
        // that order. This row leaves all three empty, while the other mouse-down rows name a
        // mode.
        bus->AddMouseDown("SingleSelectMouseDown", {{}, {}, {}}, &SingleSelectMouseDown);
        bus->AddMouseDown("SelectRightClick", {{m::SINGLE_SELECT}, {}, Qt::RightButton}, &SelectRightClick);
        bus->AddMouseDown("MultiSelectMouseDown", {{m::MULTI_SELECT}, {}, {}}, &MultiSelectMouseDown);
        bus->AddMouseDown("AutoSelectMouseDown", {{m::AUTO_SELECT}, {}, {}}, &AutoSelectMouseDown);
        bus->AddMouseDown("ToleranceMouseDown", {{m::SET_SELECTTOLERANCE}, {}, {}}, &ToleranceMouseDown);
        // The move rows name the viewer mode Select besides their own application mode; the press
        // rows above leave the viewer mode empty.
        bus->AddMouseMove("MultiSelectMouseMove", {{m::MULTI_SELECT}, VM::Select, {}}, &MultiSelectMouseMove);
        bus->AddMouseMove("AutoSelectMouseMove", {{m::AUTO_SELECT}, VM::Select, {}}, &AutoSelectMouseMove);
        bus->AddMouseMove("ToleranceMouseMove", {{m::SET_SELECTTOLERANCE}, VM::Select, {}}, &ToleranceMouseMove);
        bus->AddMouseUp("SingleSelectMouseUp", {{m::SINGLE_SELECT}, {}, Qt::LeftButton}, &SingleSelectMouseUp);
        bus->AddMouseUp("ToleranceMouseUp", {{m::SET_SELECTTOLERANCE}, {}, Qt::LeftButton}, &ToleranceMouseUp);
        bus->AddMouseUp("MultiSelectMouseUp", {{m::MULTI_SELECT}, {}, {}}, &MultiSelectMouseUp);
        bus->AddMouseUp("AutoSelectMouseUp", {{m::AUTO_SELECT}, {}, {}}, &AutoSelectMouseUp);
        // Names no application mode and no button, only the viewer mode Select, and is registered
        // after the other mouse-up rows.
        bus->AddMouseUp("SelectRightButtonUp", {{}, VM::Select, {}}, &SelectRightButtonUp);
        bus->AddPaintExtra("MultiSelectPaintExtra", {{m::MULTI_SELECT}, {}, {}}, &MultiSelectPaintExtra);
        bus->AddPaintExtra("AutoSelectPaintExtra", {{m::AUTO_SELECT}, {}, {}}, &AutoSelectPaintExtra);
        bus->AddPaintExtra("TolerancePaintExtra", {{m::SET_SELECTTOLERANCE}, {}, {}}, &TolerancePaintExtra);

        // The viewer is also the context object, so the connections end with it. The lambdas
        // dereference bus, which therefore has to exist before the first signal.
        QObject::connect(&viewer, &TGIS_ViewerWnd::MouseDown, &viewer,
                         [this](Qt::MouseButton b, Qt::KeyboardModifiers k, int x, int y) {
                             ToolEvent ev = event(b, k, x, y);
                             bus->MouseDown(ev);
                         });
        QObject::connect(&viewer, &TGIS_ViewerWnd::MouseMove, &viewer,
                         [this](Qt::KeyboardModifiers k, int x, int y) {
                             // NoButton leaves held as the last press set it, so a move during a
                             // drag still reports the pressed button.
                             ToolEvent ev = event(Qt::NoButton, k, x, y);
                             ev.buttons = held;
                             bus->MouseMove(ev);
                         });
        QObject::connect(&viewer, &TGIS_ViewerWnd::MouseUp, &viewer,
                         [this](Qt::MouseButton b, Qt::KeyboardModifiers k, int x, int y) {
                             // The handlers of a release still find the released button in
                             // ev.buttons, because held is cleared only after the bus has run.
                             // Clearing it earlier would change what they see.
                             ToolEvent ev = event(b, k, x, y);
                             bus->MouseUp(ev);
                             held = Qt::NoButton;
                         });
        QObject::connect(&viewer, &TGIS_ViewerWnd::PaintExtra, &viewer,
                         [this](TGIS_Renderer& r) { bus->PaintExtra(r, &viewer); });
    }

    void TearDown() override
    {
        // The globals are cleared first, while the members they point to still exist. The windows
        // go next, before the viewer and the lists, which are destroyed with the fixture.
        SetMainWindowLink(nullptr);
        SetSearchResultsView(nullptr, nullptr);
        SetSelectElementHost({});
        form.reset();
        settings.reset();
        ResultList.clear();
        brevant_setting = Tbrevant_setting{};
    }

    // Starts empty. It holds one button at most: a second press replaces the first, and a release
    // empties it.
    Qt::MouseButtons held;
    // Builds the event and, when b is a real button, also stores it in held. The map point comes
    // from the viewer's transform at this moment, so set the scale before sending events.
    ToolEvent event(Qt::MouseButton b, Qt::KeyboardModifiers k, int x, int y)
    {
        if (b != Qt::NoButton)
            held = b;
        ToolEvent ev;
        ev.sender = &viewer;
        ev.viewer = &viewer;
        ev.button = b;
        ev.buttons = held;
        ev.shift = k;
        ev.pixel = QPoint(x, y);
        ev.mapPoint = viewer.ScreenToMap(ev.pixel);
        return ev;
    }

    // --- layers
    TGIS_LayerVector* addLayer(const QString& name, const QString& caption = QString())
    {
        auto l = std::make_unique<TGIS_LayerVector>();
        l->SetName(name);
        l->SetCaption(caption);
        l->AddField("NAME", TGIS_FieldType::String, 40);
        l->AddField("CODE", TGIS_FieldType::String, 10);
        // The viewer takes ownership and the returned pointer is borrowed. The cast back fits
        // because the object was made as a TGIS_LayerVector just above.
        auto* layer = static_cast<TGIS_LayerVector*>(viewer.Add(std::move(l)));
        // Set again after each layer, so that pixel distances in a test equal map units whatever
        // adding did to the view.
        driver.SetOnePixelPerUnit(400);
        return layer;
    }
    // The layer owns the shape. With an empty name the NAME field is left unset and is not written
    // as an empty text.
    static TGIS_Shape* addPoint(TGIS_LayerVector* l, double x, double y, const QString& name = QString())
    {
        TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Point);
        s->AddPoint({x, y});
        if (!name.isEmpty())
            s->SetField("NAME", name);
        return s;
    }
    // half is half the side: x = 100, y = 100, half = 10 gives corners from (90, 90) to (110,
    // 110). The ring runs clockwise and repeats its first corner to close.
    static TGIS_Shape* addSquare(TGIS_LayerVector* l, double x, double y, double half)
    {
        TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Polygon);
        s->AddPart();
        for (const TGIS_Point& p : {TGIS_Point(x - half, y - half), TGIS_Point(x - half, y + half),
                                    TGIS_Point(x + half, y + half), TGIS_Point(x + half, y - half),
                                    TGIS_Point(x - half, y - half)})
            s->AddPoint(p);
        return s;
    }
    // Uids come in the layer's shape order, not in the order of selection, so expected lists must
    // be written that way.
    static QList<TGIS_Uid> selected(const TGIS_LayerVector* l)
    {
        QList<TGIS_Uid> out;
        for (qsizetype i = 0; i < l->ShapeCount(); ++i)
            if (l->ShapeAt(i)->IsSelected())
                out << l->ShapeAt(i)->Uid();
        return out;
    }
    // cells takes the column first, then the row.
    QStringList gridRow(int row) const
    {
        return {form->StringGrid1->cells(0, row), form->StringGrid1->cells(1, row), form->StringGrid1->cells(2, row)};
    }
    // The row must exist, since topLevelItem returns null for an index out of range. Column 1 is
    // left out of the result.
    QStringList listRow(int i) const
    {
        const QTreeWidgetItem* r = list.topLevelItem(i);
        return {r->text(0), r->text(2), r->text(3)};
    }
    // The enum's number serves as the combo index, so the entries must stand in the order of
    // TSelectType. Setting an index in code does not emit the combo's activated signal, so the
    // handler is called directly.
    void chooseType(TSelectType t)
    {
        form->cmbSelectTypeElement->setCurrentIndex(int(t));
        form->cmbSelectTypeElementSelect();
    }
};
