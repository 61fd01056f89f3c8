// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The order file's place: the directory of the running executable.
#include "core/orderfile.h"

#include "core/oscheck.h"

namespace core {

std::string programDirectory(FileSystem& fs) {
    std::string executable;
    checkOs(fs.executablePath(executable));
    return directoryOf(executable);
}

} // namespace core
