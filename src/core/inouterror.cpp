// EInOutError: the failure of a file operation, with its numeric I/O error code.
#include "core/inouterror.h"

#include <cstdio>

namespace core {

std::string ioErrorMessage(int code) {
    switch (code) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "Access denied";
    case 15:
        return "Invalid drive specified";
    case 100:
        return "Read past end of file";
    case 101:
        return "Disk Full";
    default: {
        char text[48];
        std::snprintf(text, sizeof text, "Unknown Run-Time error : %3.3d", code);
        return text;
    }
    }
}

} // namespace core
