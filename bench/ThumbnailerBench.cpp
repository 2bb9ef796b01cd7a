// SPDX-License-Identifier: MIT
// theme_bench_thumbnailer [--reps N] [--folder DIR] [--scale full|small|smoke] [--mode-of PROGRAM]:
// the thumbnailer as
// a file manager runs it, once for each theme, beside gdk-pixbuf-thumbnailer on the same picture
// as a file of its own: the example theme, a photograph-sized JPEG, a hostile theme (a progressive
// JPEG of a few hundred bytes declaring 16000 x 16000 pixels), and themes of more and more entries
// behind the same picture. Prints the median wall time and peak memory of each. With --mode-of,
// the example theme also through PROGRAM --thumbnail THEME PNG SIZE, the thumbnailer as a mode of
// a larger program (the viewer once had one), for the start time of both forms.

#include "HostilePictures.h"
#include "Measure.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Parallel figures, one pair appended per run that ended as expected, so both vectors always have
// the same length.
struct Series {
    std::vector<double> seconds;
    std::vector<long> rssKiB;
};

// Takes a copy and sorts it, then returns the element at size/2. With 15 runs that is index 7;
// with an even count it is the upper of the two middle values. An empty series gives 0.
template <typename T> double Median(std::vector<T> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return static_cast<double>(values[values.size() / 2]);
}

// One case: the theme our thumbnailer reads, and the same picture for gdk-pixbuf-thumbnailer.
struct Case {
    std::string label;
    std::string theme;
    std::string picture; // empty: no peer run
    int status = 0;      // what the thumbnailer exits with: 1 for a refused picture
    // Filled only by Run. The peer series stays empty when the peer tool is absent or the case has
    // no picture.
    Series ours, peer;
};

void Write(const std::string& path, const std::string& bytes) {
    testsupport::WriteFile(path, bytes);
}

// A theme of `entries` packed files: `picture` first, then empty files named as pictures.
std::string ThemeOf(const std::string& line, const std::string& picture, int entries) {
    // Only the first entry carries the picture's bytes. With `entries` 3 the lines are `line`,
    // "E1=e1.bmp" and "E2=e2.bmp", so the index grows while the picture stays first.
    testsupport::PackedFiles packed{{line, picture}};
    std::vector<std::string> lines{line};
    for (int i = 1; i < entries; ++i) {
        packed.push_back({"E" + std::to_string(i) + "=e" + std::to_string(i) + ".bmp", ""});
        lines.push_back(packed.back().first);
    }
    return testsupport::HandMadeTheme(packed, lines);
}

// Measures one child through RunSteps, capturing its output in the folder. It appends figures and
// returns true only when the outcome matches `expected`; otherwise it prints a PROBLEM line and
// returns false.
bool Run(Series& series, const std::vector<std::string>& argv, int expected,
         const std::string& folder, const std::string& helper) {
    const Measurement m = RunSteps({{argv, folder, {}}}, folder + "/capture.txt", helper);
    // A refused picture exits 1 by design; its figures count all the same.
    const bool asExpected =
        expected == 0
            ? m.ok
            : m.failure.find("wait status " + std::to_string(expected << 8)) != std::string::npos;
    if (!asExpected) {
        std::printf("PROBLEM: %s\n",
                    m.ok ? (argv.front() + " succeeded").c_str() : m.failure.c_str());
        return false;
    }
    series.seconds.push_back(m.seconds);
    series.rssKiB.push_back(m.peakRssKiB);
    return true;
}

// Converts KiB to MiB and seconds to milliseconds; a series without runs shows "n/a".
std::string Cell(const Series& s, bool memory) {
    if (s.seconds.empty())
        return "n/a";
    char text[32];
    if (memory)
        std::snprintf(text, sizeof text, "%.1f", Median(s.rssKiB) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f", Median(s.seconds) * 1000);
    return text;
}

std::string Ratio(const Series& a, const Series& b, bool memory) {
    if (a.seconds.empty() || b.seconds.empty())
        return "n/a";
    const double x = memory ? Median(a.rssKiB) : Median(a.seconds);
    const double y = memory ? Median(b.rssKiB) : Median(b.seconds);
    char text[32];
    // The ratio of the two medians, or 0 when the denominator's median is 0.
    std::snprintf(text, sizeof text, "%.2f", y > 0 ? x / y : 0);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    // The floor of any program that links Qt GUI: loaded, relocated, and nothing done.
    if (argc == 2 && std::strcmp(argv[1], "--exit") == 0)
        return 0;
    // Constructed only after the --exit check, so the floor run measures loading alone.
    QCoreApplication app(argc, argv);
    int repetitions = 15;
    std::string parent = "/tmp", scale = "full", modeOf;
    // An unknown option, or an option without its value, prints the usage and exits 2. A
    // non-numeric --reps gives 0 from atoi and is raised to 1.
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--reps") == 0 && hasValue)
            repetitions = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--folder") == 0 && hasValue)
            parent = argv[++i];
        else if (std::strcmp(argv[i], "--scale") == 0 && hasValue)
            scale = argv[++i];
        else if (std::strcmp(argv[i], "--mode-of") == 0 && hasValue)
            modeOf = argv[++i];
        else {
            std::fprintf(stderr, "usage: theme_bench_thumbnailer [--reps N] [--folder DIR] "
                                 "[--scale full|small|smoke] [--mode-of PROGRAM]\n");
            return 2;
        }
    }
    const std::string thumbnailer = THEME_BENCH_THUMBNAILER, helper = THEME_BENCH_HELPER;
    const std::string peer = "gdk-pixbuf-thumbnailer";
    // Runs a shell lookup; any nonzero result skips every peer run.
    const bool havePeer = std::system("command -v gdk-pixbuf-thumbnailer >/dev/null") == 0;
    if (!havePeer)
        std::printf("note: no gdk-pixbuf-thumbnailer (Debian's libgdk-pixbuf2.0-bin); its "
                    "column stays empty\n");

    std::string folder = parent + "/themebench-thumbnailer-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX inside the string's own buffer, so `folder` then holds
    // the created path.
    if (!::mkdtemp(folder.data())) {
        std::printf("PROBLEM: cannot create a folder under %s\n", parent.c_str());
        return 1;
    }
    const std::string examples = THEME_BENCH_EXAMPLES;
    const std::string back = testsupport::ReadFile(examples + "/back.bmp");
    const std::string photo = hostile::Encode(hostile::Stripes(1600, 1200), "jpeg");
    const std::string progressive =
        hostile::Declaring(hostile::Encode(hostile::Stripes(16, 16), "jpeg", true), {16000, 16000});
    Write(folder + "/back.bmp", back);
    Write(folder + "/photo.jpg", photo);
    Write(folder + "/hostile.jpg", progressive);

    std::vector<Case> cases;
    const std::string example = folder + "/example.thm";
    const std::string compile = std::string(THEME_BENCH_THEMETOOL) + " compile --quiet -C " +
                                examples + " --work-dir " + folder + "/work " + example;
    // The example theme comes from the themetool's own compile of the examples folder; if that
    // compile fails, the program stops before any timing.
    if (std::system(compile.c_str()) != 0) {
        std::printf("PROBLEM: %s failed\n", compile.c_str());
        return 1;
    }
    cases.push_back(
        {"the example theme (its 2 x 2 BMP)", example, folder + "/back.bmp", 0, {}, {}});
    Write(folder + "/photo.thm", ThemeOf("Photo=photo.jpg", photo, 1));
    cases.push_back(
        {"a 1600 x 1200 JPEG", folder + "/photo.thm", folder + "/photo.jpg", 0, {}, {}});
    Write(folder + "/hostile.thm", ThemeOf("Huge=huge.jpg", progressive, 1));
    // Status 1: the thumbnailer is expected to refuse this picture, and its run is still measured.
    cases.push_back({"hostile: progressive JPEG declaring 16000 x 16000",
                     folder + "/hostile.thm",
                     folder + "/hostile.jpg",
                     1,
                     {},
                     {}});
    // Full gives 1000000, small gives 100000, and any other scale gives 10000, so the cases below
    // have 1, most/10 and most entries.
    const int most = scale == "full" ? 1000000 : scale == "small" ? 100000 : 10000;
    for (int entries : {1, most / 10, most}) {
        const std::string theme = folder + "/many-" + std::to_string(entries) + ".thm";
        Write(theme, ThemeOf("Back=back.bmp", back, entries));
        cases.push_back({"the example's BMP first of " + std::to_string(entries) + " entries",
                         theme,
                         "",
                         0,
                         {},
                         {}});
    }

    Series asMode, floor;
    char self[4096];
    const ssize_t selfSize = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink writes no terminator, so the length comes from its return value; a negative return
    // gives an empty path.
    const std::string program(self, static_cast<size_t>(std::max<ssize_t>(selfSize, 0)));
    std::mt19937 order(20261218);
    bool failed = false;
    const std::string png = folder + "/out.png";
    for (int rep = 0; rep < repetitions; ++rep) {
        std::vector<std::function<void()>> runs;
        for (Case& c : cases) {
            // Captures the Case by reference. This stays valid because `cases` is not resized once
            // the runs begin.
            runs.push_back([&] {
                failed |= !Run(c.ours, {thumbnailer, "--size", "256", c.theme, png}, c.status,
                               folder, helper);
            });
            if (havePeer && !c.picture.empty())
                runs.push_back([&] {
                    failed |= !Run(c.peer, {peer, "-s", "256", c.picture, png}, 0, folder, helper);
                });
        }
        // The floor runs this same binary with --exit, which returns before Qt is set up.
        runs.push_back([&] { failed |= !Run(floor, {program, "--exit"}, 0, folder, helper); });
        if (!modeOf.empty())
            runs.push_back([&] {
                failed |=
                    !Run(asMode, {modeOf, "--thumbnail", example, png, "256"}, 0, folder, helper);
            });
        // Shuffled anew in each repetition so no case always follows the same other one. The fixed
        // seed repeats the same sequence of orders on every invocation.
        std::shuffle(runs.begin(), runs.end(), order);
        for (const auto& run : runs)
            run();
    }

    std::printf("\nThe thumbnailer, median of %d runs, --size 256 (ms, peak RSS MiB)\n",
                repetitions);
    std::printf("%-52s %9s %9s %7s %9s %9s %7s\n", "case", "ours ms", "gdk ms", "/gdk", "ours MiB",
                "gdk MiB", "/gdk");
    for (const Case& c : cases)
        std::printf("%-52s %9s %9s %7s %9s %9s %7s\n", c.label.c_str(), Cell(c.ours, false).c_str(),
                    Cell(c.peer, false).c_str(), Ratio(c.ours, c.peer, false).c_str(),
                    Cell(c.ours, true).c_str(), Cell(c.peer, true).c_str(),
                    Ratio(c.ours, c.peer, true).c_str());
    // The three many-entry cases were appended last, so this one is the theme of a single entry.
    const Case& first = cases[cases.size() - 3];
    const Case& last = cases.back();
    // The median time at the most entries divided by that at one entry; in full scale that is
    // 1000000 entries against 1.
    std::printf("flat in the number of entries: %s times the time of one entry\n",
                Ratio(last.ours, first.ours, false).c_str());
    std::printf("a program linking Qt GUI that exits at once: %s ms, %s MiB\n",
                Cell(floor, false).c_str(), Cell(floor, true).c_str());
    if (!modeOf.empty())
        std::printf("the example theme through %s --thumbnail: %s ms, %s MiB; %s times ours\n",
                    modeOf.c_str(), Cell(asMode, false).c_str(), Cell(asMode, true).c_str(),
                    Ratio(asMode, cases.front().ours, false).c_str());
    std::error_code ignored;
    // The error_code form reports a failed removal there instead of throwing, so the exit status
    // still depends only on the runs.
    fs::remove_all(folder, ignored);
    return failed ? 1 : 0;
}
