// SPDX-License-Identifier: MIT
// list writes what it reads as it reads it, in either format: a theme of many entries costs no
// more memory than one of a few.
#include "AddressSpaceBound.h"
#include "ChildProcess.h"
#include "ReaderSupport.h"

#include "ThemeTool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

size_t Count(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// A million entries listed in a child that may map only 16 MiB more than it has: holding the
// entries before writing them (about 490 MB for JSON) dies there with nothing printed.
TEST(ThemeTool, ListingAMillionEntriesKeepsNoCopyOfThem) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    ScratchDir temp(ScratchDir::kStay);
    constexpr std::int64_t kEntries = 1000000;
    const fs::path theme = temp / "million.thm";
    WriteBytes(theme, testsupport::ManyEmptyEntriesTheme(kEntries));
    const std::int64_t indexStart = 8 + 4 * kEntries, themeStart = indexStart + 9 * kEntries;
    struct Case {
        const char* format;
        std::string start, end, entry; // how the listing starts and ends, and an entry of it
    };
    const Case cases[] = {
        {"text", "IndexStart " + std::to_string(indexStart) + "\n", "\t0\t\nDefinition lines 0\n",
         "\t0\t\n"},
        {"json", "{\"entries\":[{\"line\":\"\",\"offset\":8,\"size\":0},",
         "\"offset\":" + std::to_string(indexStart - 4) +
             ",\"size\":0}],\"indexStart\":" + std::to_string(indexStart) +
             ",\"lines\":[],\"themeStart\":" + std::to_string(themeStart) + "}\n",
         "{\"line\":"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const fs::path listing = temp / (std::string(c.format) + ".out");
        const testsupport::ChildOutcome child = testsupport::RunInChild(
            [&] {
                std::ofstream out(listing, std::ios::binary);
                std::ostringstream err;
                const testsupport::AddressSpaceBound bounded(16 << 20);
                if (!bounded.Bound())
                    return std::string("no bound");
                const int status = RunThemeTool(
                    {"list", std::string("--format=") + c.format, theme.string()}, out, err);
                return std::to_string(status) + " " + err.str();
            },
            120);
        ASSERT_TRUE(child.Finished()) << child.Why();
        EXPECT_EQ(child.report, "0 ");
        const std::string text = ReadFile(listing);
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << text.substr(0, 200);
        ASSERT_GE(text.size(), c.end.size());
        EXPECT_EQ(text.substr(text.size() - c.end.size()), c.end);
        EXPECT_EQ(Count(text, c.entry), static_cast<size_t>(kEntries));
    }
}

} // namespace
