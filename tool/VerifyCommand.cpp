// SPDX-License-Identifier: MIT
// themetool verify: the layout checks and, given the theme folder, that nothing there changed.

#include "EscapeName.h"
#include "FileError.h"
#include "FolderComparison.h"
#include "JsonOutput.h"
#include "MediaLine.h"
#include "PathParts.h"
#include "ThemeOpener.h"
#include "ThemeReader.h"
#include "ThemeTool.h"
#include "ToolCommand.h"
#include "ToolOutput.h"
#include "WorkingFolder.h"

#include <optional>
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

Finding FindingOf(const FolderDifference& difference) {
    if (!difference.AboutFile())
        return Finding::About(difference.KindName(), difference.Text());
    return {difference.KindName(), difference.Text(), difference.line, difference.path,
            difference.error};
}

// The checks of a theme whose layout holds: its index against its own definition text, and
// given a folder, what changed there (FolderComparison). Each finding is a line of `out`, the
// command's result, or with JSON, kept for the one object printed at the end.
class VerifyVisitor : public ThemeVisitor {
public:
    VerifyVisitor(ThemeReader& reader, std::ostream& out, OutputFormat format)
        : reader_(reader), out_(out), format_(format) {}

    // Compares with `folder` too. Throws FileError when its "Theme.Dat" cannot be opened.
    void CompareWith(const std::string& folder) {
        folder_.emplace(reader_, folder, [this](const FolderDifference& difference) {
            ReportFinding(FindingOf(difference));
        });
    }

    void OnPackedFile(const PackedFile& file) override {
        ++files_;
        std::string line(PackedLine(reader_.ReadText(file.name)));
        agreement_.AddPacked(line);
        if (folder_)
            folder_->ComparePacked(file, line);
    }

    void OnDefinitionLine(const TextRef& text) override {
        ++themeLines_;
        std::string packed = reader_.ReadText(text);
        agreement_.AddDefinitionLine(packed);
        if (folder_)
            folder_->CompareLine(packed);
    }

    // Ends the checks; with a folder, reads the rest of its "Theme.Dat" and reports the media
    // lines it now has that are not packed.
    void Finish() {
        if (auto finding = agreement_.Finding())
            ReportFinding(Finding::About("index", *finding));
        if (folder_)
            folder_->Finish();
    }

    int Findings() const { return findings_; }
    const nlohmann::json& JsonFindings() const { return json_; }
    std::int64_t Files() const { return files_; }
    std::int64_t Lines() const { return themeLines_; }

private:
    void ReportFinding(const Finding& finding) {
        ++findings_;
        if (format_ == OutputFormat::Json)
            json_.push_back(finding.Json());
        else
            out_ << EscapeName(finding.kind) << ": " << EscapeName(finding.text) << '\n';
    }

    ThemeReader& reader_;
    std::ostream& out_;
    OutputFormat format_;
    nlohmann::json json_ = nlohmann::json::array();
    IndexAgreement agreement_;
    std::optional<FolderComparison> folder_;
    std::int64_t files_ = 0;
    std::int64_t themeLines_ = 0;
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

int Verify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> operands;
    auto format = ReadFormatAndOperands("verify", args, operands, err);
    if (!format)
        return kExitFailure;
    const bool json = *format == OutputFormat::Json;
    if (operands.size() != 1 && operands.size() != 2)
        return UsageError(err, "verify",
                          "verify takes a theme file and, optionally, its theme folder");
    const std::string& theme = operands[0];
    const bool withFolder = operands.size() == 2;
    const std::string folder = withFolder ? operands[1] : std::string();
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
        if (withFolder) {
            try {
                verify.CompareWith(folder);
            } catch (const FileError& error) {
                Report(err, JoinPath(folder, kDefinitionFileName), error.Text());
                return kExitFailure;
            }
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
