// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// BusyCursor: the busy pointer over the program's windows while long work keeps it from input.
#include "widgets/busycursor.h"

#include "widgets/x11.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QWindow>

namespace widgets {

namespace {

// Sends the cursor change now: the event loop, which would send it, waits for the work.
void sendToWindowSystem() {
#ifdef VENTOLA_X11
    if (xcb_connection_t* c = x11::connection())
        xcb_flush(c);
#endif
}

bool anyWindowShown() {
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWindow* w) { return w->isVisible(); });
}

} // namespace

BusyCursor::BusyCursor(bool busy) : busy_(busy && qGuiApp && anyWindowShown()) {
    if (!busy_)
        return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    sendToWindowSystem();
}

BusyCursor::~BusyCursor() {
    if (busy_)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace widgets
