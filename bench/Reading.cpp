// SPDX-License-Identifier: MIT
#include "Reading.h"

#include "Figures.h"
#include "Measure.h"
#include "Suite.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One measured tool or scenario: each vector gains one entry per successful run, and the figures
// printed are medians over them.
struct Series {
    std::vector<double> seconds;    // wall time, start to exit
    std::vector<double> runSeconds; // as the child timed itself (the viewer: to what it shows)
    std::vector<double> readBytes;  // as the child counted them
    std::vector<long> rssKiB;
    bool Empty() const { return seconds.empty(); }
    double Seconds() const { return Median(seconds); }
    // The viewer's own time to what it shows; the wall time for a program that times nothing.
    double Shown() const { return Median(runSeconds) > 0 ? Median(runSeconds) : Seconds(); }
    // Median of the peaks in KiB, shown in MiB.
    double RssMiB() const { return Median(rssKiB) / 1024.0; }
};

// An empty path or one without execute permission counts as absent; the runs that need it are not
// added, and their cells print n/a.
bool Runs(const std::string& program) {
    return !program.empty() && ::access(program.c_str(), X_OK) == 0;
}

// Commas every three digits from the right: 25000 becomes "25,000" and 100000 becomes "100,000".
std::string Thousands(long long n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// "n/a" when no run produced the figure; three decimals unless asked otherwise.
std::string Cell(double value, bool known, int decimals = 3) {
    return known ? Fixed(value, decimals) : "n/a";
}

// "met" or "missed" for `ratio` against `bound`, or "n/a".
std::string Verdict(double ratio, bool known, double bound) {
    return known ? (ratio <= bound ? "met" : "missed") : "n/a";
}

class Reader {
public:
    // Keeps references to `options` and `out`, so both must outlive the Reader.
    Reader(const ReadingOptions& options, std::ostream& out) : options_(options), out_(out) {}

    // Runs `argv` in `dir` and adds its figures to `series`; what it printed, empty if it failed.
    std::string Measure(Series& series, std::vector<std::string> argv, const std::string& dir) {
        // The child's standard output goes to out.txt in `dir` and its standard error to
        // capture.txt.err, so the report is read back from out.txt.
        Measurement m = RunSteps({{std::move(argv), dir, dir + "/out.txt"}}, dir + "/capture.txt",
                                 options_.self);
        // A failed run is printed and remembered and adds nothing to the series, so the medians
        // cover only runs that worked.
        if (!m.ok) {
            out_ << "PROBLEM: " << m.failure << "\n";
            failed_ = true;
            return {};
        }
        std::string output = ReadOutput(dir + "/out.txt");
        series.seconds.push_back(m.seconds);
        series.rssKiB.push_back(m.peakRssKiB);
        // Taken from the child's own key=value report, read with ReportValue.
        series.runSeconds.push_back(ReportValue(output, "run_seconds"));
        series.readBytes.push_back(ReportValue(output, "read_bytes"));
        return output;
    }
    bool Failed() const { return failed_; }

private:
    // An unreadable or missing file gives an empty string.
    static std::string ReadOutput(const std::string& path) {
        std::string text;
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                text.append(buffer, n);
            std::fclose(file);
        }
        return text;
    }

    const ReadingOptions& options_;
    std::ostream& out_;
    bool failed_ = false;
};

// The value of `key` in a child's report, up to the next space; "" when absent.
std::string ReportWord(const std::string& report, const std::string& key) {
    // The key must follow a space, so a key at the very start of the report is not found; with "
    // platform=offscreen paints=3" and key "platform" the result is "offscreen".
    const size_t at = report.find(" " + key + "=");
    if (at == std::string::npos)
        return {};
    // The 2 skips the space before the key and the '=' after it; with no space or newline after
    // the value, the rest of the report is taken.
    const size_t start = at + key.size() + 2;
    return report.substr(start, report.find_first_of(" \n", start) - start);
}

// A folder of its own under `options.folder`; empty, with the problem printed, when it cannot.
std::string MakeFolder(const ReadingOptions& options, const char* name, std::ostream& out) {
    // mkdtemp replaces the XXXXXX in the string's own buffer, so on success the pattern holds the
    // name of the folder made.
    std::string pattern = options.folder + "/" + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        out << "PROBLEM: cannot make a folder under " << options.folder << "\n";
        return {};
    }
    return pattern;
}

} // namespace

int RunReading(const ReadingOptions& options, std::ostream& out) {
    // Full divides by 1, small by 10 and smoke by 100: small scale gives theme sizes 2500, 5000
    // and 10000 and a grid of 500.
    const int divisor = options.scale == "full" ? 1 : options.scale == "small" ? 10 : 100;
    const std::vector<int> sizes = {25000 / divisor, 50000 / divisor, 100000 / divisor};
    const int gridSmall = 5000 / divisor;
    // The large grid is 4 pictures for smoke and 64 otherwise, whatever the divisor.
    const int gridLarge = options.scale == "smoke" ? 4 : 64;
    if (!Runs(options.viewer) || !Runs(options.themetool)) {
        out << "PROBLEM: the reading rows need theme_bench_viewer and themetool\n";
        return 1;
    }
    const std::string dir = MakeFolder(options, "themebench-reading", out);
    if (dir.empty())
        return 1;
    Reader reader(options, out);
    // Each theme is made by the viewer's --make mode through Measure, so a failure is reported,
    // but its timing goes into a series that is thrown away.
    auto make = [&](const char* kind, int count) {
        const std::string theme = dir + "/" + kind + std::to_string(count) + ".thm";
        Series made;
        reader.Measure(made, {options.viewer, "--make", kind, std::to_string(count), theme}, dir);
        return theme;
    };
    std::map<int, std::string> small;
    for (int count : sizes)
        small[count] = make("small", count);
    // If gridSmall equals one of the sizes, that theme is simply made again under the same key.
    small[gridSmall] = make("small", gridSmall);
    // The viewer's own start, what every row of it includes: a grid of a few pictures.
    const std::string tiny = make("small", 8);
    // The large theme also leaves its first picture beside it as .first.jpg, which the decoder and
    // the other thumbnailer read.
    const std::string large = make("large", gridLarge);
    auto size = [](const std::string& path) {
        std::error_code failed;
        return static_cast<double>(fs::file_size(path, failed));
    };

    // Optional peers: when a program is absent its runs are never added and its columns print n/a.
    const bool havePixbufThumbnailer = Runs(options.pixbufThumbnailer);
    const bool havePixbufDecoder = Runs(options.pixbufDecoder);
    const bool haveThumbnailer = Runs(options.thumbnailer);
    std::map<int, Series> list, view, thumb;
    Series gridTinyShown, gridSmallShown, gridSmallList, gridLargeShown, decodeOne, thumbLarge,
        pixbufLarge, pixbufSmall;
    auto thumbnail = [&](Series& series, const std::string& theme) {
        reader.Measure(series,
                       {options.thumbnailer, "--size", "128", theme, dir + "/thumbnail.png"}, dir);
    };
    // The runs are collected first so each repetition can play them forwards or backwards.
    std::vector<std::function<void()>> runs;
    for (int count : sizes) {
        // `count` is copied because the loop variable changes; everything else is captured by
        // reference and lives until the function returns.
        runs.push_back([&, count] {
            reader.Measure(list[count], {options.themetool, "list", small[count]}, dir);
        });
        runs.push_back([&, count] {
            reader.Measure(view[count], {options.viewer, small[count]}, dir);
        });
        if (haveThumbnailer)
            runs.push_back([&, count] { thumbnail(thumb[count], small[count]); });
    }
    runs.push_back([&] {
        reader.Measure(gridSmallShown, {options.viewer, "--grid", small[gridSmall]}, dir);
    });
    runs.push_back([&] {
        reader.Measure(gridSmallList, {options.themetool, "list", small[gridSmall]}, dir);
    });
    runs.push_back([&] { reader.Measure(gridTinyShown, {options.viewer, "--grid", tiny}, dir); });
    runs.push_back([&] { reader.Measure(gridLargeShown, {options.viewer, "--grid", large}, dir); });
    if (havePixbufDecoder)
        runs.push_back([&] {
            reader.Measure(decodeOne,
                           {options.pixbufDecoder, large + ".first.jpg", dir + "/decoded.pixdata"},
                           dir);
        });
    if (haveThumbnailer)
        runs.push_back([&] { thumbnail(thumbLarge, large); });
    if (havePixbufThumbnailer) {
        runs.push_back([&] {
            reader.Measure(pixbufLarge,
                           {options.pixbufThumbnailer, "-s", "128", large + ".first.jpg",
                            dir + "/thumbnail.png"},
                           dir);
        });
        runs.push_back([&] {
            reader.Measure(pixbufSmall,
                           {options.pixbufThumbnailer, "-s", "128",
                            small[sizes.front()] + ".first.bmp", dir + "/thumbnail.png"},
                           dir);
        });
    }
    // Each tool beside its peer in every repetition, in turn first.
    for (int rep = 0; rep < options.repetitions; ++rep) {
        // Even repetitions run forwards and odd ones backwards, so with two repetitions the list
        // of a size runs before its view once and after it once.
        if (rep % 2 == 0)
            for (auto& run : runs)
                run();
        else
            for (auto run = runs.rbegin(); run != runs.rend(); ++run)
                (*run)();
    }

    out << "Reading themes of real pictures, median of " << options.repetitions
        << " repetitions, wall seconds (" << dir << ")\n"
        << "(the viewer's times run from its start to what it shows; ours beside its peer)\n"
        << Pad("row", 70) << PadLeft("ours", 9) << PadLeft("peer", 9) << PadLeft("ratio", 8)
        << PadLeft("target", 8) << "  " << Pad("", 7) << "peak RSS MiB: ours peer\n";
    // A ratio is given only when both figures exist and the peer's is above 0; a bound of 0 leaves
    // the target and verdict columns blank, and the memory column holds ours then the peer's.
    auto row = [&](const std::string& label, double ours, bool oursKnown, double peer,
                   bool peerKnown, double bound, const Series* oursRss, const Series* peerRss) {
        const bool known = oursKnown && peerKnown && peer > 0;
        const double ratio = known ? ours / peer : 0;
        std::string target, verdict, rss;
        if (bound > 0) {
            target = "<= ";
            target += Fixed(bound, 1);
            verdict = Verdict(ratio, known, bound);
        }
        if (oursRss && !oursRss->Empty())
            rss = Fixed(oursRss->RssMiB(), 1);
        if (peerRss && !peerRss->Empty()) {
            rss += ' ';
            rss += Fixed(peerRss->RssMiB(), 1);
        }
        out << Pad(label, 70) << PadLeft(Cell(ours, oursKnown), 9)
            << PadLeft(Cell(peer, peerKnown), 9) << PadLeft(Cell(ratio, known, 2), 8)
            << PadLeft(target, 8) << "  " << Pad(verdict, 7) << rss << "\n";
    };
    // The viewer's time to its first painted rows set against the list of the same theme; only the
    // largest size has a target, 3.
    for (int count : sizes)
        row("open " + Thousands(count) + " entries: first rows painted / list", view[count].Shown(),
            !view[count].Empty(), list[count].Seconds(), !list[count].Empty(),
            count == sizes.back() ? 3 : 0, &view[count], &list[count]);
    // Each size doubles the one before, so a time that grows with the entries gives a ratio near
    // 2; the viewer's growth has a target of 2.1 and the list's none.
    for (size_t i = 1; i < sizes.size(); ++i) {
        const Series& before = view[sizes[i - 1]];
        const Series& after = view[sizes[i]];
        row("  growth, first rows painted: " + Thousands(sizes[i]) + " / " +
                Thousands(sizes[i - 1]),
            after.Shown(), !after.Empty(), before.Shown(), !before.Empty(), 2.1, nullptr, nullptr);
    }
    for (size_t i = 1; i < sizes.size(); ++i) {
        const Series& before = list[sizes[i - 1]];
        const Series& after = list[sizes[i]];
        row("  growth, list: " + Thousands(sizes[i]) + " / " + Thousands(sizes[i - 1]),
            after.Seconds(), !after.Empty(), before.Seconds(), !before.Empty(), 0, nullptr,
            nullptr);
    }
    // The peer column here is the theme's file size, always marked known, so the ratio says how
    // many times the file's bytes the open read, against a target of 2.
    const Series& largest = view[sizes.back()];
    row("  bytes read by the open (MB) / theme size (MB), " + Thousands(sizes.back()),
        Median(largest.readBytes) / 1e6, !largest.Empty(), size(small[sizes.back()]) / 1e6, true, 2,
        nullptr, nullptr);
    row("grid, " + Thousands(gridSmall) + " small pictures shown / list", gridSmallShown.Shown(),
        !gridSmallShown.Empty(), gridSmallList.Seconds(), !gridSmallList.Empty(), 2,
        &gridSmallShown, &gridSmallList);
    // No target: the row shows what the viewer's own start costs next to the list of the small
    // grid.
    row("  the viewer's start: a grid of 8 pictures shown / the same list", gridTinyShown.Shown(),
        !gridTinyShown.Empty(), gridSmallList.Seconds(), !gridSmallList.Empty(), 0, &gridTinyShown,
        nullptr);
    // The theme size is printed in MiB with no decimals.
    row("grid, " + std::to_string(gridLarge) + " large pictures (" +
            Fixed(size(large) / (1024.0 * 1024.0), 0) + " MiB) / one decoded whole",
        gridLargeShown.Shown(), !gridLargeShown.Empty(), decodeOne.Seconds(), !decodeOne.Empty(),
        1.5, &gridLargeShown, &decodeOne);
    row("thumbnailer, a large picture / gdk-pixbuf-thumbnailer", thumbLarge.Seconds(),
        !thumbLarge.Empty(), pixbufLarge.Seconds(), !pixbufLarge.Empty(), 1.3, &thumbLarge,
        &pixbufLarge);
    // The memory rows put the RSS medians in the time columns, so the ratio compares peaks.
    row("  its peak memory, MiB", thumbLarge.RssMiB(), !thumbLarge.Empty(), pixbufLarge.RssMiB(),
        !pixbufLarge.Empty(), 2, nullptr, nullptr);
    // Looked up with operator[] as the other maps are, so a size whose thumbnailer never ran gives
    // an empty series whose cells print n/a.
    const Series& firstThumb = thumb[sizes.front()];
    const Series& lastThumb = thumb[sizes.back()];
    row("thumbnailer, a small picture / gdk-pixbuf-thumbnailer", firstThumb.Seconds(),
        !firstThumb.Empty(), pixbufSmall.Seconds(), !pixbufSmall.Empty(), 1.3, &firstThumb,
        &pixbufSmall);
    row("  its peak memory, MiB", firstThumb.RssMiB(), !firstThumb.Empty(), pixbufSmall.RssMiB(),
        !pixbufSmall.Empty(), 2, nullptr, nullptr);
    // The thumbnail time for the largest theme over the smallest: one picture is thumbnailed
    // either way, so the target is 1.3.
    row("  flat in entries: " + Thousands(sizes.back()) + " / " + Thousands(sizes.front()) +
            " entries",
        lastThumb.Seconds(), !lastThumb.Empty(), firstThumb.Seconds(), !firstThumb.Empty(), 1.3,
        nullptr, nullptr);
    // One summary line for scripts; a figure with no runs prints as 0, since the median of an
    // empty series is 0.
    out << "READING first_rows=" << Fixed(largest.Shown(), 3)
        << " list=" << Fixed(list[sizes.back()].Seconds(), 3)
        << " read_bytes=" << Fixed(Median(largest.readBytes), 0)
        << " theme_bytes=" << Fixed(size(small[sizes.back()]), 0)
        << " grid_small=" << Fixed(gridSmallShown.Shown(), 3)
        << " grid_large=" << Fixed(gridLargeShown.Shown(), 3)
        << " thumbnailer=" << Fixed(thumbLarge.Seconds(), 3)
        << " thumbnailer_rss_mib=" << Fixed(thumbLarge.RssMiB(), 1) << "\n";
    if (!havePixbufThumbnailer || !havePixbufDecoder)
        out << "note: no " << options.pixbufThumbnailer << " or " << options.pixbufDecoder
            << " (Debian: libgdk-pixbuf2.0-bin); their columns stay empty\n";

    // The folder and every theme in it are removed unless --keep was given; a failure to remove is
    // ignored.
    if (!options.keep) {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // 1 when any measured run failed, even though the table was printed.
    return reader.Failed() ? 1 : 0;
}

int RunPaints(const ReadingOptions& options, std::ostream& out) {
    // Same scale rules as RunReading: small grid 5000 / divisor pictures, large grid 4 for smoke
    // and 64 otherwise.
    const int divisor = options.scale == "full" ? 1 : options.scale == "small" ? 10 : 100;
    const int small = 5000 / divisor;
    const int large = options.scale == "smoke" ? 4 : 64;
    if (!Runs(options.viewer)) {
        out << "PROBLEM: the paint rows need theme_bench_viewer\n";
        return 1;
    }
    const std::string dir = MakeFolder(options, "themebench-paints", out);
    if (dir.empty())
        return 1;
    Reader reader(options, out);
    struct Scenario {
        std::string label;
        const char* walk; // theme_bench_viewer --paints WALK
        const char* kind; // theme_bench_viewer --make KIND
        int count;
    };
    const std::vector<Scenario> scenarios = {
        {"hostile: 3 JPEGs declaring 16000 x 16000, each selected", "select", "hostile", 3},
        {"grid of " + Thousands(small) + " small pictures scrolled to its end", "scroll", "small",
         small},
        {"grid of " + std::to_string(large) + " large JPEGs, each selected", "select", "large",
         large}};
    struct Figures {
        std::string theme;
        std::vector<double> paints, totalMs, seconds;
        // The longest paint over every repetition, not a median, with the name the report gave for
        // where it happened.
        double longestMs = 0; // of every run
        std::string longestIn;
    };
    // Stays "none ran" when no paint run reported; otherwise it is the platform word of the last
    // report.
    std::string platform = "none ran";
    std::vector<Figures> figures(scenarios.size());
    for (size_t i = 0; i < scenarios.size(); ++i) {
        const Scenario& scenario = scenarios[i];
        figures[i].theme = dir + "/" + scenario.kind + std::to_string(scenario.count) + ".thm";
        Series made;
        reader.Measure(made,
                       {options.viewer, "--make", scenario.kind, std::to_string(scenario.count),
                        figures[i].theme},
                       dir);
    }
    // Repetitions are the outer loop, so each scenario's runs are spread among the others'.
    for (int rep = 0; rep < options.repetitions; ++rep)
        for (size_t i = 0; i < scenarios.size(); ++i) {
            Figures& of = figures[i];
            Series run;
            const std::string report =
                reader.Measure(run, {options.viewer, "--paints", scenarios[i].walk, of.theme}, dir);
            // A failed run adds nothing, so the medians and the longest cover only runs that
            // reported.
            if (report.empty())
                continue;
            platform = ReportWord(report, "platform");
            const double longest = ReportValue(report, "longest_ms");
            // The first report always sets the longest, even at 0 ms, so longestIn is filled from
            // a real run.
            if (of.paints.empty() || longest > of.longestMs) {
                of.longestMs = longest;
                of.longestIn = ReportWord(report, "longest_in");
            }
            of.paints.push_back(ReportValue(report, "paints"));
            of.totalMs.push_back(ReportValue(report, "total_ms"));
            of.seconds.push_back(ReportValue(report, "run_seconds"));
        }

    double worst = 0;
    out << "Paints of the viewer's window (Qt platform " << platform
        << "), each paint event timed from its delivery to its return; " << options.repetitions
        << " repetitions: the longest of all, medians of the rest (" << dir << ")\n"
        << Pad("scenario", 62) << PadLeft("paints", 8) << PadLeft("longest ms", 12)
        << PadLeft("all ms", 10) << PadLeft("run s", 8) << PadLeft("target", 9) << "  "
        << Pad("", 7) << "longest in\n";
    // The target is 50 ms for the longest single paint of each scenario.
    for (size_t i = 0; i < scenarios.size(); ++i) {
        const Figures& of = figures[i];
        const bool known = !of.paints.empty();
        worst = std::max(worst, of.longestMs);
        out << Pad(scenarios[i].label, 62) << PadLeft(Cell(Median(of.paints), known, 0), 8)
            << PadLeft(Cell(of.longestMs, known, 2), 12)
            << PadLeft(Cell(Median(of.totalMs), known, 1), 10)
            << PadLeft(Cell(Median(of.seconds), known, 2), 8) << PadLeft("<= 50", 9) << "  "
            << Pad(known ? (of.longestMs <= 50 ? "met" : "missed") : "n/a", 7) << of.longestIn
            << "\n";
    }
    // The three named figures follow the order of the scenarios vector: hostile, scroll, then
    // large.
    out << "PAINTS longest_ms=" << Fixed(worst, 3)
        << " hostile_ms=" << Fixed(figures[0].longestMs, 3)
        << " scroll_ms=" << Fixed(figures[1].longestMs, 3)
        << " large_ms=" << Fixed(figures[2].longestMs, 3) << "\n";
    // The folder is removed unless --keep was given; a failure to remove is ignored.
    if (!options.keep) {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    return reader.Failed() ? 1 : 0;
}
