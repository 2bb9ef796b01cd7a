// SPDX-License-Identifier: MIT
#include "EscapeName.h"

namespace {

void AppendHex(std::string& out, unsigned char byte) {
    static const char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
}

// The length of the well-formed UTF-8 sequence that starts `bytes`, or 0 when none does.
size_t Utf8Length(std::string_view bytes) {
    auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    size_t length;
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0; // no overlong forms
        if (lead == 0xed)
            high = 0x9f; // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xbf)
            return 0;
    return length;
}

} // namespace

std::string EscapeName(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            if (byte == '\n')
                out += "\\n";
            else if (byte == '\r')
                out += "\\r";
            else if (byte == '\t')
                out += "\\t";
            else if (byte < 0x20 || byte == 0x7f)
                AppendHex(out, byte);
            else
                out += static_cast<char>(byte);
            ++i;
            continue;
        }
        size_t length = Utf8Length(bytes.substr(i));
        if (length == 2 && byte == 0xc2 && static_cast<unsigned char>(bytes[i + 1]) < 0xa0) {
            // U+0080 to U+009F: the C1 controls, as a UTF-8 terminal reads them.
            AppendHex(out, byte);
            AppendHex(out, static_cast<unsigned char>(bytes[i + 1]));
        } else if (length > 0) {
            out.append(bytes.substr(i, length));
        } else if (byte < 0xa0) {
            // A lone byte 0x80 to 0x9F is a C1 control to a terminal in an 8-bit mode.
            AppendHex(out, byte);
        } else {
            // A single-byte character set's letter, as the definition file may hold.
            out += static_cast<char>(byte);
        }
        i += length > 0 ? length : 1;
    }
    return out;
}
