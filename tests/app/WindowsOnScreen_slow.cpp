// Every window the menus open, under a real window manager (openbox on an X
// server of the test's own, so parallel tests keep their displays): the frame the
// window manager put around it, title bar included, lies on the screen, and the
// window stays above its owner when the owner is raised (a tool that takes map
// clicks must not fall behind the map). Each window is opened with its position
// stored at 0,0 (a first day's settings file), then stored far off every screen
// (a screen that is gone), when it is opened over its owner.
//
// Nothing here waits for a time: each check waits for what it looks at to have
// happened (the window manager has framed and mapped the window, the program's
// placement is done and the window manager has carried it out; the owner is the
// active window after it was raised; a click has arrived), so a busy machine
// makes the run slower, not different. What does not happen within 15 seconds
// is a fault of its own.
//
// On a small screen's main window the status bar shows the pointer's panels
// whole, a snap window stored over the menus opens below them, and the map
// follows its layers; those cases are photographed into <build>/screenshots.
//
// The checks run in a child run of this program on that display; the parent
// starts the X server and the window manager and skips when either is missing.
#include "app/AppTestSupport.h"
#include "app/CurrentShape.h"
#include "app/LayerFileCommands.h"
#include "app/MainFileCommands.h"
#include "app/MainLegends.h"
#include "app/MainFrm.h"
#include "app/MainMenus.h"
#include "app/MainStatusBar.h"
#include "app/MainViewerHandlers.h"
#include "app/ProgramRunSupport.h"

#include "data/selection/SelectElementFrm.h"
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisMap.h"
#include "kernel/GisShape.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/dialogs/MessageService.h"
#include "platform/inifile/IniFile.h"
#include "shared/SettingsFrm.h"
#include "shared/WindowPlacement.h"
#include "shared/env.h"
#include "shared/envbindings.h"
#include "tools/input/ActiveGridFrm.h"
#include "tools/input/NewElementFrm.h"
#include "tools/input/snapfrm.h"
#include "views/PrintFrm.h"
#include "support/XvfbServer.h"
#include "support/Patience.h"

#include "SquareLayers.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include <gtest/gtest.h>

namespace {

const char* const kChildSwitch = "BREVANT_WINDOWS_ON_SCREEN_CHILD";

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Long enough for any machine; what takes longer did not happen.
constexpr int kPatienceMs = testsupport::kPatienceMs;

// Runs the events until done() holds; false when it did not within kPatienceMs.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > kPatienceMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// The events already queued (and the queued calls they post) are handled, and
// windows closed for good are gone (their settings saved).
void settleEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

QString text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// ---------------------------------------------------------------- the X side

class XServer {
public:
    explicit XServer(const QByteArray& display) : m_conn(xcb_connect(display.constData(), nullptr))
    {
        if (xcb_connection_has_error(m_conn))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
    }
    ~XServer() { xcb_disconnect(m_conn); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool ok() const { return m_root != 0; }

    xcb_atom_t atom(const char* name) const
    {
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_window_t root() const { return m_root; }

    // A property's 32-bit values of the type.
    std::vector<uint32_t> values(xcb_window_t w, const char* property, xcb_atom_t type) const
    {
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(m_conn, xcb_get_property(m_conn, 0, w, atom(property), type, 0, 4096), nullptr));
        if (!r || r->format != 32)
            return {};
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
        return std::vector<uint32_t>(v, v + xcb_get_property_value_length(r.get()) / 4);
    }
    std::vector<uint32_t> windows(xcb_window_t w, const char* property) const
    {
        return values(w, property, XCB_ATOM_WINDOW);
    }
    std::vector<uint32_t> atoms(xcb_window_t w, const char* property) const
    {
        return values(w, property, XCB_ATOM_ATOM);
    }
    uint32_t cardinal(xcb_window_t w, const char* property) const
    {
        const std::vector<uint32_t> v = values(w, property, XCB_ATOM_CARDINAL);
        return v.empty() ? 0 : v.front();
    }
    // A UTF-8 text property (a window's name).
    QString text(xcb_window_t w, const char* property) const
    {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, w, atom(property), atom("UTF8_STRING"), 0, 4096), nullptr));
        if (!r || r->format != 8)
            return {};
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r.get())),
                                 xcb_get_property_value_length(r.get()));
    }

    // A window manager runs once it names its check window on the root.
    bool managed() const { return !windows(m_root, "_NET_SUPPORTING_WM_CHECK").empty(); }

    // The outermost window below the root that holds w: the window manager's
    // frame, or w itself when nobody framed it.
    xcb_window_t topOf(xcb_window_t w) const
    {
        for (;;) {
            Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, w), nullptr));
            if (!t || t->parent == m_root || t->parent == XCB_WINDOW_NONE)
                return w;
            w = t->parent;
        }
    }

    // A window's rectangle on the root, as the server has it.
    QRect rectOf(xcb_window_t w) const
    {
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, w), nullptr));
        Reply<xcb_translate_coordinates_reply_t> at(
            xcb_translate_coordinates_reply(m_conn, xcb_translate_coordinates(m_conn, w, m_root, 0, 0), nullptr));
        if (!g || !at)
            return {};
        return QRect(at->dst_x, at->dst_y, g->width, g->height);
    }

    // Mapped on the screen, its frame too.
    bool viewable(xcb_window_t w) const
    {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, w), nullptr));
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // The window the window manager made active.
    xcb_window_t active() const
    {
        const std::vector<uint32_t> v = windows(m_root, "_NET_ACTIVE_WINDOW");
        return v.empty() ? xcb_window_t(XCB_WINDOW_NONE) : xcb_window_t(v.front());
    }

    // Asks the window manager to raise w and make it active, as a task bar does
    // for the user (an application's own request may be refused as stealing the focus).
    void activateAsUser(xcb_window_t w) const
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = atom("_NET_ACTIVE_WINDOW");
        e.data.data32[0] = 2; // from the user
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_conn, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(m_conn);
    }

    // Asks the window manager to put w's frame at the corner and give its inside
    // the size, as a program that places a window does (a configure request).
    void moveResize(xcb_window_t w, const QRect& frameCornerAndInsideSize) const
    {
        const uint32_t v[] = {uint32_t(frameCornerAndInsideSize.x()), uint32_t(frameCornerAndInsideSize.y()),
                              uint32_t(frameCornerAndInsideSize.width()), uint32_t(frameCornerAndInsideSize.height())};
        xcb_configure_window(m_conn, w,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             v);
        xcb_flush(m_conn);
    }

    // Asks the window manager to maximise w, as the button of its title bar does.
    void maximise(xcb_window_t w) const
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = atom("_NET_WM_STATE");
        e.data.data32[0] = 1; // add
        e.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
        e.data.data32[2] = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        e.data.data32[3] = 2; // from the user
        xcb_send_event(m_conn, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(m_conn);
    }

    // Asks the window manager to minimise w, as the button of its title bar does
    // (ICCCM's WM_CHANGE_STATE to the iconic state, what XIconifyWindow sends).
    void iconify(xcb_window_t w) const
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = atom("WM_CHANGE_STATE");
        e.data.data32[0] = 3; // IconicState
        xcb_send_event(m_conn, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(m_conn);
    }

    // Minimised by the window manager: its WM_STATE is the iconic state.
    bool iconic(xcb_window_t w) const
    {
        const xcb_atom_t state = atom("WM_STATE");
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(m_conn, xcb_get_property(m_conn, 0, w, state, state, 0, 2), nullptr));
        if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
            return false;
        return *static_cast<const uint32_t*>(xcb_get_property_value(r.get())) == 3;
    }

    // Position in the window manager's stacking order, bottom first; -1 when not listed.
    int stackIndex(xcb_window_t client) const
    {
        const std::vector<uint32_t> list = windows(m_root, "_NET_CLIENT_LIST_STACKING");
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == client)
                return int(i);
        return -1;
    }

private:
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
};

// A click as the user makes it: through the X server, so that the window
// manager sees it (and raises what it raises).
bool clickAt(const QPoint& global)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                                        QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
    return p.waitForFinished(testsupport::kPatienceMs) && p.exitCode() == 0;
}

// ---------------------------------------------------------------- the parent

// Runs the child tests of filter in a child run of this program on a screen of
// that size under openbox; its output, or why it could not run (skip set).
struct ChildRun {
    QString skip;
    bool finished = false;
    int exitCode = -1;
    QString out;
};

ChildRun runChildUnderWindowManager(const QString& screen, const QString& filter)
{
    ChildRun run;
    for (const char* tool : {"Xvfb", "openbox", "xdotool"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            run.skip = QLatin1String(tool) + QStringLiteral(" not installed");
            return run;
        }
    QProcess server;
    const QByteArray display = testsupport::StartXvfb(server, screen);
    if (display.isEmpty()) {
        run.skip = QStringLiteral("Xvfb did not start");
        return run;
    }
    QTemporaryDir home; // openbox's own settings and caches stay here
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    QProcess wm;
    wm.setProcessEnvironment(env);
    wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    bool managed = false;
    {
        XServer x(display);
        const QDeadlineTimer patience(kPatienceMs);
        if (x.ok())
            while (!managed && !patience.hasExpired() && wm.state() != QProcess::NotRunning) {
                managed = x.managed();
                if (!managed)
                    QThread::msleep(25);
            }
    }
    auto stop = [&] {
        wm.terminate();
        wm.waitForFinished(3000);
        server.terminate();
        server.waitForFinished(3000);
    };
    if (!managed) {
        stop();
        run.skip = QStringLiteral("openbox did not start");
        return run;
    }

    QProcess child;
    QProcessEnvironment childEnv = env;
    childEnv.insert(QString::fromLatin1(kChildSwitch), QStringLiteral("1"));
    childEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    childEnv.insert(QStringLiteral("BREVANT_NONINTERACTIVE"), QStringLiteral("1"));
    child.setProcessEnvironment(childEnv);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    run.finished = child.waitForFinished(testsupport::kWholeRunMs);
    if (!run.finished)
        child.kill();
    run.out = QString::fromUtf8(child.readAll());
    run.exitCode = child.exitCode();
    stop();
    return run;
}

// The child run ended by itself, well, with all its `tests` tests passed.
::testing::AssertionResult passedAll(const ChildRun& run, int tests)
{
    const QString passed =
        tests == 1 ? QStringLiteral("[  PASSED  ] 1 test") : QStringLiteral("[  PASSED  ] %1 tests").arg(tests);
    if (run.finished && run.exitCode == 0 && run.out.contains(passed))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (run.finished ? "" : "did not end: ") << "exit code " << run.exitCode
                                         << "\n" << run.out.toStdString();
}

TEST(WindowsUnderAWindowManager, EveryLaunchedWindowShowsItsFrameOnTheScreen)
{
    if (qEnvironmentVariableIsSet(kChildSwitch))
        GTEST_SKIP() << "the child run";
    // 1000 pixels high: the height at which a reset main window cut its status bar.
    const ChildRun run =
        runChildUnderWindowManager(QStringLiteral("1280x1000x24"), QStringLiteral("WindowsUnderAWindowManagerChild.*"));
    if (!run.skip.isEmpty())
        GTEST_SKIP() << run.skip.toStdString();
    EXPECT_TRUE(passedAll(run, 5));
}

TEST(WindowsUnderAWindowManager, EveryWindowAndBoxOpensOverItsOwnerOnSmallAndLargeScreens)
{
    if (qEnvironmentVariableIsSet(kChildSwitch))
        GTEST_SKIP() << "the child run";
    for (const char* screen : {"1280x800x24", "1600x1000x24"}) {
        SCOPED_TRACE(screen);
        const ChildRun run =
            runChildUnderWindowManager(QLatin1String(screen), QStringLiteral("WindowsOverTheirOwnersChild.*"));
        if (!run.skip.isEmpty())
            GTEST_SKIP() << run.skip.toStdString();
        EXPECT_TRUE(passedAll(run, 2));
    }
}

TEST(WindowsUnderAWindowManager, MinimisingAToolWindowLeavesTheProgramShown)
{
    if (qEnvironmentVariableIsSet(kChildSwitch))
        GTEST_SKIP() << "the child run";
    const ChildRun run =
        runChildUnderWindowManager(QStringLiteral("1280x1000x24"), QStringLiteral("WindowsMinimisedAloneChild.*"));
    if (!run.skip.isEmpty())
        GTEST_SKIP() << run.skip.toStdString();
    EXPECT_TRUE(passedAll(run, 1));
}

// ---------------------------------------------------------------- the child

class WindowsUnderAWindowManagerChild : public ::testing::Test {
protected:
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    std::unique_ptr<XServer> x;
    std::unique_ptr<TfrmSettings> settings;
    std::unique_ptr<TfrmMain> main;
    std::unique_ptr<TfrmSelectElement> selectElement;
    TFileDialogChooser previousChooser;

    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet(kChildSwitch) || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "runs as the child of WindowsUnderAWindowManager";
        x = std::make_unique<XServer>(qgetenv("DISPLAY"));
        ASSERT_TRUE(x->ok());
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
        previousChooser = SetFileDialogChooser([](const TFileDialogRequest&, QWidget*) { return QStringList(); });
        // The windows the program block makes at start, as it makes them.
        KeepOwnedWindowsAboveTheirOwners();
        KeepShownWindowsOnScreen();
        main = std::make_unique<TfrmMain>();
        settings = std::make_unique<TfrmSettings>();
        settings->setTargets({main.get(), main->settingsViewer(), nullptr});
        selectElement = CreateSelectElementWindow(*main);
        EnsureSnapWindow(main.get());
        EnsureNewElementWindow(main.get());
        EnsureActiveGridWindow(main.get());
        CreatePrintWindowAtStart(main.get());
        // A map with a current legend layer and a current shape, so that the
        // windows that need them open instead of warning.
        auto parcels = std::make_unique<TGIS_LayerVector>();
        parcels->SetName(QStringLiteral("parcels"));
        for (int i = 0; i < 2; ++i) {
            TGIS_Shape* s = parcels->CreateShape(TGIS_ShapeType::Polygon);
            s->AddPart();
            for (const TGIS_Point& p : {TGIS_Point(i * 20, 0), TGIS_Point(i * 20 + 10, 0), TGIS_Point(i * 20 + 10, 10),
                                        TGIS_Point(i * 20, 10)})
                s->AddPoint(p);
        }
        auto* layer = static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(parcels)));
        main->GIS_ControlLegendLayer->Update();
        main->GIS_ControlLegendLayer->SetGIS_Layer(layer);
        main->PageControlProjectLegend->setCurrentIndex(0);
        SetCurrentShape(*layer->GetShape(layer->GetLastUid()));
        const QRect mainAt = mainWindowRect();
        main->resize(mainAt.size());
        main->move(mainAt.topLeft());
        main->show();
        ASSERT_TRUE(waitUntilPlaced(*main)) << "the main window was not framed";
        main->GIS->FullExtent();
    }
    void TearDown() override
    {
        if (!main)
            return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != main.get() && w->isVisible())
                w->close();
        settleEvents();
        SetFileDialogChooser(previousChooser);
        selectElement.reset();
        main.reset();
        settings.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }

    // Where the main window is put (its inside) before the windows open.
    virtual QRect mainWindowRect() const { return QRect(100, 60, 1000, 760); }

    xcb_window_t client(const QWidget& w) const { return xcb_window_t(w.winId()); }
    QRect frameOf(const QWidget& w) const { return x->rectOf(x->topOf(client(w))); }

    // Until the window manager has framed and mapped the window, the program's
    // placement of it is done and the window manager has carried that out (the
    // frame on the server is the frame the program put).
    bool waitUntilPlaced(QWidget& w)
    {
        return waitUntil([&] {
            return x->topOf(client(w)) != client(w) && x->viewable(client(w)) && !WindowPlacementPending(w) &&
                   frameOf(w) == WindowFrame(w);
        });
    }

    // Every window's stored position, in every section that keeps one, set to at.
    void storePositions(const QPoint& at)
    {
        platform::IniFile ini(GetIniFileName());
        for (const TWindowSettingsLayout& window : WindowSettingsLayouts())
            for (const SettingBinding& b : window.keys)
                if (!b.stateField && (b.property == QLatin1String("left") || b.property == QLatin1String("top")))
                    ini.WriteInteger(BindingSection(b), b.key, b.property == QLatin1String("left") ? at.x() : at.y());
        ASSERT_TRUE(ini.save());
    }

    QStringList checkWindow(const QString& row, QWidget& w, bool overOwner)
    {
        QStringList faults;
        if (!waitUntilPlaced(w))
            faults << QStringLiteral("%1 (%2): not framed and placed: frame %3, the program's %4")
                          .arg(row, w.windowTitle(), text(frameOf(w)), text(WindowFrame(w)));
        const xcb_window_t top = x->topOf(client(w));
        const QRect frame = x->rectOf(top);
        const QRect inside = x->rectOf(client(w));
        const QRect area = w.screen() ? w.screen()->availableGeometry() : QRect();
        const QString name = QStringLiteral("%1 (%2)").arg(row, w.windowTitle());
        if (top == client(w) || inside.top() <= frame.top()) {
            faults << name + QStringLiteral(": no title bar around ") + text(inside);
            return faults;
        }
        if (!area.contains(frame))
            faults << name + QStringLiteral(": frame ") + text(frame) + QStringLiteral(" leaves the screen ") + text(area);
        QWidget* owner = w.parentWidget() ? w.parentWidget()->window() : nullptr;
        if (overOwner && owner && !frame.intersects(frameOf(*owner)))
            faults << name + QStringLiteral(": frame ") + text(frame) + QStringLiteral(" not over its owner ") +
                          text(frameOf(*owner));
        return faults;
    }

    // The owner raised and made active by the user: the window stays above it.
    QStringList checkAboveOwner(const QString& row, QWidget& w)
    {
        QWidget* owner = w.parentWidget() ? w.parentWidget()->window() : nullptr;
        if (!owner || !owner->isVisible())
            return {};
        // The window manager raises the window it makes active. Asked again while
        // it has not: the program's own activation of the new window, carried out
        // late on a busy machine, may come after the first request.
        QElapsedTimer asked;
        x->activateAsUser(client(*owner));
        asked.start();
        if (!waitUntil([&] {
                if (x->active() == client(*owner))
                    return true;
                if (asked.elapsed() > 500) {
                    x->activateAsUser(client(*owner));
                    asked.restart();
                }
                return false;
            }))
            return {QStringLiteral("%1 (%2): its owner was not made active").arg(row, w.windowTitle())};
        const int tool = x->stackIndex(client(w));
        const int under = x->stackIndex(client(*owner));
        if (tool >= 0 && under >= 0 && tool < under)
            return {QStringLiteral("%1 (%2): falls behind its owner").arg(row, w.windowTitle())};
        return {};
    }

    // Runs every row that opens a window, as its menu item would, and hands each
    // window it opened to check (modal ones while they wait), then closes them.
    // check(row, window, modal) gives the faults it found.
    using WindowCheck = std::function<QStringList(const TLauncher&, QWidget&, bool modal)>;
    QStringList walkLaunchedWindows(const WindowCheck& check)
    {
        QStringList faults;
        // Rows that end the run.
        const QStringList skipped{"menuItemQuit"};
        for (const TLauncher& row : LauncherTable()) {
            if (row.pattern == LaunchPattern::Command || row.pattern == LaunchPattern::Separator ||
                row.pattern == LaunchPattern::Submenu || row.objectName.isEmpty() || skipped.contains(row.objectName))
                continue;
            std::set<QWidget*> before;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    before.insert(w);
            // A modal window waits for the user: looked at and closed from here.
            QTimer modal;
            modal.setInterval(100);
            QObject::connect(&modal, &QTimer::timeout, [&] {
                if (QWidget* m = QApplication::activeModalWidget()) {
                    faults << check(row, *m, true);
                    m->close();
                }
            });
            modal.start();
            messages.clear();
            RunLauncher(row.objectName);
            modal.stop();
            settleEvents();
            QList<QPointer<QWidget>> opened;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && !before.count(w) && !qobject_cast<QMenu*>(w) && w->windowType() != Qt::ToolTip &&
                    w->windowType() != Qt::Popup)
                    opened.push_back(w);
            for (const QPointer<QWidget>& w : opened)
                if (w)
                    faults << check(row, *w, false);
            for (const QPointer<QWidget>& w : opened)
                if (w)
                    w->close();
            settleEvents();
        }
        return faults;
    }

    QStringList checkEveryWindow(bool overOwner, int* checked)
    {
        return walkLaunchedWindows([&](const TLauncher& row, QWidget& w, bool modal) {
            const QPointer<QWidget> alive(&w);
            QStringList faults = checkWindow(row.objectName, w, overOwner);
            ++*checked;
            if (!modal && alive)
                faults << checkAboveOwner(row.objectName, w);
            return faults;
        });
    }
};

TEST_F(WindowsUnderAWindowManagerChild, EveryWindowOpensWithItsFrameOnTheScreen)
{
    int checked = 0;
    storePositions(QPoint(0, 0));
    QStringList faults = checkEveryWindow(false, &checked);
    EXPECT_GT(checked, 50);
    storePositions(QPoint(5000, 4000));
    for (const QString& f : checkEveryWindow(true, &checked))
        faults << QStringLiteral("stored off the screen: ") + f;
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

TEST_F(WindowsUnderAWindowManagerChild, StoredPositionIsTheFramesAndComesBackAsLeft)
{
    // A position stored on the screen is where the frame's top-left corner (the
    // title bar's) opens, for a plain owned window, for tool windows kept on top
    // and for one without an owner; closed and opened again (its position saved
    // and read back), each comes back exactly where it was.
    storePositions(QPoint(200, 150));
    const struct {
        const char* row;
        const char* form;
    } windows[] = {{"menuItemJunc", "frmJunc"},
                   {"menuItemLinkLine", "frmLinkLine"},
                   {"menuItemMova", "frmMova"},
                   {"menuItemRapidClip", "frmRapidClip"}};
    for (const auto& c : windows) {
        SCOPED_TRACE(c.row);
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(RunLauncher(QLatin1String(c.row)));
            settleEvents();
            QWidget* w = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && top->objectName() == QLatin1String(c.form))
                    w = top;
            ASSERT_TRUE(w);
            ASSERT_TRUE(waitUntilPlaced(*w)) << text(frameOf(*w)).toStdString();
            EXPECT_EQ(frameOf(*w).topLeft(), QPoint(200, 150)) << "round " << round;
            w->close();
            settleEvents();
        }
    }
}

TEST_F(WindowsUnderAWindowManagerChild, ToolWindowStaysAboveTheMapItTakesClicksFrom)
{
    ASSERT_TRUE(RunLauncher(QStringLiteral("menuItemPolMerge")));
    QWidget* tool = LaunchedForm(QStringLiteral("frmPolMerge"));
    ASSERT_TRUE(tool && tool->isVisible());
    ASSERT_TRUE(waitUntilPlaced(*tool));
    // A point of the map that the tool window does not cover.
    const QRect toolFrame = frameOf(*tool);
    QPoint onMap;
    const QRect map(main->GIS->mapToGlobal(QPoint(0, 0)), main->GIS->size());
    for (const QPoint& p : {map.topLeft() + QPoint(30, 30), map.topRight() + QPoint(-30, 30),
                            map.bottomLeft() + QPoint(30, -30), map.bottomRight() + QPoint(-30, -30)})
        if (!toolFrame.contains(p)) {
            onMap = p;
            break;
        }
    ASSERT_FALSE(onMap.isNull()) << text(toolFrame).toStdString() << " covers " << text(map).toStdString();
    int mapClicks = 0;
    QObject::connect(main->GIS, &TGIS_ViewerWnd::MouseDown, main.get(), [&] { ++mapClicks; });
    ASSERT_TRUE(clickAt(onMap));
    // The window manager takes the click first (it makes the main window active), then the map does.
    EXPECT_TRUE(waitUntil([&] { return mapClicks > 0 && x->active() == client(*main); }));
    EXPECT_EQ(mapClicks, 1);
    EXPECT_GT(x->stackIndex(client(*tool)), x->stackIndex(client(*main)));

    // The tool's own button takes the next click, not the legend under it.
    auto* set = tool->findChild<QPushButton*>(QStringLiteral("bbtnSet1"));
    ASSERT_TRUE(set);
    int setClicks = 0;
    QObject::connect(set, &QPushButton::clicked, main.get(), [&] { ++setClicks; });
    ASSERT_TRUE(clickAt(set->mapToGlobal(set->rect().center())));
    EXPECT_TRUE(waitUntil([&] { return setClicks > 0 && x->active() == client(*tool); }));
    EXPECT_EQ(setClicks, 1);
    EXPECT_GT(x->stackIndex(client(*tool)), x->stackIndex(client(*main)));
    tool->close();
}

TEST_F(WindowsUnderAWindowManagerChild, ResetWindowSizeFitsTheScreen)
{
    // "ウィンドウサイズの初期化" asks for 1280 x 1024 at 0,0: on this 1000 pixels
    // high screen the whole frame fills it, the status bar inside the window.
    main->ResetWindowSize();
    ASSERT_TRUE(waitUntilPlaced(*main));
    const QRect frame = frameOf(*main);
    const QRect area = main->screen()->availableGeometry();
    EXPECT_EQ(frame, area) << text(frame).toStdString() << " in " << text(area).toStdString();
    // However narrow the screen, the main window can be made as narrow (its button bar cut off).
    EXPECT_LT(main->minimumSizeHint().width(), 800);
    const QRect inside = x->rectOf(client(*main));
    EXPECT_LE(inside.bottom(), area.bottom());
    EXPECT_EQ(inside.height(), main->height());
    QWidget* bar = main->StatusBar1;
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    const QRect barRect(bar->mapTo(main.get(), QPoint(0, 0)), bar->size());
    EXPECT_TRUE(main->rect().contains(barRect)) << text(barRect).toStdString() << " in " << main->height();
    EXPECT_GE(bar->height(), bar->minimumSizeHint().height());
    EXPECT_LE(inside.top() + barRect.bottom(), area.bottom());
}

TEST_F(WindowsUnderAWindowManagerChild, CtrlIPutsTheWholeFrameAtTheCornerInTheDefaultSize)
{
    // Ctrl+I, answered "Yes": the frame (title bar and borders with it) at the
    // screen's top left, 1000 x 750 outside, the minimap hidden.
    main->PanelMinimap->show();
    messages.answer(platform::MsgButton::Yes);
    main->HandleShortcutKeys(Qt::Key_I, Qt::ControlModifier);
    ASSERT_TRUE(waitUntilPlaced(*main));
    const QRect area = main->screen()->availableGeometry();
    EXPECT_EQ(frameOf(*main), QRect(area.topLeft(), QSize(1000, 750))) << text(frameOf(*main)).toStdString();
    EXPECT_TRUE(main->PanelMinimap->isHidden());
}

// The main window off the screen's centre (lower right), no position stored
// anywhere (a first day): every window that has no place of its own, every
// message box and input box and every file dialog opens over the window it
// belongs to (its centre on that window's frame), whole on the screen.
class WindowsOverTheirOwnersChild : public WindowsUnderAWindowManagerChild {
protected:
    QRect mainWindowRect() const override
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize size(area.width() * 11 / 20, area.height() * 11 / 20);
        return QRect(area.right() - size.width() - area.width() / 10, area.bottom() - size.height() - area.height() / 8,
                     size.width(), size.height());
    }

    QStringList checkOver(const QString& name, QWidget& w, QWidget& owner)
    {
        QStringList faults;
        if (!waitUntilPlaced(w))
            faults << name + QStringLiteral(": not framed and placed: frame %1, the program's %2")
                                 .arg(text(frameOf(w)), text(WindowFrame(w)));
        const QRect frame = frameOf(w);
        const QRect area = w.screen() ? w.screen()->availableGeometry() : QRect();
        if (!area.contains(frame))
            faults << name + QStringLiteral(": frame ") + text(frame) + QStringLiteral(" leaves the screen ") + text(area);
        if (!frameOf(owner).contains(frame.center()))
            faults << name + QStringLiteral(": frame ") + text(frame) + QStringLiteral(" not over ") +
                          owner.windowTitle() + QStringLiteral(" ") + text(frameOf(owner));
        return faults;
    }

    // The user makes w the active window (boxes open over the active window).
    bool activate(QWidget& w)
    {
        x->activateAsUser(client(w));
        return waitUntil([&] { return x->active() == client(w) && QApplication::activeWindow() == &w; });
    }
};

TEST_F(WindowsOverTheirOwnersChild, EveryWindowWithoutAPlaceOfItsOwnOpensOverItsOwner)
{
    // Rows with a placement word open beside the main window by design.
    std::set<QString> placed;
    for (const TLauncher& row : LauncherTable())
        if (!row.place.isEmpty())
            placed.insert(row.objectName);
    auto ownerOf = [&](QWidget& w) -> QWidget& {
        QWidget* owner = w.parentWidget() ? w.parentWidget()->window() : nullptr;
        return owner && owner->isVisible() ? *owner : *main;
    };
    int checked = 0;
    const QStringList faults = walkLaunchedWindows([&](const TLauncher& row, QWidget& w, bool) {
        ++checked;
        if (placed.count(row.objectName))
            return QStringList();
        return checkOver(row.objectName + QStringLiteral(" (") + w.windowTitle() + u')', w, ownerOf(w));
    });
    EXPECT_GT(checked, 50);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

// Every window the menus open beside the map, minimised through the window
// manager as its title bar's button does: it goes, the main window stays shown
// (openbox minimises a window's owner with it). Modal windows belong to their
// owner and are left out.
class WindowsMinimisedAloneChild : public WindowsUnderAWindowManagerChild {};

TEST_F(WindowsMinimisedAloneChild, EveryToolWindowMinimisesWithoutTheMainWindow)
{
    int minimised = 0;
    const QStringList faults = walkLaunchedWindows([&](const TLauncher& row, QWidget& w, bool modal) {
        const QString name = row.objectName + QStringLiteral(" (") + w.windowTitle() + u')';
        if (modal)
            return QStringList();
        if (!waitUntilPlaced(w))
            return QStringList{name + QStringLiteral(": not framed and placed")};
        x->iconify(client(w));
        if (!waitUntil([&] { return x->iconic(client(w)) && !x->viewable(client(w)); }))
            return QStringList{name + QStringLiteral(": not minimised")};
        ++minimised;
        // The window manager minimises a window's owner before the window itself:
        // what it did to the main window is done by now.
        if (x->iconic(client(*main)) || !x->viewable(client(*main)))
            return QStringList{name + QStringLiteral(": minimised the main window with it")};
        return QStringList();
    });
    EXPECT_GT(minimised, 30);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

// While it lives the program's real boxes and file dialogs open (no answering
// fake, not non-interactive).
struct RealBoxes {
    std::unique_ptr<platform::MessageHandler> fake = platform::setMessageHandler(nullptr);
    QByteArray nonInteractive = qgetenv("BREVANT_NONINTERACTIVE");
    TFileDialogChooser chooser = SetFileDialogChooser({});
    RealBoxes() { qunsetenv("BREVANT_NONINTERACTIVE"); }
    ~RealBoxes()
    {
        SetFileDialogChooser(chooser);
        qputenv("BREVANT_NONINTERACTIVE", nonInteractive);
        platform::setMessageHandler(std::move(fake));
    }
};

TFileDialogRequest fileRequest(TFileDialogRequest::Kind kind)
{
    TFileDialogRequest r;
    r.kind = kind;
    r.title = QStringLiteral("ファイル");
    r.filter = QStringLiteral("全て|*.*");
    return r;
}

TEST_F(WindowsOverTheirOwnersChild, EveryBoxAndFileDialogOpensOverTheWindowThatRaisedIt)
{
    // The real boxes and dialogs, closed from here as soon as they are placed.
    RealBoxes real;
    // A tool window away from the main window's centre, raising boxes of its own.
    ASSERT_TRUE(RunLauncher(QStringLiteral("menuItemJunc")));
    settleEvents();
    QWidget* tool = LaunchedForm(QStringLiteral("frmJunc"));
    ASSERT_TRUE(tool && tool->isVisible());
    ASSERT_TRUE(waitUntilPlaced(*tool));
    const QRect area = tool->screen()->availableGeometry();
    tool->resize(std::max(tool->width(), 420), std::max(tool->height(), 320));
    tool->move(area.left() + area.width() / 12, area.top() + area.height() / 10);
    ASSERT_TRUE(waitUntilPlaced(*tool));

    const struct {
        const char* name;
        std::function<void()> raise;
    } boxes[] = {
        {"information", [] { platform::showInfo(QStringLiteral("お知らせ")); }},
        {"warning", [] { platform::showWarning(QStringLiteral("注意")); }},
        {"error", [] { platform::showError(QStringLiteral("エラー")); }},
        {"question", [] { platform::askYesNo(QStringLiteral("よろしいですか？")); }},
        {"confirmation", [] { platform::askOkCancel(QStringLiteral("実行しますか？")); }},
        {"input", [] { platform::askText({QString(), QStringLiteral("名前"), QString(), false}); }},
        {"open file", [] { ChooseFiles(fileRequest(TFileDialogRequest::Kind::Open)); }},
        {"save file", [] { ChooseFiles(fileRequest(TFileDialogRequest::Kind::Save)); }},
        {"folder", [] { ChooseFiles(fileRequest(TFileDialogRequest::Kind::Folder)); }},
    };
    QStringList faults;
    for (QWidget* raiser : {static_cast<QWidget*>(main.get()), tool}) {
        ASSERT_TRUE(activate(*raiser)) << raiser->windowTitle().toStdString();
        for (const auto& box : boxes) {
            const QString name = raiser->objectName() + QStringLiteral(": ") + QLatin1String(box.name);
            bool seen = false;
            QTimer modal;
            modal.setInterval(50);
            QObject::connect(&modal, &QTimer::timeout, [&] {
                QWidget* m = QApplication::activeModalWidget();
                if (!m || seen)
                    return;
                seen = true;
                faults << checkOver(name, *m, *raiser);
                m->close();
            });
            modal.start();
            box.raise();
            modal.stop();
            settleEvents();
            if (!seen)
                faults << name + QStringLiteral(": did not open");
            if (!activate(*raiser))
                faults << name + QStringLiteral(": its window was not made active again");
        }
    }
    tool->close();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

} // namespace

// ---------------------------------------------------------------- boxes in front

namespace {

// A box or dialog the user has to answer opens in front of every window of the
// program: tool windows that stay above the main window (the candidate list,
// the split window) and the window the user acted in (the main menu, a tool's
// own button). Driven as the user does it, with clicks through the X server;
// each box is photographed from the screen into <build>/screenshots.
class BoxesInFrontChild : public WindowsOverTheirOwnersChild {
protected:

    // The tool window moved over the middle of the main window, where boxes open.
    void putOverTheMiddle(QWidget& tool)
    {
        const QRect m = frameOf(*main);
        tool.move(m.center() - QPoint(tool.width() / 2, tool.height() / 2));
        ASSERT_TRUE(waitUntilPlaced(tool));
    }

    // Clicks the menu bar's title, then the item, as the user does.
    bool clickMainMenuItem(const QString& objectName)
    {
        auto* bar = main->findChild<QMenuBar*>(QStringLiteral("MainMenu1"));
        QAction* item = main->findChild<QAction*>(objectName);
        if (!bar || !item)
            return false;
        QMenu* menu = nullptr;
        for (QObject* o : item->associatedObjects())
            if (auto* m = qobject_cast<QMenu*>(o))
                menu = m;
        if (!menu || !clickAt(bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).center())))
            return false;
        if (!waitUntil([&] { return menu->isVisible() && x->viewable(client(*menu)); }))
            return false;
        return clickAt(menu->mapToGlobal(menu->actionGeometry(item).center()));
    }

    // The faults of a box shown now: it is the top window of the screen's
    // stacking among the program's windows, and what the screen shows where it
    // lies is the box itself. The screen is kept as a picture.
    QStringList checkInFront(const QString& name, QWidget& box)
    {
        QStringList faults;
        if (!waitUntilPlaced(box))
            return {name + QStringLiteral(": not framed and placed")};
        const int at = x->stackIndex(client(box));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &box && w->isVisible() && !qobject_cast<QMenu*>(w) && w->windowType() != Qt::ToolTip &&
                x->stackIndex(client(*w)) > at)
                faults << QStringLiteral("%1: under %2 (%3)").arg(name, w->objectName(), w->windowTitle());
        // The box as it paints itself, against the screen where it lies.
        const QRect inside = x->rectOf(client(box));
        QImage screen;
        const bool seen = waitUntil([&] {
            const QImage own = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
            screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            const QImage there = screen.copy(inside);
            if (there.size() != own.size())
                return false;
            int differing = 0;
            for (int y = 0; y < own.height(); ++y)
                for (int xx = 0; xx < own.width(); ++xx)
                    differing += own.pixel(xx, y) != there.pixel(xx, y);
            return differing < own.width() * own.height() / 100;
        });
        if (!seen)
            faults << name + QStringLiteral(": the screen does not show the box where it lies ") + text(inside);
        const QString folder = testsupport::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        screen.save(folder + QStringLiteral("/box-in-front-") + name + QStringLiteral(".png"));
        return faults;
    }

    // Runs act (which makes the user raise a box) and checks the box it raised.
    QStringList boxOf(const QString& name, const std::function<bool()>& act)
    {
        QStringList faults;
        bool seen = false;
        QTimer modal;
        modal.setInterval(50);
        QObject::connect(&modal, &QTimer::timeout, [&] {
            QWidget* m = QApplication::activeModalWidget();
            if (!m || seen)
                return;
            seen = true;
            faults << checkInFront(name, *m);
            m->close();
        });
        modal.start();
        if (!act())
            faults << name + QStringLiteral(": the clicks did not arrive");
        waitUntil([&] { return seen; });
        modal.stop();
        settleEvents();
        if (!seen)
            faults << name + QStringLiteral(": no box opened");
        return faults;
    }
};

TEST_F(BoxesInFrontChild, BoxesOfTheMainMenuOpenInFrontOfToolWindowsOverTheMap)
{
    RealBoxes real;
    QStringList faults;
    // The candidate list open over the map; nothing chosen in the legend.
    selectElement->show();
    putOverTheMiddle(*selectElement);
    main->GIS_ControlLegendLayer->SetGIS_Layer(nullptr);
    ASSERT_TRUE(activate(*main));
    faults << boxOf(QStringLiteral("candidates-save-as-shapefile"), [&] { return clickMainMenuItem(QStringLiteral("S1")); });
    selectElement->close();
    settleEvents();

    // The split window open over the map.
    ASSERT_TRUE(RunLauncher(QStringLiteral("menuItemSplitPolygon")));
    settleEvents();
    QWidget* split = LaunchedForm(QStringLiteral("frmSplitPolygon"));
    ASSERT_TRUE(split && split->isVisible());
    putOverTheMiddle(*split);
    ASSERT_TRUE(activate(*main));
    faults << boxOf(QStringLiteral("split-save-layers"), [&] { return clickMainMenuItem(QStringLiteral("menuItemSaveLayer")); });
    split->close();
    settleEvents();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

TEST_F(BoxesInFrontChild, BoxesAndFileDialogsOfAToolWindowOpenInFrontOfIt)
{
    RealBoxes real;
    QStringList faults;
    auto* parcels = static_cast<TGIS_LayerVector*>(main->GIS->Get(QStringLiteral("parcels")));
    ASSERT_TRUE(parcels);
    parcels->AddField(QStringLiteral("KIND"), TGIS_FieldType::String, 10);
    main->GIS_ControlLegendLayer->SetGIS_Layer(parcels);
    ASSERT_TRUE(RunLauncher(QStringLiteral("menuItemDissolve")));
    settleEvents();
    QWidget* dissolve = LaunchedForm(QStringLiteral("frmDissolve"));
    ASSERT_TRUE(dissolve && dissolve->isVisible());
    putOverTheMiddle(*dissolve);
    auto* start = dissolve->findChild<QPushButton*>(QStringLiteral("bbtnStart"));
    if (!start)
        for (QPushButton* b : dissolve->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("実行"))
                start = b;
    ASSERT_TRUE(start);
    faults << boxOf(QStringLiteral("dissolve-run"), [&] { return clickAt(start->mapToGlobal(start->rect().center())); });

    // A save dialog asked for from the main menu while the dissolve window covers the map.
    ASSERT_TRUE(activate(*main));
    faults << boxOf(QStringLiteral("dissolve-save-as-shapefile-dialog"),
                    [&] { return clickMainMenuItem(QStringLiteral("S1")); });
    dissolve->close();
    settleEvents();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

TEST_F(BoxesInFrontChild, TheTwistChecksDoneBoxOpensInFrontOfIt)
{
    RealBoxes real;
    ASSERT_TRUE(RunLauncher(QStringLiteral("menuItemCheckTwist")));
    settleEvents();
    QWidget* twist = LaunchedForm(QStringLiteral("frmCheckTwist"));
    ASSERT_TRUE(twist && twist->isVisible());
    putOverTheMiddle(*twist);
    QPushButton* start = nullptr;
    QPushButton* noneTicked = nullptr;
    for (QPushButton* b : twist->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("実行"))
            start = b;
        if (b->text() == QStringLiteral("全てチェックオフ"))
            noneTicked = b;
    }
    ASSERT_TRUE(start && noneTicked);
    // Nothing ticked, nothing found: the run says it is done in a box over the
    // check window, which stays on top of the map.
    ASSERT_TRUE(clickAt(noneTicked->mapToGlobal(noneTicked->rect().center())));
    auto* tree = twist->findChild<QTreeWidget*>(QStringLiteral("tvLayer"));
    ASSERT_TRUE(tree && tree->topLevelItemCount() > 0);
    ASSERT_TRUE(waitUntil([&] { return tree->topLevelItem(0)->checkState(0) == Qt::Unchecked; }));
    const QStringList faults = boxOf(QStringLiteral("twist-check-done"),
                                     [&] { return clickAt(start->mapToGlobal(start->rect().center())); });
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    twist->close();
    settleEvents();
}

TEST(WindowsUnderAWindowManager, BoxesOpenInFrontOfTheWindowsOverTheMap)
{
    if (qEnvironmentVariableIsSet(kChildSwitch))
        GTEST_SKIP() << "the child run";
    const ChildRun run =
        runChildUnderWindowManager(QStringLiteral("1280x1000x24"), QStringLiteral("BoxesInFrontChild.*"));
    if (!run.skip.isEmpty())
        GTEST_SKIP() << run.skip.toStdString();
    EXPECT_TRUE(passedAll(run, 3));
}

} // namespace

// ---------------------------------------------------------------- the map and its panels on the screen

namespace {

// The pointer moved as the user moves it, through the X server.
bool pointerTo(const QPoint& global)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                        QString::number(global.x()), QString::number(global.y())});
    return p.waitForFinished(testsupport::kPatienceMs) && p.exitCode() == 0;
}

// The main window of a small screen's user, 1024 x 700 inside, near the
// screen's corner: the status bar's pointer panels, the snap window against
// the menus, and the map following its layers, each as the X server shows
// it, photographed into <build>/screenshots.
class MapOnScreenChild : public WindowsOverTheirOwnersChild {
protected:
    QRect mainWindowRect() const override
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        return QRect(area.left() + 10, area.top() + 40, 1024, 700);
    }

    // The screen once it shows the map as the map paints itself (its lower
    // half, which no tool window near the menus covers), kept as a picture;
    // the map as the screen shows it.
    QImage photograph(const QString& name)
    {
        QImage screen;
        const QRect map(main->GIS->mapToGlobal(QPoint(0, 0)), main->GIS->size());
        const QRect lower(0, map.height() / 2, map.width(), map.height() - map.height() / 2);
        // What the map has still to draw, drawn now; then the screen must show it.
        main->GIS->Update();
        const bool drawn = waitUntil([&] {
            if (main->GIS->IsPainting())
                return false;
            const QImage own = main->GIS->grab().toImage().convertToFormat(QImage::Format_RGB32);
            screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            return screen.copy(map).copy(lower) == own.copy(lower);
        });
        EXPECT_TRUE(drawn) << name.toStdString() << ": the screen does not show the map as it paints itself";
        const QString folder = testsupport::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        screen.save(folder + QStringLiteral("/") + name + QStringLiteral(".png"));
        return screen.copy(map);
    }

    static int inked(const QImage& img)
    {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int xx = 0; xx < img.width(); ++xx)
                n += qGray(img.pixel(xx, y)) < 240;
        return n;
    }

    // The map emptied of the set-up's layer, as the user clears it before a day's files.
    void emptyMap()
    {
        GisRegisterStorage();
        // The set-up's layer holds edits no file keeps: closed without a question first.
        ClearCurrentShape();
        main->GIS->Delete(QStringLiteral("parcels"));
        ClearAllDataCommand();
        ASSERT_TRUE(main->GIS->IsEmpty());
    }
    TGIS_Layer* open(const QString& name, int epsg, double x, double y)
    {
        return fixtures::openSquare(*main, QDir(dir.path()), name, epsg, x, y);
    }
};

TEST_F(MapOnScreenChild, TheStatusBarShowsThePointersCoordinatesAndTheScaleWhole)
{
    ASSERT_TRUE(waitUntilPlaced(*main));
    ASSERT_EQ(main->size(), QSize(1024, 700));
    const QPoint middle = main->GIS->mapToGlobal(QPoint(main->GIS->width() / 2, main->GIS->height() / 2));
    ASSERT_TRUE(pointerTo(middle + QPoint(5, 5)));
    ASSERT_TRUE(pointerTo(middle));
    TMainStatusBar* bar = main->StatusBar1;
    ASSERT_TRUE(waitUntil([&] { return !bar->panelText(3).isEmpty() && !bar->panelText(4).isEmpty(); }));
    photograph(QStringLiteral("main-window-1024x700"));
    const QRect inside = x->rectOf(client(*main));
    QFont f = bar->font();
    f.setPointSize(9);
    const QFontMetrics metrics(f);
    for (const int panel : {3, 4}) {
        SCOPED_TRACE(panel);
        const QRect r = bar->panelRect(panel);
        const QRect onScreen(bar->mapToGlobal(r.topLeft()), r.size());
        EXPECT_TRUE(inside.contains(onScreen)) << text(onScreen).toStdString() << " in " << text(inside).toStdString();
        EXPECT_LE(metrics.horizontalAdvance(bar->panelText(panel)) + 2, r.width()) << bar->panelText(panel).toStdString();
    }
}

TEST_F(MapOnScreenChild, ASnapWindowStoredOverTheMenusOpensBelowThem)
{
    // The main window at the screen's corner, the snap window's place stored
    // there too (the first day of a settings file that holds 0 and 0).
    const QRect area = main->screen()->availableGeometry();
    RestoreWindowFrame(*main, QRect(area.topLeft(), WindowFrame(*main).size()));
    ASSERT_TRUE(waitUntilPlaced(*main));
    {
        platform::IniFile ini(GetIniFileName());
        ini.WriteInteger(QStringLiteral("スナップ"), QStringLiteral("スナップフォーム位置上"), area.top());
        ini.WriteInteger(QStringLiteral("スナップ"), QStringLiteral("スナップフォーム位置左"), area.left());
        ASSERT_TRUE(ini.save());
    }
    TfrmSnap* snap = SnapWindow();
    ASSERT_TRUE(snap);
    LoadSnapSettings(GetIniFileName(), *snap);
    ShowSnapForm(1);
    ASSERT_TRUE(waitUntilPlaced(*snap));
    auto* bar = main->findChild<QMenuBar*>(QStringLiteral("MainMenu1"));
    ASSERT_TRUE(bar && bar->isVisible());
    const int menusBottom = bar->mapToGlobal(QPoint(0, bar->height() - 1)).y();
    ASSERT_GT(frameOf(*snap).top(), menusBottom) << text(frameOf(*snap)).toStdString();
    EXPECT_EQ(frameOf(*snap).left(), area.left()) << "moved down only";
    photograph(QStringLiteral("snap-window-below-the-menus"));
    // Every menu of the bar opens to the user's click.
    for (QAction* title : bar->actions()) {
        if (!title->isVisible() || !title->menu())
            continue;
        SCOPED_TRACE(title->text().toStdString());
        ASSERT_TRUE(clickAt(bar->mapToGlobal(bar->actionGeometry(title).center())));
        EXPECT_TRUE(waitUntil([&] { return title->menu()->isVisible(); }));
        title->menu()->close();
        settleEvents();
    }
    snap->hide();
}

TEST_F(MapOnScreenChild, TheLegendsZoomToALayerOfAnotherSystemShowsIt)
{
    emptyMap();
    ASSERT_TRUE(open(QStringLiteral("zone2"), 6670, 0, 0));
    TGIS_Layer* zone9 = open(QStringLiteral("zone9"), 6677, -8000, -36000);
    ASSERT_TRUE(zone9);
    main->GIS_ControlLegendLayer->Update();
    main->GIS_ControlLegendLayer->SetGIS_Layer(zone9);
    ZoomToLegendLayer();
    EXPECT_GT(inked(photograph(QStringLiteral("zoom-to-a-layer-of-another-system"))), 2000);
}

TEST_F(MapOnScreenChild, AClearedMapDrawsTheNextLayer)
{
    emptyMap();
    ASSERT_TRUE(open(QStringLiteral("first"), 6670, 0, 0));
    TGIS_Layer* second = open(QStringLiteral("second"), 6670, 5000, 0);
    ASSERT_TRUE(second);
    main->GIS_ControlLegendLayer->Update();
    main->GIS_ControlLegendLayer->SetGIS_Layer(second);
    CloseCurrentLayer();
    main->GIS->SetCS(TGIS_CSFactory::ByEPSG(6677));
    ClearAllDataCommand();
    ASSERT_TRUE(main->GIS->IsEmpty());
    ASSERT_TRUE(open(QStringLiteral("next"), 6670, 40000, 30000));
    main->GIS->FullExtent();
    EXPECT_GT(inked(photograph(QStringLiteral("cleared-map-draws-the-next-layer"))), 2000);
}

TEST(WindowsUnderAWindowManager, TheMapAndItsPanelsShowOnASmallScreen)
{
    if (qEnvironmentVariableIsSet(kChildSwitch))
        GTEST_SKIP() << "the child run";
    const ChildRun run = runChildUnderWindowManager(QStringLiteral("1280x800x24"), QStringLiteral("MapOnScreenChild.*"));
    if (!run.skip.isEmpty())
        GTEST_SKIP() << run.skip.toStdString();
    EXPECT_TRUE(passedAll(run, 4));
}

} // namespace

// ---------------------------------------------------------------- the main window across runs

namespace {

// The program itself on this display, started, ended with CLOSE_BREVANT and
// started again: its main window comes back where the user left it, and
// maximised when it was maximised.
class MainWindowAcrossRunsChild : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QTemporaryDir runtime;
    std::unique_ptr<TProgramCopy> copy;
    std::unique_ptr<XServer> x;
    QProcessEnvironment env;

    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet(kChildSwitch) || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "runs as the child of WindowsUnderAWindowManager";
        x = std::make_unique<XServer>(qgetenv("DISPLAY"));
        ASSERT_TRUE(x->ok());
        copy = std::make_unique<TProgramCopy>(dir.path(), runtime.path());
        ASSERT_TRUE(copy->ok());
        env = QProcessEnvironment::systemEnvironment();
        env.remove(QString::fromLatin1(kChildSwitch));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("BREVANT_NONINTERACTIVE"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    }

    // The main window of the running program, once the window manager has
    // framed it and shows it.
    xcb_window_t mainWindowOf(const QProcess& p)
    {
        xcb_window_t found = XCB_WINDOW_NONE;
        waitUntil([&] {
            for (const uint32_t w : x->windows(x->root(), "_NET_CLIENT_LIST"))
                if (x->cardinal(w, "_NET_WM_PID") == uint32_t(p.processId()) &&
                    x->text(w, "_NET_WM_NAME").startsWith(QLatin1String("GIS Brevant")) && x->topOf(w) != w &&
                    x->viewable(w))
                    found = w;
            return found != XCB_WINDOW_NONE;
        });
        return found;
    }

    // The frame, once it has stopped moving (the program places its window more
    // than once while the window manager frames it): the same on five looks in
    // a row, each after the program answered a command.
    QRect settledFrame(xcb_window_t w)
    {
        QRect last;
        for (int same = 0; same < 5;) {
            EXPECT_EQ(SendProgramCommand(env, QStringLiteral("REFRESH_MAIN")), 0);
            const QRect now = x->rectOf(x->topOf(w));
            same = now == last ? same + 1 : 0;
            last = now;
        }
        return last;
    }

    bool maximised(xcb_window_t w) const
    {
        const std::vector<uint32_t> state = x->atoms(w, "_NET_WM_STATE");
        const auto has = [&](const char* name) {
            return std::find(state.begin(), state.end(), x->atom(name)) != state.end();
        };
        return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
    }

    void photograph(const QString& name)
    {
        const QString folder = testsupport::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QStringLiteral("/main-window-") + name +
                                                              QStringLiteral(".png"));
    }

    std::unique_ptr<QProcess> start()
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(copy->program(), {QStringLiteral("NOSPLASH")});
        EXPECT_TRUE(WaitUntilCommandSocketAnswers(*p)) << p->readAllStandardError().constData();
        return p;
    }
    void end(QProcess& p)
    {
        EXPECT_EQ(SendProgramCommand(env, QStringLiteral("CLOSE_BREVANT")), 0);
        EXPECT_TRUE(p.waitForFinished(testsupport::kPatienceMs));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    }
};

TEST_F(MainWindowAcrossRunsChild, ComesBackWhereItWasAndMaximisedWhenItWas)
{
    // Placed by the user, then closed and started twice: the same frame each time.
    auto p = start();
    xcb_window_t w = mainWindowOf(*p);
    ASSERT_NE(w, xcb_window_t(XCB_WINDOW_NONE));
    settledFrame(w);
    x->moveResize(w, QRect(130, 90, 900, 640));
    ASSERT_TRUE(waitUntil([&] { return x->rectOf(w).size() == QSize(900, 640); }));
    const QRect placed = settledFrame(w);
    end(*p);
    for (int round = 1; round <= 2; ++round) {
        p = start();
        w = mainWindowOf(*p);
        ASSERT_NE(w, xcb_window_t(XCB_WINDOW_NONE));
        EXPECT_EQ(text(settledFrame(w)), text(placed)) << "round " << round;
        EXPECT_FALSE(maximised(w));
        photograph(QStringLiteral("placed-%1").arg(round));
        end(*p);
    }

    // Maximised through the window manager (its title bar's button), closed and started again, twice.
    p = start();
    w = mainWindowOf(*p);
    ASSERT_NE(w, xcb_window_t(XCB_WINDOW_NONE));
    settledFrame(w);
    x->maximise(w);
    ASSERT_TRUE(waitUntil([&] { return maximised(w); }));
    const QRect full = settledFrame(w);
    end(*p);
    for (int round = 1; round <= 2; ++round) {
        p = start();
        w = mainWindowOf(*p);
        ASSERT_NE(w, xcb_window_t(XCB_WINDOW_NONE));
        EXPECT_TRUE(waitUntil([&] { return maximised(w); })) << "round " << round;
        EXPECT_EQ(text(settledFrame(w)), text(full)) << "round " << round;
        photograph(QStringLiteral("maximised-%1").arg(round));
        end(*p);
    }
}

TEST(WindowsUnderAWindowManager, TheMainWindowComesBackAsItWasLeft)
{
    if (qEnvironmentVariableIsSet(kChildSwitch))
        GTEST_SKIP() << "the child run";
    const ChildRun run =
        runChildUnderWindowManager(QStringLiteral("1280x1000x24"), QStringLiteral("MainWindowAcrossRunsChild.*"));
    if (!run.skip.isEmpty())
        GTEST_SKIP() << run.skip.toStdString();
    EXPECT_TRUE(passedAll(run, 1));
}

} // namespace
