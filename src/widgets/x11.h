// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The program's connection to the X server and an owner for xcb's replies, for the pieces that
// talk to the window system themselves (taskbar, placement, keyboard, busy cursor).
#pragma once

#include <QGuiApplication>

#if defined(VENTOLA_HAVE_XCB) && QT_CONFIG(xcb)
#define VENTOLA_X11 1
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace widgets::x11 {

// xcb hands each reply over to be freed with free().
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// Qt's own connection, or null on another platform (offscreen, Wayland) or before the
// application object exists.
inline xcb_connection_t* connection() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace widgets::x11
#endif
