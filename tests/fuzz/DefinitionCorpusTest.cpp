// SPDX-License-Identifier: MIT
// Replays the definition fuzzer's seeds with the normal compiler, each with every chunk size.
#include "DefinitionFuzzCheck.h"
#include "TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

// The seed bytes are read from this absolute path, while the reader and scan checks write and read
// their files in the working folder.
TEST(DefinitionFuzzCorpus, EverySeedReadsAndScansAsTheReferenceSays) {
    const fs::path corpus = fs::absolute(THEME_DEFINITION_CORPUS);
    testsupport::ScratchDir dir;
    PrepareDefinitionFolder();
    int seeds = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        std::string bytes = testsupport::ReadFile(entry.path().string());
        // An empty file is skipped because it has no first byte to overwrite with a selector, and
        // CheckDefinitionInput would accept it anyway.
        if (bytes.empty())
            continue;
        // Every value of the first byte is tried, replacing the seed's own, so the same text is
        // read with every chunk size ChunkSize can give.
        for (int selector = 0; selector < 256; ++selector) {
            bytes[0] = static_cast<char>(selector);
            auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
            ASSERT_EQ(CheckDefinitionInput(data, bytes.size()), "")
                << entry.path().filename() << " with chunk selector " << selector;
        }
        ++seeds;
    }
    // Seeds are counted only when non-empty, so more than five must hold bytes.
    EXPECT_GT(seeds, 5) << "seeds missing in " << corpus;
}
