// EInOutError: the failure of a file operation, with its numeric I/O error code.
#pragma once

#include <stdexcept>
#include <string>

namespace core {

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
