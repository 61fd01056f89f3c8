// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The keyboard's own state, where the window system tells it (X11).
#include "widgets/keyboard.h"

#include "widgets/x11.h"

namespace widgets {

#ifdef VENTOLA_X11

std::optional<bool> KeyIsDownNow(quint32 nativeScanCode) {
    if (nativeScanCode == 0 || nativeScanCode > 255)
        return std::nullopt;
    xcb_connection_t* c = x11::connection();
    if (!c)
        return std::nullopt;
    const x11::Reply<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    if (!keymap)
        return std::nullopt;
    return (keymap->keys[nativeScanCode / 8] >> (nativeScanCode % 8) & 1) != 0;
}

#else

// Without XCB the answer is unknown, which callers must not take for "up".
std::optional<bool> KeyIsDownNow(quint32) {
    return std::nullopt;
}

#endif

} // namespace widgets
