// SPDX-License-Identifier: MIT
#pragma once
// Reads a compiled theme back and compares it with the workload it was made from.

#include "Workload.h"

#include <string>

// Empty when `themePath` holds exactly the workload: every found media file's bytes in order,
// an index entry per block with its line and offset, and every definition line as a record.
// Otherwise the first difference, in words.
std::string CheckTheme(const std::string& themePath, const Workload& workload);
