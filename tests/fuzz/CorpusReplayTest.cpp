// SPDX-License-Identifier: MIT
// Replays the reader fuzzer's seed corpus with the normal compiler, so each seed stays clean.
#include "ReaderFuzzTarget.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace fs = std::filesystem;

TEST(ReaderFuzzCorpus, EverySeedWalksCleanly) {
    const fs::path corpus = THEME_FUZZ_CORPUS;
    int seeds = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(
            FuzzThemeReader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
            << entry.path();
        ++seeds;
    }
    EXPECT_GT(seeds, 0) << "no seeds in " << corpus;
}
