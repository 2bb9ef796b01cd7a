// SPDX-License-Identifier: MIT
#include "WatchLatency.h"

#include "Suite.h"
#include "Workload.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts the lines of the watch log that report a theme written. The log is reread from its start
// on each poll, so the count is cumulative: a log with two such lines gives 2.
size_t Written(const std::string& log) {
    size_t count = 0;
    for (size_t at = log.find("] written: "); at != std::string::npos;
         at = log.find("] written: ", at + 1))
        ++count;
    return count;
}

// themetool compile --watch over `folder`, its standard output in a file beside.
class Watch {
public:
    // Forks and, in the child, sends standard output to the log and standard error to /dev/null,
    // then runs the watch with its own work folder and writes the theme to Watch.thm in `work`.
    // The child exits with 126 if the redirection fails and 127 if the exec fails.
    Watch(const std::string& themetool, const std::string& folder, const std::string& work)
        : log_(work + "/watch.log") {
        pid_ = ::fork();
        if (pid_ == 0) {
            // Truncated, so the count of themes written starts at zero for each watch.
            int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int null = ::open("/dev/null", O_WRONLY);
            if (out < 0 || null < 0 || ::dup2(out, 1) < 0 || ::dup2(null, 2) < 0)
                ::_exit(126);
            const std::string workDir = work + "/run";
            ::execl(themetool.c_str(), themetool.c_str(), "compile", "--watch", "--work-dir",
                    workDir.c_str(), "-C", folder.c_str(), (work + "/Watch.thm").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Stops the watch with SIGINT and reaps it. Measure's watch therefore ends before
    // RunWatchLatency removes the folders.
    ~Watch() {
        ::kill(pid_, SIGINT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // Waits until the theme has been written `runs` times; seconds from `since`, or -1 after 60 s.
    double WaitForRuns(size_t runs, Clock::time_point since) const {
        // The log is polled every 500 µs, so a figure can run up to that much past the real write.
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end) {
            if (Written(Read(log_)) >= runs)
                return std::chrono::duration<double>(Clock::now() - since).count();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return -1;
    }

private:
    std::string log_;
    pid_t pid_ = -1;
};

// Takes a copy, so the caller's order is kept. An empty list gives 0, and an even count averages
// the middle two: {3,1,2,4} gives (2+3)/2 = 2.5.
double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Three decimals, e.g. 0.1234 gives "0.123".
std::string Fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Saves `file` of `folder` `repetitions` times by rename and as many in place, and gives the
// seconds from each save to the theme written: [0] by rename, [1] in place.
std::vector<std::vector<double>> Measure(const WatchOptions& options, const std::string& folder,
                                         const std::string& file, const std::string& work,
                                         bool& ok) {
    fs::create_directories(work + "/run");
    Watch watch(options.themetool, folder, work);
    // The watch writes the theme once when it starts, so that first write must be seen before any
    // save is timed.
    size_t runs = 1;
    std::vector<std::vector<double>> seconds(2);
    if (watch.WaitForRuns(runs, Clock::now()) < 0) {
        ok = false;
        return seconds;
    }
    // Read once. Each save then flips the lowest bit of the middle byte, so every save differs
    // from the one before it.
    std::string bytes = Read(folder + "/" + file);
    for (int rep = 0; rep < options.repetitions; ++rep) {
        for (int kind = 0; kind < 2; ++kind) {
            bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
            // Let the folder settle, as between two saves of an author.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const std::string path = folder + "/" + file;
            // A save by rename writes FILE.new and renames it over FILE; an in-place save
            // truncates and rewrites FILE itself.
            const std::string written = kind == 0 ? path + ".new" : path;
            Clock::time_point saved;
            {
                // Timed from before the step that makes the save seen (the rename, or the close
                // that writes the buffered bytes), so that a pause of this process after it
                // cannot shorten the figure.
                std::ofstream out(written, std::ios::binary | std::ios::trunc);
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                if (kind == 1)
                    saved = Clock::now();
                out.close();
                if (kind == 0) {
                    saved = Clock::now();
                    fs::rename(written, path);
                }
            }
            // Each save must add exactly one more write to the log, timed from `saved`.
            const double took = watch.WaitForRuns(++runs, saved);
            if (took < 0) {
                ok = false;
                return seconds;
            }
            // Index 0 collects the rename saves and index 1 the in-place saves.
            seconds[static_cast<size_t>(kind)].push_back(took);
        }
    }
    return seconds;
}

} // namespace

int RunWatchLatency(const WatchOptions& options, std::ostream& out) {
    std::string pattern = options.folder + "/theme-watch-XXXXXX";
    // mkdtemp replaces the X's in `pattern` itself, which then names the new folder.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed under " + options.folder);
    const std::string top = pattern;
    bool ok = true;
    struct Row {
        std::string label;
        std::vector<std::vector<double>> seconds;
    };
    std::vector<Row> rows;
    // A failed Measure sets `ok` to false, but the next case still runs; only the final return
    // reflects the failure.
    fs::copy(options.examples, top + "/example", fs::copy_options::recursive);
    rows.push_back({"example theme (3 files, 157 bytes packed), back.bmp",
                    Measure(options, top + "/example", "back.bmp", top + "/example-work", ok)});
    WorkloadShape shape;
    // Workload (1) is measured only when FindWorkload has a shape for this scale.
    if (FindWorkload(options.scale, "1", shape)) {
        const Workload w = GenerateWorkload(shape, top + "/w1");
        ::sync();
        rows.push_back({"(1) " + shape.description + ", its last file",
                        Measure(options, w.folder, w.mediaPaths.back(), top + "/w1-work", ok)});
    }
    out << "\ncompile --watch, from a save to the theme written, median of " << options.repetitions
        << " saves, seconds (the 100 ms of quiet the watch waits for included)\n";
    // A 60-character field with "case" at its start, so the header lines up with the labels padded
    // to 60 below.
    out << std::string(60, ' ').replace(0, 4, "case") << "   rename  in place\n";
    for (const Row& row : rows) {
        std::string label = row.label;
        // Labels longer than 60 characters stay whole and push their figures right.
        label.resize(std::max<size_t>(label.size(), 60), ' ');
        out << label << "  " << Fixed(Median(row.seconds[0])) << "     "
            << Fixed(Median(row.seconds[1])) << "\n";
    }
    std::error_code ignored;
    // Errors while removing the folder are ignored; the result depends only on `ok`.
    fs::remove_all(top, ignored);
    if (!ok)
        out << "PROBLEM: a save was not followed by the theme written within 60 s\n";
    return ok ? 0 : 1;
}
