// SPDX-License-Identifier: MIT
#include "EscapeName.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(EscapeName, ControlBytesAreEscapedAndPrintableBytesStay) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"plain=back.bmp", "plain=back.bmp"},
        {"", ""},
        {"a\nb", "a\\nb"},
        {"a\rb", "a\\rb"},
        {"a\tb", "a\\tb"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash and \"quotes\"", "back\\slash and \"quotes\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa8"},
        {"\xc4\x80", "\xc4\x80"}, // U+0100: its second byte is 0x80, no control
        {"\xc2\x9b"
         "1m",
         "\\xc2\\x9b1m"}, // U+009B, a CSI to a UTF-8 terminal
        {"\x9b"
         "1m",
         "\\x9b1m"},                       // a raw CSI byte
        {"caf\xe9", "caf\xe9"},            // a Latin-1 letter stays
        {"\xc3", "\xc3"},                  // a cut-off sequence: its lead byte is no control
        {"\xed\xa0\x80", "\xed\xa0\\x80"}, // a surrogate is no UTF-8: byte by byte
        {"\t\n\x01\xc2\x85", "\\t\\n\\x01\\xc2\\x85"}, // escapes one after another
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeName(c.bytes), c.shown) << c.shown;
        std::ostringstream written;
        WriteEscapedName(written, c.bytes);
        EXPECT_EQ(written.str(), c.shown) << c.shown;
    }
}

} // namespace
