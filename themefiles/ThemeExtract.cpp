// SPDX-License-Identifier: MIT
#include "ThemeExtract.h"

#include "FileError.h"
#include "MediaLine.h"
#include "PathParts.h"
#include "Sys.h"
#include "ThemeOpener.h"
#include "WorkingFolder.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

// Thrown through the reader's walk when the caller asks the extract to end.
struct Cancelled {};

class Extractor : public ThemeVisitor {
public:
    Extractor(ThemeReader& reader, SafeFolder& folder, const ExtractOptions& options)
        : reader_(reader), folder_(folder), options_(options) {}

    void OnPackedFile(const PackedFile& file) override {
        ++report_.packed;
        std::string line(PackedLine(reader_.ReadText(file.name)));
        std::string_view path = MediaPath(line);
        if (auto refusal = RefusalOf(path)) {
            Refused(line, "refused: " + *refusal);
        } else {
            std::string shown = JoinPath(folder_.Path(), path);
            try {
                folder_.WritePacked(path, reader_, file, line);
                ++report_.written;
            } catch (const WriteRefused& refused) {
                Refused(shown, refused.reason);
            } catch (const FileError& error) {
                Add(ExtractOutcome::kFailed, shown, error.Text());
                ++report_.failed;
            }
        }
        if (options_.carryOn && !options_.carryOn(report_.packed))
            throw Cancelled{};
    }

    // The walk gives every packed file before the first line, so "Theme.Dat" is written last
    // and holds the definition text even when a media path names that file too.
    void OnDefinitionLine(const TextRef& text) override {
        std::string line = reader_.ReadText(text);
        ++lines_;
        // The reading rules end a line at CR and the text at Ctrl-Z, so such a byte cannot be
        // given back as written.
        if (line.find_first_of("\r\x1a") != std::string::npos)
            Add(ExtractOutcome::kInexact, DefinitionName(),
                "definition line " + std::to_string(lines_) +
                    " holds a CR or Ctrl-Z byte and will not read back the same");
        if (!StartDefinition())
            return;
        Guarded([&] {
            WriteDefinition(line);
            WriteDefinition("\r\n");
        });
    }

    void FinishDefinition() {
        report_.definitionAsked = true;
        if (StartDefinition())
            Guarded([&] {
                definition_->Flush();
                RefuseOldBytesAfter(definition_->Target(), definition_->Position());
                definition_->Close();
                report_.definitionWritten = true;
            });
        // The definition text took the name of a packed file: that entry is lost unless its
        // bytes were the same.
        if (report_.definitionWritten && overwritten_ &&
            !(overwrittenSame_ && overwrittenAt_ == overwritten_->file.size)) {
            --report_.written;
            Refused(DefinitionName(), "the definition text is written over the file of \"" +
                                          overwritten_->line + "\", whose other bytes are lost");
        }
    }

    ExtractReport& Report() { return report_; }

private:
    void Add(ExtractOutcome outcome, std::string name, std::string reason) {
        report_.items.push_back({outcome, std::move(name), std::move(reason)});
    }

    void Refused(std::string name, std::string reason) {
        ++report_.refused;
        Add(ExtractOutcome::kRefused, std::move(name), std::move(reason));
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
            Add(ExtractOutcome::kRefused, DefinitionName(), refused.reason);
        } catch (const FileError& error) {
            Add(ExtractOutcome::kFailed, DefinitionName(), error.Text());
        }
        definitionFailed_ = true;
        definition_.reset();
    }

    ThemeReader& reader_;
    SafeFolder& folder_;
    const ExtractOptions& options_;
    ExtractReport report_;
    std::optional<FileWriter> definition_;
    std::optional<SafeFolder::Written> overwritten_; // the packed file Theme.Dat is written over
    std::int64_t overwrittenAt_ = 0;
    bool overwrittenSame_ = true;
    bool definitionFailed_ = false;
    std::int64_t lines_ = 0;
};

// Runs `steps` on `extract`, ending the report where the caller cancelled or the theme failed.
template <typename Steps> ExtractReport Run(Extractor& extract, Steps steps) {
    try {
        steps();
    } catch (const Cancelled&) {
        extract.Report().cancelled = true;
    } catch (const FileError& error) {
        extract.Report().themeError = error;
    }
    return std::move(extract.Report());
}

} // namespace

std::optional<ExtractItem> ExtractFolderProblem(const std::string& dir) {
    // DIR is made when missing, but only inside a folder that exists.
    std::string_view trimmed = dir;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    if (std::string parent = FolderPart(trimmed); !parent.empty()) {
        if (auto problem = FolderProblem(parent))
            return ExtractItem{ExtractOutcome::kFailed, parent, *problem};
    }
    if (struct stat st; Sys::Stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return ExtractItem{ExtractOutcome::kFailed, dir, "is not a folder"};
    return std::nullopt;
}

ExtractReport ExtractTheme(ThemeReader& reader, SafeFolder& folder, const ExtractOptions& options) {
    Extractor extract(reader, folder, options);
    return Run(extract, [&] {
        reader.Walk(extract);
        extract.FinishDefinition();
    });
}

ExtractReport ExtractPackedFiles(ThemeReader& reader, SafeFolder& folder,
                                 const std::vector<PackedFile>& files,
                                 const ExtractOptions& options) {
    Extractor extract(reader, folder, options);
    ExtractReport report = Run(extract, [&] {
        for (const PackedFile& file : files)
            extract.OnPackedFile(file);
    });
    // Those a cancel left are asked for too.
    report.packed = static_cast<std::int64_t>(files.size());
    return report;
}

bool ExtractComplete(const ExtractReport& report) {
    const bool noFailure =
        std::none_of(report.items.begin(), report.items.end(), [](const ExtractItem& item) {
            return item.outcome == ExtractOutcome::kFailed;
        });
    return report.written == report.packed &&
           (!report.definitionAsked || report.definitionWritten) && !report.cancelled &&
           !report.themeError && noFailure;
}

std::string ExtractSummary(const ExtractReport& report) {
    const std::string definition =
        report.definitionAsked ? std::string(" and ") + kDefinitionFileName : std::string();
    if (ExtractComplete(report))
        return std::to_string(report.written) + " packed files" + definition + " written";
    std::string text =
        std::string(report.cancelled ? "extract cancelled: " : "extract incomplete: ") +
        std::to_string(report.written) + " of " + std::to_string(report.packed) +
        " packed files written";
    if (report.refused > 0)
        text += ", " + std::to_string(report.refused) + " refused";
    if (report.failed > 0)
        text += ", " + std::to_string(report.failed) + " failed";
    if (report.definitionAsked)
        text += std::string("; ") + kDefinitionFileName +
                (report.definitionWritten ? " written" : " not written");
    return text;
}
