// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// EInOutError: the failure of a file operation, with its numeric I/O error code.
#pragma once

#include <stdexcept>
#include <string>

namespace core {

// The I/O error codes the program raises by name. Any other code stands for itself and reads
// "Unknown Run-Time error : NNN".
namespace io {
inline constexpr int FileNotFound = 2;
inline constexpr int InvalidFilename = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int InvalidDrive = 15;
inline constexpr int ReadPastEnd = 100;
inline constexpr int DiskFull = 101;
inline constexpr int WriteProtected = 150; // the first of the device errors, 150 to 162
inline constexpr int GeneralFailure = 162; // the last of them
} // namespace io

// Whether `code` has a meaning of its own among the I/O codes: the named ones above and the
// device errors 150 to 162. An OS error that means none of these must never be shown under one
// of them: each file layer gives such an error a number outside this set (see ioCodeFromOsError).
bool isMeaningfulIoCode(int code);

// The fixed English message of an I/O error code.
std::string ioErrorMessage(int code);

class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(int code) : std::runtime_error(ioErrorMessage(code)), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

} // namespace core
