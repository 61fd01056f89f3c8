// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Placement in the screen's own pixels where the window system allows it (X11, Windows).
#pragma once

class QWidget;

namespace widgets {

// Puts the window, shown but not yet on screen, so that its client area is at the centre of the
// desktop counted in device pixels: left = (desktop width - window width) / 2, top likewise, each
// half rounded toward zero. On a scaled screen Qt's own coordinates cannot name every device
// pixel (at 1.5 times, one in three), so the centre is set on the native window itself. Returns
// false where this is not done (offscreen, Wayland).
bool CentreOnDesktopNatively(QWidget* window);

} // namespace widgets
