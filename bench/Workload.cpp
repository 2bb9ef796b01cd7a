// SPDX-License-Identifier: MIT
#include "Workload.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Media files are generated and written in pieces of this many bytes (1 MiB), so one reused buffer
// of kChunk / 8 words covers any file size.
constexpr size_t kChunk = 1 << 20;

// Appends the text for the current errno, so it must be called straight after the failing system
// call, before anything else can change errno.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Loops because write may accept only part of the buffer; each pass advances past the bytes taken
// until all `size` bytes are written.
void WriteWhole(int fd, const char* data, size_t size, const std::string& path) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            Fail("write " + path);
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Creates or truncates `path` and writes `bytes` whole; an empty string leaves an empty file.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("create " + path);
    WriteWhole(fd, bytes.data(), bytes.size(), path);
    if (::close(fd) != 0)
        Fail("close " + path);
}

// Incompressible, deterministic content: an xorshift stream seeded by the file's number.
void WriteMedia(const std::string& path, std::uint64_t size, std::uint64_t seed,
                std::vector<std::uint64_t>& chunk) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("create " + path);
    // The starting state depends only on `seed`, so the same file number always gives the same
    // stream and the same bytes.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
    std::uint64_t left = size;
    while (left > 0) {
        // The last piece may be short: with fileSize 1,048,581 the first piece is 1,048,576 bytes
        // and the second is 5.
        size_t bytes = static_cast<size_t>(std::min<std::uint64_t>(left, kChunk));
        // Rounds up to whole words, so for a 5-byte piece one word is generated and only its first
        // 5 bytes are written.
        size_t words = (bytes + 7) / 8;
        for (size_t i = 0; i < words; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            chunk[i] = state;
        }
        WriteWhole(fd, reinterpret_cast<const char*>(chunk.data()), bytes, path);
        left -= bytes;
    }
    if (::close(fd) != 0)
        Fail("close " + path);
}

// Formats one number into a 64-byte buffer; snprintf cuts longer output rather than overrunning
// it.
std::string Numbered(const char* format, int n) {
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

} // namespace

Workload GenerateWorkload(const WorkloadShape& shape, const std::string& folder) {
    std::filesystem::create_directories(folder + "/media");
    Workload workload;
    workload.shape = shape;
    workload.folder = std::filesystem::absolute(folder).lexically_normal().string();
    // Drops a trailing "/" so that the `folder + "/" + name` joins below never produce "//".
    if (!workload.folder.empty() && workload.folder.back() == '/')
        workload.folder.pop_back();

    // Rounds of one found line, one missing line and two plain lines, while each kind lasts.
    int found = 0, missing = 0, plain = 0;
    // Interleaves the kinds until all run out: with 3 found, 1 missing and 5 plain lines, the
    // order is Image0, Sound0, Text0, Text1, Image1, Text2, Text3, Image2, Text4.
    while (found < shape.foundFiles || missing < shape.missingLines || plain < shape.plainLines) {
        if (found < shape.foundFiles) {
            std::string path = Numbered("media/m%06d.bmp", found);
            std::string line = Numbered("Image%06d=", found) + path;
            workload.lines.push_back(line);
            workload.foundLines.push_back(line);
            workload.mediaPaths.push_back(path);
            ++found;
        }
        if (missing < shape.missingLines) {
            workload.lines.push_back(Numbered("Sound%06d=media/gone", missing) +
                                     Numbered("%06d.wav", missing));
            ++missing;
        }
        for (int i = 0; i < 2 && plain < shape.plainLines; ++i, ++plain)
            workload.lines.push_back(Numbered("Text%06d=plain value ", plain) +
                                     Numbered("%06d of the theme", plain));
    }

    // Half the patterns begin with a literal name, half with "*": the lookup may narrow the
    // first kind by its start, never the second.
    for (int i = 0; i < shape.wildcardLines; ++i)
        workload.lines.push_back(
            i % 2 ? Numbered("Star%06d=media/*", i) + Numbered("%06dz.wav", i)
                  : Numbered("Pattern%06d=media/o", i) +
                        Numbered("%06d?.bmp", i % std::max(1, shape.otherFiles)));

    std::string definition;
    for (const std::string& line : workload.lines) {
        definition += line;
        definition += "\r\n";
    }
    // Each line ends in "\r\n", including the last.
    WriteFileBytes(workload.folder + "/Theme.Dat", definition);

    // These empty files are only there to be listed and matched against, never named by a line.
    for (int i = 0; i < shape.otherFiles; ++i)
        WriteFileBytes(workload.folder + "/" + Numbered("media/o%06d.bmp", i), "");

    std::vector<std::uint64_t> chunk(kChunk / 8);
    // File i gets seed i + 1, so each found file has its own content.
    for (size_t i = 0; i < workload.mediaPaths.size(); ++i)
        WriteMedia(workload.folder + "/" + workload.mediaPaths[i], shape.fileSize, i + 1, chunk);

    // The rcc resource list names only the found media, by their paths relative to the folder.
    std::string qrc = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const std::string& path : workload.mediaPaths)
        qrc += "<file>" + path + "</file>\n";
    qrc += "</qresource>\n</RCC>\n";
    workload.resourceList = "resources.qrc";
    WriteFileBytes(workload.folder + "/" + workload.resourceList, qrc);
    return workload;
}
