// SPDX-License-Identifier: MIT
// themetool extract: every packed file and the definition text, written beneath one folder.

#include "EscapeName.h"
#include "FileError.h"
#include "MediaLine.h"
#include "PathParts.h"
#include "SafeFolder.h"
#include "Sys.h"
#include "ThemeOpener.h"
#include "ThemeReader.h"
#include "ThemeTool.h"
#include "ToolArguments.h"
#include "ToolCommand.h"
#include "ToolOutput.h"
#include "WorkingFolder.h"

#include <ostream>
#include <sys/stat.h>

namespace {

class ExtractVisitor : public ThemeVisitor {
public:
    ExtractVisitor(ThemeReader& reader, SafeFolder& folder, std::ostream& err)
        : reader_(reader), folder_(folder), err_(err) {}

    void OnPackedFile(const PackedFile& file) override {
        ++packed_;
        std::string line(PackedLine(reader_.ReadText(file.name)));
        std::string_view path = MediaPath(line);
        if (auto refusal = RefusalOf(path)) {
            Report(err_, line, "refused: " + *refusal);
            Refused();
            return;
        }
        std::string shown = JoinPath(folder_.Path(), path);
        try {
            folder_.WritePacked(path, reader_, file, line);
            ++written_;
        } catch (const WriteRefused& refused) {
            Report(err_, shown, refused.reason);
            Refused();
        } catch (const FileError& error) {
            Report(err_, shown, error.Text());
            ++failed_;
            status_ = MoreSevere(status_, kExitFailure);
        }
    }

    // The walk gives every packed file before the first line, so "Theme.Dat" is written last
    // and holds the definition text even when a media path names that file too.
    void OnDefinitionLine(const TextRef& text) override {
        std::string line = reader_.ReadText(text);
        ++lines_;
        // The reading rules end a line at CR and the text at Ctrl-Z, so such a byte cannot be
        // given back as written.
        if (line.find_first_of("\r\x1a") != std::string::npos) {
            Report(err_, DefinitionName(),
                   "definition line " + std::to_string(lines_) +
                       " holds a CR or Ctrl-Z byte and will not read back the same");
            status_ = MoreSevere(status_, kExitProblems);
        }
        if (!StartDefinition())
            return;
        Guarded([&] {
            WriteDefinition(line);
            WriteDefinition("\r\n");
        });
    }

    void Finish() {
        if (StartDefinition())
            Guarded([&] {
                definition_->Flush();
                RefuseOldBytesAfter(definition_->Target(), definition_->Position());
                definition_->Close();
                definitionWritten_ = true;
            });
        // The definition text took the name of a packed file: that entry is lost unless its
        // bytes were the same.
        if (definitionWritten_ && overwritten_ &&
            !(overwrittenSame_ && overwrittenAt_ == overwritten_->file.size)) {
            Report(err_, DefinitionName(),
                   "the definition text is written over the file of \"" + overwritten_->line +
                       "\", whose other bytes are lost");
            --written_;
            Refused();
        }
    }

    int Status() const { return status_; }

    // What was written, and plainly what was not.
    std::string Summary() const {
        if (written_ == packed_ && definitionWritten_)
            return std::to_string(written_) + " packed files and " + kDefinitionFileName +
                   " written";
        std::string text = "extract incomplete: " + std::to_string(written_) + " of " +
                           std::to_string(packed_) + " packed files written";
        if (refused_ > 0)
            text += ", " + std::to_string(refused_) + " refused";
        if (failed_ > 0)
            text += ", " + std::to_string(failed_) + " failed";
        return text + "; " + kDefinitionFileName +
               (definitionWritten_ ? " written" : " not written");
    }

private:
    void Refused() {
        ++refused_;
        status_ = MoreSevere(status_, kExitProblems);
    }

    std::string DefinitionName() const { return JoinPath(folder_.Path(), kDefinitionFileName); }

    bool StartDefinition() {
        if (definitionFailed_)
            return false;
        if (!definition_)
            Guarded([&] {
                File file = folder_.Create(kDefinitionFileName);
                overwritten_ = folder_.WrittenAs(file, kDefinitionFileName);
                definition_.emplace(std::move(file));
            });
        return !definitionFailed_;
    }

    // Writes a piece of the definition text, compared with the packed file it writes over.
    void WriteDefinition(std::string_view piece) {
        definition_->Write(piece);
        if (!overwritten_ || !overwrittenSame_)
            return;
        const PackedFile& file = overwritten_->file;
        const auto size = static_cast<std::int64_t>(piece.size());
        overwrittenSame_ =
            overwrittenAt_ + size <= file.size &&
            reader_.ReadText({file.blockOffset + kInt32Size + overwrittenAt_, size}) == piece;
        overwrittenAt_ += size;
    }

    // Runs a step of writing "Theme.Dat"; a failure is reported once and ends the writing.
    template <typename Step> void Guarded(Step step) {
        try {
            step();
            return;
        } catch (const WriteRefused& refused) {
            Report(err_, DefinitionName(), refused.reason);
            status_ = MoreSevere(status_, kExitProblems);
        } catch (const FileError& error) {
            Report(err_, DefinitionName(), error.Text());
            status_ = MoreSevere(status_, kExitFailure);
        }
        definitionFailed_ = true;
        definition_.reset();
    }

    ThemeReader& reader_;
    SafeFolder& folder_;
    std::ostream& err_;
    std::optional<FileWriter> definition_;
    std::optional<SafeFolder::Written> overwritten_; // the packed file Theme.Dat is written over
    std::int64_t overwrittenAt_ = 0;
    bool overwrittenSame_ = true;
    bool definitionFailed_ = false;
    bool definitionWritten_ = false;
    std::int64_t lines_ = 0;
    std::int64_t packed_ = 0;
    std::int64_t written_ = 0;
    std::int64_t refused_ = 0;
    std::int64_t failed_ = 0;
    int status_ = kExitGood;
};

int Extract(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto operands = Operands("extract", args, err);
    if (!operands)
        return kExitFailure;
    if (operands->size() != 2)
        return UsageError(err, "extract", "extract takes a theme file and a folder");
    const std::string& theme = (*operands)[0];
    const std::string& dir = (*operands)[1];
    // DIR is made when missing, but only inside a folder that exists.
    std::string_view trimmed = dir;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    if (std::string parent = FolderPart(trimmed); !parent.empty()) {
        if (auto problem = FolderProblem(parent)) {
            Report(err, parent, *problem);
            return kExitFailure;
        }
    }
    if (struct stat st; Sys::Stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        Report(err, dir, "is not a folder");
        return kExitFailure;
    }
    std::optional<ThemeReader> reader;
    struct stat themeFile;
    if (auto status = OpenChecked(theme, reader, err, &themeFile))
        return *status;
    std::optional<SafeFolder> folder;
    try {
        folder.emplace(SafeFolder::Open(dir));
    } catch (const FileError& error) {
        Report(err, dir, error.Text());
        return kExitFailure;
    }
    // The theme may lie inside DIR, under a name that it also packs.
    folder->Protect(themeFile);
    try {
        ExtractVisitor extract(*reader, *folder, err);
        reader->Walk(extract);
        extract.Finish();
        out << EscapeName(dir) << ": " << extract.Summary() << '\n';
        return extract.Status();
    } catch (const FileError& error) {
        Report(err, theme, ThemeOpenError(error));
        return kExitFailure;
    }
}

} // namespace

const ToolCommand kExtractCommand = {
    "extract",
    "THEME DIR",
    "write every packed file under DIR at its media path, and the\n"
    "definition text as DIR/Theme.Dat",
    "Usage: themetool extract THEME DIR\n"
    "Writes every file packed in the theme file THEME beneath the folder DIR (made when\n"
    "missing) at its media path, and the definition text as DIR/Theme.Dat, with CR LF line\n"
    "breaks. Compiling DIR then gives the same theme file again.\n"
    "\n"
    "Nothing is written outside DIR: absolute media paths and paths with \"..\" are refused,\n"
    "and so are symbolic links, hard-linked files, FIFOs and devices already in DIR, and THEME\n"
    "itself under any name. Two packed files whose paths reach one file (another spelling of\n"
    "its name, or names that a case-insensitive file system folds together) keep the first,\n"
    "and the second is refused when its bytes differ. The last line says what was written,\n"
    "and what was not.\n"
    "\n"
    "Exit status: 0 everything written, 1 something refused or the theme file is broken,\n"
    "2 usage or I/O error.\n",
    Extract,
};
