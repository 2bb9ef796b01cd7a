// SPDX-License-Identifier: MIT
#include "ToolOutput.h"

#include "EscapeName.h"
#include "FileError.h"
#include "ThemeOpener.h"
#include "ThemeTool.h"

#include <algorithm>
#include <cerrno>
#include <ostream>

void Report(std::ostream& err, std::string_view subject, std::string_view text) {
    err << kProgram << ": " << EscapeName(subject) << ": " << EscapeName(text) << '\n';
}

int UsageError(std::ostream& err, std::string_view command, std::string_view text) {
    // With an empty command the hint reads "Try 'themetool --help'."; with "verify" it reads "Try
    // 'themetool verify --help'.", so the space is added only between a command and "--help".
    err << kProgram << ": " << EscapeName(text) << "\nTry '" << kProgram << ' ' << command
        << (command.empty() ? "" : " ") << "--help'.\n";
    return kExitFailure;
}

int CheckedOutput(int status, std::ostream& out, std::ostream& err) {
    // Why it failed is known only when it is this flush that fails; an earlier write's error
    // number is long gone.
    const bool failedBefore = !out;
    // Clearing errno first means a flush that fails without setting it gives 0, and WriteError
    // then writes a bare "write error" line instead of a stale number.
    errno = 0;
    out.flush();
    if (!out)
        status = WriteError(err, failedBefore ? 0 : errno);
    err.flush();
    // When err itself can no longer be written, nothing more can be said, so the status becomes
    // kExitFailure silently.
    return err ? status : kExitFailure;
}

int WriteError(std::ostream& err, int error) {
    err << kProgram << ": write error";
    if (error != 0)
        err << ": " << SystemMessage(error);
    err << '\n';
    return kExitFailure;
}

int MoreSevere(int a, int b) {
    // This relies on the exit statuses growing with severity, as verify's help lists 0 good, 1
    // problems, 2 error.
    return std::max(a, b);
}

std::optional<int> OpenChecked(const std::string& theme, std::optional<ThemeReader>& reader,
                               std::ostream& err, struct stat* identity) {
    auto problem = OpenTheme(theme, reader, identity);
    if (!problem)
        return std::nullopt;
    Report(err, theme, problem->text);
    // A file that opened but is not a theme is a finding, not an I/O failure.
    return problem->notATheme ? kExitProblems : kExitFailure;
}
