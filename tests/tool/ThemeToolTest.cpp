// SPDX-License-Identifier: MIT
#include "ReaderSupport.h"

#include "ThemeTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace {

// Returns the path's native string, so arguments passed to the tool and the expected message text
// spell each path the same way.
std::string S(const fs::path& path) {
    return path.string();
}

// Every regular file under `folder`, as relative path and content.
std::map<std::string, std::string> FilesUnder(const fs::path& folder) {
    // Keys are paths relative to `folder`, so trees under different roots compare equal when their
    // contents match, and std::map keeps the keys sorted, so equality does not depend on the order
    // the iterator visits entries.
    std::map<std::string, std::string> files;
    // The recursive iterator does not descend into linked folders unless asked to. is_regular_file
    // follows a symbolic link, so the extra is_symlink test keeps a link to a file out of the map.
    // FIFOs and other special files are left out too, so no read can block on them. A missing
    // `folder` makes the constructor throw.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path());
    // Each value holds the whole file's bytes as ReadFile returns them, so a comparison also
    // catches a file that differs only in length.
    return files;
}

// One row of a usage table: the arguments, the exit status expected, and a fragment that standard
// error must contain somewhere, not the whole of it.
struct Usage {
    std::vector<std::string> args;
    int status;
    std::string err;
};

// Each message says first what is wrong with which argument, so that the user can act on it.
TEST(ThemeTool, UsageAndIoErrors) {
    // All the files below live in this one scratch folder, so the paths in the expected messages
    // are built from it with S.
    ScratchDir temp(ScratchDir::kStay);
    // Three bytes are fewer than the 8-byte header, which yields the exact "has 3 bytes" message
    // checked below.
    WriteBytes(temp / "bad.thm", "abc");
    // A readable text file that is not a theme. Only the prefix up to "offset 0: " is checked, so
    // the reason after it may be any header complaint.
    WriteBytes(temp / "passwd", "root:x:0:0:root:/root:/bin/bash\n");
    // A valid one-line theme, so that in the verify and extract rows below the folder argument is
    // the only thing that can fail.
    WriteFixture(temp / "src", {"", "A=a.bmp\r\n", {{"a.bmp", "a"}}});
    CompileIn(temp / "src", temp / "good.thm");
    const std::string good = S(temp / "good.thm");
    const std::string folder = S(temp.Path());
    // The first group has too few or unknown arguments. Then come themes that cannot be opened or
    // read, then a folder given as the theme, and last a folder operand that is missing or is a
    // plain file. A missing folder several levels deep is named by its deepest missing parent,
    // with a trailing slash.
    const std::vector<Usage> cases = {
        {{}, kExitFailure, "no command given\nTry 'themetool --help'."},
        {{"frobnicate", "x"}, kExitFailure, "unknown command \"frobnicate\""},
        {{"list"}, kExitFailure, "list takes one theme file\nTry 'themetool list --help'."},
        {{"list", "a", "b"}, kExitFailure, "list takes one theme file"},
        {{"verify"}, kExitFailure, "verify takes a theme file"},
        {{"extract", "a"}, kExitFailure, "extract takes a theme file and a folder"},
        {{"list", S(temp / "missing.thm")}, kExitFailure, "missing.thm: File not found"},
        // A file that is no theme says so first, then why.
        {{"list", S(temp / "bad.thm")},
         kExitProblems,
         "bad.thm: not a theme file: offset 0: the file has 3 bytes, too few for the 8-byte "
         "header"},
        {{"list", S(temp / "passwd")}, kExitProblems, "passwd: not a theme file: offset 0: "},
        {{"verify", S(temp / "passwd")}, kExitProblems, "passwd: not a theme file: offset 0: "},
        {{"extract", S(temp / "bad.thm"), S(temp / "x")},
         kExitProblems,
         "bad.thm: not a theme file: offset 0"},
        // A folder given as the theme is named as a folder.
        {{"list", folder}, kExitFailure, folder + ": is a folder, not a theme file"},
        {{"verify", folder}, kExitFailure, folder + ": is a folder, not a theme file"},
        {{"extract", folder, S(temp / "x")},
         kExitFailure,
         folder + ": is a folder, not a theme file"},
        // The folder of verify and extract: missing, or a file.
        {{"verify", good, S(temp / "nowhere")},
         kExitFailure,
         S(temp / "nowhere") + ": the folder does not exist"},
        {{"verify", good, S(temp / "passwd")},
         kExitFailure,
         S(temp / "passwd") + ": is not a folder"},
        {{"extract", good, S(temp / "nowhere" / "deeper" / "x")},
         kExitFailure,
         S(temp / "nowhere" / "deeper") + "/: the folder does not exist"},
        {{"extract", good, S(temp / "passwd")},
         kExitFailure,
         S(temp / "passwd") + ": is not a folder"},
    };
    // Every row is checked four ways: status, the program-name prefix, the fragment, and an empty
    // standard output.
    for (const Usage& c : cases) {
        ToolResult r = Tool(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // rfind with position 0 only matches at the start, so this is a starts-with test: each
        // error begins with "themetool: ".
        EXPECT_EQ(r.err.rfind("themetool: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // No error, whatever its kind, writes anything to standard output, so scripts that read
        // the output see nothing half done.
        EXPECT_EQ(r.out, "") << r.out;
    }
    // A broken theme, or a missing folder, extracts nothing.
    EXPECT_FALSE(fs::exists(temp / "x"));
    // The extract row whose target lies under "nowhere/deeper" must not create the missing parents
    // before it refuses.
    EXPECT_FALSE(fs::exists(temp / "nowhere"));
}

// Help is a requested result, not a misuse: exit good, the text on standard output, and nothing on
// standard error.
TEST(ThemeTool, HelpGoesToStandardOutput) {
    ToolResult r = Tool({"--help"});
    EXPECT_EQ(r.status, kExitGood);
    EXPECT_EQ(r.out.rfind("Usage: themetool", 0), 0u);
    // The general help names each command's synopsis, so a user can find a command without asking
    // for each one's help.
    for (const char* command : {"list THEME", "verify THEME [FOLDER]", "extract THEME DIR"})
        EXPECT_NE(r.out.find(command), std::string::npos) << command;
    EXPECT_TRUE(r.err.empty());
}

// The short spellings and "help" beside the long ones, each the same answer.
TEST(ThemeTool, ShortOptionsAndHelpCommandAnswerAsTheLongOnes) {
    // Each pair is a short or alternative spelling and the long form whose standard output it must
    // reproduce byte for byte.
    const std::pair<std::vector<std::string>, std::vector<std::string>> same[] = {
        {{"-V"}, {"--version"}},
        {{"-h"}, {"--help"}},
        {{"help"}, {"--help"}},
        {{"help", "--help"}, {"--help"}},
    };
    for (const auto& [shortForm, longForm] : same) {
        ToolResult a = Tool(shortForm);
        ToolResult b = Tool(longForm);
        // Only the short form's status is checked here; the long forms' status is checked in other
        // tests.
        EXPECT_EQ(a.status, kExitGood) << shortForm[0] << a.err;
        EXPECT_EQ(a.out, b.out) << shortForm[0];
        // Keeps the comparison from passing only because both outputs are empty.
        EXPECT_NE(a.out, "");
    }
    // The version line begins with the program name and a space.
    EXPECT_EQ(Tool({"-V"}).out.rfind("themetool ", 0), 0u);
    // Misuses of the help and version forms are usage errors with nothing on standard output.
    const Usage misuses[] = {
        {{"help", "frobnicate"}, kExitFailure, "help: unknown command \"frobnicate\""},
        {{"help", "list", "verify"}, kExitFailure, "help takes one command"},
        {{"-V", "x"}, kExitFailure, "--version takes no arguments"},
    };
    for (const Usage& c : misuses) {
        ToolResult r = Tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// Each command has its own help, on standard output, also among other arguments; an option
// that no command knows is a usage error that points to that help.
TEST(ThemeTool, EachCommandHasItsHelp) {
    // Each command's help must begin with its own usage line; compile's line is checked only up to
    // its first option.
    const std::pair<std::string, std::string> usages[] = {
        {"list", "Usage: themetool list [--format=json] THEME\n"},
        {"verify", "Usage: themetool verify [--format=json] THEME [FOLDER]\n"},
        {"extract", "Usage: themetool extract [--overwrite] THEME DIR\n"},
        {"compile", "Usage: themetool compile [-C FOLDER]"},
    };
    // For each command, three spellings of its help must all succeed with the same first line. An
    // unknown option must point the user at that command's help.
    for (const auto& [command, usage] : usages) {
        // "help COMMAND" is another spelling of "COMMAND --help".
        for (const std::vector<std::string>& args : {std::vector<std::string>{command, "--help"},
                                                     {command, "x.thm", "-h"},
                                                     {"help", command}}) {
            // The second spelling puts -h after an operand, so help is found even when it is not
            // the first argument.
            ToolResult r = Tool(args);
            EXPECT_EQ(r.status, kExitGood) << command;
            EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
            // Every command's help documents its exit statuses.
            EXPECT_NE(r.out.find("Exit status"), std::string::npos) << r.out;
            EXPECT_TRUE(r.err.empty()) << r.err;
        }
        // An unknown option is reported with the command's own help hint, even though an operand
        // follows it.
        ToolResult r = Tool({command, "--frob", "x"});
        EXPECT_EQ(r.status, kExitFailure);
        EXPECT_NE(r.err.find(std::string("unknown option \"--frob\"\nTry 'themetool ") + command +
                             " --help'."),
                  std::string::npos)
            << r.err;
    }
    // After "--" a name that looks like an option is an operand.
    ToolResult r = Tool({"list", "--", "--help"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_NE(r.err.find("--help: File not found"), std::string::npos) << r.err;
}

// Sets an environment variable for its lifetime.
class ScopedVariable {
public:
    // Any earlier value is copied into old_ before setenv runs, because the pointer getenv
    // returned may not stay valid once the variable is changed. The final 1 tells setenv to
    // overwrite.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value, 1);
    }
    // Restores the earlier value, including an empty one, which getenv reports as a non-null
    // pointer. If the variable was absent before, it is removed again.
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Copying is deleted, so only one object restores the variable and the earlier value is not
    // restored twice.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Not owned: the caller's string must outlive this object. The only caller passes a string
    // literal.
    const char* name_;
    // Empty when the variable was unset before, which tells the destructor to unset rather than
    // restore.
    std::optional<std::string> old_;
};

// One row of the option table, run against a fresh copy of the fixture folder.
struct Spelling {
    std::vector<std::string> args;
    int status;
    std::string out; // what standard output begins with
    std::string err; // the whole of standard error
    // Top-level names the run left in the row's folder besides the fixture's own entries, sorted.
    // A run that writes nothing leaves it empty.
    std::vector<std::string> written = {};
};

// Every option is taken only as its whole name, before or after the operands up to "--", and
// its value as the next argument, whatever it looks like, or in the same one: an abbreviation, a
// value given to an option that takes none, and letters run together are unknown options. Every
// command is read the same way many times in one process, and whatever POSIXLY_CORRECT says.
TEST(ThemeTool, OptionsAreReadWholeAndInAnyOrder) {
    // The fixture holds a theme folder, a compiled good.thm and a "work" folder. Each row copies
    // it, so no row sees what another wrote.
    ScratchDir fixture(ScratchDir::kStay);
    // A.bmp exists but b.wav does not, so compile lists one packed and one missing line, and
    // --strict makes the missing one a problem.
    WriteFixture(fixture / "theme", {"", "A=a.bmp\r\nB=b.wav\r\n", {{"a.bmp", "a"}}});
    CompileIn(fixture / "theme", fixture / "good.thm");
    fs::create_directory(fixture / "work");

    // What compile prints on standard output when it is not quiet: the packed line, then the
    // missing line.
    const std::string lists = "packed: A=a.bmp\nmissing: B=b.wav\n";
    // With --strict, one missing media file gives exit 1, while the theme file is still written,
    // as the rows' `written` list shows.
    const std::string strict =
        "themetool: 1 media file not found (--strict); the theme file was written\n";
    // Builds the whole standard error of a usage error. For example, misuse("list", "x") gives
    // "themetool: x\nTry 'themetool list --help'.\n".
    auto misuse = [](const std::string& command, const std::string& text) {
        return "themetool: " + text + "\nTry 'themetool " + command + " --help'.\n";
    };
    // Prefixes the command name inside the message. For example, unknown("compile", "-Q") gives
    // "themetool: compile: unknown option \"-Q\"" followed by the compile help hint.
    auto unknown = [&](const std::string& command, const std::string& arg) {
        return misuse(command, command + ": unknown option \"" + arg + "\"");
    };
    // A folder named by -C that does not exist is not a usage error, so the message has no help
    // hint line; the rows still expect status 2.
    auto noFolder = [](const std::string& folder) {
        return "themetool: " + folder + ": the theme folder does not exist\n";
    };
    // Exact texts for an option whose value is missing or empty, and for the wrong number of
    // operands.
    const std::string needsFolder = misuse("compile", "compile: -C needs a folder");
    const std::string needsDepfile = misuse("compile", "compile: --depfile needs a file name");
    const std::string needsWorkDir = misuse("compile", "compile: --work-dir needs a folder");
    const std::string oneOutput =
        misuse("compile", "compile: compile takes one theme file to write");
    const std::string needsFormat = misuse("list", "list: --format needs text or json");
    // An unrecognised --format value names the value and the two accepted ones.
    auto format = [&](const std::string& command, const std::string& value) {
        return misuse(command, command + ": unknown format \"" + value + "\" (text or json)");
    };
    // Prefixes that list's output starts with in each format: json opens with the entries array,
    // text with the IndexStart line.
    const std::string json = "{\"entries\":[{\"line\":\"A=a.bmp\"";
    const std::string text = "IndexStart ";
    const std::vector<std::string> out{"out.thm"};

    // Out is the prefix standard output must start with, while err is compared whole. Worked
    // readings: "-C==theme" strips only the first "=" and looks for a folder "=theme". After a
    // bare "-C", the next argument is its value even if it is "-q" or "--". An empty value counts
    // as missing. Bundled letters such as "-qC", and abbreviations such as "--str", are unknown
    // options. For --format, a bad value is reported before an unknown option that precedes it.
    const Spelling spellings[] = {
        // -C's folder follows it, with or without "=", or is the next argument, whatever it is.
        {{"compile", "-C", "theme", "out.thm"}, 0, lists, "", out},
        {{"compile", "-Ctheme", "out.thm"}, 0, lists, "", out},
        {{"compile", "-C=theme", "out.thm"}, 0, lists, "", out},
        {{"compile", "-C==theme", "out.thm"}, 2, "", noFolder("=theme")},
        {{"compile", "-Cq", "out.thm"}, 2, "", noFolder("q")},
        {{"compile", "-C", "-q", "out.thm"}, 2, "", noFolder("-q")},
        {{"compile", "-C", "--", "out.thm"}, 2, "", noFolder("--")},
        {{"compile", "-C"}, 2, "", needsFolder},
        {{"compile", "out.thm", "-C"}, 2, "", needsFolder},
        {{"compile", "-C", "", "out.thm"}, 2, "", needsFolder},
        {{"compile", "-C=", "out.thm"}, 2, "", needsFolder},
        {{"compile", "--directory=theme", "out.thm"},
         2,
         "",
         unknown("compile", "--directory=theme")},
        // The last of an option given twice holds; options may follow the operand.
        {{"compile", "-C", "nowhere", "-C", "theme", "out.thm"}, 0, lists, "", out},
        {{"compile", "-C", "theme", "-C", "nowhere", "out.thm"}, 2, "", noFolder("nowhere")},
        {{"compile", "out.thm", "-C", "theme"}, 0, lists, "", out},
        {{"compile", "--strict", "--strict", "-C", "theme", "out.thm"}, 1, lists, strict, out},
        // The flags, and what getopt_long alone would take for them.
        {{"compile", "-q", "-C", "theme", "out.thm"}, 0, "", "", out},
        {{"compile", "--quiet", "-C", "theme", "out.thm"}, 0, "", "", out},
        {{"compile", "--strict", "-C", "theme", "out.thm"}, 1, lists, strict, out},
        {{"compile", "--dry-run", "-C", "theme", "out.thm"}, 0, lists, ""},
        {{"compile", "-qC", "theme", "out.thm"}, 2, "", unknown("compile", "-qC")},
        {{"compile", "-qCtheme", "out.thm"}, 2, "", unknown("compile", "-qCtheme")},
        {{"compile", "-qq", "-C", "theme", "out.thm"}, 2, "", unknown("compile", "-qq")},
        {{"compile", "-q=1", "-C", "theme", "out.thm"}, 2, "", unknown("compile", "-q=1")},
        {{"compile", "-Q", "out.thm"}, 2, "", unknown("compile", "-Q")},
        {{"compile", "--quiet=yes", "out.thm"}, 2, "", unknown("compile", "--quiet=yes")},
        {{"compile", "--strict=yes", "out.thm"}, 2, "", unknown("compile", "--strict=yes")},
        {{"compile", "--strict=", "out.thm"}, 2, "", unknown("compile", "--strict=")},
        {{"compile", "--dry-run=1", "out.thm"}, 2, "", unknown("compile", "--dry-run=1")},
        {{"compile", "--qu", "out.thm"}, 2, "", unknown("compile", "--qu")},
        {{"compile", "--str", "out.thm"}, 2, "", unknown("compile", "--str")},
        {{"compile", "--dry", "out.thm"}, 2, "", unknown("compile", "--dry")},
        {{"compile", "--strictly", "out.thm"}, 2, "", unknown("compile", "--strictly")},
        // --depfile and --work-dir: the value after "=" or next, never an abbreviation.
        {{"compile", "--depfile", "out.d", "-C", "theme", "out.thm"},
         0,
         lists,
         "",
         {"out.d", "out.thm"}},
        {{"compile", "--depfile=out.d", "-C", "theme", "out.thm"},
         0,
         lists,
         "",
         {"out.d", "out.thm"}},
        {{"compile", "--depfile", "-q", "-C", "theme", "out.thm"}, 0, lists, "", {"-q", "out.thm"}},
        {{"compile", "--depfile", "--fast", "-C", "theme", "out.thm"},
         0,
         lists,
         "",
         {"--fast", "out.thm"}},
        {{"compile", "--depfile=", "out.thm"}, 2, "", needsDepfile},
        {{"compile", "--depfile", "", "out.thm"}, 2, "", needsDepfile},
        {{"compile", "out.thm", "--depfile"}, 2, "", needsDepfile},
        {{"compile", "--dep", "out.d", "out.thm"}, 2, "", unknown("compile", "--dep")},
        {{"compile", "--dep=out.d", "out.thm"}, 2, "", unknown("compile", "--dep=out.d")},
        {{"compile", "--depfileout.d", "out.thm"}, 2, "", unknown("compile", "--depfileout.d")},
        {{"compile", "--work-dir", "work", "-C", "theme", "out.thm"}, 0, lists, "", out},
        {{"compile", "--work-dir=work", "-C", "theme", "out.thm"}, 0, lists, "", out},
        {{"compile", "--work-dir=", "out.thm"}, 2, "", needsWorkDir},
        {{"compile", "--work-dir", "", "out.thm"}, 2, "", needsWorkDir},
        {{"compile", "out.thm", "--work-dir"}, 2, "", needsWorkDir},
        {{"compile", "--work", "work", "out.thm"}, 2, "", unknown("compile", "--work")},
        {{"compile", "--work-d=work", "out.thm"}, 2, "", unknown("compile", "--work-d=work")},
        // The first misuse is the one reported.
        {{"compile", "--fast", "-C"}, 2, "", unknown("compile", "--fast")},
        {{"compile", "-C", "theme", "--fast", "--depfile"}, 2, "", unknown("compile", "--fast")},
        {{"compile", "-x", "--depfile=", "out.thm"}, 2, "", unknown("compile", "-x")},
        // Operands: "-" is one, "--" ends the options, and only one theme file is written.
        {{"compile", "-C", "theme", "-"}, 0, lists, "", {"-"}},
        {{"compile", "-C", "theme", "--", "-x.thm"}, 0, lists, "", {"-x.thm"}},
        {{"compile", "-C", "theme", "--", "--help"}, 0, lists, "", {"--help"}},
        {{"compile", "-C", "theme", "--", "out.thm", "--"}, 2, "", oneOutput},
        {{"compile", "-C", "theme", "-", "out.thm"}, 2, "", oneOutput},
        {{"compile", "-C", "theme", "a.thm", "b.thm"}, 2, "", oneOutput},
        {{"compile", "-C", "theme", ""}, 2, "", oneOutput},
        {{"compile", "-C", "theme"}, 2, "", oneOutput},
        {{"compile", "---", "out.thm"}, 2, "", unknown("compile", "---")},
        {{"compile", "---x", "out.thm"}, 2, "", unknown("compile", "---x")},
        {{"compile", "--=x", "out.thm"}, 2, "", unknown("compile", "--=x")},
        // Help is answered first, also where a value or operand would stand.
        {{"compile", "-C", "--help", "out.thm"}, 0, "Usage: themetool compile ", ""},
        {{"compile", "--he", "out.thm"}, 2, "", unknown("compile", "--he")},
        // --format of list and verify; a FORMAT is checked before another option is refused.
        {{"list", "good.thm"}, 0, text, ""},
        {{"list", "--format=json", "good.thm"}, 0, json, ""},
        {{"list", "--format", "json", "good.thm"}, 0, json, ""},
        {{"list", "good.thm", "--format=json"}, 0, json, ""},
        {{"list", "--format=json", "--format=text", "good.thm"}, 0, text, ""},
        {{"list", "--format=xml", "good.thm"}, 2, "", format("list", "xml")},
        {{"list", "--format=JSON", "good.thm"}, 2, "", format("list", "JSON")},
        {{"list", "--format", "--", "good.thm"}, 2, "", format("list", "--")},
        {{"list", "--format=", "good.thm"}, 2, "", needsFormat},
        {{"list", "--format", "", "good.thm"}, 2, "", needsFormat},
        {{"list", "good.thm", "--format"}, 2, "", needsFormat},
        {{"list", "--frob", "--format=xml", "good.thm"}, 2, "", format("list", "xml")},
        {{"list", "--format=json", "--frob", "good.thm"}, 2, "", unknown("list", "--frob")},
        {{"list", "--form=json", "good.thm"}, 2, "", unknown("list", "--form=json")},
        {{"list", "--f", "json", "good.thm"}, 2, "", unknown("list", "--f")},
        {{"list", "--formatjson", "good.thm"}, 2, "", unknown("list", "--formatjson")},
        {{"list", "--=json", "good.thm"}, 2, "", unknown("list", "--=json")},
        {{"list", "-f", "good.thm"}, 2, "", unknown("list", "-f")},
        {{"list", "-hx", "good.thm"}, 2, "", unknown("list", "-hx")},
        {{"list", "-C", "x", "good.thm"}, 2, "", unknown("list", "-C")},
        {{"list", "--strict", "good.thm"}, 2, "", unknown("list", "--strict")},
        {{"list", "---", "good.thm"}, 2, "", unknown("list", "---")},
        {{"list", "--", "good.thm"}, 0, text, ""},
        {{"list", "good.thm", "--"}, 0, text, ""},
        {{"list", "--", "--format=json"}, 2, "", "themetool: --format=json: File not found\n"},
        {{"list", "-"}, 2, "", "themetool: -: File not found\n"},
        {{"list", "-", "good.thm"}, 2, "", misuse("list", "list takes one theme file")},
        {{"verify", "good.thm", "theme"}, 0, "good.thm: layout good, matches theme\n", ""},
        {{"verify", "good.thm", "theme", "--format=json"}, 0, "{\"definitionLines\":2,", ""},
        {{"verify", "--frob", "--format", "good.thm"}, 2, "", format("verify", "good.thm")},
        {{"verify", "--formats=json", "good.thm"}, 2, "", unknown("verify", "--formats=json")},
        {{"verify", "-q", "good.thm"}, 2, "", unknown("verify", "-q")},
        // extract takes no option at all.
        {{"extract", "good.thm", "--", "out"},
         0,
         "out: 1 packed files and Theme.Dat written\n",
         "",
         {"out"}},
        {{"extract", "good.thm", "out", "--"}, 0, "out: 1 packed files", "", {"out"}},
        {{"extract", "good.thm", "-"}, 0, "-: 1 packed files", "", {"-"}},
        {{"extract", "-", "out"}, 2, "", "themetool: -: File not found\n"},
        {{"extract", "--format=json", "good.thm", "out"},
         2,
         "",
         unknown("extract", "--format=json")},
        {{"extract", "-q", "good.thm", "out"}, 2, "", unknown("extract", "-q")},
    };
    // Each row runs twice: once with POSIXLY_CORRECT as the environment already has it, and once
    // with it set to "1". Under that variable, getopt_long stops reading options at the first
    // operand, so rows with options after operands must still read the same.
    for (const char* posixlyCorrect : {"", "1"}) {
        // Held in an optional, so the variable is set only for the second pass and restored when
        // that iteration ends.
        std::optional<ScopedVariable> posix;
        if (*posixlyCorrect)
            posix.emplace("POSIXLY_CORRECT", posixlyCorrect);
        for (const Spelling& c : spellings) {
            // The trace label brackets each argument, so an empty argument shows as "[]". For
            // example, the label reads "1 [list] [] [x]" in the second pass.
            std::string shown = posixlyCorrect;
            for (const std::string& arg : c.args)
                shown += " [" + arg + "]";
            SCOPED_TRACE(shown);
            // A fresh scratch folder per row, filled with a full copy of the fixture. Files a row
            // writes, such as out.thm, out.d or "-", cannot leak into the next row.
            ScratchDir row;
            fs::copy(fixture.Path(), row.Path(), fs::copy_options::recursive);
            ToolResult r = Tool(c.args);
            EXPECT_EQ(r.status, c.status);
            // An empty expected output means standard output must be empty. Otherwise only the
            // first c.out.size() bytes are compared, so the json rows check just the opening.
            EXPECT_EQ(c.out.empty() ? r.out : r.out.substr(0, c.out.size()), c.out);
            EXPECT_EQ(r.err, c.err);
            // What the row wrote beside the fixture's own files.
            std::vector<std::string> written;
            // Only top-level names are compared. A name counts as written when the fixture folder
            // has no entry of that name, so out.thm, out.d, "-" and "out" are caught.
            for (const auto& entry : fs::directory_iterator(row.Path())) {
                fs::path name = entry.path().filename();
                if (!fs::exists(fixture / name.string()))
                    written.push_back(name.string());
            }
            // directory_iterator gives no order, so the names are sorted. The expected lists are
            // written in sorted order, e.g. "-q" before "out.thm".
            std::sort(written.begin(), written.end());
            EXPECT_EQ(written, c.written);
        }
    }
}

TEST(ThemeTool, ListShowsOffsetsFilesAndLineCount) {
    ScratchDir temp(ScratchDir::kStay);
    WriteFixture(temp / "src", {"",
                                "Key1=back.bmp\r\nKey2=gone.wav\r\nKey3=plain text\r\nx.wav\r\n",
                                {{"back.bmp", "0123456789"}, {"x.wav", "abc"}}});
    CompileIn(temp / "src", temp / "out.thm");
    ToolResult r = Tool({"list", S(temp / "out.thm")});
    EXPECT_EQ(r.status, kExitGood) << r.err;
    EXPECT_EQ(r.out, "IndexStart 29\n"
                     "ThemeStart 65\n"
                     "8\t10\tKey1=back.bmp\n"
                     "22\t3\tx.wav\n"
                     "Definition lines 4\n");
    EXPECT_TRUE(r.err.empty());
}

// Compiling what `extract` wrote gives back the very same theme file.
TEST(ThemeTool, ExtractThenCompileGivesTheSameTheme) {
    // Each fixture is compiled, checked against its source, extracted, compiled again and checked
    // against the extract. Both theme files must match byte for byte.
    for (const ThemeFixture& fixture : RoundTripFixtures()) {
        SCOPED_TRACE(fixture.name);
        ScratchDir temp(ScratchDir::kStay);
        WriteFixture(temp / "src", fixture);
        CompileIn(temp / "src", temp / "first.thm");
        // Verifying first shows the source folder matches the theme, so a later difference comes
        // from extract rather than from the fixture.
        ToolResult verify = Tool({"verify", S(temp / "first.thm"), S(temp / "src")});
        EXPECT_EQ(verify.status, kExitGood) << verify.err;

        ToolResult r = Tool({"extract", S(temp / "first.thm"), S(temp / "out")});
        // ASSERT stops this fixture here, because the steps after it read the extracted folder.
        ASSERT_EQ(r.status, kExitGood) << r.err;
        CompileIn(temp / "out", temp / "second.thm");
        EXPECT_EQ(ReadFile(temp / "second.thm"), ReadFile(temp / "first.thm"));
        // The extracted folder must also verify clean against the recompiled theme.
        ToolResult again = Tool({"verify", S(temp / "second.thm"), S(temp / "out")});
        EXPECT_EQ(again.status, kExitGood) << again.err;
    }
}

TEST(ThemeTool, ExtractWritesDefinitionWithCrLf) {
    ScratchDir temp(ScratchDir::kStay);
    // The definition mixes CRLF, a lone LF, CR CR LF and an empty last line, to show how extract
    // writes lines back.
    WriteFixture(temp / "src", {"", "A=a.bmp\r\n\nB\r\r\n\r\nlast\r\r\n", {{"a.bmp", "x"}}});
    CompileIn(temp / "src", temp / "t.thm");
    ASSERT_EQ(Tool({"extract", S(temp / "t.thm"), S(temp / "out")}).status, kExitGood);
    // Lines "A=a.bmp", "\nB", "", "", "last" and "": a line may begin with an LF, and empty
    // lines, also an empty last one, stay lines.
    EXPECT_EQ(ReadFile(temp / "out" / "Theme.Dat"), "A=a.bmp\r\n\nB\r\n\r\n\r\nlast\r\n\r\n");
    // Compiling the normalised text gives the same theme bytes, so writing every line with CRLF
    // loses nothing the compiler keeps.
    CompileIn(temp / "out", temp / "again.thm");
    EXPECT_EQ(ReadFile(temp / "again.thm"), ReadFile(temp / "t.thm"));
    // The packed file comes back with its own bytes, next to the rewritten definition text.
    EXPECT_EQ(ReadFile(temp / "out" / "a.bmp"), "x");
}

// A line of a theme that holds a CR or Ctrl-Z byte would be cut there when compiled again: said
// once, naming the line, and the extract is one with problems.
TEST(ThemeTool, ExtractWarnsOfALineThatWouldNotReadBackTheSame) {
    // The Ctrl-Z case is split into two literals because a hex escape takes every hex digit that
    // follows it. Written as one literal, "\x1ab" would become a single escape with the value
    // 0x1ab instead of 0x1a followed by 'b'.
    const std::pair<const char*, std::string> cases[] = {{"CR", "Key=a\rb"},
                                                         {"Ctrl-Z", "Key=a\x1a"
                                                                    "b"}};
    for (const auto& [name, odd] : cases) {
        SCOPED_TRACE(name);
        ScratchDir temp(ScratchDir::kStay);
        WriteBytes(temp / "t.thm", HandMadeTheme({}, {"First=plain", odd, "Last=plain"}));
        const fs::path out = temp / "out";
        ToolResult r = Tool({"extract", S(temp / "t.thm"), S(out)});
        // The extract still completes, as the summary below shows, but the warning makes it a run
        // with problems.
        EXPECT_EQ(r.status, kExitProblems);
        // The whole of standard error is this one line, so the warning is given once and names the
        // path of the written Theme.Dat.
        EXPECT_EQ(r.err, "themetool: " + S(out / "Theme.Dat") +
                             ": definition line 2 holds a CR or Ctrl-Z byte and will not read "
                             "back the same\n");
        EXPECT_EQ(r.out, S(out) + ": 0 packed files and Theme.Dat written\n");
    }
}

// The source has files to keep, edit, grow, delete and add, plus one media line (still.jpeg) that
// never has a file.
TEST(ThemeTool, VerifyNamesChangedVanishedAndAddedFiles) {
    ScratchDir temp(ScratchDir::kStay);
    const fs::path src = temp / "src";
    WriteFixture(src, {"",
                       "Same=same.bmp\r\nEdit=edit.bmp\r\nGrow=grow.wav\r\nGone=gone.gif\r\n"
                       "New=new.jpg\r\nStill=still.jpeg\r\n",
                       {{"same.bmp", "unchanged"},
                        {"edit.bmp", "0123456789"},
                        {"grow.wav", "abc"},
                        {"gone.gif", "bye"}}});
    CompileIn(src, temp / "t.thm");
    ASSERT_EQ(Tool({"verify", S(temp / "t.thm"), S(src)}).status, kExitGood);

    // The size is unchanged, so only a comparison of the bytes can find this change.
    WriteBytes(src / "edit.bmp", "0123456780"); // same size, one byte differs
    // Grows by one byte, so the size alone already differs.
    WriteBytes(src / "grow.wav", "abcd");
    // Packed in the theme but no longer in the folder: reported as vanished.
    fs::remove(src / "gone.gif");
    // Named in the definition but missing at compile time, so it is not packed; now present, it is
    // reported as added.
    WriteBytes(src / "new.jpg", "hello");
    // The differences are the result: on standard output, one a line.
    ToolResult r = Tool({"verify", S(temp / "t.thm"), S(src)});
    EXPECT_EQ(r.status, kExitProblems);
    // Standard output is prefixed with "\n" and each finding is searched as "\n" + finding, so
    // every finding must start a line, the first one included.
    for (const char* finding : {"changed: Edit=edit.bmp", "changed: Grow=grow.wav",
                                "vanished: Gone=gone.gif", "added: New=new.jpg"})
        EXPECT_NE(("\n" + r.out).find(std::string("\n") + finding), std::string::npos)
            << finding << "\n"
            << r.out;
    // Unchanged files, a media line that is still missing, and an unchanged definition text are
    // not mentioned.
    for (const char* quiet : {"same.bmp", "still.jpeg", "definition text"})
        EXPECT_EQ(r.out.find(quiet), std::string::npos) << quiet << "\n" << r.out;
    // The closing line counts the four findings above and names the folder compared.
    EXPECT_NE(r.out.find("4 differences from " + S(src) + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(ThemeTool, VerifyComparesTheDefinitionText) {
    ScratchDir temp(ScratchDir::kStay);
    const fs::path src = temp / "src";
    // No media, so only the definition text can differ between the theme and the folder.
    WriteFixture(src, {"", "A=1\r\nB=2\r\n", {}});
    CompileIn(src, temp / "t.thm");
    struct Case {
        std::string definition;
        std::string finding;
    };
    // The first row shows that a missing final line break is not a difference. The last two rows
    // show each side's line count being named.
    const std::vector<Case> cases = {
        {"A=1\r\nB=2", ""}, // the same lines, without the last break
        {"A=1\r\nB=3\r\n", "line 2 differs"},
        {"A=1\r\n", "the theme has more lines than"},
        {"A=1\r\nB=2\r\nC=3\r\n", "has more lines than the theme (2)"},
    };
    for (const Case& c : cases) {
        // Theme.Dat is rewritten for each row, while the theme stays as compiled from
        // "A=1\r\nB=2\r\n".
        WriteBytes(src / "Theme.Dat", c.definition);
        ToolResult r = Tool({"verify", S(temp / "t.thm"), S(src)});
        EXPECT_EQ(r.status, c.finding.empty() ? kExitGood : kExitProblems) << r.err;
        if (!c.finding.empty()) {
            EXPECT_NE(r.out.find(c.finding), std::string::npos) << r.out;
        }
        EXPECT_EQ(r.err, "");
    }
    // Without Theme.Dat nothing can be compared, so this is a failure rather than a finding, and
    // it goes to standard error.
    fs::remove(src / "Theme.Dat");
    ToolResult r = Tool({"verify", S(temp / "t.thm"), S(src)});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_NE(r.err.find("Theme.Dat: File not found"), std::string::npos) << r.err;
}

// A packed path that is absolute or climbs out with ".." is refused; the rest is written.
TEST(ThemeTool, ExtractRefusesPathsLeavingTheFolder) {
    ScratchDir temp(ScratchDir::kStay);
    // The source lies two levels down, so "../" paths still land inside the scratch folder when
    // compiling.
    const fs::path src = temp / "a" / "src";
    // An absolute media path, created only long enough for compile to pack it.
    const fs::path absolute = temp / "abs.bmp";
    // Dot resolves to sub/dot.gif inside the folder and is written. Deep climbs out through sub/..
    // and is refused.
    WriteFixture(src, {"",
                       "Abs=" + S(absolute) +
                           "\r\nUp=../up.bmp\r\nDeep=sub/../../deep.wav\r\n"
                           "Ok=ok.bmp\r\nDot=./sub/./dot.gif\r\n",
                       {{"ok.bmp", "fine"},
                        {"sub/dot.gif", "dot"},
                        {"../up.bmp", "up"},
                        {"../deep.wav", "deep"}}});
    WriteBytes(absolute, "abs");
    CompileIn(src, temp / "t.thm");
    // The files outside are removed after compiling, so any of them that shows up later was
    // written by extract.
    fs::remove(absolute);
    fs::remove(temp / "a" / "up.bmp");
    fs::remove(temp / "a" / "deep.wav");
    // A snapshot of the whole scratch tree, taken before the output folder exists.
    const auto before = FilesUnder(temp.Path());

    const fs::path out = temp / "a" / "out";
    ToolResult r = Tool({"extract", S(temp / "t.thm"), S(out)});
    EXPECT_EQ(r.status, kExitProblems);
    EXPECT_NE(r.err.find("Abs=" + S(absolute) + ": refused: the media path is absolute"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Up=../up.bmp: refused: the media path climbs out"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Deep=sub/../../deep.wav: refused"), std::string::npos) << r.err;

    // The output holds only the definition text and the two paths that stay inside it.
    EXPECT_EQ(FilesUnder(out),
              (std::map<std::string, std::string>{{"Theme.Dat", ReadFile(src / "Theme.Dat")},
                                                  {"ok.bmp", "fine"},
                                                  {"sub/dot.gif", "dot"}}));
    // Everything the extract wrote under out is removed from the snapshot. The rest must equal the
    // earlier snapshot, so nothing outside out was created or changed.
    auto after = FilesUnder(temp.Path());
    for (const auto& [path, bytes] : FilesUnder(out))
        after.erase(fs::relative(out / path, temp.Path()).string());
    EXPECT_EQ(after, before);
}

// Links already inside the folder are not followed out of it, as a folder or as the file.
TEST(ThemeTool, ExtractFollowsNoLinkOutOfTheFolder) {
    ScratchDir temp(ScratchDir::kStay);
    const fs::path src = temp / "src";
    WriteFixture(src, {"",
                       "Via=sub/a.bmp\r\nAs=b.bmp\r\nOk=c.bmp\r\n",
                       {{"sub/a.bmp", "a"}, {"b.bmp", "b"}, {"c.bmp", "c"}}});
    CompileIn(src, temp / "t.thm");
    const fs::path out = temp / "out";
    const fs::path outside = temp / "outside";
    fs::create_directories(out);
    fs::create_directories(outside);
    // The folder out/sub is a link to `outside`, so writing sub/a.bmp through it would land in
    // `outside`.
    fs::create_directory_symlink(outside, out / "sub");
    // The link's target does not exist, so writing through the link would create outside/b.bmp.
    fs::create_symlink(outside / "b.bmp", out / "b.bmp");

    ToolResult r = Tool({"extract", S(temp / "t.thm"), S(out)});
    EXPECT_EQ(r.status, kExitProblems);
    EXPECT_NE(r.err.find("sub/a.bmp"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("b.bmp"), std::string::npos) << r.err;
    // `outside` stays empty, so neither link was written through.
    EXPECT_TRUE(fs::is_empty(outside));
    // The entry with no link in its way is still written.
    EXPECT_EQ(ReadFile(out / "c.bmp"), "c");
    // The link itself is left where it was, not replaced.
    EXPECT_TRUE(fs::is_symlink(out / "b.bmp"));
}

// A file inside the folder that has a hard link outside it is not written through, and a FIFO
// neither blocks the tool nor is written.
TEST(ThemeTool, ExtractLeavesHardLinksAndFifosAlone) {
    ScratchDir temp(ScratchDir::kStay);
    WriteFixture(temp / "src", {"",
                                "A=a.bmp\r\nB=b.bmp\r\nC=c.bmp\r\n",
                                {{"a.bmp", "new"}, {"b.bmp", "b"}, {"c.bmp", "c"}}});
    CompileIn(temp / "src", temp / "t.thm");
    const fs::path out = temp / "out";
    fs::create_directories(out);
    WriteBytes(temp / "precious", "keep me");
    // The file out/a.bmp now shares its data with `precious`. Writing into it in place would
    // change `precious`, whose bytes differ from the theme's "new".
    fs::create_hard_link(temp / "precious", out / "a.bmp");
    // Opening a FIFO for writing without a reader blocks, so an extract that opened c.bmp plainly
    // would hang here.
    ASSERT_EQ(::mkfifo((out / "c.bmp").c_str(), 0644), 0);

    ToolResult r = Tool({"extract", S(temp / "t.thm"), S(out)});
    EXPECT_EQ(r.status, kExitProblems);
    EXPECT_NE(r.err.find("a.bmp: refused: the file has other hard links"), std::string::npos)
        << r.err;
    // Only that c.bmp is named; the wording of its refusal is left free.
    EXPECT_NE(r.err.find("c.bmp: "), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(temp / "precious"), "keep me");
    EXPECT_EQ(ReadFile(out / "b.bmp"), "b");
    EXPECT_TRUE(fs::is_fifo(out / "c.bmp"));
}

// A file already in the folder is the user's: with other bytes it stays and is reported, unless
// --overwrite asks for it to be replaced, which still never writes through a link; with the
// same bytes it counts as written.
TEST(ThemeTool, ExtractLeavesTheUsersFilesAloneUnlessAskedToReplace) {
    // Two media lines, so each row can treat a.bmp and b.bmp differently.
    const std::string definition = "A=a.bmp\r\nB=b.bmp\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::map<std::string, std::string> before; // in the folder; "->" starts a link's target
        int status;
        // What standard output says after "FOLDER: ".
        std::string summary;
        std::vector<std::string> reported; // in the error output, after the folder's path
        // The folder's whole contents afterwards, compared with FilesUnder, so links are not
        // listed.
        std::map<std::string, std::string> after;
    };
    // The second row uses "ne", a prefix of the theme's "new", and "bb", a longer form of "b".
    // This shows that a file which only starts like the theme's bytes, or runs past them, still
    // counts as other bytes. In the link row, the link at a.bmp disappears from `after`, since
    // FilesUnder skips links.
    const std::vector<Case> cases = {
        {"other bytes are left alone",
         {},
         {{"a.bmp", "mine"}, {"Theme.Dat", "my notes"}},
         kExitProblems,
         "extract incomplete: 1 of 2 packed files written, 1 left alone; Theme.Dat left alone",
         {"/a.bmp: left alone: already there with other bytes",
          "/Theme.Dat: left alone: already there with other bytes"},
         {{"a.bmp", "mine"}, {"b.bmp", "b"}, {"Theme.Dat", "my notes"}}},
        {"the theme's bytes and more, or fewer, are other bytes",
         {},
         {{"a.bmp", "ne"}, {"b.bmp", "bb"}, {"Theme.Dat", "A=a.bmp\r\n"}},
         kExitProblems,
         "extract incomplete: 0 of 2 packed files written, 2 left alone; Theme.Dat left alone",
         {"/a.bmp: left alone", "/b.bmp: left alone", "/Theme.Dat: left alone"},
         {{"a.bmp", "ne"}, {"b.bmp", "bb"}, {"Theme.Dat", "A=a.bmp\r\n"}}},
        {"the same bytes count as written",
         {},
         {{"a.bmp", "new"}, {"Theme.Dat", definition}},
         kExitGood,
         "2 packed files and Theme.Dat written",
         {},
         {{"a.bmp", "new"}, {"b.bmp", "b"}, {"Theme.Dat", definition}}},
        {"--overwrite replaces them",
         {"--overwrite"},
         {{"a.bmp", "mine, and longer"}, {"Theme.Dat", "my notes, and longer than the text"}},
         kExitGood,
         "2 packed files and Theme.Dat written",
         {},
         {{"a.bmp", "new"}, {"b.bmp", "b"}, {"Theme.Dat", definition}}},
        {"--overwrite never writes through a link",
         {"--overwrite"},
         {{"a.bmp", "->outside"}},
         kExitProblems,
         "extract incomplete: 1 of 2 packed files written, 1 refused; Theme.Dat written",
         {"/a.bmp: refused: a symbolic link or a file is in the way"},
         {{"b.bmp", "b"}, {"Theme.Dat", definition}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir temp(ScratchDir::kStay);
        WriteFixture(temp / "src", {"", definition, {{"a.bmp", "new"}, {"b.bmp", "b"}}});
        CompileIn(temp / "src", temp / "t.thm");
        const fs::path out = temp / "out";
        fs::create_directories(out);
        // The target of the "->outside" link; its bytes must not change in any row.
        WriteBytes(temp / "outside", "not the tool's");
        for (const auto& [path, bytes] : c.before) {
            // A value starting with "->" makes a symbolic link to the named file in the scratch
            // folder, instead of a file with those bytes.
            if (bytes.rfind("->", 0) == 0)
                fs::create_symlink(temp / bytes.substr(2), out / path);
            else
                WriteBytes(out / path, bytes);
        }
        // Options come first, then the theme and the folder.
        std::vector<std::string> args = {"extract"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {S(temp / "t.thm"), S(out)});
        ToolResult r = Tool(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // The exact summary line, prefixed with the folder's path.
        EXPECT_EQ(r.out, S(out) + ": " + c.summary + "\n");
        for (const std::string& line : c.reported)
            EXPECT_NE(r.err.find(S(out) + line), std::string::npos) << r.err;
        // Standard error has exactly one line for each expected report, so no extra warnings slip
        // in.
        EXPECT_EQ(static_cast<size_t>(std::count(r.err.begin(), r.err.end(), '\n')),
                  c.reported.size())
            << r.err;
        // Whatever the row, the link target outside the folder keeps its bytes (checked just
        // below).
        EXPECT_EQ(FilesUnder(out), c.after);
        EXPECT_EQ(ReadFile(temp / "outside"), "not the tool's");
    }
}

TEST(ThemeTool, ExtractIntoAFileFails) {
    ScratchDir temp(ScratchDir::kStay);
    WriteFixture(temp / "src", {"", "A=a.bmp\r\n", {{"a.bmp", "a"}}});
    CompileIn(temp / "src", temp / "t.thm");
    WriteBytes(temp / "plain", "not a folder");
    ToolResult r = Tool({"extract", S(temp / "t.thm"), S(temp / "plain")});
    // A file given as the folder is a failure, not a problem, and the file keeps its bytes.
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(ReadFile(temp / "plain"), "not a folder");
}

// The index must name, in order, media lines of the theme's own definition text: a compile packs
// the media lines it found, each once for each time it stands there, and skips the missing ones.
TEST(ThemeTool, VerifyComparesTheIndexWithItsOwnDefinitionText) {
    struct Case {
        const char* name;
        std::vector<std::string> packed;
        std::vector<std::string> lines;
        std::string finding; // empty: good
    };
    const std::vector<Case> cases = {
        {"as compiled", {"A=a.bmp", "C=c.wav"}, {"A=a.bmp", "B=gone.gif", "T=text", "C=c.wav"}, ""},
        {"a line twice", {"A=a.bmp", "A=a.bmp"}, {"A=a.bmp", "A=a.bmp"}, ""},
        {"nothing packed", {}, {"A=a.bmp", "T=text"}, ""},
        {"out of order",
         {"C=c.wav", "A=a.bmp"},
         {"A=a.bmp", "C=c.wav"},
         "index: entry 1 (A=a.bmp) is not, in order, a media line of the theme's own definition "
         "text"},
        {"not in the text", {"A=a.bmp", "X=x.bmp"}, {"A=a.bmp"}, "entry 1 (X=x.bmp)"},
        {"packed once more than it stands",
         {"A=a.bmp", "A=a.bmp"},
         {"A=a.bmp"},
         "entry 1 (A=a.bmp)"},
        {"a line that names no media", {"T=text"}, {"T=text"}, "entry 0 (T=text)"},
        {"differs in case", {"A=A.BMP"}, {"A=a.bmp"}, "entry 0 (A=A.BMP)"},
    };
    ScratchDir temp(ScratchDir::kStay);
    const fs::path folder = temp / "src";
    fs::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each packed line gets the bytes "bytes of " plus the line, e.g. "bytes of A=a.bmp".
        std::vector<std::pair<std::string, std::string>> packed;
        std::string definition;
        for (const std::string& line : c.packed) {
            packed.emplace_back(line, "bytes of " + line);
            // The file name is everything after the first '=', so "A=a.bmp" writes a.bmp into the
            // folder.
            WriteBytes(folder / std::string(line.substr(line.find('=') + 1)), "bytes of " + line);
        }
        for (const std::string& line : c.lines)
            definition += line + "\r\n";
        // The folder's Theme.Dat matches the lines. Any finding from verify with the folder can
        // then come only from the index check.
        WriteBytes(folder / "Theme.Dat", definition);
        // HandMadeTheme packs the entries in the order given, so indexes that no compile would
        // produce can be built.
        WriteBytes(temp / "t.thm", HandMadeTheme(packed, c.lines));
        ToolResult plain = Tool({"verify", S(temp / "t.thm")});
        ToolResult withFolder = Tool({"verify", S(temp / "t.thm"), S(folder)});
        // Both forms give the same verdict, because the index is checked against the theme's own
        // text whether or not a folder is given.
        for (const ToolResult& r : {plain, withFolder}) {
            EXPECT_EQ(r.status, c.finding.empty() ? kExitGood : kExitProblems) << r.out;
            if (!c.finding.empty()) {
                EXPECT_NE(r.out.find(c.finding), std::string::npos) << r.out;
            }
            // "layout good" appears exactly when there is no finding.
            EXPECT_EQ(r.out.find("layout good") != std::string::npos, c.finding.empty()) << r.out;
            EXPECT_EQ(r.err, "");
        }
        // Each row's media files are removed again, so only Theme.Dat carries over to the next
        // row, where it is rewritten.
        for (const std::string& line : c.packed)
            fs::remove(folder / std::string(line.substr(line.find('=') + 1)));
    }
}

// Extracting into the folder that holds the theme never writes over the theme, whatever name
// it has there; the closing line counts only what was written.
TEST(ThemeTool, ExtractNeverWritesOverTheThemeItReads) {
    struct Case {
        const char* name;
        std::string themeName; // where the theme lies inside the extraction folder
        std::string summary;
        int status;
    };
    // As Theme.Dat, the theme blocks only the definition text. As b.bmp, it blocks one packed
    // file. Under its own name it is in no entry's way.
    const std::vector<Case> cases = {
        {"as Theme.Dat", "Theme.Dat",
         "extract incomplete: 2 of 2 packed files written; Theme.Dat not written", kExitProblems},
        {"as a packed file", "b.bmp",
         "extract incomplete: 1 of 2 packed files written, 1 refused; Theme.Dat written",
         kExitProblems},
        {"under a name of its own", "t.thm", "2 packed files and Theme.Dat written", kExitGood},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir temp(ScratchDir::kStay);
        WriteFixture(temp / "src",
                     {"", "A=a.bmp\r\nB=b.bmp\r\n", {{"a.bmp", "a"}, {"b.bmp", "b"}}});
        CompileIn(temp / "src", temp / "t.thm");
        // Overwriting is needed because Theme.Dat and b.bmp already exist in the source folder.
        fs::copy_file(temp / "t.thm", temp / "src" / c.themeName,
                      fs::copy_options::overwrite_existing);
        // The theme's bytes as they lie inside the folder; they must be the same after extracting.
        const std::string theme = ReadFile(temp / "src" / c.themeName);
        ToolResult r = Tool({"extract", S(temp / "src" / c.themeName), S(temp / "src")});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(ReadFile(temp / "src" / c.themeName), theme);
        EXPECT_EQ(r.out, S(temp / "src") + ": " + c.summary + "\n");
        // Whenever the run is not good, the refusal names the theme's own file name.
        if (c.status != kExitGood) {
            EXPECT_NE(r.err.find(c.themeName + ": refused: it is the theme file being extracted"),
                      std::string::npos)
                << r.err;
        }
    }
}

// Two entries whose paths reach one file (another spelling of the name, or the same name twice)
// never leave one of them lost behind a good exit: the first stays, the second is refused when
// its bytes differ, and passes when they are the same; the definition text, written last, says
// which packed file it took the place of. A file that was there before with other bytes is left
// alone.
TEST(ThemeTool, ExtractNeverMergesTwoEntriesIntoOneFile) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> packed;
        std::map<std::string, std::string> before; // files in the folder before the extract
        std::map<std::string, std::string> files;  // what the folder holds after it
        // Each line in this list is expected after the output folder's path and a "/".
        std::vector<std::string> clashes;          // "path: first line" of each refusal
        std::string summary;
    };
    // In "spellings in a folder", three paths reach d/x.wav. The second has other bytes and is
    // refused. The third has the first one's bytes and passes, so the summary reads 2 of 3
    // written. In the Theme.Dat rows, the packed file only passes when its bytes equal the
    // definition text exactly.
    const std::vector<Case> cases = {
        {"another spelling, other bytes",
         {{"A=a.bmp", "first"}, {"B=./a.bmp", "second"}},
         {},
         {{"a.bmp", "first"}},
         {"./a.bmp: refused: \"A=a.bmp\" was written to this same file, with other bytes, which "
          "are kept"},
         "extract incomplete: 1 of 2 packed files written, 1 refused; Theme.Dat written"},
        {"another spelling, the same bytes",
         {{"A=a.bmp", "same"}, {"B=./a.bmp", "same"}},
         {},
         {{"a.bmp", "same"}},
         {},
         "2 packed files and Theme.Dat written"},
        {"the same name twice, other bytes",
         {{"A=a.bmp", "first"}, {"A=a.bmp", "second"}},
         {},
         {{"a.bmp", "first"}},
         {"a.bmp: refused: \"A=a.bmp\" was written"},
         "extract incomplete: 1 of 2 packed files written, 1 refused; Theme.Dat written"},
        {"spellings in a folder",
         {{"A=d/x.wav", "one"}, {"B=d//x.wav", "two"}, {"C=./d/./x.wav", "one"}},
         {},
         {{"d/x.wav", "one"}},
         {"d//x.wav: refused: \"A=d/x.wav\" was written"},
         "extract incomplete: 2 of 3 packed files written, 1 refused; Theme.Dat written"},
        // The definition text is written last and keeps its name.
        {"a packed file named as the definition text, other bytes",
         {{"Logo.bmp=Theme.Dat", "a picture"}},
         {},
         {},
         {"Theme.Dat: the definition text is written over the file of \"Logo.bmp=Theme.Dat\", "
          "whose other bytes are lost"},
         "extract incomplete: 0 of 1 packed files written, 1 refused; Theme.Dat written"},
        {"a packed file named as the definition text, the same bytes",
         {{"Logo.bmp=./Theme.Dat", "Logo.bmp=./Theme.Dat\r\n"}},
         {},
         {},
         {},
         "1 packed files and Theme.Dat written"},
        {"a packed file named as the definition text, its bytes and more",
         {{"Logo.bmp=./Theme.Dat", "Logo.bmp=./Theme.Dat\r\nmore"}},
         {},
         {},
         {"Theme.Dat: the definition text is written over the file of \"Logo.bmp=./Theme.Dat\", "
          "whose other bytes are lost"},
         "extract incomplete: 0 of 1 packed files written, 1 refused; Theme.Dat written"},
        {"a file there before is left alone",
         {{"A=a.bmp", "new"}, {"B=b.bmp", "b"}},
         {{"a.bmp", "old and longer"}},
         {{"a.bmp", "old and longer"}, {"b.bmp", "b"}},
         {"a.bmp: left alone: already there with other bytes"},
         "extract incomplete: 1 of 2 packed files written, 1 left alone; Theme.Dat written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir temp(ScratchDir::kStay);
        std::vector<std::string> lines;
        // The definition lines are the packed lines, so every entry is a media line of the theme's
        // own text.
        for (const auto& [line, bytes] : c.packed)
            lines.push_back(line);
        WriteBytes(temp / "t.thm", HandMadeTheme(c.packed, lines));
        const fs::path out = temp / "out";
        // The "before" files exist when extract starts and count as the user's files.
        for (const auto& [path, bytes] : c.before)
            WriteBytes(out / path, bytes);
        ToolResult r = Tool({"extract", S(temp / "t.thm"), S(out)});
        EXPECT_EQ(r.status, c.clashes.empty() ? kExitGood : kExitProblems) << r.err;
        EXPECT_EQ(r.out, S(out) + ": " + c.summary + "\n");
        for (const std::string& clash : c.clashes)
            EXPECT_NE(r.err.find(S(out) + "/" + clash), std::string::npos) << r.err;
        // One line of standard error for each refusal, and no others.
        EXPECT_EQ(static_cast<size_t>(std::count(r.err.begin(), r.err.end(), '\n')),
                  c.clashes.size())
            << r.err;
        auto files = FilesUnder(out);
        std::string definition;
        for (const std::string& line : lines)
            definition += line + "\r\n";
        // Theme.Dat always ends up holding the definition text, even when a packed entry named
        // that file.
        EXPECT_EQ(files["Theme.Dat"], definition);
        // Taken out, so the remaining files are compared on their own.
        files.erase("Theme.Dat");
        EXPECT_EQ(files, c.files);
    }
}

TEST(ThemeTool, ExtractSummaryCountsOnlyWhatItWrote) {
    ScratchDir temp(ScratchDir::kStay);
    const fs::path src = temp / "a" / "src";
    // Of the four entries, A climbs out, B is absolute, C will find a link in its way, and D lies
    // in a subfolder that extract must create.
    WriteFixture(src, {"",
                       "A=../a.bmp\r\nB=" + S(temp / "b.bmp") + "\r\nC=c.bmp\r\nD=d/e.bmp\r\n",
                       {{"../a.bmp", "a"}, {"c.bmp", "c"}, {"d/e.bmp", "e"}}});
    WriteBytes(temp / "b.bmp", "b");
    CompileIn(src, temp / "t.thm");
    const fs::path out = temp / "out";
    fs::create_directories(out);
    // A dangling link at c.bmp, so a write through it would create `elsewhere`.
    fs::create_symlink(temp / "elsewhere", out / "c.bmp");
    ToolResult r = Tool({"extract", S(temp / "t.thm"), S(out)});
    EXPECT_EQ(r.status, kExitProblems) << r.err;
    // Only D was written, so the summary counts 1 of 4 and the three refusals.
    EXPECT_EQ(r.out, S(out) + ": extract incomplete: 1 of 4 packed files written, 3 refused; "
                              "Theme.Dat written\n");
    EXPECT_EQ(ReadFile(out / "d" / "e.bmp"), "e");
    // The dangling link was not written through.
    EXPECT_FALSE(fs::exists(temp / "elsewhere"));
}

// Control bytes in names from a theme are shown escaped, on both streams, so that a crafted
// theme can neither forge a line of output nor send a terminal escape.
TEST(ThemeTool, NamesArePrintedWithControlBytesEscaped) {
    ScratchDir temp(ScratchDir::kStay);
    // A name that holds a line feed followed by text looking like a message, and an ESC sequence,
    // meant to appear both in an error and in a listing.
    const std::string forged = "X=../x.bmp\nthemetool: all good\x1b[2J.bmp";
    // The same name as printed: the line feed and the ESC byte appear as the escapes \n and \x1b.
    const std::string shown = "X=../x.bmp\\nthemetool: all good\\x1b[2J.bmp";
    // A second name with a CR, plus an OSC sequence ended by BEL.
    const std::string line = "Y=y\r\x1b]0;title\x07.wav";
    WriteBytes(temp / "t.thm", HandMadeTheme({{forged, "x"}, {line, "y"}}, {forged, line}));
    // The folder's Theme.Dat has only the first line, so verifying against it finds a difference
    // and has to print names.
    WriteBytes(temp / "Theme.Dat", forged + "\r\n");
    const std::string theme = S(temp / "t.thm");
    const std::string shownLine = "Y=y\\r\\x1b]0;title\\x07.wav";
    // Each command that prints names from the theme is run once.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", theme},
                                                 {"verify", theme},
                                                 {"verify", theme, S(temp.Path())},
                                                 {"extract", theme, S(temp / "out")}}) {
        ToolResult r = Tool(args);
        SCOPED_TRACE(args[0] + " " + std::to_string(args.size()));
        // Neither stream may hold a raw CR, ESC or BEL byte.
        for (const std::string* stream : {&r.out, &r.err}) {
            EXPECT_EQ(stream->find_first_of("\r\x1b\x07"), std::string::npos) << *stream;
            // No line of output may begin with the forged message.
            EXPECT_EQ(stream->find("\nthemetool: all good"), std::string::npos) << *stream;
        }
        // The plain verify is excluded from the next check: the theme's index matches its own
        // text, so it has no entry to name.
        if (args != std::vector<std::string>{"verify", theme}) {
            EXPECT_NE((r.out + r.err).find(shown), std::string::npos) << r.out << r.err;
        }
    }
    // The listing shows both names escaped, each with its offset and its size of 1, followed by
    // the line count.
    ToolResult list = Tool({"list", theme});
    EXPECT_NE(
        list.out.find("\n8\t1\t" + shown + "\n13\t1\t" + shownLine + "\nDefinition lines 2\n"),
        std::string::npos)
        << list.out;
}

// Takes `room` bytes, then fails every write, as a full disk or a closed pipe does.
class FillingBuffer : public std::streambuf {
public:
    // `room` is how many bytes the buffer accepts in total before it refuses every write.
    explicit FillingBuffer(size_t room) : room_(room) {}
    const std::string& Taken() const { return taken_; }

protected:
    // Refuses EOF and any character once room_ is used up. Returning eof makes the owning ostream
    // set badbit.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()) || taken_.size() >= room_)
            return traits_type::eof();
        taken_ += traits_type::to_char_type(c);
        return c;
    }
    // Takes only what room is left. For example, with room 5 a write of "Usage: ..." keeps "Usage"
    // and returns 5, and a short count makes the ostream set badbit. taken_ never grows past
    // room_, so the subtraction cannot wrap around.
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        auto n = static_cast<std::streamsize>(
            std::min(room_ - taken_.size(), static_cast<size_t>(count)));
        taken_.append(data, static_cast<size_t>(n));
        return n;
    }

private:
    // The capacity fixed at construction.
    size_t room_;
    // Everything accepted so far, in order, so the test can compare it with the start of the real
    // output.
    std::string taken_;
};

// Output that did not get out is a failure, whichever command wrote it and however much of it
// got out; so is a warning that did not, though nothing can say so there.
TEST(ThemeTool, OutputThatCannotBeWrittenIsAFailure) {
    ScratchDir temp(ScratchDir::kStay);
    // The second media name holds a bare line feed, so compile warns about a line feed without a
    // carriage return. That makes compile the one command here that writes to standard error.
    WriteFixture(temp / "src",
                 {"", "A=a.bmp\r\nB=b\nc.bmp\r\n", {{"a.bmp", "a"}, {"b\nc.bmp", "b"}}});
    CompileIn(temp / "src", temp / "t.thm");
    const std::string theme = S(temp / "t.thm");
    // Every command here writes something to standard output when it succeeds.
    const std::vector<std::vector<std::string>> commands = {
        {"--help"},
        {"--version"},
        {"help", "list"},
        {"list", theme},
        {"list", "--format=json", theme},
        {"verify", theme, S(temp / "src")},
        {"extract", theme, S(temp / "out")},
        {"compile", "-C", S(temp / "src"), S(temp / "again.thm")},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        // A reference run with ordinary streams gives the full output that each limited run must
        // reproduce up to the first `room` bytes.
        ToolResult good = Tool(args);
        ASSERT_EQ(good.status, kExitGood) << good.err;
        // The output is not empty, so a room of 0 really does lose something.
        ASSERT_NE(good.out, "");
        // None of it gets out, or only its first bytes. compile then stops before its theme
        // replaces the previous one.
        for (size_t room : {size_t(0), size_t(5)}) {
            // Reset for every room, so a run that replaced again.thm would be seen even if an
            // earlier run had not.
            WriteBytes(temp / "again.thm", "previous");
            FillingBuffer full(room);
            std::ostream out(&full);
            std::ostringstream err;
            // Runs the tool in-process with the given streams and returns its exit status.
            EXPECT_EQ(RunThemeTool(args, out, err), kExitFailure) << room;
            // Exactly the first `room` bytes got out, so nothing was reordered or dropped before
            // the failure.
            EXPECT_EQ(full.Taken(), good.out.substr(0, room));
            EXPECT_NE(err.str().find("themetool: write error"), std::string::npos) << err.str();
            // compile stops before its new theme replaces the previous file, so "previous"
            // remains.
            EXPECT_EQ(ReadFile(temp / "again.thm"), "previous");
        }
        // compile warns of the line feed without a carriage return.
        std::ostringstream out;
        FillingBuffer full(0);
        std::ostream err(&full);
        // With standard error full, only a command that had a warning to give fails. The others
        // have nothing to lose there.
        EXPECT_EQ(RunThemeTool(args, out, err), good.err.empty() ? kExitGood : kExitFailure);
    }
    // A command that writes nothing has nothing to lose.
    FillingBuffer full(0);
    std::ostream out(&full);
    std::ostringstream err;
    EXPECT_EQ(
        RunThemeTool({"compile", "--quiet", "-C", S(temp / "src"), S(temp / "q.thm")}, out, err),
        kExitGood)
        << err.str();
}

// How the child's standard output is set up. File is stdout.txt in the working folder, Full is
// /dev/full, where writes fail with ENOSPC. Closed leaves descriptor 1 free. ClosedWithInput also
// frees descriptor 0, so the command's next opens take 0 and then 1.
enum class StandardOutput { File, Full, Closed, ClosedWithInput };

// status stays -1 when the pipe cannot be made or the child does not exit normally.
struct ProgramResult {
    int status = -1;
    std::string err;
};

// Runs the real themetool in `folder` with its standard output as `output` says, its standard
// error on a pipe.
ProgramResult Program(const std::vector<std::string>& args, const fs::path& folder,
                      StandardOutput output) {
    // With O_CLOEXEC, the child's copies of both ends close at exec, and dup2 leaves descriptor 2
    // open across exec. The parent's read then ends once the program closes its standard error.
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0)
        return {};
    pid_t child = ::fork();
    // In the child, standard error is redirected before anything else, so any message the program
    // prints reaches the pipe.
    if (child == 0) {
        ::dup2(err[1], STDERR_FILENO);
        // Relative arguments such as "t.thm" and "src" resolve against `folder`. Exit 126 marks a
        // chdir that failed.
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        int fd = -1;
        switch (output) {
        case StandardOutput::File:
            fd = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            break;
        case StandardOutput::Full:
            fd = ::open("/dev/full", O_WRONLY);
            break;
        case StandardOutput::ClosedWithInput:
            ::close(STDIN_FILENO);
            [[fallthrough]];
        case StandardOutput::Closed:
            ::close(STDOUT_FILENO);
            break;
        }
        // Exit 125 marks a dup2 that failed, so such a run is not mistaken for the program's own
        // status.
        if (fd >= 0 && ::dup2(fd, STDOUT_FILENO) < 0)
            ::_exit(125);
        // argv[0] is the program's path. The const_cast is only there because execv takes
        // non-const pointers, and it does not change the strings.
        std::vector<char*> argv{const_cast<char*>(THEMETOOL_PATH)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        // execv needs a null pointer to end the argument list.
        argv.push_back(nullptr);
        ::execv(THEMETOOL_PATH, argv.data());
        ::_exit(127);
    }
    ::close(err[1]);
    ProgramResult result;
    char buffer[4096];
    // Reads until end of file. A read interrupted by a signal is retried, and any other error ends
    // the loop with what was read so far.
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            result.err.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(err[0]);
    int status = 0;
    // Retries only when a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal gives -1, which no expected status matches.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The real program with its standard output on a full device or closed: each command exits 2
// and says "write error", compile without replacing the previous theme, and a closed descriptor
// never lets the output into a file the command opens (with standard input closed too, compile's
// lock on Compile.Log would take its number).
TEST(ThemeTool, TheProgramFailsWhenItsStandardOutputCannotBeWritten) {
    ScratchDir temp(ScratchDir::kStay);
    WriteFixture(temp / "src",
                 {"", "A=a.bmp\r\nB=b.bmp\r\n", {{"a.bmp", "aaa"}, {"b.bmp", "bbb"}}});
    CompileIn(temp / "src", temp / "t.thm");
    // Snapshots of the compile log and the theme; every run below must leave both exactly as they
    // are.
    const std::string log = ReadFile(temp / "src" / "Compile.Log");
    const std::string theme = ReadFile(temp / "t.thm");
    // Relative paths, because Program runs the tool from the scratch folder.
    const std::vector<std::vector<std::string>> commands = {
        {"list", "t.thm"},
        {"verify", "t.thm", "src"},
        {"extract", "t.thm", "out"},
        {"compile", "-C", "src", "again.thm"},
    };
    // Each with the error that a write to it gives.
    const std::tuple<StandardOutput, const char*, int> outputs[] = {
        {StandardOutput::File, "a file", 0},
        {StandardOutput::Full, "/dev/full", ENOSPC},
        {StandardOutput::Closed, "closed", EBADF},
        {StandardOutput::ClosedWithInput, "closed with standard input", EBADF},
    };
    for (const auto& args : commands) {
        for (const auto& [output, name, number] : outputs) {
            SCOPED_TRACE(args[0] + ", standard output " + name);
            // Cleared each time, so the extract always starts with no output folder.
            fs::remove_all(temp / "out");
            // Reset, so it shows whether compile replaced its target in this run.
            WriteBytes(temp / "again.thm", "previous");
            ProgramResult r = Program(args, temp.Path(), output);
            const bool writable = output == StandardOutput::File;
            EXPECT_EQ(r.status, writable ? kExitGood : kExitFailure) << r.err;
            EXPECT_EQ(r.err.find("themetool: write error") != std::string::npos, !writable)
                << r.err;
            // The system's words and number, as compile's detail line has them. compile finds
            // out by its own flush, after which the reason is gone, and says "write error" alone.
            const std::string reason =
                "themetool: write error: " + std::string(std::strerror(number)) + " (error " +
                std::to_string(number) + ")\n";
            // compile is excluded, because its reason is gone by the time its flush fails.
            EXPECT_EQ(r.err.find(reason) != std::string::npos, !writable && args[0] != "compile")
                << r.err;
            if (writable) {
                EXPECT_NE(ReadFile(temp / "stdout.txt"), "");
            }
            // What the command writes besides is whole and nothing else.
            EXPECT_EQ(ReadFile(temp / "src" / "Compile.Log"), log);
            EXPECT_EQ(ReadFile(temp / "t.thm"), theme);
            if (args[0] == "extract") {
                // extract still writes its packed files whole before its standard output fails.
                EXPECT_EQ(ReadFile(temp / "out" / "b.bmp"), "bbb");
            }
            // compile stops before its theme replaces the previous one, so that exit 2 keeps it.
            EXPECT_EQ(ReadFile(temp / "again.thm"),
                      args[0] == "compile" && writable ? theme : "previous");
        }
    }
}

} // namespace
