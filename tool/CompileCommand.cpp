// SPDX-License-Identifier: MIT
// themetool compile: the window's compile run from the command line, for scripts and builds.

#include "CaseHint.h"
#include "CompileRun.h"
#include "Countdown.h"
#include "DepFile.h"
#include "EscapeName.h"
#include "File.h"
#include "FileError.h"
#include "MediaLine.h"
#include "PathParts.h"
#include "Sys.h"
#include "ThemeTool.h"
#include "ThemeWatch.h"
#include "ToolArguments.h"
#include "ToolCommand.h"
#include "ToolOutput.h"
#include "WorkingFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct CompileOptions {
    std::string folder;
    // The theme folder as the caller's paths into it begin: "-C ." adds nothing to them.
    std::string CallerPrefix() const { return folder == "." ? std::string() : folder; }
    std::optional<std::string> depfile;
    std::optional<std::string> workDir;
    std::string output;
    bool strict = false;
    bool quiet = false;
    bool dryRun = false;
    bool watch = false;
};

enum CompileOption { kFolder, kWorkDir, kDepfile, kStrict, kQuiet, kDryRun, kWatch };
constexpr OptionName kCompileOptions[] = {
    {nullptr, 'C', true},  {"work-dir", 0, true}, {"depfile", 0, true}, {"strict", 0, false},
    {"quiet", 'q', false}, {"dry-run", 0, false}, {"watch", 0, false},
};

// Parses the arguments; a misuse is reported and gives nothing.
std::optional<CompileOptions> ParseOptions(const std::vector<std::string>& args,
                                           std::ostream& err) {
    CompileOptions options;
    auto fail = [&](const std::string& text) {
        UsageError(err, "compile", "compile: " + text);
        return std::nullopt;
    };
    Arguments given = ReadArguments(args, kCompileOptions);
    for (const auto& [option, value] : given.options) {
        switch (option) {
        case kFolder:
            if (value.empty())
                return fail("-C needs a folder");
            options.folder = value;
            break;
        case kWorkDir:
            if (value.empty())
                return fail("--work-dir needs a folder");
            options.workDir = value;
            break;
        case kDepfile:
            if (value.empty())
                return fail("--depfile needs a file name");
            options.depfile = value;
            break;
        case kStrict:
            options.strict = true;
            break;
        case kQuiet:
            options.quiet = true;
            break;
        case kDryRun:
            options.dryRun = true;
            break;
        case kWatch:
            options.watch = true;
            break;
        default:
            UnknownOption(err, "compile", value);
            return std::nullopt;
        }
    }
    if (given.operands.size() != 1 || given.operands.front().empty())
        return fail("compile takes one theme file to write");
    if (options.watch && options.dryRun)
        return fail("--watch writes the theme at every change; it does not go with --dry-run");
    options.output = given.operands.front();
    return options;
}

// Enters the theme folder for the run and goes back to where it started when destroyed.
class WorkingFolder {
public:
    // O_PATH: the starting folder need not be readable to be gone back to.
    WorkingFolder()
        : previous_(Sys::Open(".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0)),
          openError_(previous_ < 0 ? errno : 0) {}
    ~WorkingFolder() {
        Leave();
        if (previous_ >= 0)
            Sys::Close(previous_);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    // Returns 0, or the error number of a failed change.
    int Enter(const std::string& folder) {
        if (previous_ < 0)
            return openError_;
        if (Sys::Chdir(folder.c_str()) == 0) {
            entered_ = true;
            return 0;
        }
        if (errno != ENAMETOOLONG)
            return errno;
        // A path longer than the system takes at once is entered one name at a time.
        entered_ = true;
        if (folder.front() == '/' && Sys::Chdir("/") != 0)
            return errno;
        for (size_t begin = 0; begin < folder.size();) {
            size_t end = std::min(folder.find('/', begin), folder.size());
            std::string name = folder.substr(begin, end - begin);
            if (!name.empty() && Sys::Chdir(name.c_str()) != 0)
                return errno;
            begin = end + 1;
        }
        return 0;
    }

    // Goes back to the starting folder.
    void Leave() {
        if (entered_ && Sys::Fchdir(previous_) != 0) {
            // Nothing left to do about it: the command is ending.
        }
        entered_ = false;
    }

    // The starting folder as a path that holds wherever the run is: a folder whose path is too
    // long for the system to tell is reached through the descriptor that holds it.
    std::optional<std::string> Path(std::ostream& err) const {
        char here[PATH_MAX];
        if (Sys::Getcwd(here, sizeof here)) {
            std::string path = here;
            return path.back() == '/' ? path : path + '/';
        }
        if ((errno == ENAMETOOLONG || errno == ERANGE) && previous_ >= 0)
            return ThroughDescriptor();
        Report(err, ".", ErrorFromErrno(errno, ".").Text());
        return std::nullopt;
    }

    // What Path() gives for a folder too deep to name; messages show the path from it instead.
    std::string ThroughDescriptor() const {
        return "/proc/self/fd/" + std::to_string(previous_) + "/";
    }

private:
    int previous_;
    int openError_;
    bool entered_ = false;
};

// Whether `folder` is a folder the run can use; reported when it is not. A missing one is made
// as mkdir makes it: its last name only, with the user's umask, and never through a symbolic
// link; with `make` false (a dry run writes nothing) it is only checked that it could be.
bool PrepareWorkFolder(const std::string& folder, const std::string& shown, bool make,
                       std::ostream& err) {
    auto opens = [&]() -> int {
        try {
            // Only looked at: closed unchecked, as a failed close loses nothing.
            File::OpenFolder(folder);
            return 0;
        } catch (const FileError& error) {
            return error.Number();
        }
    };
    int error = opens();
    if (error == ENOENT) {
        struct stat st;
        if (Sys::Lstat(folder.c_str(), &st) == 0) {
            error = EEXIST;
        } else if (make) {
            error = Sys::Mkdir(folder.c_str(), 0777) == 0 ? 0 : errno;
            // Made by another at the same moment: what counts is that it is a folder now.
            if (error == EEXIST && opens() == 0)
                error = 0;
        } else {
            std::string parent = folder.substr(0, folder.find_last_not_of('/') + 1);
            parent = FolderPart(parent);
            error = Sys::Stat(parent.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        }
    }
    if (error == 0)
        return true;
    Report(err, shown,
           error == ENOENT    ? "the folder to make the work folder in does not exist"
           : error == EEXIST  ? "a symbolic link that leads to no folder; no work folder is made "
                                "through it"
           : error == ENOTDIR ? "not a folder"
                              : ErrorFromErrno(error, shown).Text());
    return false;
}

// `path` from the folder the command was started in, whatever folder the run then enters.
std::optional<std::string> Absolute(const std::string& path, const WorkingFolder& folder,
                                    std::ostream& err) {
    if (path.front() == '/')
        return path;
    auto here = folder.Path(err);
    if (!here)
        return std::nullopt;
    return *here + path;
}

// `text` without `prefix`, the starting folder reached through its descriptor, so that the paths
// in it read as the caller gave them.
std::string AsCallerNamesIt(std::string text, const std::string& prefix) {
    for (size_t at; !prefix.empty() && (at = text.find(prefix)) != std::string::npos;)
        text.erase(at, prefix.size());
    return text;
}

// Prints the run's lists; on a terminal, also its status texts on one line rewritten in place.
class CommandLineProgress : public CompileProgress {
public:
    CommandLineProgress(std::ostream& out, std::ostream& err, const CompileOptions& options,
                        bool terminal)
        : out_(out), err_(err), options_(options), live_(terminal && !options.quiet) {}

    void SetStatus(const std::string& text) override {
        status_ = text;
        if (live_)
            Draw(std::chrono::steady_clock::now());
    }

    void SetCountdown(std::size_t remaining) override {
        status_ = CountdownStatus(remaining);
        if (!live_)
            return;
        // The merge counts each file: a terminal need not see thousands a second.
        auto now = std::chrono::steady_clock::now();
        if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(50))
            return;
        Draw(now);
    }

    void AddNotFound(const DefinitionLine& line) override {
        ++missing_;
        if (options_.quiet && !options_.strict)
            return;
        const auto hint = hints_.For(line);
        Print([&] {
            PrintLine("missing: ", line);
            if (hint)
                PrintLine("  ", *hint);
        });
    }

    void AddConverted(const DefinitionLine& line) override {
        packed_.emplace_back(MediaPath(line));
        if (!options_.quiet)
            Print([&] { PrintLine("packed: ", line); });
    }

    void ProcessMessages() override {}

    // Takes the status line off the terminal.
    void Finish() {
        if (drawn_)
            err_ << "\r\x1b[K" << std::flush;
        drawn_ = false;
    }

    const std::vector<std::string>& PackedPaths() const { return packed_; }
    int Missing() const { return missing_; }

private:
    void Draw(std::chrono::steady_clock::time_point now) {
        err_ << "\r\x1b[K" << status_ << std::flush;
        drawn_ = true;
        lastDraw_ = now;
    }

    // Runs `write`, which writes to standard output, with the status line taken off meanwhile.
    template <typename Write> void Print(Write write) {
        if (drawn_)
            err_ << "\r\x1b[K" << std::flush;
        write();
        out_ << std::flush;
        if (drawn_)
            Draw(std::chrono::steady_clock::now());
    }

    // Written as it is escaped: a definition line may be as long as the format takes.
    void PrintLine(std::string_view prefix, std::string_view name) {
        out_ << prefix;
        WriteEscapedName(out_, name);
        out_ << '\n';
    }

    std::ostream& out_;
    std::ostream& err_;
    const CompileOptions& options_;
    bool live_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_;
    std::string status_;
    CaseHints hints_;
    std::vector<std::string> packed_;
    int missing_ = 0;
};

// Whether a terminal of type `term` can go back to the line's start and erase it: a dumb one
// cannot, and one that names no type may not.
bool CanRewriteLine(const char* term) {
    return term && *term && std::string_view(term) != "dumb";
}

// The files of a run that its dependency file must not replace, as the caller names them: the
// definition file, the run's own files, the theme and the media files packed so far.
std::vector<RunFile> FilesOfTheRun(const CompileOptions& options, const std::string& output,
                                   const WorkFolder& work, const std::vector<std::string>& packed) {
    std::vector<RunFile> files{
        {kDefinitionFileName,
         "the definition file \"" + JoinPath(options.CallerPrefix(), kDefinitionFileName) + "\""}};
    for (const char* name : {kLogFileName, kImageFileName, kIndexFileName}) {
        std::string shown =
            JoinPath(options.workDir ? *options.workDir : options.CallerPrefix(), name);
        files.push_back({work.Name(name), "the compile run's own file \"" + shown + "\""});
    }
    files.push_back({output, "the theme file \"" + options.output + "\""});
    for (const std::string& path : packed)
        files.push_back(
            {path, "the media file \"" + JoinPath(options.CallerPrefix(), path) + "\""});
    return files;
}

// Why the dependency file was not written, as its report says it.
struct DepFileFailure {
    std::string text;
};

// Lines that did not reach standard output: the run stops before the theme replaces the previous
// one, so that exit 2 keeps it.
struct OutputLost {};

constexpr char kCompileHelp[] =
    "Usage: themetool compile [-C FOLDER] [--work-dir DIR] [--depfile FILE] [--strict]\n"
    "                         [--quiet] [--dry-run | --watch] OUTPUT\n"
    "Compiles the theme folder FOLDER (by default the current folder) into the theme file\n"
    "OUTPUT: the same run, the same files and the same bytes as pressing Start in the window\n"
    "and saving as OUTPUT. Theme.Dat and the media files are read in FOLDER, and Compile.Log,\n"
    "Images.tmp and Images.Idx are written there, or in DIR with --work-dir. A relative OUTPUT,\n"
    "DIR or FILE is taken from the current folder.\n"
    "\n"
    "Prints \"packed: LINE\" for each media line packed and \"missing: LINE\" for each one\n"
    "whose file was not found, on standard output; the error of a failed run on standard\n"
    "error. On a terminal the run's status is shown on one line, rewritten in place (not\n"
    "when TERM is unset, empty or \"dumb\").\n"
    "\n"
    "Options:\n"
    "  -C FOLDER       the theme folder (default: the current folder); it is only read when\n"
    "                  --work-dir names another folder, so it may be read-only\n"
    "  --work-dir DIR  write Compile.Log, Images.tmp and Images.Idx into the folder DIR\n"
    "                  instead of FOLDER (DIR is made when missing, as mkdir makes it); one\n"
    "                  run at a time may use DIR, and media paths are still taken from FOLDER\n"
    "  --depfile FILE  after a successful run, write a Make-style dependency file naming\n"
    "                  OUTPUT, FOLDER/Theme.Dat and every packed media file, each also as a\n"
    "                  target of its own (as gcc -MP), so a deleted file compiles again; a\n"
    "                  missing media file is not listed: touch Theme.Dat after adding one;\n"
    "                  written with OUTPUT or, the previous one kept, not at all, and never\n"
    "                  over Theme.Dat, a media file, one of the run's own files or OUTPUT\n"
    "  --strict        exit 1 when any media line names a file that was not found; the\n"
    "                  theme file is still written\n"
    "  -q, --quiet     print only errors (with --strict, also the missing lines)\n"
    "  --dry-run       only scan Theme.Dat and look for the media files: print the same\n"
    "                  lines and exit with the same status as a compile, but write no file\n"
    "                  at all (no log, no intermediate files, no theme, no dependency file)\n"
    "  --watch         compile, then again each time Theme.Dat or a file it names changes or\n"
    "                  appears, once the folder has been quiet for 100 ms, printing after\n"
    "                  each run the time and whether OUTPUT was written (a failed run leaves\n"
    "                  the previous one); runs until SIGINT (Ctrl-C) or SIGTERM, then exits 0\n"
    "  -h, --help      show this text\n"
    "\n"
    "Exit status: 0 the theme file was written; 1 with --strict, written but media files are\n"
    "missing; 2 usage error or failed run (a previous OUTPUT is left as it was).\n";

int CompileOnEveryChange(const CompileOptions& options, const std::vector<std::string>& args,
                         std::ostream& out, std::ostream& err);

int Compile(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto options = ParseOptions(args, err);
    if (!options)
        return kExitFailure;
    if (options->watch)
        return CompileOnEveryChange(*options, args, out, err);
    WorkingFolder folder;
    auto output = Absolute(options->output, folder, err);
    if (!output)
        return kExitFailure;
    std::optional<std::string> depfile;
    if (options->depfile && !(depfile = Absolute(*options->depfile, folder, err)))
        return kExitFailure;
    // Named from where the command started, as the output is; the run is then in FOLDER.
    WorkFolder work;
    if (options->workDir) {
        auto workDir = Absolute(*options->workDir, folder, err);
        if (!workDir || !PrepareWorkFolder(*workDir, *options->workDir, !options->dryRun, err))
            return kExitFailure;
        work.path = *workDir;
    }
    const std::string hidden =
        output->rfind(folder.ThroughDescriptor(), 0) == 0 ? folder.ThroughDescriptor() : "";

    const bool terminal = ::isatty(STDOUT_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1 &&
                          CanRewriteLine(std::getenv("TERM"));
    CommandLineProgress progress(out, err, *options, terminal);
    auto depFileInputs = [&] {
        std::vector<std::string> inputs{JoinPath(options->CallerPrefix(), kDefinitionFileName)};
        for (const std::string& path : progress.PackedPaths())
            inputs.push_back(JoinPath(options->CallerPrefix(), path));
        return inputs;
    };
    // Checked before the run with what is known then, and again, media files included, just
    // before the theme replaces the previous one, when it is written: a dependency file that
    // cannot be written leaves the previous theme. Throws DepFileFailure.
    std::optional<DepFileUpdate> update;
    auto prepareDepFile = [&](bool write) {
        try {
            const std::vector<RunFile> files =
                FilesOfTheRun(*options, *output, work, progress.PackedPaths());
            RefuseDepFileOver(*depfile, files);
            std::string text = DepFileText(options->output, depFileInputs());
            if (write)
                update.emplace(*depfile).Write(text, files);
        } catch (const DepFileClash& error) {
            throw DepFileFailure{std::string("not written: ") + error.what()};
        } catch (const DepFileNameError& error) {
            throw DepFileFailure{"not written: \"" + error.Path() + "\": " + error.what()};
        } catch (const FileError& error) {
            throw DepFileFailure{error.Text()};
        }
    };
    // The theme could not replace the previous one after the dependency file was written for it.
    auto undoDepFile = [&] {
        try {
            if (update)
                update->Undo();
        } catch (const FileError& error) {
            std::string text = "written for a theme file that then could not be written, and not "
                               "put back as it was: " +
                               error.Text();
            if (!update->KeptAs().empty())
                text += "; what it held is kept as \"" + update->KeptAs() + "\"";
            Report(err, *options->depfile, AsCallerNamesIt(text, hidden));
        }
    };
    CompileResult result;
    {
        if (!options->folder.empty()) {
            if (int error = folder.Enter(options->folder)) {
                Report(err, options->folder,
                       error == ENOENT    ? "the theme folder does not exist"
                       : error == ENOTDIR ? "not a folder"
                                          : ErrorFromErrno(error, options->folder).Text());
                return kExitFailure;
            }
        }
        FoundImageList FoundImages;
        try {
            if (depfile)
                prepareDepFile(false);
            if (options->dryRun) {
                result = ScanCompile(*output, FoundImages, progress, work);
                if (depfile)
                    prepareDepFile(false);
            } else {
                BeforeReplace beforeReplace = [&](const CompileResult&) {
                    if (!out.flush())
                        throw OutputLost{};
                    if (depfile)
                        prepareDepFile(true);
                };
                result = RunCompile(*output, FoundImages, progress, work, beforeReplace);
            }
        } catch (const DepFileFailure& failure) {
            progress.Finish();
            Report(err, *options->depfile, failure.text);
            return kExitFailure;
        } catch (const OutputLost&) {
            progress.Finish();
            Report(err, options->output,
                   "not written: standard output could not be written, so the run stopped "
                   "before the theme file; a previous one is left as it was");
            return kExitFailure;
        } catch (const FileError& error) {
            progress.Finish();
            err << kProgram << ": compile failed: "
                << EscapeName(AsCallerNamesIt(ShownErrorText(error.Text()), hidden)) << '\n';
            // The details the error box shows too, on one line.
            if (const FileErrorDetails details = ErrorDetails(error);
                !details.operation.empty() || !details.file.empty()) {
                std::string detail = details.operation;
                if (!details.file.empty())
                    detail += (detail.empty() ? "\"" : " \"") + details.file + "\"";
                if (!details.systemMessage.empty())
                    detail += ": " + details.systemMessage;
                err << kProgram << ": " << EscapeName(AsCallerNamesIt(detail, hidden)) << '\n';
            }
            undoDepFile();
            return kExitFailure;
        } catch (const std::exception& error) {
            progress.Finish();
            err << kProgram << ": compile failed: " << EscapeName(ShownErrorText(error.what()))
                << '\n';
            undoDepFile();
            return kExitFailure;
        }
        progress.Finish();
        folder.Leave();
    }

    if (result.bareLineFeeds > 0 && !options->quiet)
        err << kProgram << ": warning: " << kDefinitionFileName << " has " << result.bareLineFeeds
            << (result.bareLineFeeds == 1 ? " line feed" : " line feeds")
            << " without a carriage return before it; lines end at a carriage return, so the "
               "lines around each were read as one\n";
    if (options->strict && progress.Missing() > 0) {
        err << kProgram << ": " << progress.Missing()
            << (progress.Missing() == 1 ? " media file" : " media files") << " not found (--strict)"
            << (options->dryRun ? "; nothing was written (--dry-run)\n"
                                : "; the theme file was written\n");
        return kExitProblems;
    }
    return kExitGood;
}

// How long the watched files must stay unchanged before a run: an editor's save in several
// writes, or a rename after a write, is over by then.
constexpr int kQuietMs = 100;

double Seconds(clockid_t clock) {
    struct timespec now {};
    Sys::ClockGettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// "[HH:MM:SS] " in local time.
std::string TimeStamp() {
    const auto now = static_cast<time_t>(Seconds(CLOCK_REALTIME));
    struct tm local {};
    char text[32] = "";
    if (localtime_r(&now, &local))
        std::strftime(text, sizeof text, "[%H:%M:%S] ", &local);
    return text;
}

// Compiles with `args` less --watch, then again after each change to what a compile of the
// folder reads, until SIGINT or SIGTERM; a run is never cut short by them, so no temporary file
// is left behind.
int CompileOnEveryChange(const CompileOptions& options, const std::vector<std::string>& args,
                         std::ostream& out, std::ostream& err) {
    std::vector<std::string> once;
    bool inOptions = true;
    for (const std::string& arg : args) {
        if (arg == "--")
            inOptions = false;
        if (!inOptions || arg != "--watch")
            once.push_back(arg);
    }
    std::optional<ThemeWatch> watch;
    try {
        watch.emplace();
        for (;;) {
            // Watched before the run, so that a file saved while it copies brings another.
            watch->WatchTheme(options.folder);
            const double start = Seconds(CLOCK_MONOTONIC);
            const int status = Compile(once, out, err);
            char took[32];
            std::snprintf(took, sizeof took, "%.3f s", Seconds(CLOCK_MONOTONIC) - start);
            if (status == kExitFailure)
                err << kProgram << ": " << TimeStamp()
                    << "not written: " << EscapeName(options.output)
                    << "; the previous one, if any, is left as it was" << std::endl;
            else if (!options.quiet)
                out << TimeStamp() << "written: " << EscapeName(options.output) << " in " << took
                    << (status == kExitProblems ? ", with media files missing" : "") << std::endl;
            if (watch->WaitForChange(kQuietMs) == ThemeWatch::Outcome::Stopped)
                return kExitGood;
        }
    } catch (const FileError& error) {
        Report(err, options.folder.empty() ? "." : options.folder, "cannot watch: " + error.Text());
        return kExitFailure;
    }
}

} // namespace

const ToolCommand kCompileCommand = {
    "compile",
    "OUTPUT",
    "compile the theme folder (-C FOLDER; default: the current folder)\n"
    "into the theme file OUTPUT, as the window does",
    kCompileHelp,
    Compile,
};
