// SPDX-License-Identifier: MIT
// On file systems that share extents (XFS, btrfs), the theme's image data is the same blocks as
// Images.tmp rather than a second copy. Needs root, to mount a loop image of each.
#include "CompileRun.h"
#include "Progress.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <map>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::HandMadeTheme;
using testsupport::PackedFiles;
using testsupport::ReadFile;
using testsupport::RecordingProgress;
using testsupport::ScopedChdir;
using testsupport::ScratchDir;
using testsupport::WriteFile;

constexpr std::uint64_t kBlock = 4096;

bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A file system of its own in a sparse image file, mounted for the test's lifetime.
class LoopMount {
public:
    LoopMount(const std::string& type, const fs::path& image, const fs::path& folder)
        : folder_(folder) {
        fs::create_directories(folder);
        if (!Shell("truncate -s 320M '" + image.string() + "'") ||
            !Shell("mkfs." + type + " -q '" + image.string() + "'"))
            return;
        mounted_ = Shell("mount -t " + type + " -o loop '" + image.string() + "' '" +
                         folder.string() + "'");
    }
    ~LoopMount() {
        // The loop device goes with the mount (mount -o loop sets it to clear itself).
        if (mounted_)
            Shell("umount '" + folder_.string() + "'");
    }
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;
    bool Mounted() const { return mounted_; }

private:
    fs::path folder_;
    bool mounted_ = false;
};

// The device block behind each logical block of `path` that lies in a shared extent.
std::map<std::uint64_t, std::uint64_t> SharedBlocks(const std::string& path) {
    std::map<std::uint64_t, std::uint64_t> blocks;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return blocks;
    constexpr unsigned kExtents = 512;
    std::vector<char> space(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(space.data());
    std::uint64_t start = 0;
    for (bool last = false; !last;) {
        std::fill(space.begin(), space.end(), 0);
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = kExtents;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0)
            break;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            if (e.fe_flags & FIEMAP_EXTENT_SHARED)
                for (std::uint64_t at = 0; at < e.fe_length; at += kBlock)
                    blocks[(e.fe_logical + at) / kBlock] = (e.fe_physical + at) / kBlock;
            last = e.fe_flags & FIEMAP_EXTENT_LAST;
            start = e.fe_logical + e.fe_length;
        }
    }
    ::close(fd);
    return blocks;
}

// Content of its own for each file, so that blocks shared by mistake between media show.
std::string Content(size_t size, char seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 + i / 4096);
    return bytes;
}

class SharedExtents : public testing::TestWithParam<const char*> {};

TEST_P(SharedExtents, ThemeIsTheGoldenOneAndSharesTheImageDataWithImagesTmp) {
    const std::string type = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a loop image of " << type << " needs root";
    if (!Shell("command -v mkfs." + type))
        GTEST_SKIP() << "mkfs." << type << " is not installed";
    ScratchDir scratch(ScratchDir::kStay);
    LoopMount mount(type, scratch / "image", scratch / "mnt");
    if (!mount.Mounted())
        GTEST_SKIP() << "a loop image of " << type << " cannot be mounted here";
    {
        // Left before the mount goes.
        ScopedChdir inside(scratch / "mnt");

        // The three-line example first: too small for the kernel's copy, the same bytes.
        WriteFile("Theme.Dat", "Key1=back.bmp\r\nKey2=gone.wav\r\nKey3=plain text\r\n");
        WriteFile("back.bmp", "0123456789");
        RecordingProgress progress;
        FoundImageList found;
        RunCompile("small.thm", found, progress);
        EXPECT_EQ(ReadFile("small.thm"),
                  HandMadeTheme({{"Key1=back.bmp", "0123456789"}},
                                {"Key1=back.bmp", "Key2=gone.wav", "Key3=plain text"}));

        // Blocks of odd sizes, so that the index starts in the middle of a block.
        const PackedFiles packed = {{"Key1=one.bmp", Content(600 * 1024 + 3, 'a')},
                                    {"Key2=two.wav", Content(1000 * 1024 + 11, 'b')},
                                    {"Key3=three.bmp", Content(77, 'c')}};
        std::string definition;
        std::vector<std::string> lines;
        for (const auto& [line, content] : packed) {
            WriteFile(line.substr(line.find('=') + 1), content);
            definition += line + "\r\n";
            lines.push_back(line);
        }
        lines.push_back("Key4=not a file");
        definition += lines.back() + "\r\n";
        WriteFile("Theme.Dat", definition);
        RunCompile("big.thm", found, progress);
        // Compiled again over the first one: the new theme shares with the new Images.tmp.
        RunCompile("big.thm", found, progress);

        const std::string theme = ReadFile("big.thm");
        ASSERT_EQ(theme, HandMadeTheme(packed, lines));
        const std::uint64_t indexStart = fs::file_size("Images.tmp");
        std::map<std::uint64_t, std::uint64_t> inTheme = SharedBlocks("big.thm");
        std::map<std::uint64_t, std::uint64_t> inImages = SharedBlocks("Images.tmp");
        // The first block holds the header, the last one the start of the index: written anew.
        std::uint64_t sharedBlocks = 0;
        for (std::uint64_t block = 1; block < indexStart / kBlock; ++block) {
            auto theirs = inImages.find(block);
            auto ours = inTheme.find(block);
            bool same =
                ours != inTheme.end() && theirs != inImages.end() && ours->second == theirs->second;
            EXPECT_TRUE(same) << type << ": block " << block << " of " << indexStart / kBlock
                              << " is not shared with Images.tmp";
            sharedBlocks += same;
            if (!same)
                break;
        }
        EXPECT_GT(sharedBlocks, 300u);
    }
}

INSTANTIATE_TEST_SUITE_P(LoopImages, SharedExtents, testing::Values("xfs", "btrfs"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
