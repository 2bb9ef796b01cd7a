// SPDX-License-Identifier: MIT
#include "MediaLookup.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

using testsupport::ScratchDir;
using testsupport::WriteFile;

struct LookupCase {
    std::string path;
    bool exists;
};

TEST(MediaLookup, MatchesEntriesOfEveryKind) {
    ScratchDir dir;
    WriteFile("back.bmp", "0123456789");
    WriteFile(".hidden.wav", "");
    WriteFile("a[1].bmp", "");
    WriteFile("back\\slash.bmp", "");
    std::filesystem::create_directories("sub/deeper");
    WriteFile("sub/in.gif", "x");
    std::filesystem::create_directory("folder.bmp");
    std::filesystem::create_symlink("nowhere", "dangling.wav");
    ASSERT_EQ(mkfifo("pipe.wav", 0600), 0);
    std::filesystem::create_directory("star*dir");
    WriteFile("star*dir/x.bmp", "");

    const LookupCase cases[] = {
        {"back.bmp", true},
        {"./back.bmp", true},
        {dir / "back.bmp", true},
        {"gone.wav", false},
        {"Back.bmp", false}, // names are case-sensitive here
        {"*.bmp", true},
        {"b*.bmp", true},
        {"*k.bmp", true},
        {"x*.bmp", false},
        {"back.bm?", true},
        {"?ack.bmp", true},
        {"??back.bmp", false},
        {"back.bmp?", false},
        {"*", true},
        {"a[1].bmp", true}, // brackets are literal
        {"a[12].bmp", false},
        {"a1.bmp", false},
        {"a[?].bmp", true},
        {"back\\slash.bmp", true}, // backslash is literal
        {"back\\*.bmp", true},
        {".hidden.wav", true},
        {"*.wav", true}, // also finds the hidden name, the link and the fifo
        {"folder.bmp", true},
        {"dangling.wav", true},
        {"pipe.wav", true},
        {"sub/in.gif", true},
        {"sub/*.gif", true},
        {"sub/*.bmp", false},
        {"s?b/in.gif", false}, // wildcards only in the last component
        {"star*dir/x.bmp", true},
        {"nofolder/in.gif", false},
        {"nofolder/*.gif", false},
        {"back.bmp/x", false},
        {"", false},
        // A pattern's literal start picks the entries to try: each side of it, and "." and "..".
        {"ba*", true},
        {"back\\s*", true},
        {"backs*", false},
        {"a[1]*", true},
        {"a[1]", false},
        {"c*", false},
        {".*", true},   // "." itself, as a directory lookup lists it
        {"..?", false}, // three bytes: neither "." nor ".."
        {"?", true},    // "."
        {"sub/??", true},
        {"nofolder/*", false},
        // Longer than any path the system takes: nothing, unless a pattern in the last
        // component matches a shorter name.
        {std::string(PATH_MAX, 'x'), false},
        {"./" + std::string(PATH_MAX, '/') + "back.bmp", false},
        {std::string(PATH_MAX, '/') + "*", false},
        {"sub/" + std::string(PATH_MAX, '*') + ".gif", true},
        {"sub/" + std::string(PATH_MAX, '*') + ".bmp", false},
    };
    for (const LookupCase& c : cases)
        EXPECT_EQ(MediaLookup().Exists(c.path), c.exists) << c.path;
    // One lookup for all of them, as a scan has: the same answers from listings read once.
    MediaLookup shared;
    for (const LookupCase& c : cases)
        EXPECT_EQ(shared.Exists(c.path), c.exists) << c.path;
}

// A scan makes one lookup: a wildcard line reads its folder's listing only when no line before
// it did, so a folder of many files is read once however many wildcard lines name it.
TEST(MediaLookup, ReadsAFolderOnceForEveryWildcardLine) {
    ScratchDir dir;
    std::filesystem::create_directory("sub");
    WriteFile("sub/first.bmp", "");
    MediaLookup lookup;
    EXPECT_TRUE(lookup.Exists("sub/*.bmp"));
    WriteFile("sub/later.wav", "");
    EXPECT_FALSE(lookup.Exists("sub/*.wav"));    // the listing read for the first line
    EXPECT_TRUE(lookup.Exists("sub/later.wav")); // a plain path is looked up itself
    EXPECT_TRUE(MediaLookup().Exists("sub/*.wav"));
}

TEST(MediaLookup, FindsASocket) {
    ScratchDir dir;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (dir.Path() / "s.wav").string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_TRUE(MediaLookup().Exists("s.wav"));
    EXPECT_TRUE(MediaLookup().Exists("s.w?v"));
    close(fd);
}

TEST(MediaLookup, ANameWithANulByteIsNeverFound) {
    ScratchDir dir;
    WriteFile("a", "");
    EXPECT_FALSE(MediaLookup().Exists(std::string("a\0.bmp", 6)));
}

TEST(WildcardMatch, MatchesStarAndQuestionMark) {
    struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "abc", true},
        {"?", "", false},
        {"?", "a", true},
        {"a*c", "abbbc", true},
        {"a*c", "abbbd", false},
        {"*a*a*", "banana", true},
        {"*x*y", "xaxbyc", false},
        {"**", "q", true},
        {"a?c", "abc", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

} // namespace
