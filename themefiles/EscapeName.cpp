// SPDX-License-Identifier: MIT
#include "EscapeName.h"

size_t Utf8Length(std::string_view bytes) {
    if (bytes.empty())
        return 0;
    auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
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

namespace {

// Hands `sink` the escaped form of `bytes` piece by piece: each run of bytes that stay as they
// are in one piece, so that a long name is neither copied nor written a byte at a time.
template <typename Sink> void Escape(std::string_view bytes, Sink sink) {
    static const char kDigits[] = "0123456789abcdef";
    char escape[8];
    size_t escapeSize = 0;
    auto hex = [&](unsigned char byte) {
        escape[escapeSize++] = '\\';
        escape[escapeSize++] = 'x';
        escape[escapeSize++] = kDigits[byte >> 4];
        escape[escapeSize++] = kDigits[byte & 0xf];
    };
    auto named = [&](char letter) {
        escape[escapeSize++] = '\\';
        escape[escapeSize++] = letter;
    };
    size_t kept = 0; // where the bytes that stay, not yet handed on, begin
    for (size_t i = 0; i < bytes.size();) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        size_t length = 1;
        escapeSize = 0;
        if (byte < 0x80) {
            if (byte == '\n')
                named('n');
            else if (byte == '\r')
                named('r');
            else if (byte == '\t')
                named('t');
            else if (byte < 0x20 || byte == 0x7f)
                hex(byte);
        } else if (size_t utf8 = Utf8Length(bytes.substr(i)); utf8 > 0) {
            length = utf8;
            // U+0080 to U+009F: the C1 controls, as a UTF-8 terminal reads them.
            if (length == 2 && byte == 0xc2 && static_cast<unsigned char>(bytes[i + 1]) < 0xa0) {
                hex(byte);
                hex(static_cast<unsigned char>(bytes[i + 1]));
            }
        } else if (byte < 0xa0) {
            // A lone byte 0x80 to 0x9F is a C1 control to a terminal in an 8-bit mode.
            hex(byte);
        }
        // Else a single-byte character set's letter, as the definition file may hold: it stays.
        if (escapeSize > 0) {
            sink(bytes.substr(kept, i - kept));
            sink(std::string_view(escape, escapeSize));
            kept = i + length;
        }
        i += length;
    }
    sink(bytes.substr(kept));
}

} // namespace

std::string EscapeName(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    Escape(bytes, [&](std::string_view piece) { out += piece; });
    return out;
}

void WriteEscapedName(std::ostream& out, std::string_view bytes) {
    Escape(bytes, [&](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    });
}
