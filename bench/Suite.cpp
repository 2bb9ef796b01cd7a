// SPDX-License-Identifier: MIT
#include "Suite.h"

#include "Figures.h"
#include "Measure.h"
#include "TestSupport.h"
#include "ThemeCheck.h"
#include "Workload.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/fs.h>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Binary units for the workload shapes: KiB is 1024 bytes and MiB is 1024 KiB, so the full scale's
// 64 files of 16 * MiB come to the 1 GiB its description names.
constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;

// One row of the suite: a workload shape to generate and time, plus flags that add slots for it.
// replaceCase also brings in the themetool slots (verify, list, diff, cmp, themetool compile) and
// their table lines. window adds the four window modes, but only when the window program is
// executable.
struct Entry {
    WorkloadShape shape;
    bool replaceCase = false; // also measure the compile over an existing theme (with its fsync)
    bool window = false;      // also run through the window
};

// Picks the list by scale, and any scale other than "smoke" or "small" gets the full list. Every
// list has the same names in the same order with "1" first: RunSuite reuses entries.front() for
// the file-system rows and looks results up by these names.
std::vector<Entry> Entries(const std::string& scale) {
    // name, description, found files, file size, missing lines, plain lines
    if (scale == "smoke")
        return {
            {{"1", "4 files of 64 KiB", 4, 64 * KiB, 0, 0}, true, false},
            {{"1m", "4 files of 1 KiB", 4, KiB, 0, 0}, false, false},
            {{"2", "20 files of 4 KiB", 20, 4 * KiB, 0, 0}, false, true},
            {{"3", "200 lines, 50 found", 50, KiB, 50, 100}, false, true},
            {{"4", "20 lines, 5 found", 5, KiB, 5, 10}, false, false},
            {{"5", "80 wildcard lines, folder of 200 files", 0, 0, 0, 0, 80, 200}, false, false}};
    // Ten times fewer files or lines than full, except workload 1, which keeps 64 files at a
    // sixteenth of the size (1 MiB each, 64 MiB in all), and 1m, which is unchanged.
    if (scale == "small")
        return {{{"1", "64 MiB in 64 files", 64, MiB, 0, 0}, true, false},
                {{"1m", "1 MiB in 64 files", 64, 16 * KiB, 0, 0}, false, false},
                {{"2", "2,000 files of 4 KiB", 2000, 4 * KiB, 0, 0}, false, true},
                {{"3", "20,000 lines, 5,000 found", 5000, KiB, 5000, 10000}, false, true},
                {{"4", "2,000 lines, 500 found", 500, KiB, 500, 1000}, false, false},
                {{"5", "800 wildcard lines, folder of 2,000 files", 0, 0, 0, 0, 800, 2000},
                 false,
                 false}};
    // The full scale, which is also what an unrecognised scale name gets.
    return {{{"1", "1 GiB in 64 files", 64, 16 * MiB, 0, 0}, true, false},
            {{"1m", "1 MiB in 64 files", 64, 16 * KiB, 0, 0}, false, false},
            {{"2", "20,000 files of 4 KiB", 20000, 4 * KiB, 0, 0}, false, true},
            {{"3", "200,000 lines, 50,000 found", 50000, KiB, 50000, 100000}, false, true},
            {{"4", "20,000 lines, 5,000 found", 5000, KiB, 5000, 10000}, false, false},
            {{"5", "8,000 wildcard lines, folder of 20,000 files", 0, 0, 0, 0, 8000, 20000},
             false,
             false}};
}

// Timings of one case, one element per successful run. Add appends to all three vectors together,
// so index i is the same run in each. A failed run adds nothing, so a series can be shorter than
// the repetition count and shorter than another series.
struct Series {
    std::vector<double> seconds;
    std::vector<double> runSeconds; // as the compile child timed its own RunCompile
    std::vector<long> rssKiB;
    // runSeconds comes from the child's "run_seconds=" word. ReportValue gives 0 when the word is
    // absent, as it is for cat or tar.
    void Add(const Measurement& m) {
        seconds.push_back(m.seconds);
        rssKiB.push_back(m.peakRssKiB);
        runSeconds.push_back(ReportValue(m.output, "run_seconds"));
    }
    bool Empty() const { return seconds.empty(); }
};

// Errors are ignored, so a file that does not exist yet (as on the first repetition) is no
// failure.
void Remove(const std::string& folder, std::initializer_list<const char*> names) {
    std::error_code ignored;
    for (const char* name : names)
        fs::remove(folder + "/" + name, ignored);
}

// State kept across every measurement of a suite run: the output stream, the report of the latest
// successful child, the failure flag, the btrfs folders to trim, and the settling statistics.
// Problem sets the flag, and RunSuite turns it into exit status 1 and a PROBLEMS note.
class Runner {
public:
    Runner(const SuiteOptions& options, std::ostream& out) : options_(options), out_(out) {}

    // Runs the steps; a failure is remembered and printed, and leaves the series as it was.
    bool Measure(Series& series, const std::vector<Step>& steps) {
        // Every run captures its output through the same capture.txt in the suite's folder, so
        // runs must not overlap.
        Measurement m = RunSteps(steps, options_.folder + "/capture.txt", options_.self);
        if (!m.ok) {
            Problem(m.failure);
            return false;
        }
        series.Add(m);
        // Only the latest success is kept, so CheckReport must come right after the Measure whose
        // report it checks.
        last_ = m.output;
        return true;
    }

    // Marks the whole run failed but does not stop it; every later measurement still runs.
    void Problem(const std::string& text) {
        out_ << "PROBLEM: " << text << "\n";
        failed_ = true;
    }

    // What a compile child reported on its last run, checked against the workload.
    void CheckReport(const Workload& w, const std::string& who) {
        // The counts are parsed as doubles and then narrowed. A report with neither key reads as 0
        // and 0.
        auto converted = static_cast<size_t>(ReportValue(last_, "converted"));
        auto missing = static_cast<int>(ReportValue(last_, "not_found"));
        // The not-found count expected is missing plus wildcard lines. For example, smoke workload
        // 3 (50 missing, no wildcards) must report not_found=50 and as many converted as it has
        // media paths.
        if (converted != w.mediaPaths.size() ||
            missing != w.shape.missingLines + w.shape.wildcardLines)
            Problem(who + " on workload " + w.shape.name + " listed " + std::to_string(converted) +
                    " converted and " + std::to_string(missing) + " not found");
    }

    // A file system whose freed blocks are discarded long after the free, trimmed before each
    // timing by SettleDisks.
    void TrimBeforeTimings(const std::string& folder) { trimmed_.push_back(folder); }

    // Syncs and waits until no disk is busy with what earlier runs left (write-back, discards,
    // holes punched in a loop image's file, btrfs's async discard): otherwise a timing pays for
    // the tool before it. At most a bound, with a line saying what was still busy.
    void SettleDisks() {
        using Clock = std::chrono::steady_clock;
        // Disks count as settled after 300 ms with no busy sample, about thirty samples in a row
        // at the 10 ms pace below.
        constexpr auto quietFor = std::chrono::milliseconds(300);
        // The bound limits how long one settle can hold up the suite.
        constexpr auto bound = std::chrono::seconds(20);
        // Taken before the sync and the trims, so the bound and the settled total include them.
        const auto start = Clock::now();
        ::sync();
        // btrfs's async discard waits two minutes after a free before it discards; the trim
        // (what fstrim does) discards now what it would discard during a later timing.
        for (const std::string& folder : trimmed_) {
            // Start 0, length ULLONG_MAX and minimum length 0 ask FITRIM to cover the whole file
            // system, extents of any size.
            fstrim_range range{0, ULLONG_MAX, 0};
            // FITRIM acts on the file system of the open descriptor, so opening the folder itself
            // as a directory is enough.
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // A failed open or trim, for instance without the needed permission, is only noted;
            // the timing goes ahead untrimmed.
            if (fd < 0 || ::ioctl(fd, FITRIM, &range) != 0)
                out_ << "note: could not trim " << folder << "\n";
            if (fd >= 0)
                ::close(fd);
        }
        // Kept outside the loop so that the note at the bound can say what the last sample saw.
        std::string busy;
        // Reset on each busy sample, so only an unbroken quiet stretch ends the wait.
        auto quietSince = Clock::now();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Sampled: a disk at work has requests in flight in most samples.
            busy = Busy(DiskActivity());
            if (!busy.empty())
                quietSince = Clock::now();
            // The quiet test comes before the bound test, so reaching both in the same sample
            // counts as settled, with no note.
            if (Clock::now() - quietSince >= quietFor)
                break;
            if (Clock::now() - start >= bound) {
                out_ << "note: disks still busy after " << bound.count() << " s ("
                     << (busy.empty() ? "requests coming and going" : busy) << "); timing anyway\n";
                // Counted for SettleSummary's "bound hit" figure.
                ++boundHits_;
                break;
            }
        }
        // Accumulates across every settle of the suite run, trims and sync included.
        settledSeconds_ += std::chrono::duration<double>(Clock::now() - start).count();
        ++settles_;
    }
    // Averages only when there was at least one settle, which avoids dividing by zero. For
    // example, 3 settles taking 1.5 s in all print "1.5 s in all, 0.50 s on average". snprintf
    // cuts off anything beyond the 160 bytes.
    std::string SettleSummary() const {
        char text[160];
        std::snprintf(text, sizeof text,
                      "waited for idle disks before each timing: %.1f s in all, %.2f s on average, "
                      "bound hit %d of %d times\n",
                      settledSeconds_, settles_ ? settledSeconds_ / settles_ : 0.0, boundHits_,
                      settles_);
        return text;
    }

    bool Failed() const { return failed_; }
    const std::string& Self() const { return options_.self; }

private:
    // A reference: the Runner must not outlive the options it was given. RunSuite's local copy
    // lives as long as its runner.
    const SuiteOptions& options_;
    std::ostream& out_;
    // Each disk's counters (/sys/block/*/stat) and btrfs's discards still to do, one line each.
    static std::string DiskActivity() {
        std::string all;
        std::error_code ignored;
        // Errors are ignored: without /sys/block there are no lines, and the disks always read as
        // idle.
        for (const auto& disk : fs::directory_iterator("/sys/block", ignored)) {
            const std::string name = disk.path().filename().string();
            // Compressed swap in memory, no disk.
            if (name.compare(0, 4, "zram") == 0 || name.compare(0, 3, "ram") == 0)
                continue;
            // Only the first line of each stat file is taken.
            std::ifstream stat(disk.path() / "stat");
            std::string line;
            if (std::getline(stat, line))
                all += name + " " + line + "\n";
        }
        // An entry without a readable discard/discardable_extents file adds no line, because the
        // read fails.
        for (const auto& btrfs : fs::directory_iterator("/sys/fs/btrfs", ignored)) {
            std::ifstream extents(btrfs.path() / "discard" / "discardable_extents");
            std::string count;
            if (extents >> count)
                all += "btrfs-" + btrfs.path().filename().string() + " discardable " + count + "\n";
        }
        return all;
    }

    // What in DiskActivity's lines is not idle: requests in flight, discards waiting.
    static std::string Busy(const std::string& activity) {
        // Each line is split into words; the first word is the device name or "btrfs-" plus the
        // entry name.
        std::istringstream lines(activity);
        std::string busy;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string name, word;
            words >> name;
            if (name.compare(0, 6, "btrfs-") == 0) {
                // Skips the word "discardable" and keeps the count in word.
                words >> word >> word;
                // For example, "btrfs-x discardable 12" becomes "btrfs-x 12 extents to discard".
                // Each busy item is joined to the others with ", ".
                if (word != "0")
                    busy += (busy.empty() ? "" : ", ") + name + " " + word + " extents to discard";
                continue;
            }
            // The ninth counter is the requests in flight.
            for (int i = 0; i < 9 && words >> word; ++i) {
            }
            // For example, a disk whose ninth counter is 3 gives "sda 3 in flight". An empty line
            // leaves word empty and adds nothing.
            if (!word.empty() && word != "0")
                busy += (busy.empty() ? "" : ", ") + name + " " + word + " in flight";
        }
        return busy;
    }

    // The output of the last successful Measure, read by CheckReport.
    std::string last_;
    // Set by Problem and never cleared.
    bool failed_ = false;
    // Folders added by TrimBeforeTimings, each trimmed at every settle.
    std::vector<std::string> trimmed_;
    // The total of every SettleDisks call, printed by SettleSummary.
    double settledSeconds_ = 0;
    int settles_ = 0;
    int boundHits_ = 0;
};

// One per workload name, held in RunSuite's map. Each series is filled only by the slot that
// measures it, so cases never run print "n/a".
struct Results {
    // ours is the fresh compile and replace is the compile over Replace.thm. cat, tar and rcc are
    // the baselines. windowRun, viaStart, framed and sliced are the window program's modes
    // compile, start, framed and sliced.
    Series ours, replace, cat, tar, rcc, windowRun, viaStart, framed, sliced;
    Series list, verify; // themetool over the theme the compile wrote (workload 1)
    Series view;         // the viewer opening that theme
    Series toolCompile;  // `themetool compile`, the same run from the command line (workload 1)
    Series diff, cmp;    // `themetool diff` of that theme and a copy whose last entry differs
};

// A copy of the theme at `from` whose last packed file differs in its last byte: the entry that
// cmp reaches last, so that it reads both files whole. False when the theme packs nothing.
bool WriteChangedCopy(const std::string& from, const std::string& to) {
    // Without an error_code, copy_file throws on failure, which ends the suite.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    std::fstream file(to, std::ios::in | std::ios::out | std::ios::binary);
    // The first four bytes are read as a little-endian 32-bit offset to the index. The byte just
    // before that offset is changed.
    unsigned char header[4];
    if (!file.read(reinterpret_cast<char*>(header), 4))
        return false;
    // For example, header bytes 40 00 00 00 give an index at 64, so the byte at offset 63 is
    // flipped.
    const std::int64_t indexStart =
        header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::int64_t>(header[3]) << 24;
    // An offset of 12 or less is taken as nothing packed; the function returns false and leaves
    // the copy unchanged.
    if (indexStart <= 12)
        return false;
    char last = 0;
    file.seekg(indexStart - 1);
    file.read(&last, 1);
    // Bitwise not changes every bit, so the byte always differs from the original.
    last = static_cast<char>(~last);
    file.seekp(indexStart - 1);
    file.write(&last, 1);
    // True only if the stream stayed good through both seeks, the read and the write.
    return static_cast<bool>(file);
}

// Empty entries for themetool list at scale: a file of `entries` blocks of size 0, each with an
// index entry named ",", and no definition line.
void WriteManyEntries(const std::string& path, std::int64_t entries) {
    // The whole file is built in memory and then written. A failed open, short write or failed
    // close throws, stopping the suite.
    const std::string bytes = testsupport::ManyEmptyEntriesTheme(entries);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + path);
}

std::int64_t ManyEntries(const std::string& scale) {
    // Any scale other than "full" or "small" gets the smallest count.
    return scale == "full" ? 3850000 : scale == "small" ? 385000 : 38500;
}

// Median seconds to three decimals, or "n/a" when no run of the series succeeded.
std::string Cell(const Series& s) {
    return s.Empty() ? "n/a" : Fixed(Median(s.seconds), 3);
}

// Median of a over median of b, or "n/a" when either is empty or b's median is not positive. For
// example, 2.4 s over 1.2 s gives "2.00".
std::string Ratio(const Series& a, const Series& b) {
    return a.Empty() || b.Empty() || Median(b.seconds) <= 0
               ? "n/a"
               : Fixed(Median(a.seconds) / Median(b.seconds), 2);
}

std::string Rss(const Series& s) {
    // Median peak RSS converted from KiB to MiB with one decimal: 204800 KiB gives "200.0".
    return s.Empty() ? "n/a" : Fixed(Median(s.rssKiB) / 1024.0, 1);
}

// The type of the file system that holds `folder`, as mount names it.
std::string FileSystemType(const std::string& folder) {
    struct statfs st;
    // A failed statfs gives "?", as does any type not in the list.
    if (::statfs(folder.c_str(), &st) != 0)
        return "?";
    switch (static_cast<unsigned long>(st.f_type)) {
    case 0xEF53:
        return "ext4";
    case 0x58465342:
        return "xfs";
    case 0x9123683E:
        return "btrfs";
    case 0x01021994:
        return "tmpfs";
    default:
        return "?";
    }
}

// The discard option of the mount that holds `folder` ("discard", "discard=async", "no discard"):
// with it, freeing blocks waits for the disk, which desktop systems leave to a weekly fstrim.
std::string DiscardOption(const std::string& folder) {
    std::error_code failed;
    // canonical resolves symlinks, so the prefix match below sees the real path. A folder that
    // does not exist gives "?".
    const std::string path = fs::canonical(folder, failed).string();
    if (failed)
        return "?";
    std::ifstream mounts("/proc/self/mounts");
    std::string device, dir, type, options, rest, best, bestOptions;
    // Takes the first four fields of each mount line. getline then drops the rest, so the next
    // read starts on the next line.
    while (mounts >> device >> dir >> type >> options && std::getline(mounts, rest)) {
        // Requires a path-component boundary: mount point /home holds /home/x but not /homer. "/"
        // holds every path.
        const bool holds = path.compare(0, dir.size(), dir) == 0 &&
                           (dir == "/" || path.size() == dir.size() || path[dir.size()] == '/');
        // The last of equal mount points is the one on top.
        if (holds && dir.size() >= best.size()) {
            // The longest mount point that holds the path wins, i.e. the deepest mount.
            best = dir;
            bestOptions = options;
        }
    }
    // No mount line held the path.
    if (best.empty())
        return "?";
    std::istringstream words(bestOptions);
    // Returns the first comma-separated option that begins with "discard". For example,
    // "rw,relatime,discard=async" gives "discard=async".
    for (std::string word; std::getline(words, word, ',');)
        if (word.compare(0, 7, "discard") == 0)
            return word;
    return "no discard";
}

// Workload (1) on one file system: each tool writes new files (fresh), then over its own
// previous files (again), and each timing ends with the file system's data on disk.
struct FileSystemRows {
    // Both a label in the tables and the key for the problem messages.
    std::string name;
    std::string folder; // ours, under the one given, removed at the end
    Workload workload;
    Series ours, cat, tar, oursAgain, catAgain, tarAgain;
};

// For one repetition, runs each of three tools twice in a row: the fresh run, then the again run
// over its own outputs. Disks are settled before each run. Results go into place's six series.
void MeasureFileSystem(Runner& runner, FileSystemRows& place, int rep) {
    const Workload& w = place.workload;
    const std::string& dir = w.folder;
    // Absolute, so the path stays valid for CheckTheme after the run.
    const std::string theme = dir + "/Out.thm";
    // The data reaches the disk inside the timing: with write-back left for later, a tool that
    // writes twice as much looks no slower.
    const Step sync{{"sync", "-f", "."}, dir, "/dev/null"};
    // cat and tar get every media path as arguments, the same bytes the compile packs.
    std::vector<std::string> cat{"cat"};
    cat.insert(cat.end(), w.mediaPaths.begin(), w.mediaPaths.end());
    std::vector<std::string> tar{"tar", "-cf", "out.tar"};
    tar.insert(tar.end(), w.mediaPaths.begin(), w.mediaPaths.end());

    // outputs are the files removed before any tool runs. fresh and again point into place, and
    // fresh doubles as the test for which tool is the compile.
    struct Tool {
        std::vector<const char*> outputs;
        std::vector<Step> steps;
        Series* fresh;
        Series* again;
    };
    // Each tool's steps end with sync. cat runs twice, concatenating the media into cat1.out and
    // then copying that into cat2.out, the "cat pair" of the tables.
    std::vector<Tool> tools = {
        {{"Out.thm", "Images.tmp", "Images.Idx", "Compile.Log"},
         {{{runner.Self(), "compile", ".", theme}, dir, {}}, sync},
         &place.ours,
         &place.oursAgain},
        {{"cat1.out", "cat2.out"},
         {{cat, dir, dir + "/cat1.out"}, {{"cat", "cat1.out"}, dir, dir + "/cat2.out"}, sync},
         &place.cat,
         &place.catAgain},
        {{"out.tar"}, {{tar, dir, {}}, sync}, &place.tar, &place.tarAgain}};
    // In turn first, second and third from one repetition to the next.
    std::rotate(tools.begin(), tools.begin() + rep % tools.size(), tools.end());
    // With the rotation above, repetition 0 starts with the compile, 1 with cat and 2 with tar.
    for (const Tool& tool : tools) {
        // Only one tool's files at a time: a tmpfs holds them in memory, and a replaced theme
        // needs room for the old one and the new one at once.
        std::error_code ignored;
        // Removes the outputs of every tool, not only the one about to run, so only the running
        // tool's files take room.
        for (const Tool& any : tools)
            for (const char* name : any.outputs)
                std::filesystem::remove(dir + "/" + name, ignored);
        runner.SettleDisks();
        runner.Measure(*tool.fresh, tool.steps);
        runner.SettleDisks();
        // The second run finds the first run's files in place, which makes it the again case. Only
        // the compile's report is checked, and its theme only on the first repetition.
        if (runner.Measure(*tool.again, tool.steps) && tool.fresh == &place.ours) {
            runner.CheckReport(w, "our compile on " + place.name);
            if (rep == 0)
                if (std::string wrong = CheckTheme(theme, w); !wrong.empty())
                    runner.Problem("workload 1 on " + place.name + ": " + wrong);
        }
    }
}

} // namespace

// Searches the scale's list by name. shape is left untouched when no entry matches.
bool FindWorkload(const std::string& scale, const std::string& name, WorkloadShape& shape) {
    for (const Entry& entry : Entries(scale))
        if (entry.shape.name == name) {
            shape = entry.shape;
            return true;
        }
    return false;
}

// Scans whitespace-separated words for one starting with "key="; the first match wins. Its value
// is read with atof, which gives 0 for text that is not a number. For example, key "converted" in
// "converted=64 not_found=0" gives 64. No match also gives 0.
double ReportValue(const std::string& report, const std::string& key) {
    std::istringstream words(report);
    std::string word;
    while (words >> word)
        if (word.compare(0, key.size() + 1, key + "=") == 0)
            return std::atof(word.c_str() + key.size() + 1);
    return 0;
}

int RunSuite(const SuiteOptions& given, std::ostream& out) {
    // A folder of its own under the one given, so that removing it afterwards removes only ours.
    SuiteOptions options = given;
    // create_directories throws if it cannot create the folder.
    fs::create_directories(given.folder);
    // mkdtemp replaces the six X's in place, so pattern ends up holding the new folder's name.
    std::string pattern = given.folder + "/themebench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        out << "PROBLEM: cannot create a folder under " << given.folder << "\n";
        return 1;
    }
    options.folder = pattern;
    Runner runner(options, out);
    // rcc counts only if the path is executable. Otherwise its slot is never added and its column
    // prints "n/a".
    const bool haveRcc = !options.rcc.empty() && ::access(options.rcc.c_str(), X_OK) == 0;
    // Unlike rcc, a missing window program prints no note; the window table just shows "n/a".
    const bool haveWindow = !options.window.empty() && ::access(options.window.c_str(), X_OK) == 0;
    if (!haveRcc)
        out << "note: no rcc at " << options.rcc << "; its column stays empty\n";

    // Kept beside workloads: index i of one matches index i of the other, because workloads are
    // pushed in this order.
    std::vector<Entry> entries = Entries(options.scale);
    std::vector<Workload> workloads;
    // With --fs-only, no workloads of their own: the tables below keep their headers, empty.
    for (const Entry& entry : entries) {
        // With fileSystemsOnly, workloads stays empty, so every per-workload loop and table row
        // below does nothing.
        if (options.fileSystemsOnly)
            break;
        out << "generating workload " << entry.shape.name << ": " << entry.shape.description
            << std::endl;
        workloads.push_back(
            GenerateWorkload(entry.shape, options.folder + "/w" + entry.shape.name));
    }
    // Workload (1) once more on each file system, the suite's own first.
    std::vector<FileSystemRows> places;
    // The suite's own folder always comes first, labelled with its detected type, which can be
    // "?".
    std::vector<std::pair<std::string, std::string>> fileSystems = {
        {FileSystemType(options.folder), options.folder}};
    // Each pair given is a label and a folder on that file system.
    fileSystems.insert(fileSystems.end(), given.fileSystems.begin(), given.fileSystems.end());
    for (const auto& [name, folder] : fileSystems) {
        std::string own = folder + "/themebench-fs-XXXXXX";
        // A file system whose folder cannot be made is reported and skipped; the others still run.
        if (!::mkdtemp(own.data())) {
            runner.Problem("cannot create a folder under " + folder + " (" + name + ")");
            continue;
        }
        out << "generating workload 1 on " << name << " (" << own << ")" << std::endl;
        FileSystemRows place;
        place.name = name;
        place.folder = own;
        // entries.front() is workload 1 in every scale's list.
        place.workload = GenerateWorkload(entries.front().shape, own + "/w1");
        // Only btrfs folders are trimmed before timings.
        if (FileSystemType(own) == "btrfs")
            runner.TrimBeforeTimings(own);
        places.push_back(std::move(place));
    }
    ::sync();

    // Under fileSystemsOnly, haveTool is false even when themetool exists, so the many-entry files
    // are never written.
    const bool haveTool = !options.fileSystemsOnly && !options.themetool.empty() &&
                          ::access(options.themetool.c_str(), X_OK) == 0;
    const std::string manyFull = options.folder + "/many.thm";
    const std::string manyHalf = options.folder + "/many-half.thm";
    Series manyList, halfList, manyView, halfView;
    // list --format=json against the text listing of the same million entries (13 MB).
    const std::string million = options.folder + "/million.thm";
    Series millionJson, millionText;
    const bool haveViewer = !options.viewer.empty() && ::access(options.viewer.c_str(), X_OK) == 0;
    if (haveTool) {
        out << "generating " << ManyEntries(options.scale) << " empty entries for themetool list"
            << std::endl;
        // The three files are written once and reused by every repetition.
        WriteManyEntries(manyFull, ManyEntries(options.scale));
        WriteManyEntries(manyHalf, ManyEntries(options.scale) / 2);
        WriteManyEntries(million, 1000000);
    } else if (!options.fileSystemsOnly) {
        out << "note: no themetool at " << options.themetool << "; its rows stay empty\n";
    }
    // A fixed seed gives the same sequence of shuffles on every suite run. The orders still differ
    // between repetitions, since the generator keeps advancing.
    std::mt19937 order(20261216);

    // Keyed by workload name. operator[] creates an empty Results on first use.
    std::map<std::string, Results> results;
    for (int rep = 0; rep < options.repetitions; ++rep) {
        out << "repetition " << rep + 1 << " of " << options.repetitions << std::endl;
        for (size_t i = 0; i < workloads.size(); ++i) {
            const Workload& w = workloads[i];
            const Entry& entry = entries[i];
            const std::string& dir = w.folder;
            // Every slot below captures r, w, dir and entry by reference, which stay valid because
            // the slots run before this loop iteration ends.
            Results& r = results[w.shape.name];
            // Removing and then syncing flushes the previous tool's writes and frees, so they are
            // not paid for inside the next timing.
            auto settle = [&](std::initializer_list<const char*> names) {
                Remove(dir, names);
                ::sync();
            };

            // Each tool is a slot, run in a shuffled order: none is always the first after the
            // idle pause that settling the folder makes.
            std::vector<std::function<void()>> slots;
            slots.push_back([&] {
                settle({"Fresh.thm", "Images.tmp", "Images.Idx", "Compile.Log"});
                const std::string fresh = dir + "/Fresh.thm";
                // Run from the workload folder with "." as the source and an absolute output path.
                if (runner.Measure(r.ours, {{{options.self, "compile", ".", fresh}, dir, {}}})) {
                    runner.CheckReport(w, "our compile");
                    if (rep == 0)
                        if (std::string wrong = CheckTheme(fresh, w); !wrong.empty())
                            runner.Problem("workload " + w.shape.name + ": " + wrong);
                }
                // On the first repetition the fresh theme is renamed to Replace.thm. Later
                // repetitions keep that file, so the replace compile normally writes over an
                // existing theme.
                if (entry.replaceCase) {
                    const std::string replace = dir + "/Replace.thm";
                    std::error_code ignored;
                    if (!fs::exists(replace))
                        fs::rename(fresh, replace, ignored);
                    // Clears the fresh compile's temporary files before the replace run.
                    settle({"Fresh.thm", "Images.tmp", "Images.Idx", "Compile.Log"});
                    if (runner.Measure(r.replace,
                                       {{{options.self, "compile", ".", replace}, dir, {}}}) &&
                        rep == 0)
                        if (std::string wrong = CheckTheme(replace, w); !wrong.empty())
                            runner.Problem("workload " + w.shape.name + " (replacing): " + wrong);
                }
                settle({"Fresh.thm", "Images.tmp", "Images.Idx", "Compile.Log"});
            });

            // The baselines copy the media files; a workload without any has none to run.
            if (!w.mediaPaths.empty()) {
                // On the first repetition, checks that the copy of the concatenation has exactly
                // the media's total size.
                slots.push_back([&] {
                    settle({"cat1.out", "cat2.out"});
                    std::vector<std::string> cat{"cat"};
                    cat.insert(cat.end(), w.mediaPaths.begin(), w.mediaPaths.end());
                    if (runner.Measure(r.cat, {{cat, dir, dir + "/cat1.out"},
                                               {{"cat", "cat1.out"}, dir, dir + "/cat2.out"}}) &&
                        rep == 0 && fs::file_size(dir + "/cat2.out") != w.MediaBytes())
                        runner.Problem("workload " + w.shape.name + ": cat wrote the wrong size");
                    settle({"cat1.out", "cat2.out"});
                });
                // tar archives the same media paths into one file.
                slots.push_back([&] {
                    settle({"out.tar"});
                    std::vector<std::string> tar{"tar", "-cf", "out.tar"};
                    tar.insert(tar.end(), w.mediaPaths.begin(), w.mediaPaths.end());
                    runner.Measure(r.tar, {{tar, dir, {}}});
                    settle({"out.tar"});
                });
                if (haveRcc)
                    slots.push_back([&] {
                        // rcc packs the workload's resource list into an uncompressed binary
                        // resource, the nearest baseline to the compile.
                        settle({"out.rcc"});
                        runner.Measure(r.rcc, {{{options.rcc, "-binary", "-no-compress", "-o",
                                                 "out.rcc", w.resourceList},
                                                dir,
                                                {}}});
                        settle({"out.rcc"});
                    });
            }

            // One slot per window mode. The break means no window slots are added when the entry
            // lacks window or the program is missing.
            for (auto [mode, series] :
                 {std::pair{"compile", &r.windowRun}, std::pair{"start", &r.viaStart},
                  std::pair{"framed", &r.framed}, std::pair{"sliced", &r.sliced}}) {
                if (!entry.window || !haveWindow)
                    break;
                // The init-captures copy the current mode and series, so each slot keeps its own
                // pair after the loop has moved on.
                slots.push_back([&, mode = mode, series = series] {
                    settle({"Window.thm", "Images.tmp", "Images.Idx", "Compile.Log"});
                    const std::string target = dir + "/Window.thm";
                    if (runner.Measure(*series, {{{options.window, mode, ".", target}, dir, {}}})) {
                        runner.CheckReport(w, std::string("the window (") + mode + ")");
                        if (rep == 0)
                            if (std::string wrong = CheckTheme(target, w); !wrong.empty())
                                runner.Problem("workload " + w.shape.name + " (window, " + mode +
                                               "): " + wrong);
                    }
                    settle({"Window.thm", "Images.tmp", "Images.Idx", "Compile.Log"});
                });
            }

            // themetool reading the theme the compile replaced (kept from one repetition to the
            // next): the whole 1 GiB checked against its folder, and its listing.
            if (haveTool && entry.replaceCase) {
                // Skips its whole turn when Replace.thm does not exist, as when the replace
                // compile has not yet succeeded.
                slots.push_back([&] {
                    if (!fs::exists(dir + "/Replace.thm"))
                        return;
                    settle({"list.out"});
                    runner.Measure(r.verify,
                                   {{{options.themetool, "verify", "Replace.thm", "."}, dir, {}}});
                    runner.Measure(
                        r.list,
                        {{{options.themetool, "list", "Replace.thm"}, dir, dir + "/list.out"}});
                    settle({"list.out"});
                    // The viewer run is not followed by a settle.
                    if (haveViewer)
                        runner.Measure(r.view, {{{options.viewer, "Replace.thm"}, dir, {}}});
                    // Both read two whole themes; each exits 1 for files that differ.
                    if (!WriteChangedCopy(dir + "/Replace.thm", dir + "/Changed.thm"))
                        return;
                    ::sync();
                    // sh runs the arguments after the script ("$@") and succeeds only when their
                    // exit status is 1, turning the expected "files differ" result into success.
                    // The "sh" added below fills $0.
                    const std::string differ = "\"$@\"; test $? -eq 1";
                    std::vector<std::pair<Series*, std::vector<std::string>>> tools = {
                        {&r.diff, {options.themetool, "diff", "Replace.thm", "Changed.thm"}},
                        {&r.cmp, {"cmp", "Replace.thm", "Changed.thm"}}};
                    // Either of diff and cmp may go first, so neither always reads the theme after
                    // the other has cached it.
                    std::shuffle(tools.begin(), tools.end(), order);
                    for (auto& [series, argv] : tools) {
                        // For example, cmp becomes sh -c SCRIPT sh cmp Replace.thm Changed.thm.
                        argv.insert(argv.begin(), {"sh", "-c", differ, "sh"});
                        runner.Measure(*series, {{argv, dir, dir + "/diff.out"}});
                    }
                    // Changed.thm is written again by the next repetition's turn.
                    settle({"Changed.thm", "diff.out"});
                });
            }
            // The command-line front end over the same folder: the same run as the window.
            if (haveTool && entry.replaceCase) {
                slots.push_back([&] {
                    settle({"Tool.thm", "Images.tmp", "Images.Idx", "Compile.Log"});
                    // -C points themetool at the workload folder, and the output path is absolute.
                    if (runner.Measure(r.toolCompile, {{{options.themetool, "compile", "--quiet",
                                                         "-C", dir, dir + "/Tool.thm"},
                                                        dir,
                                                        {}}}) &&
                        rep == 0)
                        if (std::string wrong = CheckTheme(dir + "/Tool.thm", w); !wrong.empty())
                            runner.Problem("workload " + w.shape.name +
                                           " (themetool compile): " + wrong);
                    settle({"Tool.thm", "Images.tmp", "Images.Idx", "Compile.Log"});
                });
            }

            // Shuffled per workload and per repetition.
            std::shuffle(slots.begin(), slots.end(), order);
            for (const auto& slot : slots)
                slot();
        }

        // File-system rows run after every workload of the repetition.
        for (FileSystemRows& place : places)
            MeasureFileSystem(runner, place, rep);

        // The listing at scale, a full and a half file, in turn first.
        if (haveTool) {
            // The list output of both files goes to the same many.out in the suite's folder.
            std::vector<std::pair<const std::string*, Series*>> lists = {{&manyFull, &manyList},
                                                                         {&manyHalf, &halfList}};
            std::shuffle(lists.begin(), lists.end(), order);
            for (auto [file, series] : lists) {
                ::sync();
                runner.Measure(*series, {{{options.themetool, "list", *file},
                                          options.folder,
                                          options.folder + "/many.out"}});
            }
            std::vector<std::pair<const char*, Series*>> formats = {
                {"--format=json", &millionJson}, {"--format=text", &millionText}};
            std::shuffle(formats.begin(), formats.end(), order);
            for (auto [format, series] : formats) {
                ::sync();
                // Both formats read the same million-entry file.
                runner.Measure(*series, {{{options.themetool, "list", format, million},
                                          options.folder,
                                          options.folder + "/million.out"}});
            }
            if (haveViewer) {
                std::vector<std::pair<const std::string*, Series*>> views = {
                    {&manyFull, &manyView}, {&manyHalf, &halfView}};
                std::shuffle(views.begin(), views.end(), order);
                for (auto [file, series] : views) {
                    ::sync();
                    runner.Measure(*series, {{{options.viewer, *file}, options.folder, {}}});
                }
            }
        }
    }

    // Each table below prints its headers even when none of its series has data.
    out << "\nMedian of " << options.repetitions << " repetitions, wall seconds (" << options.scale
        << " workloads, " << options.folder << ")\n";
    out << Pad("workload", 44) << PadLeft("ours", 8) << PadLeft("cat", 8) << PadLeft("tar", 8)
        << PadLeft("rcc", 8) << PadLeft("/cat", 7) << PadLeft("/tar", 7) << PadLeft("/rcc", 7)
        << "   peak RSS MiB: ours cat tar rcc\n";
    // Every row of a workload compares against that workload's single cat, tar and rcc series.
    auto row = [&](const std::string& label, const Series& ours, const Results& r) {
        out << Pad(label, 44) << PadLeft(Cell(ours), 8) << PadLeft(Cell(r.cat), 8)
            << PadLeft(Cell(r.tar), 8) << PadLeft(Cell(r.rcc), 8) << PadLeft(Ratio(ours, r.cat), 7)
            << PadLeft(Ratio(ours, r.tar), 7) << PadLeft(Ratio(ours, r.rcc), 7) << "   "
            << Rss(ours) << " " << Rss(r.cat) << " " << Rss(r.tar) << " " << Rss(r.rcc) << "\n";
    };
    for (size_t i = 0; i < workloads.size(); ++i) {
        const Workload& w = workloads[i];
        const Results& r = results[w.shape.name];
        row("(" + w.shape.name + ") " + w.shape.description + ", fresh output", r.ours, r);
        if (entries[i].replaceCase) {
            row("(" + w.shape.name + ") same, replacing a theme (fsync)", r.replace, r);
            row("(" + w.shape.name + ") same, by themetool compile", r.toolCompile, r);
        }
    }

    // On a non-const map, operator[] creates an empty Results when a name is absent, as under
    // fileSystemsOnly, so these lines print "n/a".
    const Results& w1 = results["1"];
    const Results& w1m = results["1m"];
    const Results& w2 = results["2"];
    const Results& w3 = results["3"];
    const Results& w4 = results["4"];
    out << "\nThrough the window (QT_QPA_PLATFORM=offscreen), RunCompile's own time, seconds\n";
    out << "(window: RunCompile with the window's progress; Start: the Start button and its save\n"
           " dialog, timed from the dialog's accept; framed: paints held to one a frame; sliced:\n"
           " also one hand-back a frame; framed and sliced are variants of the window's progress\n"
           " made in the benchmark, for comparison)\n";
    out << Pad("workload", 44) << PadLeft("headless", 9) << PadLeft("window", 9)
        << PadLeft("ratio", 7) << PadLeft("Start", 9) << PadLeft("ratio", 7) << PadLeft("framed", 9)
        << PadLeft("ratio", 7) << PadLeft("sliced", 9) << PadLeft("ratio", 7)
        << "   peak RSS MiB: window\n";
    // The median of the child's own run_seconds in the given mode over the headless compile's. For
    // example, 1.5 s over 1.2 s gives "1.25". It gives "n/a" when the mode has no runs or the
    // headless median is not positive.
    auto runRatio = [](const Results& r, const Series Results::*variant = &Results::windowRun) {
        double headless = Median(r.ours.runSeconds);
        return (r.*variant).Empty() || headless <= 0
                   ? std::string("n/a")
                   : Fixed(Median((r.*variant).runSeconds) / headless, 2);
    };
    auto runCell = [](const Series& s) {
        return s.Empty() ? std::string("n/a") : Fixed(Median(s.runSeconds), 3);
    };
    for (size_t i = 0; i < workloads.size(); ++i) {
        // Only entries with window get a line.
        if (!entries[i].window)
            continue;
        const Results& r = results[workloads[i].shape.name];
        out << Pad("(" + workloads[i].shape.name + ") " + workloads[i].shape.description, 44)
            << PadLeft(Fixed(Median(r.ours.runSeconds), 3), 9) << PadLeft(runCell(r.windowRun), 9)
            << PadLeft(runRatio(r), 7) << PadLeft(runCell(r.viaStart), 9)
            << PadLeft(runRatio(r, &Results::viaStart), 7) << PadLeft(runCell(r.framed), 9)
            << PadLeft(runRatio(r, &Results::framed), 7) << PadLeft(runCell(r.sliced), 9)
            << PadLeft(runRatio(r, &Results::sliced), 7) << "   " << Rss(r.windowRun) << "\n";
    }

    out << "\nthemetool reading theme files, wall seconds\n";
    out << Pad("case", 60) << PadLeft("seconds", 9) << PadLeft("cat", 8) << PadLeft("/cat", 7)
        << "   peak RSS MiB\n";
    const std::string entriesText = std::to_string(ManyEntries(options.scale));
    // File size in decimal MB. It gives "?" without themetool, because the file was never written.
    out << Pad("list, " + entriesText + " empty entries (" +
                   (haveTool ? Fixed(double(fs::file_size(manyFull)) / 1e6, 1) : "?") + " MB)",
               60)
        << PadLeft(Cell(manyList), 9) << PadLeft("", 8) << PadLeft("", 7) << "   " << Rss(manyList)
        << "\n";
    out << Pad("list, half of them", 60) << PadLeft(Cell(halfList), 9) << PadLeft("", 8)
        << PadLeft("", 7) << "   " << Rss(halfList) << "\n";
    out << Pad("list --format=json, 1000000 empty entries (13 MB)", 60)
        << PadLeft(Cell(millionJson), 9) << PadLeft("", 8) << PadLeft("", 7) << "   "
        << Rss(millionJson) << "\n";
    out << Pad("list --format=text, the same", 60) << PadLeft(Cell(millionText), 9)
        << PadLeft("", 8) << PadLeft("", 7) << "   " << Rss(millionText) << "\n";
    // The viewer: its own time to the first painted rows, and its whole run (start, open, first
    // paint, 200 pages scrolled, exit), beside the listing of the same file.
    auto viewRow = [&](const std::string& label, const Series& view, const Series& list) {
        out << Pad("viewer, " + label + ": first rows painted", 60)
            << PadLeft(view.Empty() ? "n/a" : Fixed(Median(view.runSeconds), 3), 9)
            << PadLeft("", 8) << PadLeft("", 7) << "   " << Rss(view) << "\n";
        out << Pad("viewer, " + label + ": whole run / list", 60) << PadLeft(Cell(view), 9)
            << PadLeft(Cell(list), 8) << PadLeft(Ratio(view, list), 7) << "\n";
    };
    // The viewer lines appear only when the viewer program is executable.
    if (haveViewer) {
        viewRow(entriesText + " empty entries", manyView, manyList);
        viewRow("half of them", halfView, halfList);
    }
    for (size_t i = 0; i < workloads.size(); ++i) {
        // Only the replace-case workloads have verify, list and diff series.
        if (!entries[i].replaceCase)
            continue;
        const Results& r = results[workloads[i].shape.name];
        const std::string label =
            "(" + workloads[i].shape.name + ") " + workloads[i].shape.description;
        out << Pad("verify THEME FOLDER, " + label, 60) << PadLeft(Cell(r.verify), 9)
            << PadLeft(Cell(r.cat), 8) << PadLeft(Ratio(r.verify, r.cat), 7) << "   "
            << Rss(r.verify) << "\n";
        out << Pad("list THEME, " + label, 60) << PadLeft(Cell(r.list), 9) << PadLeft("", 8)
            << PadLeft("", 7) << "   " << Rss(r.list) << "\n";
        out << Pad("diff THEME COPY / cmp, " + label, 60) << PadLeft(Cell(r.diff), 9)
            << PadLeft(Cell(r.cmp), 8) << PadLeft(Ratio(r.diff, r.cmp), 7) << "   " << Rss(r.diff)
            << "\n";
        if (haveViewer)
            viewRow(label, r.view, r.list);
    }

    out << "\nWorkload (1), " << entries.front().shape.description
        << ", on each file system, wall seconds, sync inside every timing\n"
           "(fresh: each tool writes new files; again: each writes over its own files of the run\n"
           " before; tools in turn first from one repetition to the next)\n";
    out << Pad("file system", 32) << PadLeft("ours", 8) << PadLeft("cat", 8) << PadLeft("tar", 8)
        << PadLeft("/cat", 7) << PadLeft("/tar", 7) << "  |" << PadLeft("again", 8)
        << PadLeft("cat", 8) << PadLeft("tar", 8) << PadLeft("/cat", 7) << PadLeft("/tar", 7)
        << "   peak RSS MiB: ours again\n";
    // Collected per file system for the RATIOS line at the end.
    std::string fsRatios;
    for (const FileSystemRows& p : places) {
        out << Pad(p.name + " (" + FileSystemType(p.folder) + ", " + DiscardOption(p.folder) + ")",
                   32)
            << PadLeft(Cell(p.ours), 8) << PadLeft(Cell(p.cat), 8) << PadLeft(Cell(p.tar), 8)
            << PadLeft(Ratio(p.ours, p.cat), 7) << PadLeft(Ratio(p.ours, p.tar), 7) << "  |"
            << PadLeft(Cell(p.oursAgain), 8) << PadLeft(Cell(p.catAgain), 8)
            << PadLeft(Cell(p.tarAgain), 8) << PadLeft(Ratio(p.oursAgain, p.catAgain), 7)
            << PadLeft(Ratio(p.oursAgain, p.tarAgain), 7) << "   " << Rss(p.ours) << " "
            << Rss(p.oursAgain) << "\n";
        fsRatios += " | " + p.name + " /cat=" + Ratio(p.ours, p.cat) + "," +
                    Ratio(p.oursAgain, p.catAgain) + " /tar=" + Ratio(p.ours, p.tar) + "," +
                    Ratio(p.oursAgain, p.tarAgain);
    }

    // The medians hide slow repetitions: each repetition's ratio to the floor, in order.
    out << "each repetition, ours / cat pair and ours / tar (fresh | again)\n";
    // Ratios by index, up to the shorter series. Failed runs add nothing, so after a failure an
    // index can stop matching the repetition number.
    auto each = [](const Series& a, const Series& b) {
        std::string text;
        for (size_t i = 0; i < a.seconds.size() && i < b.seconds.size(); ++i)
            text += ' ' + (b.seconds[i] > 0 ? Fixed(a.seconds[i] / b.seconds[i], 2) : "n/a");
        return text;
    };
    for (const FileSystemRows& p : places)
        out << Pad(p.name, 10) << " /cat" << each(p.ours, p.cat) << " |"
            << each(p.oursAgain, p.catAgain) << "   /tar" << each(p.ours, p.tar) << " |"
            << each(p.oursAgain, p.tarAgain) << "\n";
    // Settling happens only in MeasureFileSystem, so without places there is nothing to summarise.
    if (!places.empty())
        out << runner.SettleSummary();

    // Workload 3 has ten times the lines and found files of workload 4, so this ratio shows how
    // the compile time grows with size.
    std::string growth = w3.ours.Empty() || w4.ours.Empty()
                             ? "n/a"
                             : Fixed(Median(w3.ours.seconds) / Median(w4.ours.seconds), 2);
    // Workloads 1 and 1m both have 64 files, so this difference isolates the memory cost of larger
    // files.
    std::string extraRss =
        w1.ours.Empty() || w1m.ours.Empty()
            ? "n/a"
            : Fixed((Median(w1.ours.rssKiB) - Median(w1m.ours.rssKiB)) / 1024.0, 1);
    out << "\nRATIOS w1 ours/cat=" << Ratio(w1.ours, w1.cat)
        << " ours/tar=" << Ratio(w1.ours, w1.tar) << " ours/rcc=" << Ratio(w1.ours, w1.rcc)
        << " replace/cat=" << Ratio(w1.replace, w1.cat)
        << " | w2 ours/cat=" << Ratio(w2.ours, w2.cat) << " | w3/w4 time=" << growth
        << " | rss w1-w1m=" << extraRss << "MiB | window/headless w2=" << runRatio(w2)
        << " w3=" << runRatio(w3) << " (via Start w2=" << runRatio(w2, &Results::viaStart)
        << " w3=" << runRatio(w3, &Results::viaStart)
        << ", framed w2=" << runRatio(w2, &Results::framed)
        << " w3=" << runRatio(w3, &Results::framed)
        << ", sliced w2=" << runRatio(w2, &Results::sliced)
        << " w3=" << runRatio(w3, &Results::sliced) << ")"
        << " | list full/half=" << Ratio(manyList, halfList)
        << " | w5 wildcards=" << Cell(results["5"].ours) << "s" << fsRatios
        << (runner.Failed() ? " | PROBLEMS (see above)" : "") << "\n";

    // Everything is removed unless keep is set, including each file system's own folder.
    if (!options.keep) {
        std::error_code ignored;
        for (const FileSystemRows& place : places)
            fs::remove_all(place.folder, ignored);
        fs::remove_all(options.folder, ignored);
    }
    // Any Problem along the way, including a single failed run, makes the exit status 1.
    return runner.Failed() ? 1 : 0;
}
