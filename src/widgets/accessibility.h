// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How the program's windows read through the accessibility interfaces (screen readers).
#pragma once

namespace widgets {

// From now on, every form reads as a window named by its caption: a frame, or a dialog when it
// has dialog buttons (a default or a cancel button). Qt would present a plain top-level widget as
// a "filler", which a screen reader does not announce as a window. A TComboBox reads as a combo
// box named by its accessible name, its current text being its value. Idempotent.
void InstallFormAccessibility();

} // namespace widgets
