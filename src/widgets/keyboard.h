// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The keyboard's own state, where the window system tells it (X11).
#pragma once

#include <QtGlobal>

#include <optional>

namespace widgets {

// Whether the key with this native scan code (an X keycode) is held down on the keyboard right
// now, asked of the window system; nothing where it cannot tell (offscreen, Wayland, Windows).
std::optional<bool> KeyIsDownNow(quint32 nativeScanCode);

} // namespace widgets
