// SPDX-License-Identifier: MIT
// themetool extract: every packed file and the definition text, written beneath one folder.

#include "EscapeName.h"
#include "FileError.h"
#include "SafeFolder.h"
#include "ThemeExtract.h"
#include "ThemeOpener.h"
#include "ThemeReader.h"
#include "ThemeTool.h"
#include "ToolArguments.h"
#include "ToolCommand.h"
#include "ToolOutput.h"

#include <ostream>
#include <sys/stat.h>

namespace {

// The exit status for what the extract did: a failure, something not written, or neither.
int StatusOf(const ExtractReport& report) {
    // Items whose outcome is kSameBytes leave the status alone. Each other item is folded in
    // through MoreSevere: a kFailed item as kExitFailure, any other outcome as kExitProblems. So a
    // report of only kSameBytes items gives kExitGood.
    int status = kExitGood;
    for (const ExtractItem& item : report.items)
        if (item.outcome != ExtractOutcome::kSameBytes)
            status = MoreSevere(status, item.outcome == ExtractOutcome::kFailed ? kExitFailure
                                                                                : kExitProblems);
    return status;
}

// This is the one option extract knows. Extract only checks, after RefusedUnknownOption, whether
// the option list is non-empty, and that choice turns on replacing.
constexpr OptionName kExtractOptions[] = {{"overwrite", 0, false}};

int Extract(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments given = ReadArguments(args, kExtractOptions);
    if (RefusedUnknownOption(err, "extract", given))
        return kExitFailure;
    const std::vector<std::string>& operands = given.operands;
    if (operands.size() != 2)
        return UsageError(err, "extract", "extract takes a theme file and a folder");
    ExtractOptions options;
    if (!given.options.empty())
        options.existing = ExistingFile::kReplace;
    const std::string& theme = operands[0];
    const std::string& dir = operands[1];
    // DIR is checked before THEME is opened, so a bad folder fails with status 2 without reading
    // the theme file.
    if (auto problem = ExtractFolderProblem(dir)) {
        Report(err, problem->name, problem->reason);
        return kExitFailure;
    }
    std::optional<ThemeReader> reader;
    struct stat themeFile;
    // OpenChecked reports its own error and gives status 1 for a broken layout or 2 for an open
    // failure. On success `reader` is set and `themeFile` describes the very file that was opened.
    if (auto status = OpenChecked(theme, reader, err, &themeFile))
        return *status;
    std::optional<SafeFolder> folder;
    try {
        // Opening may create DIR. A FileError here is reported against the DIR operand as it was
        // given.
        folder.emplace(SafeFolder::Open(dir));
    } catch (const FileError& error) {
        Report(err, dir, error.Text());
        return kExitFailure;
    }
    // The theme may lie inside DIR, under a name that it also packs.
    folder->Protect(themeFile);
    // Protect has already run, so no item of this extract can be written over THEME, whatever name
    // inside DIR reaches it.
    const ExtractReport report = ExtractTheme(*reader, *folder, options);
    // Every item whose outcome is not kSameBytes is reported with its reason before any theme
    // error. What was done before the theme broke is therefore still told.
    for (const ExtractItem& item : report.items)
        if (item.outcome != ExtractOutcome::kSameBytes)
            Report(err, item.name, item.reason);
    // A theme that broke during the walk ends in status 2, and no summary line is printed.
    if (report.themeError) {
        Report(err, theme, ThemeOpenError(*report.themeError));
        return kExitFailure;
    }
    // The summary goes to `out`, with DIR escaped as EscapeName escapes any name.
    out << EscapeName(dir) << ": " << ExtractSummary(report) << '\n';
    return StatusOf(report);
}

} // namespace

const ToolCommand kExtractCommand = {
    "extract",
    "THEME DIR",
    "write every packed file under DIR at its media path, and the\n"
    "definition text as DIR/Theme.Dat",
    "Usage: themetool extract [--overwrite] THEME DIR\n"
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
    "A file already in DIR with the same bytes counts as written. One with other bytes is\n"
    "left alone and reported, unless --overwrite is given: then it is replaced in place, never\n"
    "through a link.\n"
    "\n"
    "Options:\n"
    "  --overwrite  replace files already in DIR whose bytes differ\n"
    "  -h, --help   show this text\n"
    "\n"
    "Exit status: 0 everything written, 1 something refused or left alone or the theme file\n"
    "is broken, 2 usage or I/O error.\n",
    Extract,
};
