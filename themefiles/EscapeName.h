// SPDX-License-Identifier: MIT
#pragma once
// Names from a theme file or a definition are printed through this, so that a crafted name can
// neither forge an output line nor send a terminal escape.

#include <ostream>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence that starts `bytes`: 1 for an ASCII byte, 2 to 4
// for the others; 0 where none starts (a stray byte, an overlong form, a surrogate, a code point
// above U+10FFFF, a sequence cut short) and for no bytes.
size_t Utf8Length(std::string_view bytes);

// `bytes` with every control byte written as an escape: "\n", "\r", "\t", else "\xHH" (C0 bytes,
// DEL, the C1 controls whether raw or encoded as UTF-8). Printable bytes, UTF-8 included, stay.
std::string EscapeName(std::string_view bytes);
// The same, written to `out` as it is made, so that a long name is not copied first.
void WriteEscapedName(std::ostream& out, std::string_view bytes);
