// SPDX-License-Identifier: MIT
#include "ThemeFormat.h"

#include "File.h"
#include "FileError.h"

#include <string>

void CheckThemeSize(std::int64_t size, std::string_view what) {
    // A size equal to the limit passes; only a larger one throws.
    if (size > kMaxThemeSize)
        throw FileError(FileErrorKind::ThemeTooLarge, 0, {}, {}, {.detail = std::string(what)});
}

void WriteCountedString(FileWriter& file, std::string_view text) {
    // Checked before the cast to int32, so the stored length cannot wrap.
    CheckThemeSize(static_cast<std::int64_t>(text.size()),
                   "a text of " + std::to_string(text.size()) + " bytes");
    file.WriteInt32(static_cast<std::int32_t>(text.size()));
    file.Write(text);
}
