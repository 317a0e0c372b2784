/*
 * Asks the X server, over the connection the toolkit already holds, how the window manager frames
 * a window, and tells it which group a window belongs to. Each public function first fetches that
 * connection and gives a neutral answer, or does nothing, when there is none. The queries go from
 * a root or client window through existingAtom and property to values, waiting for each reply
 * before the next request. The frame on the screen is the client's place and size as the server
 * has them, grown by the declared extents.
 */
#include "platform/widgets/WindowManagerFrame.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace platform {
namespace {

// xcb hands out replies that the caller must release with free, not delete; Reply does so on each
// way out, early returns included.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The toolkit's own connection: what it asked of the server before is answered
// before what is asked here.
xcb_connection_t* connection()
{
    auto* app = qGuiApp;
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    return c && !xcb_connection_has_error(c) ? c : nullptr;
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The root of the first screen, or none, which property() refuses without asking the server.
    return it.rem > 0 ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// An existing atom, or XCB_ATOM_NONE: asking must not create names on the server.
// Atoms once made stay for the server's life, so a found one is kept.
xcb_atom_t existingAtom(xcb_connection_t* c, const char* name)
{
    // Only names that were found are kept, so an atom made later, by a window manager started
    // after the first question, is still noticed. The map has no lock and relies on the UI thread
    // rule.
    static std::map<std::string, xcb_atom_t> found;
    if (const auto it = found.find(name); it != found.end())
        return it->second;
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr));
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (atom != XCB_ATOM_NONE)
        found.emplace(name, atom);
    return atom;
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
{
    if (name == XCB_ATOM_NONE || w == XCB_WINDOW_NONE)
        return nullptr;
    // Offset and length count 32-bit units, so up to 16384 bytes are read.
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 4096), nullptr));
    // An absent property comes back with type none. One of another type than asked for can still
    // pass here, but it carries no values, so a caller that reads values must check their count.
    if (!r || r->type == XCB_ATOM_NONE || r->format != 32)
        return nullptr;
    return r;
}

const uint32_t* values(const xcb_get_property_reply_t& r, int* count)
{
    *count = xcb_get_property_value_length(&r) / 4;
    // The pointer looks into the reply and is good only as long as the Reply that owns it.
    return static_cast<const uint32_t*>(xcb_get_property_value(&r));
}

} // namespace

bool WindowManagerDeclaresFrames()
{
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    const xcb_window_t root = rootOf(c);
    // A running window manager names its check window on the root...
    if (!property(c, root, existingAtom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW))
        return false;
    // ...and lists what it supports.
    const xcb_atom_t extents = existingAtom(c, "_NET_FRAME_EXTENTS");
    const Reply<xcb_get_property_reply_t> supported =
        property(c, root, existingAtom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    // An atom the server does not know cannot be in the list, so there is nothing to search for.
    if (!supported || extents == XCB_ATOM_NONE)
        return false;
    int n = 0;
    const uint32_t* v = values(*supported, &n);
    for (int i = 0; i < n; ++i)
        if (v[i] == extents)
            return true;
    return false;
}

namespace {

xcb_window_t mappedClient(xcb_connection_t* c, const QWidget& window)
{
    if (!window.isWindow() || !window.testAttribute(Qt::WA_WState_Created) || !window.isVisible())
        return XCB_WINDOW_NONE;
    // internalWinId, unlike winId, does not force a native window into being.
    const auto client = xcb_window_t(window.internalWinId());
    if (client == XCB_WINDOW_NONE)
        return XCB_WINDOW_NONE;
    // Mapped (with its frame) only once the window manager has taken it in and placed it.
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, client), nullptr));
    // Viewable means that the window and all its ancestors are mapped, hence also a frame the
    // client has been put into.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE ? client : xcb_window_t(XCB_WINDOW_NONE);
}

std::optional<QMargins> extentsOf(xcb_connection_t* c, xcb_window_t client)
{
    const Reply<xcb_get_property_reply_t> r =
        property(c, client, existingAtom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    if (!r)
        return std::nullopt;
    int n = 0;
    const uint32_t* v = values(*r, &n);
    if (n < 4)
        return std::nullopt;
    // QMargins takes left, top, right, bottom, so the middle values change places: 1, 2, 24, 3 on
    // the wire become QMargins(1, 24, 2, 3).
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])); // left, right, top, bottom on the wire
}

} // namespace

std::optional<QMargins> DeclaredFrameMargins(const QWidget& window)
{
    xcb_connection_t* c = connection();
    const xcb_window_t client = c ? mappedClient(c, window) : xcb_window_t(XCB_WINDOW_NONE);
    if (client == XCB_WINDOW_NONE)
        return std::nullopt;
    return extentsOf(c, client);
}

std::optional<QRect> ManagedFrameGeometry(const QWidget& window)
{
    xcb_connection_t* c = connection();
    const xcb_window_t client = c ? mappedClient(c, window) : xcb_window_t(XCB_WINDOW_NONE);
    if (client == XCB_WINDOW_NONE)
        return std::nullopt;
    const std::optional<QMargins> m = extentsOf(c, client);
    if (!m)
        return std::nullopt;
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr));
    // Inside a frame the client's own x and y count from its parent, so its corner (0, 0) is
    // translated to the root instead; only the size is taken from the geometry reply.
    Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, client, rootOf(c), 0, 0), nullptr));
    if (!g || !at)
        return std::nullopt;
    // A client of 400 x 300 at (101, 124) with margins 1, 24, 2, 3 gives a frame of 403 x 327 at
    // (100, 100).
    return QRect(at->dst_x, at->dst_y, g->width, g->height).marginsAdded(*m);
}

void MakeTransientForGroup(const QWidget& window)
{
    xcb_connection_t* c = connection();
    if (!c || !window.isWindow() || !window.testAttribute(Qt::WA_WState_Created))
        return;
    const auto client = xcb_window_t(window.internalWinId());
    const xcb_window_t root = rootOf(c);
    if (client == XCB_WINDOW_NONE || root == XCB_WINDOW_NONE)
        return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, client, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &root);
    // No reply is awaited here, so the request has to be pushed out of the buffer explicitly.
    xcb_flush(c);
}

} // namespace platform
