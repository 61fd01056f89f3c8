// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// EInOutError: the failure of a file operation, with its numeric I/O error code.
#include "core/inouterror.h"

#include <cstdio>

namespace core {

bool isMeaningfulIoCode(int code) {
    switch (code) {
    case io::FileNotFound:
    case io::InvalidFilename:
    case io::TooManyOpenFiles:
    case io::AccessDenied:
    case io::InvalidDrive:
    case io::ReadPastEnd:
    case io::DiskFull:
        return true;
    default:
        // Both ends count, so 150 and 162 pass while 149 and 163 do not.
        return code >= io::WriteProtected && code <= io::GeneralFailure;
    }
}

// Only the seven codes listed have a text of their own. A device error such as 150 is meaningful
// to isMeaningfulIoCode() yet still takes the default branch.
std::string ioErrorMessage(int code) {
    switch (code) {
    case io::FileNotFound:
        return "File not found";
    case io::InvalidFilename:
        return "Invalid filename";
    case io::TooManyOpenFiles:
        return "Too many open files";
    case io::AccessDenied:
        return "Access denied";
    case io::InvalidDrive:
        return "Invalid drive specified";
    case io::ReadPastEnd:
        return "Read past end of file";
    case io::DiskFull:
        return "Disk Full";
    default: {
        // The prefix takes 25 characters and a 32-bit int at most 11, so 48 bytes hold every
        // message with its terminator.
        char text[48];
        // The precision pads with zeros to three digits: 7 reads 007, while 1234 is printed whole.
        std::snprintf(text, sizeof text, "Unknown Run-Time error : %3.3d", code);
        return text;
    }
    }
}

} // namespace core
