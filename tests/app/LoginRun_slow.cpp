// The real map application on a private X server (Xvfb, no window manager) with a
// user database beside it: keys typed into the login window, a wrong password
// first (the warning is closed with Return and the login stays), then the right
// one, which shows the main window. Slow: an X server and the whole program start.
#include "data/users/UserDbFixture.h"
#include "support/Patience.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace {

// Drives the real program through its login on a private X server by sending key events straight
// to its windows over XCB. SetUp starts the server, connects to it and reads the keyboard table;
// key() uses that table to turn a symbol into a key code and a Shift state. Windows are found by
// title and polled with waitFor, because the program runs in a process of its own. The order
// matters at the end: the program stops first, then the connection closes, then the server goes.
struct FreeDeleter {
    // XCB hands out replies allocated with malloc, so they must be released with free and not with
    // delete.
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// X key symbols for keys without a printable character; printable Latin-1 characters use their own
// code as the symbol.
constexpr uint32_t kReturn = 0xff0d;
constexpr uint32_t kTab = 0xff09;
constexpr uint32_t kBackSpace = 0xff08;

class LoginRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A machine without Xvfb skips the test instead of failing. TearDown still runs then,
        // which is why it checks each process and the connection first.
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb not installed";
        m_display = testsupport::StartXvfb(m_server);
        ASSERT_FALSE(m_display.isEmpty()) << "Xvfb did not start";
        m_conn = xcb_connect(m_display.constData(), nullptr);
        // xcb_connect gives back a connection object even when it fails, so the error has to be
        // asked for separately.
        ASSERT_EQ(xcb_connection_has_error(m_conn), 0);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        readKeyboardMapping();
    }

    void TearDown() override
    {
        if (m_app.state() != QProcess::NotRunning) {
            // The program gets ten seconds to end by itself before it is killed; the wait after
            // that collects the process in either case.
            m_app.terminate();
            if (!m_app.waitForFinished(10000))
                m_app.kill();
            m_app.waitForFinished(5000);
        }
        if (m_conn)
            xcb_disconnect(m_conn);
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    void readKeyboardMapping()
    {
        const xcb_setup_t* setup = xcb_get_setup(m_conn);
        // The key codes run from min to max inclusive, hence the + 1: 8 to 255 gives 248 keys.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        Reply<xcb_get_keyboard_mapping_reply_t> r(xcb_get_keyboard_mapping_reply(
            m_conn, xcb_get_keyboard_mapping(m_conn, setup->min_keycode, uint8_t(count)), nullptr));
        ASSERT_TRUE(r);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.get());
        for (int k = 0; k < count; ++k)
            for (int i = 0; i < r->keysyms_per_keycode; ++i) {
                // The table is flat, with a fixed number of symbols per key. With 7 per key, the
                // second symbol of the third key is at 2 * 7 + 1 = 15.
                const xcb_keysym_t s = syms[k * r->keysyms_per_keycode + i];
                // Level 0 keeps the key without Shift.
                if (s && !m_keycodes.count(s))
                    m_keycodes[s] = {uint8_t(setup->min_keycode + k), uint16_t(i == 1 ? XCB_MOD_MASK_SHIFT : 0)};
            }
    }

    // Asks for something harmless and waits for the reply. The server handles the requests of a
    // connection in order, so when the answer arrives everything sent before has been processed.
    void sync()
    {
        Reply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    }

    xcb_atom_t atom(const char* name)
    {
        // The 0 lets the server create the atom if it does not exist yet; a failed request gives
        // the none atom.
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // A mapped top-level window of that title (_NET_WM_NAME), or none.
    xcb_window_t viewableWindow(const QString& title)
    {
        // Only direct children of the root are searched. With no window manager to wrap them in
        // frames, the program's top-level windows stay there.
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const xcb_atom_t name = atom("_NET_WM_NAME");
        const xcb_atom_t utf8 = atom("UTF8_STRING");
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            Reply<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, children[i]), nullptr));
            // A window can disappear between the tree query and this one; the missing reply then
            // just moves the search on.
            if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            // The length is counted in units of four bytes, so 256 allows titles of up to 1024
            // bytes.
            Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
                m_conn, xcb_get_property(m_conn, 0, children[i], name, utf8, 0, 256), nullptr));
            if (!p)
                continue;
            const QString t = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(p.get())),
                                                xcb_get_property_value_length(p.get()));
            if (t == title)
                return children[i];
        }
        return XCB_WINDOW_NONE;
    }

    // Polls a condition about every 100 ms until it holds or the time is up. If the program has
    // ended, the condition is tried once more and decides the result, so a crash does not cost the
    // whole waiting time.
    bool waitFor(const std::function<bool()>& ready, int ms = testsupport::kPatienceMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (ready())
                return true;
            if (m_app.state() == QProcess::NotRunning)
                return ready();
            QThread::msleep(100);
        }
        return false;
    }

    // Key press and release sent to the window, which gets the input focus first.
    void key(xcb_window_t w, xcb_keysym_t sym)
    {
        // A symbol that no key produces fails the test here and sends nothing.
        const auto it = m_keycodes.find(sym);
        ASSERT_NE(it, m_keycodes.end()) << "no key for " << sym;
        xcb_set_input_focus(m_conn, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        // Press and release share one event layout in XCB, so the same structure serves both and
        // only the type differs.
        for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t e{};
            e.response_type = type;
            e.detail = it->second.first;
            e.time = XCB_CURRENT_TIME;
            e.root = m_root;
            e.event = w;
            e.child = XCB_WINDOW_NONE;
            // The Shift state travels in the event itself, so no separate Shift key press is
            // needed.
            e.state = it->second.second;
            e.same_screen = 1;
            xcb_send_event(m_conn, 0, w, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&e));
        }
        // The events have reached the server before the pause starts, which gives the program a
        // moment to handle this key before the next one.
        sync();
        QThread::msleep(40);
    }
    void type(xcb_window_t w, const char* text)
    {
        // Each byte is used directly as a key symbol, which holds for Latin-1 text only. The
        // unsigned cast keeps bytes above 127 from turning negative.
        for (const char* c = text; *c; ++c)
            key(w, xcb_keysym_t(static_cast<unsigned char>(*c)));
    }

    QProcess m_server;
    QProcess m_app;
    QByteArray m_display;
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    // From a key symbol to its key code and the modifier state that produces it.
    std::map<xcb_keysym_t, std::pair<uint8_t, uint16_t>> m_keycodes;
};

} // namespace

TEST_F(LoginRun, WrongThenRightPasswordLogsIn)
{
    authtest::UserDb db;
    db.create(false);
    db.user(QStringLiteral("taro"), QStringLiteral("t-pass"), QStringLiteral("山田太郎"), QStringLiteral("g"));
    // The program looks for the user database in its own folder: run a copy from the database's folder.
    const QString program = QDir(db.folder).filePath(QStringLiteral("brevant"));
    ASSERT_TRUE(QFile::copy(testsupport::binaryDir() + QStringLiteral("/bin/brevant"), program));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("run"));
    // The XDG rules ask for a runtime directory that only its owner can use, so the rights are set
    // explicitly.
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("BREVANT_NONINTERACTIVE")); // the real warning box
    // The inherited environment may name another platform plugin or display; both are set so that
    // the windows open on the private server.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    m_app.setProcessEnvironment(env);
    // The program's error output goes straight through to the test's own, where it helps to
    // explain a failure.
    m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_app.start(program, {QStringLiteral("NOSPLASH")});
    ASSERT_TRUE(m_app.waitForStarted(testsupport::kPatienceMs));

    const QString loginTitle = QStringLiteral("ユーザー認証をしてください");
    xcb_window_t login = XCB_WINDOW_NONE;
    // The lambda stores the window it finds, so after the wait the variable holds the login window
    // for the keys that follow.
    ASSERT_TRUE(waitFor([&] { return (login = viewableWindow(loginTitle)) != XCB_WINDOW_NONE; }))
        << "the login window did not show";
    // The warning and the main window share this title. Seeing none now means that the next window
    // with it, after the wrong password, is the warning.
    EXPECT_EQ(viewableWindow(QStringLiteral("GIS Brevant")), XCB_WINDOW_NONE) << "the main window waits for the login";

    type(login, "taro");
    key(login, kTab);
    type(login, "wrong");
    key(login, kReturn);
    // The warning opens over the login with the program's title; Return closes it.
    xcb_window_t warning = XCB_WINDOW_NONE;
    ASSERT_TRUE(waitFor([&] { return (warning = viewableWindow(QStringLiteral("GIS Brevant"))) != XCB_WINDOW_NONE; }))
        << "no warning after the wrong password";
    key(warning, kReturn);
    ASSERT_TRUE(waitFor([&] { return viewableWindow(QStringLiteral("GIS Brevant")) == XCB_WINDOW_NONE; }));
    QThread::msleep(1500); // the pause between tries
    // The wait above also succeeds when the program has ended, since its windows are gone as well;
    // the process state tells the two cases apart.
    ASSERT_EQ(m_app.state(), QProcess::Running) << "closing the warning ended the program";
    login = viewableWindow(loginTitle);
    ASSERT_NE(login, XCB_WINDOW_NONE) << "the login window is gone after the wrong password";

    // Focus is back in the password: replace it with the right one.
    for (int i = 0; i < 5; ++i)
        key(login, kBackSpace);
    // Five backspaces have removed the five letters of "wrong", so only the new text is in the
    // field.
    type(login, "t-pass");
    key(login, kReturn);
    // The title alone could belong to another warning, so the login window has to be gone at the
    // same time.
    EXPECT_TRUE(waitFor([&] {
        return viewableWindow(loginTitle) == XCB_WINDOW_NONE && viewableWindow(QStringLiteral("GIS Brevant")) != XCB_WINDOW_NONE;
    })) << "the right password did not show the main window";
    EXPECT_EQ(m_app.state(), QProcess::Running);
}
