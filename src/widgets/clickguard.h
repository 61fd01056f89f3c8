// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The second press of a double click whose first press hid its window: it acts on nothing.
#pragma once

namespace widgets {

// From now on, when a window hides after a mouse press on it (a form shown modally, a message box,
// the error report closing, or the main menu hiding itself to open another window), the next
// press of the same button that would make a double click of that one (within the double-click
// time and distance) reaches no window, nor do its double-click event and its release. Without
// this, the second click of a double click on "Сохранить заказ" lands on whatever lies under the
// closed editor, and that of one on "Меню заказов" on the grid of the window it opens. Later
// clicks go through as ever. Idempotent.
void GuardClicksAfterWindowHides();

} // namespace widgets
