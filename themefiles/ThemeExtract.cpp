// SPDX-License-Identifier: MIT
#include "ThemeExtract.h"

#include "FileError.h"
#include "MediaLine.h"
#include "PathParts.h"
#include "Sys.h"
#include "ThemeOpener.h"
#include "WorkingFolder.h"

#include <algorithm>
#include <cerrno>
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
            if (!options_.dryRun)
                Refused(line, "refused: " + *refusal);
        } else {
            std::string shown = JoinPath(folder_.Path(), path);
            try {
                if (options_.dryRun)
                    Look(path, file, shown);
                else
                    Write(path, file, line, shown);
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
        if (!options_.dryRun && line.find_first_of("\r\x1a") != std::string::npos)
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
        if (StartDefinition())
            Guarded([&] {
                if (definition_) {
                    definition_->Flush();
                    RefuseOldBytesAfter(definition_->Target(), definition_->Position());
                    definition_->Close();
                    report_.definitionWritten = true;
                } else if (comparedSame_ && compared_->Size() == comparedAt_) {
                    report_.definitionWritten = true;
                    Add(ExtractOutcome::kSameBytes, DefinitionName(), kSameBytesReason);
                } else {
                    report_.definitionLeftAlone = true;
                    Add(ExtractOutcome::kLeftAlone, DefinitionName(), kLeftAloneReason);
                }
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
    static constexpr const char* kSameBytesReason = "already there with the same bytes";
    static constexpr const char* kLeftAloneReason = "left alone: already there with other bytes";

    void Write(std::string_view path, const PackedFile& file, std::string_view line,
               const std::string& shown) {
        switch (folder_.WritePacked(path, reader_, file, line, options_.existing)) {
        case WriteResult::kWritten:
            ++report_.written;
            break;
        case WriteResult::kSameBytes:
            ++report_.written;
            Add(ExtractOutcome::kSameBytes, shown, kSameBytesReason);
            break;
        case WriteResult::kLeftAlone:
            ++report_.leftAlone;
            Add(ExtractOutcome::kLeftAlone, shown, kLeftAloneReason);
            break;
        }
    }

    // What a write of `file` at `path` would find there, written nowhere.
    void Look(std::string_view path, const PackedFile& file, const std::string& shown) {
        if (auto there = folder_.Existing(path); there && !HoldsPacked(*there, reader_, file)) {
            ++report_.leftAlone;
            Add(ExtractOutcome::kLeftAlone, shown, kLeftAloneReason);
        }
    }

    void Add(ExtractOutcome outcome, std::string name, std::string reason) {
        report_.items.push_back({outcome, std::move(name), std::move(reason)});
    }

    void Refused(std::string name, std::string reason) {
        ++report_.refused;
        Add(ExtractOutcome::kRefused, std::move(name), std::move(reason));
    }

    std::string DefinitionName() const { return JoinPath(folder_.Path(), kDefinitionFileName); }

    // Opens "Theme.Dat" to be written, or compared where a file with bytes of its own is there
    // to stay; false when there is nothing to write or compare.
    bool StartDefinition() {
        if (definitionFailed_ || definitionSkipped_)
            return false;
        if (!definition_ && !compared_)
            Guarded([&] {
                if (options_.dryRun) {
                    compared_ = folder_.Existing(kDefinitionFileName);
                    definitionSkipped_ = !compared_;
                    return;
                }
                bool created = false;
                File file = folder_.Open(kDefinitionFileName, created);
                overwritten_ = folder_.WrittenAs(file, kDefinitionFileName);
                if (!created && !overwritten_ && options_.existing == ExistingFile::kLeaveAlone) {
                    compared_.emplace(std::move(file));
                    return;
                }
                if (Sys::Ftruncate(file.Fd(), 0) != 0)
                    file.Fail(errno, "truncate");
                definition_.emplace(std::move(file));
            });
        return !definitionFailed_ && !definitionSkipped_;
    }

    // Writes a piece of the definition text, compared with the packed file it writes over; or
    // compares it with the file there.
    void WriteDefinition(std::string_view piece) {
        if (compared_) {
            comparedSame_ = comparedSame_ && HoldsAt(*compared_, comparedAt_, piece);
            comparedAt_ += piece.size();
            return;
        }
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
        compared_.reset();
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
    bool definitionSkipped_ = false; // a dry run with no Theme.Dat there
    std::optional<File> compared_;   // the Theme.Dat there, compared rather than written
    std::uint64_t comparedAt_ = 0;
    bool comparedSame_ = true;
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
    extract.Report().definitionAsked = true;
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
    // A cancelled walk never learns how many files there were.
    std::string text = report.cancelled ? "extract cancelled: " + std::to_string(report.written)
                                        : "extract incomplete: " + std::to_string(report.written) +
                                              " of " + std::to_string(report.packed);
    text += " packed files written";
    if (report.refused > 0)
        text += ", " + std::to_string(report.refused) + " refused";
    if (report.failed > 0)
        text += ", " + std::to_string(report.failed) + " failed";
    if (report.leftAlone > 0)
        text += ", " + std::to_string(report.leftAlone) + " left alone";
    if (report.definitionAsked)
        text += std::string("; ") + kDefinitionFileName +
                (report.definitionWritten     ? " written"
                 : report.definitionLeftAlone ? " left alone"
                                              : " not written");
    return text;
}
