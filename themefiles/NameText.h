// SPDX-License-Identifier: MIT
#pragma once
// Bytes of a line or a name as text, for every window of the project.

#include <QString>

#include <string_view>

// A line's bytes as text: UTF-8 where they are valid UTF-8, Latin-1 otherwise.
QString NameText(std::string_view bytes);
// True when every byte is ASCII, where both readings agree and the bytes are their own text.
bool IsAscii(std::string_view bytes);
