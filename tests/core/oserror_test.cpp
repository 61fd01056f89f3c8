// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How the operating system's errors read as I/O errors: an errno in, a code and a message out.
#include "core/inouterror.h"
#include "core/osfile.h"

#include <gtest/gtest.h>

#include "oserrors.h"

#include <cerrno>
#include <set>

namespace {

// Checks the translation from a system error number to an I/O code, and from that code to message
// text. Each row of a platform's table is an ErrorCase, which the parameterized test feeds through
// core::ioCodeFromOsError and then core::EInOutError. The preprocessor picks one table,
// GetLastError values on Windows or errno values elsewhere, while the test body is shared.
struct ErrorCase {
    // Becomes the suffix of the generated test name, so it must be unique within its table and
    // hold only letters, digits and underscores.
    const char* what;
    int osError;
    int code;
    // Compared in full. Codes without a text of their own show the number padded to three digits,
    // so 33 reads "033".
    const char* message;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrorCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.what;
}

class OsErrorCode : public testing::TestWithParam<ErrorCase> {};

TEST_P(OsErrorCode, MapsByMeaning) {
    const int code = core::ioCodeFromOsError(GetParam().osError);
    EXPECT_EQ(code, GetParam().code);
    EXPECT_STREQ(core::EInOutError(code).what(), GetParam().message);
}

#ifdef _WIN32
// GetLastError codes: below 19 as they are, 19 to 31 plus 131, and the named exceptions.
INSTANTIATE_TEST_SUITE_P(
    GetLastError, OsErrorCode,
    testing::Values(
        ErrorCase{"FileNotFound", ERROR_FILE_NOT_FOUND, 2, "File not found"},
        ErrorCase{"PathNotFound", ERROR_PATH_NOT_FOUND, 3, "Invalid filename"},
        ErrorCase{"TooManyOpenFiles", ERROR_TOO_MANY_OPEN_FILES, 4, "Too many open files"},
        ErrorCase{"AccessDenied", ERROR_ACCESS_DENIED, 5, "Access denied"},
        ErrorCase{"InvalidDrive", ERROR_INVALID_DRIVE, 15, "Invalid drive specified"},
        ErrorCase{"NotSameDevice", ERROR_NOT_SAME_DEVICE, 17, "Unknown Run-Time error : 017"},
        ErrorCase{"WriteProtect", ERROR_WRITE_PROTECT, 150, "Unknown Run-Time error : 150"},
        ErrorCase{"GenFailure", ERROR_GEN_FAILURE, 162, "Unknown Run-Time error : 162"},
        ErrorCase{"SharingViolation", ERROR_SHARING_VIOLATION, 5, "Access denied"},
        ErrorCase{"LockViolation", ERROR_LOCK_VIOLATION, 33, "Unknown Run-Time error : 033"},
        ErrorCase{"HandleDiskFull", ERROR_HANDLE_DISK_FULL, 101, "Disk Full"},
        ErrorCase{"DiskFull", ERROR_DISK_FULL, 101, "Disk Full"},
        ErrorCase{"QuotaExceeded", oserr::QuotaExceeded, 101, "Disk Full"},
        ErrorCase{"DirNotEmpty", ERROR_DIR_NOT_EMPTY, 5, "Access denied"},
        ErrorCase{"AlreadyExists", ERROR_ALREADY_EXISTS, 5, "Access denied"},
        ErrorCase{"FilenameTooLong", ERROR_FILENAME_EXCED_RANGE, 3, "Invalid filename"},
        ErrorCase{"BadPathname", ERROR_BAD_PATHNAME, 3, "Invalid filename"},
        ErrorCase{"InvalidParameter", ERROR_INVALID_PARAMETER, 87, "Unknown Run-Time error : 087"},
        // Codes of no meaning here whose own numbers would read as codes they do not mean.
        ErrorCase{"TooManySemaphores", ERROR_TOO_MANY_SEMAPHORES, 65636,
                  "Unknown Run-Time error : 65636"},
        ErrorCase{"ExclusiveSemaphoreOwned", ERROR_EXCL_SEM_ALREADY_OWNED, 65637,
                  "Unknown Run-Time error : 65637"},
        ErrorCase{"NotLocked", ERROR_NOT_LOCKED, 65694, "Unknown Run-Time error : 65694"},
        ErrorCase{"SignalPending", ERROR_SIGNAL_PENDING, 65698, "Unknown Run-Time error : 65698"}),
    [](const auto& info) { return std::string(info.param.what); });

// The codes that do read as I/O codes of a meaning of their own, and only these.
const std::set<int> Meaningful = {ERROR_FILE_NOT_FOUND,
                                  ERROR_PATH_NOT_FOUND,
                                  ERROR_TOO_MANY_OPEN_FILES,
                                  ERROR_ACCESS_DENIED,
                                  ERROR_INVALID_DRIVE,
                                  19,
                                  20,
                                  21,
                                  22,
                                  23,
                                  24,
                                  25,
                                  26,
                                  27,
                                  28,
                                  29,
                                  30,
                                  31,
                                  ERROR_SHARING_VIOLATION,
                                  ERROR_HANDLE_DISK_FULL,
                                  ERROR_DISK_FULL,
                                  ERROR_DIR_NOT_EMPTY,
                                  ERROR_BAD_PATHNAME,
                                  ERROR_ALREADY_EXISTS,
                                  ERROR_FILENAME_EXCED_RANGE,
                                  oserr::QuotaExceeded};
constexpr int LastOsError = 0xFFFF; // Windows error codes fit in 16 bits
#else
INSTANTIATE_TEST_SUITE_P(
    Errno, OsErrorCode,
    testing::Values(ErrorCase{"ENOENT", ENOENT, 2, "File not found"},
                    ErrorCase{"PathNotFound", core::PathNotFoundError, 3, "Invalid filename"},
                    ErrorCase{"ENOTDIR", ENOTDIR, 3, "Invalid filename"},
                    ErrorCase{"ENAMETOOLONG", ENAMETOOLONG, 3, "Invalid filename"},
                    ErrorCase{"EMFILE", EMFILE, 4, "Too many open files"},
                    ErrorCase{"ENFILE", ENFILE, 4, "Too many open files"},
                    ErrorCase{"EACCES", EACCES, 5, "Access denied"},
                    ErrorCase{"EPERM", EPERM, 5, "Access denied"},
                    ErrorCase{"EISDIR", EISDIR, 5, "Access denied"},
                    ErrorCase{"EBUSY", EBUSY, 5, "Access denied"},
                    ErrorCase{"ETXTBSY", ETXTBSY, 5, "Access denied"},
                    ErrorCase{"EWOULDBLOCK", EWOULDBLOCK, 5, "Access denied"},
                    ErrorCase{"ENOSPC", ENOSPC, 101, "Disk Full"},
                    ErrorCase{"EDQUOT", EDQUOT, 101, "Disk Full"},
                    ErrorCase{"EROFS", EROFS, 150, "Unknown Run-Time error : 150"},
                    ErrorCase{"EIO", EIO, 162, "Unknown Run-Time error : 162"},
                    ErrorCase{"ELOOP", ELOOP, ELOOP, "Unknown Run-Time error : 040"},
                    ErrorCase{"EFBIG", EFBIG, EFBIG, "Unknown Run-Time error : 027"},
                    // A rename onto a folder that holds files.
                    ErrorCase{"EEXIST", EEXIST, 5, "Access denied"},
                    ErrorCase{"ENOTEMPTY", ENOTEMPTY, 5, "Access denied"},
                    ErrorCase{"EAGAIN", EAGAIN, 5, "Access denied"},
                    // No meaning here, and their own numbers would read as codes they do not
                    // mean: 1000 is added.
                    ErrorCase{"ESRCH", ESRCH, 1003, "Unknown Run-Time error : 1003"},
                    ErrorCase{"EINTR", EINTR, 1004, "Unknown Run-Time error : 1004"},
                    ErrorCase{"ENOTBLK", ENOTBLK, 1015, "Unknown Run-Time error : 1015"},
                    ErrorCase{"ENETDOWN", ENETDOWN, 1100, "Unknown Run-Time error : 1100"},
                    ErrorCase{"ENETUNREACH", ENETUNREACH, 1101, "Unknown Run-Time error : 1101"},
                    ErrorCase{"ESTALE", ESTALE, ESTALE, "Unknown Run-Time error : 116"}),
    [](const auto& info) { return std::string(info.param.what); });

// clang-format off
const std::set<int> Meaningful = {ENOENT, core::PathNotFoundError, ENOTDIR, ENAMETOOLONG, EMFILE,
                                  ENFILE, EACCES, EPERM, EISDIR, EBUSY, ETXTBSY, EAGAIN, EEXIST,
                                  ENOTEMPTY, ENOSPC, EDQUOT, EROFS, EIO};
// clang-format on
constexpr int LastOsError = 4095; // the kernel's errors are 1 to 4095
#endif

// Whatever the system says, its error reads as a code of that meaning or as a number of none:
// never under a code of the table it does not mean, as EINTR (4) would read "Too many open
// files" and ENETDOWN (100) "Read past end of file".
TEST(OsErrorCodes, NoErrorReadsAsACodeItDoesNotMean) {
    for (int error = 1; error <= LastOsError; ++error) {
        if (Meaningful.contains(error))
            continue;
        const int code = core::ioCodeFromOsError(error);
        EXPECT_FALSE(core::isMeaningfulIoCode(code)) << "error " << error << " reads as " << code;
    }
}

} // namespace
