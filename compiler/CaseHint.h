#pragma once
// A hint for a media path that was not found only because of letter case: names are compared
// case-sensitively here, while theme definitions were often written where they are not.

#include <optional>
#include <string>

// The path of an existing entry that `mediaPath` names when letters a to z are compared without
// regard to case, folder by folder from the working directory (or "/"); nothing when `mediaPath`
// exists as spelt or no such entry exists. "*" and "?" in the last component match as wildcards.
// When several entries fit, the first in byte order is taken. Never throws for a missing folder.
std::optional<std::string> FindCaseVariant(const std::string& mediaPath);

// The tooltip for a definition line listed as not found: names the file its media path matches
// in another letter case, or nothing when there is none.
std::optional<std::string> CaseHintFor(const std::string& definitionLine);
