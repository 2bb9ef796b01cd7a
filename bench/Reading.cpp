// SPDX-License-Identifier: MIT
#include "Reading.h"

#include "Figures.h"
#include "Measure.h"
#include "Suite.h"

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

struct Series {
    std::vector<double> seconds;    // wall time, start to exit
    std::vector<double> runSeconds; // as the child timed itself (the viewer: to what it shows)
    std::vector<double> readBytes;  // as the child counted them
    std::vector<long> rssKiB;
    bool Empty() const { return seconds.empty(); }
    double Seconds() const { return Median(seconds); }
    // The viewer's own time to what it shows; the wall time for a program that times nothing.
    double Shown() const { return Median(runSeconds) > 0 ? Median(runSeconds) : Seconds(); }
    double RssMiB() const { return Median(rssKiB) / 1024.0; }
};

bool Runs(const std::string& program) {
    return !program.empty() && ::access(program.c_str(), X_OK) == 0;
}

std::string Thousands(long long n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string Cell(double value, bool known, int decimals = 3) {
    return known ? Fixed(value, decimals) : "n/a";
}

// "met" or "missed" for `ratio` against `bound`, or "n/a".
std::string Verdict(double ratio, bool known, double bound) {
    return known ? (ratio <= bound ? "met" : "missed") : "n/a";
}

class Reader {
public:
    Reader(const ReadingOptions& options, std::ostream& out) : options_(options), out_(out) {}

    void Measure(Series& series, std::vector<std::string> argv, const std::string& dir) {
        Measurement m = RunSteps({{std::move(argv), dir, dir + "/out.txt"}}, dir + "/capture.txt",
                                 options_.self);
        if (!m.ok) {
            out_ << "PROBLEM: " << m.failure << "\n";
            failed_ = true;
            return;
        }
        const std::string output = ReadOutput(dir + "/out.txt");
        series.seconds.push_back(m.seconds);
        series.rssKiB.push_back(m.peakRssKiB);
        series.runSeconds.push_back(ReportValue(output, "run_seconds"));
        series.readBytes.push_back(ReportValue(output, "read_bytes"));
    }
    bool Failed() const { return failed_; }

private:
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

} // namespace

int RunReading(const ReadingOptions& options, std::ostream& out) {
    const int divisor = options.scale == "full" ? 1 : options.scale == "small" ? 10 : 100;
    const std::vector<int> sizes = {25000 / divisor, 50000 / divisor, 100000 / divisor};
    const int gridSmall = 5000 / divisor;
    const int gridLarge = options.scale == "smoke" ? 4 : 64;
    if (!Runs(options.viewer) || !Runs(options.themetool)) {
        out << "PROBLEM: the reading rows need theme_bench_viewer and themetool\n";
        return 1;
    }
    std::string pattern = options.folder + "/themebench-reading-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        out << "PROBLEM: cannot make a folder under " << options.folder << "\n";
        return 1;
    }
    const std::string dir = pattern;
    Reader reader(options, out);
    auto make = [&](const char* kind, int count) {
        const std::string theme = dir + "/" + kind + std::to_string(count) + ".thm";
        Series made;
        reader.Measure(made, {options.viewer, "--make", kind, std::to_string(count), theme}, dir);
        return theme;
    };
    std::map<int, std::string> small;
    for (int count : sizes)
        small[count] = make("small", count);
    small[gridSmall] = make("small", gridSmall);
    // The viewer's own start, what every row of it includes: a grid of a few pictures.
    const std::string tiny = make("small", 8);
    const std::string large = make("large", gridLarge);
    auto size = [](const std::string& path) {
        std::error_code failed;
        return static_cast<double>(fs::file_size(path, failed));
    };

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
    std::vector<std::function<void()>> runs;
    for (int count : sizes) {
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
    for (int count : sizes)
        row("open " + Thousands(count) + " entries: first rows painted / list", view[count].Shown(),
            !view[count].Empty(), list[count].Seconds(), !list[count].Empty(),
            count == sizes.back() ? 3 : 0, &view[count], &list[count]);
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
    const Series& largest = view[sizes.back()];
    row("  bytes read by the open (MB) / theme size (MB), " + Thousands(sizes.back()),
        Median(largest.readBytes) / 1e6, !largest.Empty(), size(small[sizes.back()]) / 1e6, true, 2,
        nullptr, nullptr);
    row("grid, " + Thousands(gridSmall) + " small pictures shown / list", gridSmallShown.Shown(),
        !gridSmallShown.Empty(), gridSmallList.Seconds(), !gridSmallList.Empty(), 2,
        &gridSmallShown, &gridSmallList);
    row("  the viewer's start: a grid of 8 pictures shown / the same list", gridTinyShown.Shown(),
        !gridTinyShown.Empty(), gridSmallList.Seconds(), !gridSmallList.Empty(), 0, &gridTinyShown,
        nullptr);
    row("grid, " + std::to_string(gridLarge) + " large pictures (" +
            Fixed(size(large) / (1024.0 * 1024.0), 0) + " MiB) / one decoded whole",
        gridLargeShown.Shown(), !gridLargeShown.Empty(), decodeOne.Seconds(), !decodeOne.Empty(),
        1.5, &gridLargeShown, &decodeOne);
    row("thumbnailer, a large picture / gdk-pixbuf-thumbnailer", thumbLarge.Seconds(),
        !thumbLarge.Empty(), pixbufLarge.Seconds(), !pixbufLarge.Empty(), 1.3, &thumbLarge,
        &pixbufLarge);
    row("  its peak memory, MiB", thumbLarge.RssMiB(), !thumbLarge.Empty(), pixbufLarge.RssMiB(),
        !pixbufLarge.Empty(), 2, nullptr, nullptr);
    const Series& firstThumb = thumb[sizes.front()];
    const Series& lastThumb = thumb[sizes.back()];
    row("thumbnailer, a small picture / gdk-pixbuf-thumbnailer", firstThumb.Seconds(),
        !firstThumb.Empty(), pixbufSmall.Seconds(), !pixbufSmall.Empty(), 1.3, &firstThumb,
        &pixbufSmall);
    row("  its peak memory, MiB", firstThumb.RssMiB(), !firstThumb.Empty(), pixbufSmall.RssMiB(),
        !pixbufSmall.Empty(), 2, nullptr, nullptr);
    row("  flat in entries: " + Thousands(sizes.back()) + " / " + Thousands(sizes.front()) +
            " entries",
        lastThumb.Seconds(), !lastThumb.Empty(), firstThumb.Seconds(), !firstThumb.Empty(), 1.3,
        nullptr, nullptr);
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

    if (!options.keep) {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    return reader.Failed() ? 1 : 0;
}
