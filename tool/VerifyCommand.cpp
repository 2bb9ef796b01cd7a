// SPDX-License-Identifier: MIT
// themetool verify: the layout checks and, given the theme folder, that nothing there changed.

#include "DefinitionReader.h"
#include "EscapeName.h"
#include "FileError.h"
#include "MediaLine.h"
#include "MediaLookup.h"
#include "ThemeFormat.h"
#include "ThemeReader.h"
#include "ThemeTool.h"
#include "ToolCommand.h"
#include "ToolOutput.h"

#include <cstring>
#include <map>
#include <ostream>

namespace {

class CountVisitor : public ThemeVisitor {
public:
    void OnPackedFile(const PackedFile&) override { ++files; }
    void OnDefinitionLine(const TextRef&) override { ++lines; }
    std::int64_t files = 0;
    std::int64_t lines = 0;
};

// Compares the packed files with the media files of a theme folder, and its definition text
// with that folder's "Theme.Dat".
class VerifyVisitor : public ThemeVisitor {
public:
    VerifyVisitor(ThemeReader& reader, const std::string& folder, DefinitionReader& definition,
                  std::ostream& err)
        : reader_(reader), folder_(folder), definition_(definition), err_(err) {}

    void OnPackedFile(const PackedFile& file) override {
        std::string line(PackedLine(reader_.ReadText(file.name)));
        ++packed_[line];
        std::string path = InFolder(folder_, MediaPath(line));
        std::optional<File> media;
        try {
            media.emplace(File::OpenForReading(path));
        } catch (const FileError& error) {
            bool gone = error.Kind() == FileErrorKind::FileNotFound ||
                        error.Kind() == FileErrorKind::InvalidFilename;
            ReportFinding(gone ? "vanished" : "unreadable",
                          line + " (" + path + (gone ? "" : ": " + error.Text()) + ")");
            return;
        }
        if (!SameContent(file, *media))
            ReportFinding("changed", line + " (" + path + ")");
    }

    void OnDefinitionLine(const TextRef& text) override {
        ++themeLines_;
        std::string packed = reader_.ReadText(text);
        if (definition_.Ended()) {
            if (!lengthReported_)
                ReportFinding("definition text",
                              "the theme has more lines than " + DefinitionName());
            lengthReported_ = true;
            return;
        }
        DefinitionLine current;
        definition_.ReadLine(current);
        Note(current);
        if (current != packed && !firstDifference_) {
            firstDifference_ = themeLines_;
            ReportFinding("definition text", "line " + std::to_string(themeLines_) +
                                                 " differs from " + DefinitionName());
        }
    }

    // Reads the rest of "Theme.Dat" and reports the media lines it now has that are not packed.
    void Finish() {
        bool longer = false;
        while (!definition_.Ended()) {
            DefinitionLine current;
            definition_.ReadLine(current);
            Note(current);
            longer = true;
        }
        if (longer)
            ReportFinding("definition text", DefinitionName() + " has more lines than the theme (" +
                                                 std::to_string(themeLines_) + ")");
        for (const auto& line : mediaLines_) {
            auto packed = packed_.find(line);
            if (packed != packed_.end() && packed->second > 0) {
                --packed->second;
                continue;
            }
            std::string path = InFolder(folder_, MediaPath(line));
            if (MediaExists(path))
                ReportFinding("added", line + " (" + path + ")");
        }
    }

    int Findings() const { return findings_; }

private:
    std::string DefinitionName() const { return InFolder(folder_, kDefinitionFileName); }

    void Note(const DefinitionLine& line) {
        if (IsMediaLine(line))
            mediaLines_.push_back(line);
    }

    void ReportFinding(const std::string& what, const std::string& text) {
        ++findings_;
        Report(err_, what, text);
    }

    bool SameContent(const PackedFile& file, File& media) {
        if (media.Size() != static_cast<std::uint64_t>(file.size))
            return false;
        bool same = true;
        std::string bytes;
        reader_.ReadContent(file, [&](std::string_view chunk) {
            if (!same)
                return;
            bytes.resize(chunk.size());
            size_t got = 0;
            while (got < chunk.size()) {
                size_t n = media.ReadSome(bytes.data() + got, chunk.size() - got);
                if (n == 0)
                    break;
                got += n;
            }
            same = got == chunk.size() && std::memcmp(bytes.data(), chunk.data(), got) == 0;
        });
        // The file may have grown since its size was taken.
        char extra;
        return same && media.ReadSome(&extra, 1) == 0;
    }

    ThemeReader& reader_;
    const std::string& folder_;
    DefinitionReader& definition_;
    std::ostream& err_;
    std::map<std::string, int> packed_;
    std::vector<DefinitionLine> mediaLines_;
    std::int64_t themeLines_ = 0;
    std::int64_t firstDifference_ = 0;
    bool lengthReported_ = false;
    int findings_ = 0;
};

int Verify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto operands = Operands("verify", args, err);
    if (!operands)
        return kExitFailure;
    if (operands->size() != 1 && operands->size() != 2)
        return UsageError(err, "verify",
                          "verify takes a theme file and, optionally, its theme folder");
    const std::string& theme = (*operands)[0];
    std::optional<ThemeReader> reader;
    if (auto status = OpenChecked(theme, reader, err))
        return *status;
    try {
        if (operands->size() == 1) {
            CountVisitor count;
            reader->Walk(count);
            out << EscapeName(theme) << ": layout good, " << count.files << " packed files, "
                << count.lines << " definition lines\n";
            return kExitGood;
        }
        const std::string& folder = (*operands)[1];
        std::string definitionName = InFolder(folder, kDefinitionFileName);
        std::optional<DefinitionReader> definition;
        try {
            definition.emplace(File::OpenForReading(definitionName));
        } catch (const FileError& error) {
            Report(err, definitionName, error.Text());
            return kExitFailure;
        }
        VerifyVisitor verify(*reader, folder, *definition, err);
        reader->Walk(verify);
        verify.Finish();
        if (verify.Findings() > 0) {
            Report(err, theme, std::to_string(verify.Findings()) + " differences from " + folder);
            return kExitProblems;
        }
        out << EscapeName(theme) << ": layout good, matches " << EscapeName(folder) << '\n';
    } catch (const FileError& error) {
        Report(err, theme, error.Text());
        return kExitFailure;
    }
    return kExitGood;
}

} // namespace

const ToolCommand kVerifyCommand = {
    "verify",
    "THEME [FOLDER]",
    "check the layout of THEME; with the theme folder FOLDER, also\n"
    "check that THEME still matches its Theme.Dat and media files",
    "Usage: themetool verify THEME [FOLDER]\n"
    "Checks every rule of the layout of the theme file THEME.\n"
    "\n"
    "With FOLDER, the theme folder THEME was compiled in, it also compares the definition text\n"
    "with FOLDER/Theme.Dat and every packed file with the file on disk, and names each media\n"
    "file that changed, vanished or was added since.\n"
    "\n"
    "Exit status: 0 all good, 1 problems or differences found, 2 usage or I/O error.\n",
    Verify,
};
