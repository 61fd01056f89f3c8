// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Start-up: creates the four windows in their fixed order and shows the main menu.
#pragma once

namespace ventola {
void StartUp();
}
