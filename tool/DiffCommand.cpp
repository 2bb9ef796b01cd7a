// SPDX-License-Identifier: MIT
// themetool diff: what changed between two theme files, definition lines as diff -u shows them,
// then each packed file whose bytes or packing changed.

#include "EscapeName.h"
#include "FileError.h"
#include "JsonOutput.h"
#include "MediaDetails.h"
#include "ThemeComparison.h"
#include "ThemeOpener.h"
#include "ThemeReader.h"
#include "ThemeTool.h"
#include "ToolCommand.h"
#include "ToolOutput.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <sys/stat.h>

namespace {

// Lines of context around each run of removed and added lines, as diff -u shows.
constexpr std::int64_t kContext = 3;

// One theme opened for the comparison.
struct Side {
    // Binds to the operand string in Diff, so a Side must not outlive the argument vector it was
    // built from.
    const std::string& path;
    std::optional<ThemeReader> reader;
    ComparedTheme theme;
    // Device and inode taken when the file was opened; Diff compares them to tell whether both
    // operands name one file.
    struct stat identity {};
};

// Opens and reads `side`; reports why not, as diff(1) reports trouble.
bool Open(Side& side, std::ostream& err) {
    // The status is taken before the file is moved into the reader, since `file` is empty after
    // that move; a read problem and an open error are both reported against the operand's path and
    // give false.
    try {
        File file = File::OpenForReading(side.path);
        side.identity = file.StatusAtOpen();
        side.reader.emplace(std::make_unique<FileThemeSource>(std::move(file)));
        if (auto problem = side.theme.Read(*side.reader)) {
            Report(err, side.path, NotAThemeFile(*problem));
            return false;
        }
    } catch (const FileError& error) {
        Report(err, side.path, ThemeOpenError(error));
        return false;
    }
    return true;
}

// "start,count" of a hunk's range as diff -u writes it: lines from 1, the count left out when it
// is 1, and an empty range named by the line before it.
std::string Range(std::int64_t start, std::int64_t count) {
    // Starts are counted from 0 here: start 4 gives "5" for one line, "5,3" for three lines and
    // "4,0" for none, the empty range being named by the line before it.
    if (count == 1)
        return std::to_string(start + 1);
    return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

void PrintLine(std::ostream& out, char mark, const std::string& text) {
    out << mark;
    // Line text goes through WriteEscapedName so control bytes in a definition line cannot break
    // the diff layout.
    WriteEscapedName(out, text);
    out << '\n';
}

// The line edits as diff -u prints them: a hunk for each group of edits that lie within twice
// the context of one another.
void PrintHunks(std::ostream& out, const ThemeDifferences& differences, const Side& older,
                const Side& newer) {
    const auto& edits = differences.lineEdits;
    // Edits are grouped while the unchanged gap between the end of one and the start of the next,
    // counted in old lines, is at most 6 (twice kContext); each group becomes one hunk and `first`
    // jumps past it.
    for (size_t first = 0; first < edits.size();) {
        size_t last = first;
        while (last + 1 < edits.size() &&
               edits[last + 1].oldStart - (edits[last].oldStart + edits[last].oldCount) <=
                   2 * kContext)
            ++last;
        const std::int64_t oldBegin = std::max<std::int64_t>(0, edits[first].oldStart - kContext);
        const std::int64_t newBegin = edits[first].newStart - (edits[first].oldStart - oldBegin);
        const std::int64_t lastOldEnd = edits[last].oldStart + edits[last].oldCount;
        const std::int64_t oldEnd = std::min(older.theme.Lines(), lastOldEnd + kContext);
        const std::int64_t newEnd =
            edits[last].newStart + edits[last].newCount + (oldEnd - lastOldEnd);
        out << "@@ -" << Range(oldBegin, oldEnd - oldBegin) << " +"
            << Range(newBegin, newEnd - newBegin) << " @@\n";
        std::int64_t at = oldBegin;
        for (size_t e = first; e <= last; ++e) {
            // Unchanged lines between edits are taken from the old theme only, since they are the
            // same in both.
            for (; at < edits[e].oldStart; ++at)
                PrintLine(out, ' ', older.theme.LineText(at));
            for (std::int64_t n = 0; n < edits[e].oldCount; ++n)
                PrintLine(out, '-', older.theme.LineText(edits[e].oldStart + n));
            for (std::int64_t n = 0; n < edits[e].newCount; ++n)
                PrintLine(out, '+', newer.theme.LineText(edits[e].newStart + n));
            // Moves past the removed lines so the next edit's leading context starts right after
            // them.
            at = edits[e].oldStart + edits[e].oldCount;
        }
        for (; at < oldEnd; ++at)
            PrintLine(out, ' ', older.theme.LineText(at));
        first = last + 1;
    }
}

std::string Content(const ContentDigest& digest) {
    // The size and hex digest of a packed file's bytes, as "SIZE bytes xxh3 DIGEST" in the text
    // output.
    return std::to_string(digest.size) + " bytes xxh3 " + digest.Hex();
}

// What the pictures or sounds of a changed entry are when that changed; nothing when either
// cannot be told or both are alike.
std::optional<std::pair<MediaDetails, MediaDetails>> ChangedDetails(const EntryDifference& entry,
                                                                    Side& older, Side& newer) {
    // Details are compared only when the entry has a packed file on both sides; an entry only on
    // one side has nothing to compare.
    if (!entry.oldFile || !entry.newFile)
        return std::nullopt;
    auto before = DetailsOf(*older.reader, *entry.oldFile);
    auto after = DetailsOf(*newer.reader, *entry.newFile);
    // Either side's details being unknown, or both being equal, prints no details at all.
    if (!before || !after || *before == *after)
        return std::nullopt;
    return std::pair{*before, *after};
}

void PrintEntry(std::ostream& out, const EntryDifference& entry, Side& older, Side& newer) {
    using Kind = EntryDifference::Kind;
    // Each kind gets its label; the name and content part that follows is shared by all kinds.
    switch (entry.kind) {
    case Kind::BytesChanged:
        out << "bytes changed: ";
        break;
    case Kind::PackedInOld:
        out << "packed in old, loaded from disk at runtime in new: ";
        break;
    case Kind::PackedInNew:
        out << "packed in new, loaded from disk at runtime in old: ";
        break;
    case Kind::OnlyInOld:
        out << "packed without a line, only in old: ";
        break;
    case Kind::OnlyInNew:
        out << "packed without a line, only in new: ";
        break;
    }
    WriteEscapedName(out, entry.line);
    out << " (";
    // One side alone prints just its content; with both, old and new are joined by " -> ".
    if (entry.oldFile)
        out << Content(entry.oldContent);
    if (entry.oldFile && entry.newFile)
        out << " -> ";
    if (entry.newFile)
        out << Content(entry.newContent);
    out << ')';
    if (auto details = ChangedDetails(entry, older, newer))
        out << "; " << EscapeName(details->first.Text()) << " -> "
            << EscapeName(details->second.Text());
    out << '\n';
}

// "details" is added only where the headers could be read, so a JSON reader must treat it as
// optional.
nlohmann::json Json(const ContentDigest& digest, const std::optional<MediaDetails>& details) {
    nlohmann::json content = {{"size", digest.size}, {"xxh3", digest.Hex()}};
    if (details)
        content["details"] = JsonText(details->Text());
    return content;
}

void PrintDiffJson(std::ostream& out, const ThemeDifferences& differences, Side& older,
                   Side& newer) {
    // "same" is written whatever else follows, so a caller can test it without reading "lines" or
    // "entries".
    nlohmann::json result = {
        {"old", JsonText(older.path)}, {"new", JsonText(newer.path)}, {"same", differences.Same()}};
    nlohmann::json lines = nlohmann::json::array();
    for (const LineEdit& edit : differences.lineEdits) {
        nlohmann::json removed = nlohmann::json::array(), added = nlohmann::json::array();
        for (std::int64_t n = 0; n < edit.oldCount; ++n)
            removed.push_back(JsonText(older.theme.LineText(edit.oldStart + n)));
        for (std::int64_t n = 0; n < edit.newCount; ++n)
            added.push_back(JsonText(newer.theme.LineText(edit.newStart + n)));
        // Starts are turned into line numbers from 1, matching the text output's hunk headers.
        lines.push_back({{"oldStart", edit.oldStart + 1},
                         {"oldCount", edit.oldCount},
                         {"newStart", edit.newStart + 1},
                         {"newCount", edit.newCount},
                         {"removed", std::move(removed)},
                         {"added", std::move(added)}});
    }
    result["lines"] = std::move(lines);
    nlohmann::json entries = nlohmann::json::array();
    for (const EntryDifference& entry : differences.entries) {
        nlohmann::json item = {{"kind", entry.KindName()}, {"line", JsonText(entry.line)}};
        // A negative line index means the entry has no line on that side, and the key is left out.
        if (entry.oldLine >= 0)
            item["oldLine"] = entry.oldLine + 1;
        if (entry.newLine >= 0)
            item["newLine"] = entry.newLine + 1;
        // Unlike the text output, details are given for each side on its own, even when they did
        // not change.
        if (entry.oldFile)
            item["old"] = Json(entry.oldContent, DetailsOf(*older.reader, *entry.oldFile));
        if (entry.newFile)
            item["new"] = Json(entry.newContent, DetailsOf(*newer.reader, *entry.newFile));
        entries.push_back(std::move(item));
    }
    result["entries"] = std::move(entries);
    PrintJson(out, result);
}

int Diff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> operands;
    // A bad option is already reported by ReadFormatAndOperands; only the exit status is left to
    // give here.
    auto format = ReadFormatAndOperands("diff", args, operands, err);
    if (!format)
        return kExitFailure;
    if (operands.size() != 2)
        return UsageError(err, "diff", "diff takes two theme files");
    Side older{operands[0], {}, {}};
    Side newer{operands[1], {}, {}};
    // The old file is opened first, and the new one only if that succeeds, so at most one open
    // failure is reported.
    if (!Open(older, err) || !Open(newer, err))
        return kExitFailure;
    try {
        // Both operands naming one file, by device and inode, skip the comparison and use an empty
        // ThemeDifferences instead.
        const bool sameFile = older.identity.st_dev == newer.identity.st_dev &&
                              older.identity.st_ino == newer.identity.st_ino;
        const ThemeDifferences differences =
            sameFile ? ThemeDifferences() : CompareThemes(older.theme, newer.theme);
        // JSON is printed even for alike themes; text prints nothing for them, and the ---/+++
        // header only when lines changed.
        if (*format == OutputFormat::Json) {
            PrintDiffJson(out, differences, older, newer);
        } else if (!differences.Same()) {
            if (!differences.lineEdits.empty()) {
                out << "--- " << EscapeName(older.path) << "\n+++ " << EscapeName(newer.path)
                    << '\n';
                PrintHunks(out, differences, older, newer);
            }
            for (const EntryDifference& entry : differences.entries)
                PrintEntry(out, entry, older, newer);
        }
        // Exit status follows diff(1): kExitGood for alike, kExitProblems when they differ.
        return differences.Same() ? kExitGood : kExitProblems;
    } catch (const FileError& error) {
        // Reading packed files for details can still fail after both opened; that is trouble,
        // reported in the same words as an open error.
        err << kProgram << ": " << EscapeName(ThemeOpenError(error)) << '\n';
        return kExitFailure;
    }
}

} // namespace

// Registers diff with its name, operand synopsis, one-line summary, full help text and handler.
const ToolCommand kDiffCommand = {
    "diff",
    "OLD NEW",
    "show what changed from the theme file OLD to NEW: definition\n"
    "lines, packed bytes and packing",
    "Usage: themetool diff [--format=json] OLD NEW\n"
    "Compares the theme files OLD and NEW. The definition lines removed and added are shown as\n"
    "diff -u shows them, with three lines of context; then, for each media line in both, a line\n"
    "when its packed bytes changed (\"bytes changed: LINE (SIZE bytes xxh3 DIGEST -> ...)\",\n"
    "and after it what changed in a picture's dimensions and format or a sound's format,\n"
    "channels, rate and length, where their headers tell), or when it is packed in one and\n"
    "loaded from disk at runtime in the other; then packed files that no line stands for, by\n"
    "name. DIGEST is the XXH3 128-bit digest of the bytes. Two themes alike print nothing.\n"
    "Control bytes in lines are shown escaped (\\n, \\r, \\t, \\xHH).\n"
    "\n"
    "With --format=json it prints one JSON object on one line instead: \"old\", \"new\",\n"
    "\"same\", \"lines\" (each run of lines with its \"oldStart\", \"oldCount\", \"newStart\",\n"
    "\"newCount\" from line 1, and the \"removed\" and \"added\" lines) and \"entries\" (each\n"
    "with its \"kind\", \"line\", \"oldLine\", \"newLine\", and \"old\" and \"new\" with\n"
    "\"size\", \"xxh3\" and \"details\"); names as in themetool list --format=json.\n"
    "\n"
    "Options:\n"
    "  --format=FORMAT  text (the default) or json\n"
    "  -h, --help       show this text\n"
    "\n"
    "Exit status, as diff(1): 0 the themes are alike, 1 they differ, 2 trouble (usage, a file\n"
    "missing or unreadable, or no theme file).\n",
    Diff,
};
