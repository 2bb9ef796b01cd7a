// SPDX-License-Identifier: MIT
#pragma once
// The definition reader and the scan checked against a plain reference split, for one input:
// its first byte chooses the reader's chunk size, the rest is the definition text.

#include <cstddef>
#include <cstdint>
#include <string>

// Makes the working folder hold the media the seeds name: a.bmp, x.GIF and the folder d.wav.
void PrepareDefinitionFolder();

// Reads `data` with the reader and runs the scan over it as "Theme.Dat" of the working folder;
// returns what went wrong, or an empty text.
std::string CheckDefinitionInput(const std::uint8_t* data, size_t size);
