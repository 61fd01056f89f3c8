// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The order file's operations turn the file layer's OS errors into EInOutError here.
#pragma once

#include "core/inouterror.h"
#include "core/osfile.h"

namespace core {

[[noreturn]] inline void raiseOsError(int osError) {
    throw EInOutError(ioCodeFromOsError(osError));
}

// Raises the I/O error of a call of the file layer that failed (0: it did not).
inline void checkOs(int osError) {
    if (osError != 0)
        raiseOsError(osError);
}

} // namespace core
