// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The raw errors of this system's file layer, named by meaning, and test helpers that differ by
// system: the tests inject errno values on POSIX and GetLastError codes on Windows.
#pragma once

#ifdef _WIN32
#include "core/win32.h"
#else
#include <cerrno>
#endif

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace oserr {

#ifdef _WIN32
inline constexpr int NotFound = ERROR_FILE_NOT_FOUND;
inline constexpr int AccessDenied = ERROR_ACCESS_DENIED;
inline constexpr int TooManyOpen = ERROR_TOO_MANY_OPEN_FILES;
inline constexpr int Busy = ERROR_SHARING_VIOLATION;
inline constexpr int Locked = ERROR_SHARING_VIOLATION; // the share mode is the lock
inline constexpr int IoError = ERROR_GEN_FAILURE;
inline constexpr int Invalid = ERROR_INVALID_PARAMETER;
inline constexpr int NameTooLong = ERROR_FILENAME_EXCED_RANGE;
inline constexpr int ReadOnlyMedium = ERROR_WRITE_PROTECT;
inline constexpr int DiskFull = ERROR_DISK_FULL;
inline constexpr int QuotaExceeded = 1295; // ERROR_DISK_QUOTA_EXCEEDED, not in mingw-w64's headers
inline constexpr int OtherDevice = ERROR_NOT_SAME_DEVICE;
inline constexpr int Overflow = ERROR_ARITHMETIC_OVERFLOW;
#else
inline constexpr int NotFound = ENOENT;
inline constexpr int AccessDenied = EACCES;
inline constexpr int TooManyOpen = EMFILE;
inline constexpr int Busy = EBUSY;
inline constexpr int Locked = EWOULDBLOCK;
inline constexpr int IoError = EIO;
inline constexpr int Invalid = EINVAL;
inline constexpr int NameTooLong = ENAMETOOLONG;
inline constexpr int ReadOnlyMedium = EROFS;
inline constexpr int DiskFull = ENOSPC;
inline constexpr int QuotaExceeded = EDQUOT;
inline constexpr int OtherDevice = EXDEV;
inline constexpr int Overflow = EOVERFLOW;
#endif

} // namespace oserr

namespace ostest {

// A path from UTF-8 text: on Windows a narrow std::string would be read in the ANSI code page.
inline std::filesystem::path path(std::string_view utf8) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// The UTF-8 text of a path.
inline std::string text(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

// How many files, pipes and the like the process holds open: its descriptors on POSIX, its
// handles on Windows.
inline std::size_t openHandles() {
#ifdef _WIN32
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
#else
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
#endif
}

} // namespace ostest
