/*
 * Answers whether translucent windows are blended: a pinned override wins, then any platform but
 * xcb counts as yes, and X11 is asked through a connection of its own.
 */
#include "platform/DesktopCompositing.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace corvane {

namespace {

std::optional<bool> g_override;

// The compositing manager of an X screen owns the selection "_NET_WM_CM_S" + the screen number.
bool x11CompositorRuns()
{
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    // On failure xcb_connect still returns an object, in an error state, which has to be
    // disconnected as well.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return false;
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    bool owned = false;
    // The 1 asks for an existing atom only: on screen 0, if nobody ever named "_NET_WM_CM_S0", the
    // answer is none and no owner is looked up.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.c_str()), nullptr);
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_WINDOW_NONE;
        // Replies belong to the caller; free accepts the null of a failed request.
        std::free(owner);
    }
    std::free(atom);
    xcb_disconnect(connection);
    return owned;
}

} // namespace

bool DesktopCompositing::isActive()
{
    if (g_override)
        return *g_override;
    // Other platforms (Wayland, offscreen pictures) blend translucent windows themselves.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    return x11CompositorRuns();
}

void DesktopCompositing::setOverride(std::optional<bool> active)
{
    g_override = active;
}

} // namespace corvane
