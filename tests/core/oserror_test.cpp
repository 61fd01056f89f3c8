// How the operating system's errors read as I/O errors: an errno in, a code and a message out.
#include "core/inouterror.h"
#include "core/osfile.h"

#include <gtest/gtest.h>

#include "oserrors.h"

#include <cerrno>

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
    // Builds the message from the returned code, not the expected one, so the row covers both
    // steps chained. The temporary exception lives until the comparison ends, which keeps the
    // what() pointer valid.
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
        ErrorCase{"InvalidParameter", ERROR_INVALID_PARAMETER, 87, "Unknown Run-Time error : 087"}),
    [](const auto& info) { return std::string(info.param.what); });
#else
// Several errno values share a code: EACCES, EPERM and EBUSY all give 5. ELOOP and EFBIG pass
// through unchanged, and their messages spell out the Linux numbers: ELOOP is 40 there, hence
// "040". A platform that numbers them differently would fail on the text though the code matched.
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
                    ErrorCase{"EFBIG", EFBIG, EFBIG, "Unknown Run-Time error : 027"}),
    [](const auto& info) { return std::string(info.param.what); });
#endif

} // namespace
