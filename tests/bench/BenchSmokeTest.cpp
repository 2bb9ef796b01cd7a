// SPDX-License-Identifier: MIT
#include "Progress.h"
#include "Suite.h"
#include "TestSupport.h"
#include "ThemeCheck.h"
#include "Workload.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

using namespace testsupport;

namespace {

// Three media lines whose 100-byte files exist, two whose files do not, and four plain lines, so
// nine definition lines and 300 bytes of media in all.
const WorkloadShape kMixed{"mixed", "3 found, 2 missing, 4 plain", 3, 100, 2, 4};

TEST(BenchWorkload, WritesTheLinesAndMediaItDescribes) {
    ScratchDir dir;
    Workload w = GenerateWorkload(kMixed, dir.Path().string());
    // The nine lines interleave the kinds, as the first three show: a found image, then a missing
    // sound, then a plain text line.
    ASSERT_EQ(w.lines.size(), 9u);
    EXPECT_EQ(w.lines[0], "Image000000=media/m000000.bmp");
    EXPECT_EQ(w.lines[1], "Sound000000=media/gone000000.wav");
    EXPECT_EQ(w.lines[2], "Text000000=plain value 000000 of the theme");
    std::string expected;
    for (const std::string& line : w.lines)
        expected += line + "\r\n";
    // Theme.Dat holds every line followed by CR LF, the last one included.
    EXPECT_EQ(ReadFile(dir / "Theme.Dat"), expected);
    ASSERT_EQ(w.mediaPaths.size(), 3u);
    EXPECT_EQ(w.MediaBytes(), 300u);
    std::string first = ReadFile(dir / w.mediaPaths[0]);
    EXPECT_EQ(first.size(), 100u);
    EXPECT_NE(first, ReadFile(dir / w.mediaPaths[1])); // each file's bytes are its own
    EXPECT_FALSE(std::filesystem::exists(dir / "media/gone000000.wav"));
    // The same shape gives the same bytes.
    ScratchDir again;
    GenerateWorkload(kMixed, again.Path().string());
    EXPECT_EQ(ReadFile(again / w.mediaPaths[2]), ReadFile(dir / w.mediaPaths[2]));
}

TEST(BenchThemeCheck, AcceptsARealCompileAndCatchesEachKindOfDamage) {
    ScratchDir dir;
    Workload w = GenerateWorkload(kMixed, dir.Path().string());
    FoundImageList found;
    RecordingProgress progress;
    RunCompile(dir / "out.thm", found, progress);
    // An empty string means the check found nothing wrong with the freshly compiled theme.
    ASSERT_EQ(CheckTheme(dir / "out.thm", w), "");
    const std::string good = ReadFile(dir / "out.thm");

    struct Damage {
        const char* what;
        size_t at; // byte to change; npos: cut the last byte
        const char* reported;
    };
    // An 8-byte header, then three image blocks of a 4-byte count plus 100 bytes each, so the
    // index begins at byte 320.
    const size_t indexStart = 8 + 3 * (4 + 100);
    // Offsets as traced: 62 lies inside block 0's data (12 to 111), 319 is block 2's last data
    // byte, and 324 is the first name byte of index entry 0, past its 4-byte count. Both the last
    // byte and the cut belong to the ninth line, record 8.
    for (const Damage& d : std::initializer_list<Damage>{
             {"header", 0, "IndexStart"},
             {"media byte", 8 + 4 + 50, "image block 0 differs"},
             {"last block's byte", 8 + 2 * 104 + 4 + 99, "image block 2 differs"},
             {"index name", indexStart + 4, "index entry 0"},
             {"last theme record", good.size() - 1, "theme record 8"},
             {"cut short", std::string::npos, "theme record 8"}}) {
        std::string bad = good;
        if (d.at == std::string::npos)
            bad.pop_back();
        else
            bad[d.at] = static_cast<char>(bad[d.at] ^ 0x5A);
        WriteFile(dir / "bad.thm", bad);
        // gtest evaluates the streamed second call only on failure, so the full report is printed
        // just then.
        EXPECT_NE(CheckTheme(dir / "bad.thm", w).find(d.reported), std::string::npos)
            << d.what << ": " << CheckTheme(dir / "bad.thm", w);
    }
    WriteFile(dir / "bad.thm", good + "x");
    EXPECT_EQ(CheckTheme(dir / "bad.thm", w), "bytes after the last theme record");
}

// Runs theme_bench COMMAND at the smoke scale, one repetition, in `folder`; what it printed.
std::string RunSmoke(const std::string& command, const ScratchDir& folder, int& status) {
    // Stderr is merged into the pipe, so a PROBLEM line printed on either stream is caught by the
    // callers.
    const std::string line = std::string(THEME_BENCH_PATH) + " " + command +
                             " --scale smoke --reps 1 --folder " + folder.Path().string() + " 2>&1";
    // The pclose deleter closes the pipe if reading throws before the explicit close below.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(line.c_str(), "r"), ::pclose);
    std::string out;
    // Stays -1 when popen fails; the callers then fail on the status and see empty output.
    status = -1;
    if (!pipe)
        return out;
    std::array<char, 4096> chunk;
    // Reads until fread returns 0, which is either the end of the output or an error.
    while (size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe.get()))
        out.append(chunk.data(), n);
    // The pipe is released before pclose, so the deleter does not close it a second time. The wait
    // status is 0 only for a normal exit with code 0.
    status = ::pclose(pipe.release());
    return out;
}

TEST(BenchSuite, SmokeRunChecksEveryThemeAndCleansUp) {
    ScratchDir dir;
    int status = 0;
    const std::string out = RunSmoke("suite", dir, status);
    EXPECT_EQ(status, 0) << out;
    // Any PROBLEM marker in the output fails the run, even when the exit status is 0.
    EXPECT_EQ(out.find("PROBLEM"), std::string::npos) << out;
    for (const char* row : {"(1) 4 files of 64 KiB, fresh output", "(1) same, replacing a theme",
                            "(2) 20 files of 4 KiB, fresh output", "(3) 200 lines", "(4) 20 lines",
                            "RATIOS w1 ours/cat="})
        EXPECT_NE(out.find(row), std::string::npos) << row << "\n" << out;
    // The suite removes its own folder and nothing else.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << out;
}

// The reading rows at their smallest: every row printed with the viewer's own figures, whether
// or not gdk-pixbuf's tools are there for the peer column, and the folder removed.
TEST(BenchReading, SmokeRunPrintsEveryRowAndCleansUp) {
    ScratchDir dir;
    int status = 0;
    const std::string out = RunSmoke("reading", dir, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("PROBLEM"), std::string::npos) << out;
    for (const char* row :
         {"open 250 entries: first rows painted / list", "open 1,000 entries",
          "growth, first rows painted: 1,000 / 500", "bytes read by the open (MB)",
          "grid, 50 small pictures shown / list", "grid, 4 large pictures",
          "thumbnailer, a large picture", "flat in entries: 1,000 / 250 entries"})
        EXPECT_NE(out.find(row), std::string::npos) << row << "\n" << out;
    // Our own figures, each measured.
    const std::string figures = out.substr(std::min(out.find("READING "), out.size()));
    // ReportValue yields 0 for a missing key, so a figure that was never printed fails the check
    // just as a zero does.
    for (const char* key : {"first_rows", "read_bytes", "grid_small", "grid_large", "thumbnailer",
                            "thumbnailer_rss_mib"})
        EXPECT_GT(ReportValue(figures, key), 0) << key << "\n" << out;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << out;
}

// The paint rows at their smallest: each scenario ran and had its paints timed, whatever the
// machine's load makes of the target, and the folder removed.
TEST(BenchPaints, SmokeRunTimesEveryScenarioAndCleansUp) {
    ScratchDir dir;
    int status = 0;
    const std::string out = RunSmoke("paints", dir, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("PROBLEM"), std::string::npos) << out;
    for (const char* row : {"hostile: 3 JPEGs declaring 16000 x 16000, each selected",
                            "grid of 50 small pictures scrolled to its end",
                            "grid of 4 large JPEGs, each selected", "(Qt platform offscreen)"})
        EXPECT_NE(out.find(row), std::string::npos) << row << "\n" << out;
    // When the PAINTS report is absent, std::min turns the start into out.size(). substr then
    // gives an empty string instead of throwing, and every key below reads 0 and fails.
    const std::string figures = out.substr(std::min(out.find("PAINTS "), out.size()));
    for (const char* key : {"hostile_ms", "scroll_ms", "large_ms"})
        EXPECT_GT(ReportValue(figures, key), 0) << key << "\n" << out;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << out;
}

// The watch rows at their smallest: both rows timed, and the folder left empty.
TEST(BenchWatch, SmokeRunTimesBothRowsAndCleansUp) {
    ScratchDir dir;
    int status = 0;
    const std::string out = RunSmoke("watch", dir, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("PROBLEM"), std::string::npos) << out;
    for (const char* row : {"example theme (3 files, 157 bytes packed), back.bmp",
                            "(1) 4 files of 64 KiB, its last file"}) {
        const size_t at = out.find(row);
        // ASSERT ends the whole test at the first missing row, since the parse below would read
        // from the wrong place.
        ASSERT_NE(at, std::string::npos) << row << "\n" << out;
        // Both figures measured, by rename and in place.
        std::istringstream figures(out.substr(at + std::string(row).size()));
        double rename = 0, inPlace = 0;
        // The two numbers right after the row text are read as rename then in place. A failed read
        // leaves 0, which fails the checks below.
        figures >> rename >> inPlace;
        EXPECT_GT(rename, 0) << out;
        EXPECT_GT(inPlace, 0) << out;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << out;
}

TEST(BenchSuite, ReportValueReadsOneKey) {
    // Keys are space-separated key=value words.
    const std::string report = "run_seconds=0.25 converted=12 not_found=3";
    EXPECT_DOUBLE_EQ(ReportValue(report, "run_seconds"), 0.25);
    EXPECT_DOUBLE_EQ(ReportValue(report, "converted"), 12);
    EXPECT_DOUBLE_EQ(ReportValue(report, "not_found"), 3);
    EXPECT_DOUBLE_EQ(ReportValue(report, "found"), 0); // a key is a whole word, not a suffix
    // An empty report gives 0 for any key.
    EXPECT_DOUBLE_EQ(ReportValue("", "converted"), 0);
}

} // namespace
