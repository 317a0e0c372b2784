// Finding and activating windows by title on a private X server (Xvfb): slow
// because the server takes about a second to start.
#include "platform/Process.h"
#include "support/Patience.h"
#include "support/XvfbServer.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace platform;

namespace {

// XCB hands out replies and events as malloc'ed blocks that the caller must release with free, not
// delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// A private Xvfb for one test; DISPLAY points at it while the test runs.
class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb not installed";
        m_display = testsupport::StartXvfb(m_server, QString());
        ASSERT_FALSE(m_display.isEmpty()) << "Xvfb did not start";
        // Must come before the overwrite below, as TearDown restores from it. qgetenv gives a null
        // array for an unset variable and an empty one for a variable set to nothing.
        m_savedDisplay = qgetenv("DISPLAY");
        // The functions under test take just a title, so the private server reaches them through
        // the environment.
        qputenv("DISPLAY", m_display);
        m_conn = xcb_connect(m_display.constData(), nullptr);
        // xcb_connect returns a connection object even when it fails, so the error has to be asked
        // for; a null check would not notice it.
        ASSERT_EQ(xcb_connection_has_error(m_conn), 0);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp stopped early, so the connection may still be
        // null here.
        if (m_conn)
            xcb_disconnect(m_conn);
        if (m_savedDisplay.isNull())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", m_savedDisplay);
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    // The 0 for only_if_exists makes the server create a missing atom, which a fresh server needs
    // for names such as _NET_CLIENT_LIST. A failed request gives XCB_ATOM_NONE.
    xcb_atom_t atom(const char* name)
    {
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // An unmapped top-level window with a title in _NET_WM_NAME (UTF-8) or WM_NAME (Latin-1).
    xcb_window_t makeWindow(const QString& title, bool utf8)
    {
        const xcb_window_t w = xcb_generate_id(m_conn);
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, w, m_root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // toLatin1 cannot keep characters outside Latin-1, so Japanese titles need utf8 set.
        const QByteArray bytes = utf8 ? title.toUtf8() : title.toLatin1();
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, w, utf8 ? atom("_NET_WM_NAME") : xcb_atom_t(XCB_ATOM_WM_NAME),
                            utf8 ? atom("UTF8_STRING") : xcb_atom_t(XCB_ATOM_STRING), 8, uint32_t(bytes.size()), bytes.constData());
        sync();
        return w;
    }

    // A round trip: the server handles one connection's requests in order, so once this reply is
    // here, all earlier requests on m_conn have been processed and other clients can see their
    // effect.
    void sync()
    {
        Reply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    }

    // False also when the request fails, for example for a window that no longer exists.
    bool isViewable(xcb_window_t w)
    {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, w), nullptr));
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    QProcess m_server;
    QByteArray m_display;
    QByteArray m_savedDisplay;
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

} // namespace

// The windows are never mapped by the test, so finding them shows that unmapped ones count, and
// the change to viewable comes from the activation call.
TEST_F(XvfbTest, WithoutWindowManagerTopLevelWindowsAreFoundAndMapped)
{
    const xcb_window_t map = makeWindow(QStringLiteral("地図 ビューア"), true);
    const xcb_window_t plain = makeWindow(QStringLiteral("Plain title"), false);

    EXPECT_EQ(findTopLevelWindow(QStringLiteral("地図 ビューア")), std::optional<NativeWindowId>(map));
    EXPECT_EQ(findTopLevelWindow(QStringLiteral("Plain title")), std::optional<NativeWindowId>(plain));
    // The title must match exactly.
    EXPECT_FALSE(findTopLevelWindow(QStringLiteral("地図")).has_value());
    EXPECT_FALSE(findTopLevelWindow(QStringLiteral("plain title")).has_value());

    EXPECT_FALSE(isViewable(map));
    EXPECT_TRUE(activateWindowByTitle(QStringLiteral("地図 ビューア")));
    sync();
    EXPECT_TRUE(isViewable(map));
    EXPECT_FALSE(activateWindowByTitle(QStringLiteral("nothing")));
}

TEST_F(XvfbTest, WithEwmhTheClientListIsSearchedAndTheManagerAsked)
{
    // Child of the root like the other, but left out of the client list, so it must not be found.
    const xcb_window_t managed = makeWindow(QStringLiteral("Managed"), true);
    const xcb_window_t stray = makeWindow(QStringLiteral("Stray"), true);
    // Act as the window manager: publish the client list and take the root's
    // redirect, so the activation request comes to us.
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32, 1,
                        &managed);
    // EWMH requests go to the root as client messages sent with these two masks; without selecting
    // them, the connection would not receive the activation request.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
    // The list and the event mask must be in place before another client acts, or the request
    // could be missed.
    sync();

    EXPECT_EQ(findTopLevelWindow(QStringLiteral("Managed")), std::optional<NativeWindowId>(managed));
    EXPECT_FALSE(findTopLevelWindow(QStringLiteral("Stray")).has_value()) << stray;

    ASSERT_TRUE(activateWindowByTitle(QStringLiteral("Managed")));
    bool asked = false;
    const QDeadlineTimer patience(testsupport::kPatienceMs);
    while (!asked && !patience.hasExpired()) {
        // Polling does not block and gives null when the queue is empty, which ends the inner
        // loop; each event is freed at the end of its turn.
        while (Reply<xcb_generic_event_t> ev{xcb_poll_for_event(m_conn)}) {
            // The top bit marks events made with SendEvent, as this request is: a client message,
            // type 33, arrives as 161, and 161 & 0x7F is 33 again.
            if ((ev->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
                continue;
            const auto* cm = reinterpret_cast<const xcb_client_message_event_t*>(ev.get());
            // Both must match, since a request for another window would not prove that the title
            // led to this one.
            if (cm->type == active && cm->window == managed)
                asked = true;
        }
        if (!asked)
            QThread::msleep(10);
    }
    EXPECT_TRUE(asked);
    // The manager decides; nothing was mapped behind its back.
    EXPECT_FALSE(isViewable(managed));
}
