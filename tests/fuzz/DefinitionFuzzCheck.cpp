// SPDX-License-Identifier: MIT
#include "DefinitionFuzzCheck.h"

#include "DefinitionReader.h"
#include "File.h"
#include "MediaLookup.h"
#include "Phases.h"
#include "Progress.h"
#include "TestSupport.h"

#include <array>
#include <filesystem>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Tiny chunks put line breaks across every buffer edge; a few inputs take the normal size.
size_t ChunkSize(std::uint8_t selector) {
    // Selectors 0 to 191 give sizes 1 to 16, each size about twelve times; for example, 37 gives 1
    // + 37 % 16 = 6.
    if (selector < 192)
        return 1 + selector % 16;
    // Selectors 192 to 249 step by 3 from 17 to 188; for example, 249 gives 17 + 57 * 3 = 188.
    if (selector < 250)
        return 17 + (selector - 192) * 3;
    // The six selectors 250 to 255 use the reader's normal chunk size.
    return DefinitionReader::kDefaultChunkSize;
}

// The line rules, as plainly as they can be said: the text ends at the first Ctrl-Z; a line ends
// at a CR, which takes one LF right after it along.
std::vector<std::string> ReferenceLines(std::string text) {
    // Without a Ctrl-Z, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\x1A'));
    std::vector<std::string> lines;
    size_t at = 0;
    // A CR at the very end adds no empty line after it, and an LF without a CR before it stays
    // inside the line; "a\r\r\n" splits into "a" and "" and nothing more.
    while (at < text.size()) {
        size_t cr = text.find('\r', at);
        if (cr == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, cr - at));
        at = cr + 1;
        if (at < text.size() && text[at] == '\n')
            ++at;
    }
    return lines;
}

// Only ASCII letters are raised, and the extension may sit anywhere in the line, so "x.jpgz"
// counts as media too.
bool ReferenceIsMedia(const std::string& line) {
    std::string upper = line;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (const char* text : {".GIF", ".JPEG", ".JPG", ".WAV", ".BMP"})
        if (upper.find(text) != std::string::npos)
            return true;
    return false;
}

// The path is everything after the first "="; "K=a=b" gives "a=b", and a line without "=" is taken
// whole.
std::string ReferencePath(const std::string& line) {
    size_t equals = line.find('=');
    return equals == std::string::npos ? line : line.substr(equals + 1);
}

// Bytes outside printable ASCII, as well as the quote and the backslash, become \xHH; a CR, for
// example, is written \x0d.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out + "\"";
}

std::string CheckReader(const std::string& text, size_t chunk,
                        const std::vector<std::string>& expected) {
    // The text lives in an anonymous in-memory file, so the reader check leaves nothing in the
    // working folder; the file is opened again through its /proc path before the descriptor is
    // closed.
    int memory = memfd_create("definition", MFD_CLOEXEC);
    if (memory < 0 || write(memory, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return "cannot make the in-memory definition file";
    File file = File::OpenForReading("/proc/self/fd/" + std::to_string(memory));
    close(memory);
    DefinitionReader reader(std::move(file), chunk);
    std::vector<std::string> lines;
    DefinitionLine line;
    while (!reader.Ended()) {
        // Asking Ended() twice with no read in between must give the same answer.
        if (reader.Ended())
            return "Ended() changed its answer without a read";
        // Every line except the last needs at least one CR byte, so more lines than bytes means a
        // reader that no longer moves forward.
        if (lines.size() > text.size())
            return "more lines than bytes";
        reader.ReadLine(line);
        if (line.find_first_of("\r\x1A") != std::string::npos)
            return "line " + std::to_string(lines.size() + 1) + " holds a CR or a Ctrl-Z";
        lines.push_back(line);
    }
    if (!reader.Ended())
        return "Ended() went back on its answer";
    reader.Close();
    // Running to the longer of the two lists reports a missing line or an extra line, as well as a
    // line that differs.
    for (size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
        if (i >= lines.size() || i >= expected.size() || lines[i] != expected[i])
            return "chunk " + std::to_string(chunk) + ", line " + std::to_string(i + 1) +
                   ": read " + (i < lines.size() ? Quoted(lines[i]) : "nothing") + ", expected " +
                   (i < expected.size() ? Quoted(expected[i]) : "nothing");
    }
    return "";
}

std::string CheckScan(const std::string& text, const std::vector<std::string>& lines) {
    testsupport::WriteFile("Theme.Dat", text);
    testsupport::RecordingProgress progress;
    // The list starts with a line the scan never finds, so the comparison below fails unless the
    // scan replaces the list instead of adding to it.
    FoundImageList found = {"stale line"};
    {
        FileWriter log(File::Create("Compile.Log"));
        FindImageFiles(&log, found, progress);
        log.Close();
    }
    std::string expectedLog;
    std::vector<std::string> expectedFound, expectedMissing;
    int mediaLines = 0;
    for (const std::string& line : lines) {
        // Every line is logged, media or not, with a CRLF both before and after it.
        expectedLog += "\r\n+ Testing : " + line + "\r\n";
        if (!ReferenceIsMedia(line))
            continue;
        ++mediaLines;
        expectedLog += "--+ Image or Sound File\r\n";
        // Existence comes from MediaLookup on the part after "=", so a.bmp, x.GIF and the folder
        // d.wav from PrepareDefinitionFolder decide which branch a seed's line takes.
        if (MediaLookup().Exists(ReferencePath(line))) {
            expectedLog += "----+ Image Found\r\n";
            expectedFound.push_back(line);
        } else {
            expectedLog += "+++++ Image Not Found in Path: " + line + "\r\n";
            expectedMissing.push_back(line);
        }
    }
    std::string log = testsupport::ReadFile("Compile.Log");
    if (log != expectedLog)
        return "the log differs: " + Quoted(log) + ", expected " + Quoted(expectedLog);
    if (progress.converted != expectedFound ||
        found != FoundImageList(expectedFound.begin(), expectedFound.end()))
        return "the found lines differ";
    if (progress.notFound != expectedMissing)
        return "the lines not found differ";
    // The scan must pump messages once per media line, whether or not the file is found.
    if (progress.messagePumps != mediaLines)
        return "ProcessMessages ran " + std::to_string(progress.messagePumps) + " times for " +
               std::to_string(mediaLines) + " media lines";
    if (!progress.statuses.empty())
        return "the scan set a status";
    return "";
}

} // namespace

// The three entries are a file with bytes, an empty file and a folder, one of each kind a lookup
// may meet.
void PrepareDefinitionFolder() {
    testsupport::WriteFile("a.bmp", "aaaa");
    testsupport::WriteFile("x.GIF", "");
    std::filesystem::create_directories("d.wav");
}

std::string CheckDefinitionInput(const std::uint8_t* data, size_t size) {
    // Empty input has no selector byte and counts as passing.
    if (size == 0)
        return "";
    // The first byte chooses the chunk size and the rest is the text; two bytes make a one-byte
    // definition.
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> expected = ReferenceLines(text);
    try {
        std::string problem = CheckReader(text, ChunkSize(data[0]), expected);
        // The scan runs only after the reader matches the reference, so a fault in the scan is
        // never mistaken for one in the reader.
        if (problem.empty())
            problem = CheckScan(text, expected);
        return problem;
    } catch (const FileError& e) {
        return "file error: " + e.Text();
    }
}
