// SPDX-License-Identifier: MIT
// themetool verify: the layout checks and, given the theme folder, that nothing there changed.

#include "DefinitionReader.h"
#include "EscapeName.h"
#include "FileError.h"
#include "JsonOutput.h"
#include "MediaLine.h"
#include "MediaLookup.h"
#include "PathParts.h"
#include "ThemeFormat.h"
#include "ThemeReader.h"
#include "ThemeTool.h"
#include "ToolCommand.h"
#include "ToolOutput.h"

#include <cstring>
#include <map>
#include <ostream>

namespace {

// Whether the index names are, in order, media lines of the theme's own definition text, as a
// compile packs each media line it found, once for each time it stands there.
class IndexAgreement {
public:
    void AddPacked(std::string_view line) {
        names_ += line;
        ends_.push_back(names_.size());
    }
    void AddDefinitionLine(std::string_view line) {
        if (matched_ < ends_.size() && Name(matched_) == line && IsMediaLine(line))
            ++matched_;
    }
    // The finding when an index name was left without its media line; nothing when none was.
    std::optional<std::string> Finding() const {
        if (matched_ == ends_.size())
            return std::nullopt;
        return "entry " + std::to_string(matched_) + " (" + std::string(Name(matched_)) +
               ") is not, in order, a media line of the theme's own definition text";
    }

private:
    std::string_view Name(size_t i) const {
        size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(names_).substr(begin, ends_[i] - begin);
    }

    // Every name, one after another, and where each ends: one allocation for many entries.
    std::string names_;
    std::vector<size_t> ends_;
    size_t matched_ = 0;
};

// One thing verify found: a sentence, and for a media file its definition line, its path and,
// when it could not be read, the error.
struct Finding {
    std::string kind;
    std::string text;
    std::string line;
    std::string path;
    std::string error;

    static Finding About(std::string kind, std::string text) {
        return {std::move(kind), std::move(text), {}, {}, {}};
    }
    static Finding File(std::string kind, std::string line, std::string path,
                        std::string error = {}) {
        std::string text = line + " (" + path + (error.empty() ? "" : ": " + error) + ")";
        return {std::move(kind), std::move(text), std::move(line), std::move(path),
                std::move(error)};
    }
    nlohmann::json Json() const {
        nlohmann::json finding = {{"kind", JsonText(kind)}, {"text", JsonText(text)}};
        if (!path.empty()) {
            finding["line"] = JsonText(line);
            finding["path"] = JsonText(path);
        }
        if (!error.empty())
            finding["error"] = JsonText(error);
        return finding;
    }
};

// The checks of a theme whose layout holds: its index against its own definition text, and
// given a folder, the packed files against that folder's media files and its definition text
// against that folder's "Theme.Dat". Each finding is a line of `out`, the command's result, or
// with JSON, kept for the one object printed at the end.
class VerifyVisitor : public ThemeVisitor {
public:
    VerifyVisitor(ThemeReader& reader, std::ostream& out, OutputFormat format)
        : reader_(reader), out_(out), format_(format) {}

    void CompareWith(const std::string& folder, DefinitionReader& definition) {
        folder_ = folder;
        definition_ = &definition;
    }

    void OnPackedFile(const PackedFile& file) override {
        ++files_;
        std::string line(PackedLine(reader_.ReadText(file.name)));
        agreement_.AddPacked(line);
        if (definition_)
            ComparePacked(file, line);
    }

    void OnDefinitionLine(const TextRef& text) override {
        ++themeLines_;
        std::string packed = reader_.ReadText(text);
        agreement_.AddDefinitionLine(packed);
        if (definition_)
            CompareLine(packed);
    }

    // Ends the checks; with a folder, reads the rest of its "Theme.Dat" and reports the media
    // lines it now has that are not packed.
    void Finish() {
        if (auto finding = agreement_.Finding())
            ReportFinding(Finding::About("index", *finding));
        if (definition_)
            FinishFolder();
    }

    int Findings() const { return findings_; }
    const nlohmann::json& JsonFindings() const { return json_; }
    std::int64_t Files() const { return files_; }
    std::int64_t Lines() const { return themeLines_; }

private:
    void ComparePacked(const PackedFile& file, const std::string& line) {
        ++packed_[line];
        std::string path = JoinPath(folder_, MediaPath(line));
        std::optional<File> media;
        try {
            media.emplace(File::OpenForReading(path));
        } catch (const FileError& error) {
            bool gone = error.Kind() == FileErrorKind::FileNotFound ||
                        error.Kind() == FileErrorKind::InvalidFilename;
            ReportFinding(Finding::File(gone ? "vanished" : "unreadable", line, path,
                                        gone ? "" : error.Text()));
            return;
        }
        if (!SameContent(file, *media))
            ReportFinding(Finding::File("changed", line, path));
    }

    void CompareLine(const std::string& packed) {
        if (definition_->Ended()) {
            if (!lengthReported_)
                ReportFinding(Finding::About("definition text",
                                             "the theme has more lines than " + DefinitionName()));
            lengthReported_ = true;
            return;
        }
        DefinitionLine current;
        definition_->ReadLine(current);
        Note(current);
        if (current != packed && !firstDifference_) {
            firstDifference_ = themeLines_;
            ReportFinding(Finding::About("definition text", "line " + std::to_string(themeLines_) +
                                                                " differs from " +
                                                                DefinitionName()));
        }
    }

    void FinishFolder() {
        bool longer = false;
        while (!definition_->Ended()) {
            DefinitionLine current;
            definition_->ReadLine(current);
            Note(current);
            longer = true;
        }
        if (longer)
            ReportFinding(Finding::About("definition text", DefinitionName() +
                                                                " has more lines than the theme (" +
                                                                std::to_string(themeLines_) + ")"));
        for (const auto& line : mediaLines_) {
            auto packed = packed_.find(line);
            if (packed != packed_.end() && packed->second > 0) {
                --packed->second;
                continue;
            }
            std::string path = JoinPath(folder_, MediaPath(line));
            if (lookup_.Exists(path))
                ReportFinding(Finding::File("added", line, path));
        }
    }

    std::string DefinitionName() const { return JoinPath(folder_, kDefinitionFileName); }

    void Note(const DefinitionLine& line) {
        if (IsMediaLine(line))
            mediaLines_.push_back(line);
    }

    void ReportFinding(const Finding& finding) {
        ++findings_;
        if (format_ == OutputFormat::Json)
            json_.push_back(finding.Json());
        else
            out_ << EscapeName(finding.kind) << ": " << EscapeName(finding.text) << '\n';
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
    std::ostream& out_;
    OutputFormat format_;
    nlohmann::json json_ = nlohmann::json::array();
    IndexAgreement agreement_;
    std::string folder_;
    DefinitionReader* definition_ = nullptr;
    MediaLookup lookup_;
    std::map<std::string, int> packed_;
    std::vector<DefinitionLine> mediaLines_;
    std::int64_t files_ = 0;
    std::int64_t themeLines_ = 0;
    std::int64_t firstDifference_ = 0;
    bool lengthReported_ = false;
    int findings_ = 0;
};

// Prints the JSON object of a verify: the theme, the folder when given, the counts and every
// finding.
void PrintVerifyJson(std::ostream& out, const std::string& theme, const std::string* folder,
                     const VerifyVisitor& verify) {
    nlohmann::json result = {{"theme", JsonText(theme)}};
    if (folder)
        result["folder"] = JsonText(*folder);
    result["good"] = verify.Findings() == 0;
    result["packedFiles"] = verify.Files();
    result["definitionLines"] = verify.Lines();
    result["findings"] = verify.JsonFindings();
    PrintJson(out, result);
}

int Verify(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args = arguments;
    auto format = TakeFormat("verify", args, err);
    if (!format)
        return kExitFailure;
    const bool json = *format == OutputFormat::Json;
    auto operands = Operands("verify", args, err);
    if (!operands)
        return kExitFailure;
    if (operands->size() != 1 && operands->size() != 2)
        return UsageError(err, "verify",
                          "verify takes a theme file and, optionally, its theme folder");
    const std::string& theme = (*operands)[0];
    const bool withFolder = operands->size() == 2;
    const std::string folder = withFolder ? (*operands)[1] : std::string();
    if (withFolder) {
        if (auto problem = FolderProblem(folder)) {
            Report(err, folder, *problem);
            return kExitFailure;
        }
    }
    std::optional<ThemeReader> reader;
    if (auto status = OpenChecked(theme, reader, err)) {
        if (*status != kExitProblems || !json)
            return *status;
        // A broken layout is the one finding: its offset and what is wrong there.
        try {
            if (auto problem = reader->Check()) {
                nlohmann::json result = {{"theme", JsonText(theme)}};
                if (withFolder)
                    result["folder"] = JsonText(folder);
                result["good"] = false;
                result["findings"] = {{{"kind", "layout"},
                                       {"text", JsonText(NotAThemeFile(*problem))},
                                       {"offset", problem->offset}}};
                PrintJson(out, result);
            }
        } catch (const FileError& error) {
            Report(err, theme, ThemeOpenError(error));
            return kExitFailure;
        }
        return *status;
    }
    try {
        VerifyVisitor verify(*reader, out, *format);
        std::optional<DefinitionReader> definition;
        if (withFolder) {
            std::string definitionName = JoinPath(folder, kDefinitionFileName);
            try {
                definition.emplace(File::OpenForReading(definitionName));
            } catch (const FileError& error) {
                Report(err, definitionName, error.Text());
                return kExitFailure;
            }
            verify.CompareWith(folder, *definition);
        }
        reader->Walk(verify);
        verify.Finish();
        if (json) {
            PrintVerifyJson(out, theme, withFolder ? &folder : nullptr, verify);
            return verify.Findings() > 0 ? kExitProblems : kExitGood;
        }
        const std::string shown = EscapeName(theme);
        if (verify.Findings() > 0) {
            out << shown << ": " << verify.Findings();
            if (withFolder)
                out << " differences from " << EscapeName(folder) << '\n';
            else
                out << (verify.Findings() == 1 ? " problem" : " problems") << " found\n";
            return kExitProblems;
        }
        out << shown << ": layout good, ";
        if (withFolder)
            out << "matches " << EscapeName(folder) << '\n';
        else
            out << verify.Files() << " packed files, " << verify.Lines() << " definition lines\n";
    } catch (const FileError& error) {
        Report(err, theme, ThemeOpenError(error));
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
    "Usage: themetool verify [--format=json] THEME [FOLDER]\n"
    "Checks every rule of the layout of the theme file THEME, and that its index names are, in\n"
    "order, media lines of its own definition text.\n"
    "\n"
    "With FOLDER, the theme folder THEME was compiled in, it also compares the definition text\n"
    "with FOLDER/Theme.Dat and every packed file with the file on disk, and names each media\n"
    "file that changed, vanished or was added since.\n"
    "\n"
    "Each problem found is a line on standard output; errors go to standard error.\n"
    "With --format=json it prints one JSON object on one line instead: \"theme\", \"folder\",\n"
    "\"good\", \"packedFiles\", \"definitionLines\" and \"findings\", each with its \"kind\"\n"
    "and \"text\" (and \"line\", \"path\", \"error\" for a media file, \"offset\" for a broken\n"
    "layout); names as in themetool list --format=json.\n"
    "\n"
    "Options:\n"
    "  --format=FORMAT  text (the default) or json\n"
    "  -h, --help       show this text\n"
    "\n"
    "Exit status: 0 all good, 1 problems or differences found, 2 usage or I/O error.\n",
    Verify,
};
