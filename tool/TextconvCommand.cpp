// SPDX-License-Identifier: MIT
// themetool textconv: a theme as stable text for git's textconv driver, one line per definition
// line, a packed file's line with its size and digest.

#include "ContentDigest.h"
#include "EscapeName.h"
#include "FileError.h"
#include "ThemeIndex.h"
#include "ThemeOpener.h"
#include "ThemeReader.h"
#include "ThemeTool.h"
#include "ToolArguments.h"
#include "ToolCommand.h"
#include "ToolOutput.h"

#include <ostream>

namespace {

// Writes only the tab-led suffix, with no line break. The callers end the line, both for a packed
// row and for the whole-file digest.
void PrintPacked(std::ostream& out, const ContentDigest& digest) {
    out << "\tpacked " << digest.size << " bytes xxh3 " << digest.Hex();
}

// Every row of the theme in order; what it prints depends on the file's bytes alone.
void PrintRows(ThemeReader& reader, const ThemeIndex& index, std::ostream& out) {
    // Textconv calls this only after index.Build found no problem. Rows are then taken by number
    // from 0 to index.Rows() - 1.
    ThemeRows rows(index, reader);
    for (std::int64_t n = 0; n < index.Rows(); ++n) {
        const ThemeRow row = rows.Row(n);
        // A packed file that no definition line stands for is marked before its text, which sets
        // it apart from the definition lines.
        if (row.kind == LineKind::PackedOnly)
            out << "packed without a line: ";
        WriteEscapedName(out, reader.ReadText(row.text));
        // A row with packed bytes gets their size and digest. A runtime-loaded line without packed
        // bytes gets the note. Any other line is printed bare.
        if (row.packed)
            PrintPacked(out, DigestContent(reader, *row.packed));
        else if (row.kind == LineKind::LoadedAtRuntime)
            out << "\tloaded from disk at runtime";
        out << '\n';
    }
}

int Textconv(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto operands = Operands("textconv", args, err);
    // When Operands gives nothing, Textconv returns 2 without writing more.
    if (!operands)
        return kExitFailure;
    if (operands->size() != 1)
        return UsageError(err, "textconv", "textconv takes one theme file");
    const std::string& theme = operands->front();
    try {
        ThemeReader reader = ThemeReader::OpenFile(theme);
        ThemeIndex index;
        // A layout problem is written to `out`, not `err`. Git then shows the problem, then "whole
        // file", a tab, "packed N bytes xxh3" and the hex digest.
        if (auto problem = index.Build(reader)) {
            // Still text that changes with the file, so that git shows that it changed.
            out << NotAThemeFile(*problem) << '\n';
            out << "whole file";
            // The digest spans byte 0 to reader.Size(): the whole file, wherever the fault lies.
            PrintPacked(out, DigestRange(reader, 0, reader.Size()));
            out << '\n';
            return kExitGood;
        }
        PrintRows(reader, index, out);
    } catch (const FileError& error) {
        Report(err, theme, ThemeOpenError(error));
        return kExitFailure;
    }
    return kExitGood;
}

} // namespace

// Its help text shows the .gitattributes line and the git config setting that make git diff run
// this command.
const ToolCommand kTextconvCommand = {
    "textconv",
    "THEME",
    "print THEME as stable text for git's textconv driver, so that\n"
    "git diff shows which entries changed",
    "Usage: themetool textconv THEME\n"
    "Prints the theme file THEME as text: one line per definition line, in order, and for a\n"
    "packed file, after a tab, \"packed SIZE bytes xxh3 DIGEST\" (the XXH3 128-bit digest of\n"
    "its bytes); a media line whose file was not packed ends in \"loaded from disk at\n"
    "runtime\"; packed files that no line stands for follow, each as \"packed without a line:\n"
    "LINE\". Control bytes are shown escaped (\\n, \\r, \\t, \\xHH). The text depends only on\n"
    "the bytes of THEME, so git may cache it. A file that is no theme file gives the problem\n"
    "and the size and digest of the whole file, with exit status 0, so that git still shows\n"
    "that it changed.\n"
    "\n"
    "To have git diff and git log -p show themes this way:\n"
    "  echo '*.thm diff=theme' >> .gitattributes\n"
    "  git config diff.theme.textconv \"themetool textconv\"\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this text\n"
    "\n"
    "Exit status: 0 the text was printed, 2 usage or I/O error.\n",
    Textconv,
};
