// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The fixed messages of the I/O error codes.
#include "core/inouterror.h"

#include <gtest/gtest.h>

namespace {

// Each pair of a code and its expected text runs as a separate test, which builds the error from
// the code alone and checks that it gives back both.
struct MessageCase {
    int code;
    const char* message;
};

class IoErrorMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(IoErrorMessage, IsTheFixedText) {
    const core::EInOutError e(GetParam().code);
    EXPECT_EQ(e.code(), GetParam().code);
    // Compares the characters, case included; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(e.what(), GetParam().message);
}

// Codes without a text of their own share a fallback that pads the number with zeros to three
// digits: 7 gives 007, 40 gives 040, and 1234 keeps all four.
INSTANTIATE_TEST_SUITE_P(
    Codes, IoErrorMessage,
    testing::Values(MessageCase{2, "File not found"}, MessageCase{3, "Invalid filename"},
                    MessageCase{4, "Too many open files"}, MessageCase{5, "Access denied"},
                    MessageCase{15, "Invalid drive specified"},
                    MessageCase{100, "Read past end of file"}, MessageCase{101, "Disk Full"},
                    MessageCase{150, "Unknown Run-Time error : 150"},
                    MessageCase{7, "Unknown Run-Time error : 007"},
                    MessageCase{40, "Unknown Run-Time error : 040"},
                    MessageCase{1234, "Unknown Run-Time error : 1234"}));

} // namespace
