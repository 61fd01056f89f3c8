// How the operating system's errors read as I/O errors: an errno in, a code and a message out.
#include "core/inouterror.h"
#include "core/osfile.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct ErrorCase {
    const char* what;
    int osError;
    int code;
    const char* message;
};
void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.what;
}

class OsErrorCode : public testing::TestWithParam<ErrorCase> {};

TEST_P(OsErrorCode, MapsByMeaning) {
    const int code = core::ioCodeFromOsError(GetParam().osError);
    EXPECT_EQ(code, GetParam().code);
    EXPECT_STREQ(core::EInOutError(code).what(), GetParam().message);
}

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

} // namespace
