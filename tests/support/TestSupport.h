// SPDX-License-Identifier: MIT
#pragma once
// Helpers shared by the test suites: a scratch folder, file contents, hand-made theme bytes and
// open-descriptor counting.

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testsupport {

// Makes `folder` the working directory until destroyed.
class ScopedChdir {
public:
    explicit ScopedChdir(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedChdir() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

private:
    std::filesystem::path previous_;
};

// A fresh folder, removed with everything in it when the test ends. It is also the working
// directory meanwhile, unless made with kStay for a test that names every path in full.
class ScratchDir {
public:
    enum WorkingDirectory { kEnter, kStay };

    // `base` is where it is made: /var/tmp for a test that needs the disk's file system where
    // /tmp may be a tmpfs.
    explicit ScratchDir(WorkingDirectory workingDirectory = kEnter, const char* base = "/tmp") {
        std::string pattern = std::string(base) + "/themetest-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        if (workingDirectory == kEnter)
            inside_.emplace(path_);
    }
    ~ScratchDir() {
        inside_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
    std::optional<ScopedChdir> inside_;
};

// Enters `folder` one name at a time, so that a path longer than the system takes at once is
// entered too. False when a step fails.
inline bool EnterByParts(const std::string& folder) {
    if (!folder.empty() && folder.front() == '/' && ::chdir("/") != 0)
        return false;
    for (size_t begin = 0; begin < folder.size();) {
        size_t end = std::min(folder.find('/', begin), folder.size());
        std::string name = folder.substr(begin, end - begin);
        if (!name.empty() && ::chdir(name.c_str()) != 0)
            return false;
        begin = end + 1;
    }
    return true;
}

// A chain of folders below `base` whose path passes `bytes`, more than a path the system takes
// at once; made and removed one name at a time. Its removal goes back to the working directory
// it was made in.
class DeepFolder {
public:
    DeepFolder(const std::filesystem::path& base, size_t bytes)
        : previous_(std::filesystem::current_path()), base_(base),
          depth_(bytes / (kName.size() + 1) + 1) {
        std::filesystem::current_path(base_);
        for (size_t i = 0; i < depth_; ++i) {
            relative_ += (i ? "/" : "") + kName;
            if (::mkdir(kName.c_str(), 0755) != 0 || ::chdir(kName.c_str()) != 0)
                throw std::runtime_error("cannot make a deep folder");
        }
        std::filesystem::current_path(previous_);
    }
    ~DeepFolder() {
        std::error_code ignored;
        std::filesystem::current_path(base_, ignored);
        bool inside = EnterByParts(relative_);
        for (size_t i = 0; inside && i < depth_; ++i) {
            std::vector<std::filesystem::path> names;
            for (const auto& entry : std::filesystem::directory_iterator(".", ignored))
                names.push_back(entry.path().filename());
            for (const auto& name : names)
                std::filesystem::remove_all(name, ignored);
            if (::chdir("..") != 0)
                break;
        }
        std::filesystem::current_path(previous_, ignored);
    }
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    // The deep folder's path from `base`.
    const std::string& Relative() const { return relative_; }
    // Makes the deep folder the working directory.
    void Enter() const {
        std::filesystem::current_path(base_);
        if (!EnterByParts(relative_))
            throw std::runtime_error("cannot enter the deep folder");
    }

private:
    inline static const std::string kName = std::string(200, 'd');
    std::filesystem::path previous_;
    std::filesystem::path base_;
    size_t depth_;
    std::string relative_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string Int32(std::int32_t value) {
    auto bits = static_cast<std::uint32_t>(value);
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = static_cast<char>(bits >> (8 * i));
    return out;
}

inline std::string Counted(const std::string& text) {
    return Int32(static_cast<std::int32_t>(text.size())) + text;
}

// Each packed file of a theme: its definition line (without the index's ",") and its content.
using PackedFiles = std::vector<std::pair<std::string, std::string>>;

// A theme file of good layout, made by hand from the format's description: `packed` in order,
// then the definition text `lines`. Whether they agree is up to the caller.
inline std::string HandMadeTheme(const PackedFiles& packed, const std::vector<std::string>& lines) {
    std::string blocks, index;
    for (const auto& [line, content] : packed) {
        index += Counted(line + ",") + Int32(static_cast<std::int32_t>(8 + blocks.size()));
        blocks += Counted(content);
    }
    auto indexStart = static_cast<std::int32_t>(8 + blocks.size());
    auto themeStart = static_cast<std::int32_t>(indexStart + index.size());
    std::string theme = Int32(indexStart) + Int32(themeStart) + blocks + index;
    for (const std::string& line : lines)
        theme += Counted(line);
    return theme;
}

// A theme of `entries` empty packed files, each named "," (13 bytes an entry), and no line: the
// largest number of entries for its size, made at once.
inline std::string ManyEmptyEntriesTheme(std::int64_t entries) {
    const std::int64_t indexStart = 8 + 4 * entries;
    const std::int64_t themeStart = indexStart + 9 * entries;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(themeStart));
    bytes += Int32(static_cast<std::int32_t>(indexStart));
    bytes += Int32(static_cast<std::int32_t>(themeStart));
    bytes.append(static_cast<size_t>(4 * entries), '\0');
    for (std::int64_t i = 0; i < entries; ++i)
        bytes += Int32(1) + ',' + Int32(static_cast<std::int32_t>(8 + 4 * i));
    return bytes;
}

// The descriptors this process has open, so a test can tell that a run left none behind.
inline int OpenDescriptorCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

} // namespace testsupport
