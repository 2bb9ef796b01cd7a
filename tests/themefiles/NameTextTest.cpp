// SPDX-License-Identifier: MIT
#include "NameText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NameText, Utf8WhereValidLatin1Otherwise) {
    const struct {
        std::string bytes;
        QString text;
    } cases[] = {
        {"Key=plain.bmp", "Key=plain.bmp"},
        {"b\xC3\xA4"
         "ck",
         QString::fromUtf8("b\u00E4ck")},
        {"\xE2\x82\xAC.wav", QString::fromUtf8("\u20AC.wav")},
        {"\xF0\x9F\x8E\xB5.wav", QString::fromUtf8("\U0001F3B5.wav")},
        // A byte order mark at the start stays, as its bytes do in the files.
        {"\xEF\xBB\xBF"
         "Key=a.bmp",
         QChar(0xFEFF) + QString("Key=a.bmp")},
        {std::string("a\0b", 3), QString("a") + QChar(0) + "b"},
        {"b\xE4"
         "ck",
         QString::fromLatin1("b\xE4"
                             "ck")},
        {"end\xC3", QString::fromLatin1("end\xC3")},                     // cut short
        {"\xC0\xAF", QString::fromLatin1("\xC0\xAF")},                   // overlong "/"
        {"\xED\xA0\x80", QString::fromLatin1("\xED\xA0\x80")},           // a surrogate
        {"\xF4\x90\x80\x80", QString::fromLatin1("\xF4\x90\x80\x80")},   // beyond U+10FFFF
        {"\x80x", QString::fromLatin1("\x80x")},                         // a lone continuation byte
        {"\xC3\xA4 and \xE4", QString::fromLatin1("\xC3\xA4 and \xE4")}, // mixed: all Latin-1
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameText(c.bytes), c.text) << c.bytes;
}

} // namespace
