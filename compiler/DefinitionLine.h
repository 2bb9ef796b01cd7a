// SPDX-License-Identifier: MIT
#pragma once
// The unit of the definition file.

#include <string>

// One line of the definition file, without its line break, byte for byte as read.
using DefinitionLine = std::string;
