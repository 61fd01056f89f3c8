// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The old order file kept under a second, dated name beside it while a save replaces it, so that
// bytes no load could read outlive the save.
#pragma once

#include "core/osfile.h"

#include <string>

namespace core {

// The old file under a second name beside it, "nomers.dat.2027-01-02_21-05-33" (then "-2",
// "-3", ... where that name is taken, never over another file): a hard link, or a flushed copy
// where the file system has none, so that its bytes outlive the replace of its first name. The
// name never ends in ".tmp", so no sweep of leftovers takes it. Until done(), the name is removed
// again on the way out: a save that fails before the replace leaves the old file whole under its
// own name alone. Raises EInOutError when no second name can be made.
class KeptFile {
public:
    KeptFile(FileSystem& fs, const std::string& target);
    ~KeptFile();
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

    void done() { done_ = true; }

private:
    FileSystem& fs_;
    std::string path_;
    bool done_ = false;
};

} // namespace core
