// SPDX-License-Identifier: MIT
#include "FolderComparison.h"

#include "FileError.h"
#include "MediaLine.h"
#include "PathParts.h"
#include "WorkingFolder.h"

#include <cstring>
#include <optional>

// True for the four file kinds; LineDiffers, ThemeLonger and FolderLonger are about the definition
// text.
bool FolderDifference::AboutFile() const {
    return kind == Kind::Changed || kind == Kind::Vanished || kind == Kind::Unreadable ||
           kind == Kind::Added;
}

const char* FolderDifference::KindName() const {
    switch (kind) {
    case Kind::Changed:
        return "changed";
    case Kind::Vanished:
        return "vanished";
    case Kind::Unreadable:
        return "unreadable";
    case Kind::Added:
        return "added";
    case Kind::LineDiffers:
    case Kind::ThemeLonger:
    case Kind::FolderLonger:
        break;
    }
    return "definition text";
}

std::string FolderDifference::Text() const {
    switch (kind) {
    case Kind::LineDiffers:
        return "line " + std::to_string(number) + " differs from " + path;
    case Kind::ThemeLonger:
        return "the theme has more lines than " + path;
    case Kind::FolderLonger:
        return path + " has more lines than the theme (" + std::to_string(number) + ")";
    case Kind::Changed:
    case Kind::Vanished:
    case Kind::Unreadable:
    case Kind::Added:
        break;
    }
    // Only Unreadable sets `error`, so only it gets the colon part: a vanished "Pic=a.gif" at
    // "t/a.gif" reads "Pic=a.gif (t/a.gif)".
    return line + " (" + path + (error.empty() ? "" : ": " + error) + ")";
}

// definition_ is opened from folder_ after it took the moved folder, which holds because folder_
// is declared first; an open failure throws out of the constructor.
FolderComparison::FolderComparison(ThemeReader& reader, std::string folder, Report report)
    : reader_(reader), folder_(std::move(folder)), report_(std::move(report)),
      definition_(File::OpenForReading(JoinPath(folder_, kDefinitionFileName))) {}

std::string FolderComparison::DefinitionName() const {
    return JoinPath(folder_, kDefinitionFileName);
}

void FolderComparison::ComparePacked(const PackedFile& file, const std::string& line) {
    // The line is counted as packed before its file is opened, so a vanished or unreadable packed
    // file is not reported again by Finish as Added.
    ++packed_[line];
    FolderDifference difference;
    difference.line = line;
    difference.path = JoinPath(folder_, MediaPath(line));
    difference.packedIndex = file.index;
    std::optional<File> media;
    try {
        media.emplace(File::OpenForReading(difference.path));
    } catch (const FileError& error) {
        // A missing file and a path through a missing folder both count as vanished; any other
        // open failure is Unreadable with the error's text.
        const bool gone = error.Kind() == FileErrorKind::FileNotFound ||
                          error.Kind() == FileErrorKind::InvalidFilename;
        difference.kind =
            gone ? FolderDifference::Kind::Vanished : FolderDifference::Kind::Unreadable;
        if (!gone)
            difference.error = error.Text();
        report_(difference);
        return;
    }
    if (!SameContent(file, *media)) {
        difference.kind = FolderDifference::Kind::Changed;
        report_(difference);
    }
}

void FolderComparison::CompareLine(const std::string& line) {
    // Counted even past the folder file's end, so FolderLonger's number is the theme's whole line
    // count.
    ++themeLines_;
    if (definition_.Ended()) {
        // Only the first theme line past the folder file's end reports ThemeLonger.
        if (!lengthReported_) {
            FolderDifference difference;
            difference.kind = FolderDifference::Kind::ThemeLonger;
            difference.path = DefinitionName();
            report_(difference);
        }
        lengthReported_ = true;
        return;
    }
    DefinitionLine current;
    definition_.ReadLine(current);
    Note(current);
    if (current != line && !differed_) {
        differed_ = true;
        FolderDifference difference;
        difference.kind = FolderDifference::Kind::LineDiffers;
        difference.path = DefinitionName();
        difference.number = themeLines_;
        report_(difference);
    }
}

void FolderComparison::Finish() {
    bool longer = false;
    while (!definition_.Ended()) {
        DefinitionLine current;
        definition_.ReadLine(current);
        // Lines past the theme's end are noted too, so media lines the folder added there can
        // still be reported as Added.
        Note(current);
        longer = true;
    }
    if (longer) {
        FolderDifference difference;
        difference.kind = FolderDifference::Kind::FolderLonger;
        difference.path = DefinitionName();
        difference.number = themeLines_;
        report_(difference);
    }
    // Each packed count cancels one folder line of the same text: a line packed once but written
    // twice in the folder leaves its second copy to be checked.
    for (const auto& [number, line] : mediaLines_) {
        auto packed = packed_.find(line);
        if (packed != packed_.end() && packed->second > 0) {
            --packed->second;
            continue;
        }
        FolderDifference difference;
        difference.path = JoinPath(folder_, MediaPath(line));
        // A media line whose file is not there, by name or wildcard, is no difference.
        if (!lookup_.Exists(difference.path))
            continue;
        difference.kind = FolderDifference::Kind::Added;
        difference.line = line;
        difference.number = number;
        report_(difference);
    }
}

void FolderComparison::Note(const DefinitionLine& line) {
    // The number is taken before folderLines_ is raised, so media lines are numbered from 0.
    if (IsMediaLine(line))
        mediaLines_.emplace_back(folderLines_, line);
    ++folderLines_;
}

bool FolderComparison::SameContent(const PackedFile& file, File& media) {
    if (media.Size() != static_cast<std::uint64_t>(file.size))
        return false;
    bool same = true;
    std::string bytes;
    // For each chunk of packed bytes, the same count is read from the media file, looping since
    // ReadSome may return fewer; 0 means it ended early. After a mismatch, later chunks are
    // skipped without reading the media file.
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
