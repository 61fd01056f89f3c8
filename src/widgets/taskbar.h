// The taskbar rule: the main window is the program's one taskbar entry; no other window has one.
#pragma once

namespace widgets {

// Watches, from now on, every top-level window of the application: each time one other than the
// main window is shown, it is marked as a window the taskbar leaves out. Where the platform does
// this by itself (owned windows on Windows) or has no such hint, nothing is done. Idempotent.
void KeepSubWindowsOffTaskbar();

} // namespace widgets
