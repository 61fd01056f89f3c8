// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The taskbar rule: the main window is the program's one taskbar entry; no other window has one
// while it is on screen. A minimised window has one, so that the user finds it again.
#pragma once

namespace widgets {

// Watches, from now on, every top-level window of the application: each time one other than the
// main window is shown, it is marked as a window the taskbar leaves out; while it is minimised
// (and not minimised with the window it belongs to), it is on the taskbar. Every window that may
// have an entry gets the application title as its icon name, which taskbars on X11 show for it
// apart from the caption. On Windows, which leaves owned windows off the taskbar by itself, only
// a minimised window is put on it. Where the platform has no such hint, nothing is done.
// Idempotent.
void KeepSubWindowsOffTaskbar();

} // namespace widgets
