// SPDX-License-Identifier: MIT
// theme_bench: "compile FOLDER OUTPUT" runs one headless compile and prints its figures;
// "suite [options]" runs the whole benchmark and prints its table.

#include "CompileRun.h"
#include "Measure.h"
#include "Reading.h"
#include "Suite.h"
#include "WatchLatency.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#ifndef THEME_BENCH_THEMETOOL
// Empty unless the build defines it; the --themetool option replaces it at run time, and Runs in
// Reading.cpp treats an empty path as a program that is not there.
#define THEME_BENCH_THEMETOOL ""
#endif

#ifndef THEME_BENCH_WINDOW
// Empty unless the build defines it; suite's --window option replaces it.
#define THEME_BENCH_WINDOW ""
#endif

#ifndef THEME_BENCH_VIEWER
// Empty unless the build defines it; the --viewer option of suite, reading and paints replaces it.
#define THEME_BENCH_VIEWER ""
#endif

#ifndef THEME_BENCH_THUMBNAILER
// Empty unless the build defines it; reading's --thumbnailer option replaces it, and with it empty
// the thumbnailer rows are never run.
#define THEME_BENCH_THUMBNAILER ""
#endif

namespace {

// Reports nowhere: what the run costs without a window.
class CountingProgress : public CompileProgress {
public:
    // Tallies that Compile prints on its single figures line, one count per callback of each kind.
    long converted = 0;
    long notFound = 0;
    long pumps = 0;
    // Status text is dropped, so the run pays nothing to show it.
    void SetStatus(const std::string&) override {}
    void AddNotFound(const DefinitionLine&) override { ++notFound; }
    void AddConverted(const DefinitionLine&) override { ++converted; }
    // Counts each time the compile offers to let events through; no events are processed.
    void ProcessMessages() override { ++pumps; }
};

// The whole process moves into `folder` before the run, so every relative path the compile uses,
// `output` included when it is relative, resolves there; a folder it cannot enter returns 2.
int Compile(const char* folder, const char* output) {
    if (::chdir(folder) != 0) {
        std::perror(folder);
        return 2;
    }
    FoundImageList found;
    CountingProgress progress;
    try {
        // The clock covers RunCompile alone, not the chdir or the printing.
        auto start = std::chrono::steady_clock::now();
        RunCompile(output, found, progress);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // On Linux ru_maxrss is in KiB and is the process's peak so far, so it also counts
        // whatever this process held before the compile.
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("run_seconds=%.6f converted=%ld not_found=%ld pumps=%ld rss_kib=%ld\n", seconds,
                    progress.converted, progress.notFound, progress.pumps, usage.ru_maxrss);
        return 0;
    } catch (const std::exception& error) {
        std::printf("error=%s\n", error.what());
        return 1;
    }
}

// Every argument error in every mode ends here with status 2.
int Usage() {
    std::fprintf(
        stderr,
        "usage: theme_bench compile FOLDER OUTPUT\n"
        "       theme_bench generate full|small|smoke 1|1m|2|3|4 FOLDER\n"
        "       theme_bench suite [--scale full|small|smoke] [--reps N] [--folder DIR]\n"
        "                         [--window PROGRAM] [--rcc PROGRAM] [--themetool PROGRAM]\n"
        "                         [--fs NAME=FOLDER]... [--fs-only] [--viewer PROGRAM] [--keep]\n"
        "       theme_bench reading [--scale full|small|smoke] [--reps N] [--folder DIR] [--keep]\n"
        "                           [--viewer PROGRAM] [--themetool PROGRAM]\n"
        "                           [--thumbnailer PROGRAM] (run as PROGRAM --size SIZE THEME "
        "PNG)\n"
        "       theme_bench paints [--scale full|small|smoke] [--reps N] [--folder DIR] [--keep]\n"
        "                          [--viewer PROGRAM]\n"
        "       theme_bench watch [--scale full|small|smoke] [--reps N] [--folder DIR]\n"
        "                         [--themetool PROGRAM]\n");
    return 2;
}

// The running program's own path, needed to start it again in "measure" mode; readlink does not
// terminate the text, so the returned length builds the string, and a failure gives an empty
// string.
std::string Self() {
    char self[4096];
    ssize_t size = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return size <= 0 ? std::string() : std::string(self, static_cast<size_t>(size));
}

// Options start at argv[2] because argv[1] is the mode name, "reading" or "paints", which also
// picks RunPaints or RunReading at the end.
int Reading(int argc, char** argv) {
    ReadingOptions options;
    options.folder = "/tmp";
    options.self = Self();
    options.viewer = THEME_BENCH_VIEWER;
    options.themetool = THEME_BENCH_THEMETOOL;
    options.thumbnailer = THEME_BENCH_THUMBNAILER;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that wants a value but is the last argument is not consumed; it falls through
        // to Usage instead of reading past argc.
        const bool hasValue = i + 1 < argc;
        if (arg == "--keep")
            options.keep = true;
        else if (arg == "--scale" && hasValue)
            options.scale = argv[++i];
        else if (arg == "--reps" && hasValue)
            options.repetitions = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--folder" && hasValue)
            options.folder = argv[++i];
        else if (arg == "--viewer" && hasValue)
            options.viewer = argv[++i];
        else if (arg == "--themetool" && hasValue)
            options.themetool = argv[++i];
        else if (arg == "--thumbnailer" && hasValue)
            options.thumbnailer = argv[++i];
        else
            return Usage();
    }
    // Without its own path the program cannot start the measure helper, so the run is refused; the
    // scale must be one of the three names because the rows divide their sizes by it.
    if (options.self.empty() ||
        (options.scale != "full" && options.scale != "small" && options.scale != "smoke"))
        return Usage();
    return std::strcmp(argv[1], "paints") == 0 ? RunPaints(options, std::cout)
                                               : RunReading(options, std::cout);
}

// Parses the same way as Reading, without --keep or the viewer and thumbnailer programs.
int WatchLatency(int argc, char** argv) {
    WatchOptions options;
    options.folder = "/tmp";
    options.themetool = THEME_BENCH_THEMETOOL;
    options.examples = THEME_BENCH_EXAMPLES;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--scale" && hasValue)
            options.scale = argv[++i];
        else if (arg == "--reps" && hasValue)
            options.repetitions = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--folder" && hasValue)
            options.folder = argv[++i];
        else if (arg == "--themetool" && hasValue)
            options.themetool = argv[++i];
        else
            return Usage();
    }
    return RunWatchLatency(options, std::cout);
}

} // namespace

// argv[1] picks the mode; compile needs exactly 4 arguments and generate exactly 5, so an extra or
// missing word sends them to Usage.
int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "compile") == 0)
        return Compile(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "generate") == 0) {
        WorkloadShape shape;
        if (!FindWorkload(argv[2], argv[3], shape))
            return Usage();
        GenerateWorkload(shape, argv[4]);
        return 0;
    }
    // The helper mode that RunSteps starts for each measured step; from argv[2] on it receives
    // RESULT FOLDER STDOUT STDERR COMMAND.
    if (argc >= 3 && std::strcmp(argv[1], "measure") == 0)
        return MeasureChild(argc - 2, argv + 2);
    if (argc >= 2 && (std::strcmp(argv[1], "reading") == 0 || std::strcmp(argv[1], "paints") == 0))
        return Reading(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "watch") == 0)
        return WatchLatency(argc, argv);
    // With no arguments, or an unknown mode such as "theme_bench list", this returns 2 through
    // Usage.
    if (argc < 2 || std::strcmp(argv[1], "suite") != 0)
        return Usage();

    SuiteOptions options;
    options.folder = "/tmp";
    options.window = THEME_BENCH_WINDOW;
    options.themetool = THEME_BENCH_THEMETOOL;
    options.viewer = THEME_BENCH_VIEWER;
    // Like Self, but a failure here ends the run with 2 at once, without printing the usage.
    char self[4096];
    ssize_t size = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (size <= 0)
        return 2;
    options.self.assign(self, static_cast<size_t>(size));
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // A value-taking option as the last argument is not consumed and so ends in Usage.
        bool hasValue = i + 1 < argc;
        if (arg == "--keep")
            options.keep = true;
        else if (arg == "--fs-only")
            options.fileSystemsOnly = true;
        else if (arg == "--scale" && hasValue)
            options.scale = argv[++i];
        else if (arg == "--reps" && hasValue)
            options.repetitions = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--folder" && hasValue)
            options.folder = argv[++i];
        else if (arg == "--window" && hasValue)
            options.window = argv[++i];
        else if (arg == "--themetool" && hasValue)
            options.themetool = argv[++i];
        else if (arg == "--viewer" && hasValue)
            options.viewer = argv[++i];
        else if (arg == "--rcc" && hasValue)
            options.rcc = argv[++i];
        else if (arg == "--fs" && hasValue && std::strchr(argv[i + 1], '=')) {
            // Split at the first '=', so "--fs ext4=/mnt/a=b" gives the name "ext4" and the folder
            // "/mnt/a=b"; a value without '=' was already refused by the condition above, and each
            // --fs adds an entry, repeats included.
            std::string given = argv[++i];
            size_t equals = given.find('=');
            options.fileSystems.emplace_back(given.substr(0, equals), given.substr(equals + 1));
        } else
            return Usage();
    }
    // Checked after the loop, so the last --scale given is the one tested.
    if (options.scale != "full" && options.scale != "small" && options.scale != "smoke")
        return Usage();
    return RunSuite(options, std::cout);
}
