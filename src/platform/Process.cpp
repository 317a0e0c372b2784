/*
 * Starts programs detached, and finds and raises X11 windows through xcb. Each window call opens a
 * Display of its own, looks the atoms up once and hands connection and atoms to the helpers; the
 * connection closes with the Display. A search takes the window list and reads titles until one is
 * equal. An activation either sends a request to the window manager or changes the window itself,
 * then waits for the server before the connection goes.
 */
#include "platform/Process.h"

#include <QProcess>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {
namespace {

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// Replies and their parts are malloc'd by libxcb.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct Display {
    Connection conn;
    xcb_window_t root = XCB_WINDOW_NONE;
};

std::optional<Display> openDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::nullopt;
    int screenNumber = 0;
    // Even a failed connection is an object that must be disconnected.
    Connection conn(xcb_connect(nullptr, &screenNumber));
    if (!conn || xcb_connection_has_error(conn.get()))
        return std::nullopt;
    // xcb_connect takes the screen number from DISPLAY: for ":0.1" it is 1, so the loop steps once
    // and the second screen's root is used. A number past the last screen leaves rem at 0, which
    // counts as no display.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn.get()));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem <= 0)
        return std::nullopt;
    Display d;
    d.root = it.data->root;
    d.conn = std::move(conn);
    return d;
}

// An existing atom, or XCB_ATOM_NONE: asking must not create names on the server.
xcb_atom_t existingAtom(xcb_connection_t* c, const char* name)
{
    const auto cookie = xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name);
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Null stands alike for an atom the server does not know, a failed request and a property that is
// not set on the window, which the server answers with a reply of type XCB_ATOM_NONE.
Reply<xcb_get_property_reply_t> getProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property)
{
    if (property == XCB_ATOM_NONE)
        return nullptr;
    // 64 KiB of 32-bit units is more than any title or client list.
    const auto cookie = xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 14);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return nullptr;
    return reply;
}

// A name unknown to the server stays XCB_ATOM_NONE, which getProperty takes as "not set", so
// reading needs no check beforehand.
struct Atoms {
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    xcb_atom_t supportingWmCheck = XCB_ATOM_NONE;
};

Atoms lookUpAtoms(xcb_connection_t* c)
{
    Atoms a;
    a.clientList = existingAtom(c, "_NET_CLIENT_LIST");
    a.netWmName = existingAtom(c, "_NET_WM_NAME");
    a.utf8String = existingAtom(c, "UTF8_STRING");
    a.activeWindow = existingAtom(c, "_NET_ACTIVE_WINDOW");
    a.supportingWmCheck = existingAtom(c, "_NET_SUPPORTING_WM_CHECK");
    return a;
}

std::vector<xcb_window_t> windowList(xcb_connection_t* c, const Display& d, const Atoms& atoms)
{
    std::vector<xcb_window_t> out;
    // Only format 32 makes the value an array of window ids. Its length is in bytes: 12 bytes are
    // 3 windows. A list that is set but empty gives no windows, and the root's children are not
    // asked.
    if (auto list = getProperty(c, d.root, atoms.clientList); list && list->format == 32) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
        const int n = xcb_get_property_value_length(list.get()) / 4;
        out.assign(ids, ids + n);
        return out;
    }
    // No EWMH window manager: the top-level windows are the root's children.
    const auto cookie = xcb_query_tree(c, d.root);
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookie, nullptr));
    if (!tree)
        return out;
    // The children lie inside the reply, so they are copied before tree frees it.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    out.assign(children, children + xcb_query_tree_children_length(tree.get()));
    return out;
}

// A window with neither property gives nullopt, which equals no title, not even an empty one.
std::optional<QString> titleOf(xcb_connection_t* c, xcb_window_t w, const Atoms& atoms)
{
    if (auto p = getProperty(c, w, atoms.netWmName); p && p->format == 8) {
        const char* v = static_cast<const char*>(xcb_get_property_value(p.get()));
        return QString::fromUtf8(v, xcb_get_property_value_length(p.get()));
    }
    if (auto p = getProperty(c, w, XCB_ATOM_WM_NAME); p && p->format == 8) {
        const char* v = static_cast<const char*>(xcb_get_property_value(p.get()));
        const int n = xcb_get_property_value_length(p.get());
        // WM_NAME of type STRING is Latin-1 by the X conventions; another type is read as UTF-8.
        if (p->type == XCB_ATOM_STRING)
            return QString::fromLatin1(v, n);
        return QString::fromUtf8(v, n);
    }
    return std::nullopt;
}

bool hasEwmhWindowManager(xcb_connection_t* c, const Display& d, const Atoms& atoms)
{
    return getProperty(c, d.root, atoms.supportingWmCheck) != nullptr ||
           getProperty(c, d.root, atoms.clientList) != nullptr;
}

// Waits until the server has handled what was sent, so nothing is lost when the
// connection closes right after.
void sync(xcb_connection_t* c)
{
    // The server handles a connection's requests in order, so the reply to this one, which changes
    // nothing, shows that the earlier ones were handled.
    Reply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace

bool startDetached(const QString& program, const QStringList& args)
{
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, args);
}

std::optional<NativeWindowId> findTopLevelWindow(const QString& title)
{
    auto d = openDisplay();
    if (!d)
        return std::nullopt;
    xcb_connection_t* c = d->conn.get();
    const Atoms atoms = lookUpAtoms(c);
    // The first match ends the search, so the order of windowList decides between windows with the
    // same title.
    for (xcb_window_t w : windowList(c, *d, atoms)) {
        if (titleOf(c, w, atoms) == title)
            return NativeWindowId(w);
    }
    return std::nullopt;
}

// True means that the connection held, not that the window came to the front: a protocol error,
// say for a window already gone, does not break the connection.
bool activateWindow(NativeWindowId window)
{
    auto d = openDisplay();
    if (!d)
        return false;
    xcb_connection_t* c = d->conn.get();
    const Atoms atoms = lookUpAtoms(c);
    if (atoms.activeWindow != XCB_ATOM_NONE && hasEwmhWindowManager(c, *d, atoms)) {
        // The window manager restores a minimised window and raises it; source 2
        // ("pager") so that focus-stealing prevention lets the request through.
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = atoms.activeWindow;
        ev.data.data32[0] = 2;
        ev.data.data32[1] = XCB_CURRENT_TIME;
        // Window managers listen on the root with these masks; the window meant is named in
        // ev.window.
        xcb_send_event(c, 0, d->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    } else {
        // Mapping shows a hidden window but does not raise one already mapped, hence the second
        // request.
        xcb_map_window(c, window);
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    sync(c);
    return !xcb_connection_has_error(c);
}

bool activateWindowByTitle(const QString& title)
{
    const auto w = findTopLevelWindow(title);
    if (!w)
        return false;
    // Ids belong to the server, so this one still names the window on the new connection that
    // activateWindow opens.
    activateWindow(*w);
    return true;
}

} // namespace platform
