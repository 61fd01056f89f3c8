// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Placement in the screen's own pixels where the window system allows it (X11, Windows).
#include "widgets/nativeplacement.h"

#include "widgets/x11.h"

#include <QGuiApplication>
#include <QSize>
#include <QWidget>

#if defined(Q_OS_WIN)
#include "core/win32.h"
#endif

namespace widgets {

#ifdef VENTOLA_X11

// The size the window manager gives a window of this size: a whole number of the resize steps
// that the window's size hints ask for (Qt asks for steps of its scale factor, rounded: 2 pixels
// at 1.5 times) above the base size (ICCCM 4.1.2.3; without a base size, the minimum size).
QSize sizeAsManaged(xcb_connection_t* c, xcb_window_t id, QSize size) {
    const x11::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 18 * 4)
        return size;
    const auto* hints = static_cast<const int32_t*>(xcb_get_property_value(reply.get()));
    enum : uint32_t { MinSize = 1u << 4, ResizeInc = 1u << 6, BaseSize = 1u << 8 };
    const auto flags = static_cast<uint32_t>(hints[0]);
    if (!(flags & ResizeInc))
        return size;
    const int incW = hints[9], incH = hints[10];
    int baseW = 0, baseH = 0;
    if (flags & BaseSize) {
        baseW = hints[15];
        baseH = hints[16];
    } else if (flags & MinSize) {
        baseW = hints[5];
        baseH = hints[6];
    }
    const auto snap = [](int length, int base, int inc) {
        return inc > 1 && length > base ? base + (length - base) / inc * inc : length;
    };
    return {snap(size.width(), baseW, incW), snap(size.height(), baseH, incH)};
}

bool CentreOnDesktopNatively(QWidget* window) {
    xcb_connection_t* c = x11::connection();
    if (!c)
        return false;
    using Geometry = x11::Reply<xcb_get_geometry_reply_t>;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const Geometry win(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    if (!win)
        return false;
    // The root window spans every monitor of the screen: it is the desktop.
    const Geometry root(xcb_get_geometry_reply(c, xcb_get_geometry(c, win->root), nullptr));
    if (!root)
        return false;
    const QSize size = sizeAsManaged(c, id, QSize(win->width, win->height));
    const int left = (root->width - size.width()) / 2;
    const int top = (root->height - size.height()) / 2;
    // Qt places top-level windows by their client area (static gravity), and so does this.
    const uint32_t values[] = {static_cast<uint32_t>(left), static_cast<uint32_t>(top)};
    xcb_configure_window(c, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(c);
    return true;
}

#elif defined(Q_OS_WIN)

bool CentreOnDesktopNatively(QWidget* window) {
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        return false;
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    RECT frame{}, client{};
    POINT origin{0, 0}; // the client area's top-left corner on the screen
    if (!GetWindowRect(hwnd, &frame) || !GetClientRect(hwnd, &client) ||
        !ClientToScreen(hwnd, &origin))
        return false;
    // The virtual screen spans every monitor: it is the desktop. The program is DPI-aware, so
    // these are device pixels.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN) +
                     (GetSystemMetrics(SM_CXVIRTUALSCREEN) - client.right) / 2;
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN) +
                    (GetSystemMetrics(SM_CYVIRTUALSCREEN) - client.bottom) / 2;
    // The client area is centred; the window is placed by its frame, which lies around it.
    return SetWindowPos(hwnd, nullptr, left - (origin.x - frame.left), top - (origin.y - frame.top),
                        0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
}

#else

bool CentreOnDesktopNatively(QWidget*) {
    return false;
}

#endif

} // namespace widgets
