// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// BusyCursor: the busy pointer over the program's windows while long work keeps it from input.
#pragma once

namespace widgets {

// While it lives, the pointer is the busy cursor over every window of the program; it comes
// back when the object ends, also by an exception. Nested ones stack. The change is sent to the
// window system at once, since the work that follows keeps the event loop from sending it.
// With `busy` false it does nothing: short work would only make the pointer flicker. Nor does it
// while no window of the program is on the screen (the load at start-up, before the main menu
// shows): there is no window for the pointer to be over, and setting it would only cost time.
class BusyCursor {
public:
    explicit BusyCursor(bool busy = true);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool busy_;
};

} // namespace widgets
