// SPDX-License-Identifier: MIT
// Comparing themes: textconv's text, through a real git too, and diff.

#include "BufferThemeSource.h"
#include "MediaDetails.h"
#include "ReaderSupport.h"
#include "ThemeTool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace {

// Gives the path in its native string form, which the tool's argument lists and the shell commands
// take.
std::string S(const fs::path& path) {
    return path.string();
}

// Wraps text in single quotes for a POSIX shell. An embedded quote cannot sit inside single
// quotes, so each one becomes '\'' (close, escaped quote, reopen): it's turns into 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `command` through the shell and gives what it printed, both streams; its status in
// `status`.
std::string Shell(const std::string& command, int* status = nullptr) {
    // Collects everything the command printed. On a popen failure it returns a marker text and
    // leaves `status` untouched.
    std::string output;
    // popen runs the command through /bin/sh. Appending 2>&1 folds stderr into the same pipe, so
    // the output holds both streams in the order they were written.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return "popen failed";
    char buffer[4096];
    // Reads until fread returns 0, at end of output or on a read error, whichever comes first.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    // pclose yields the wait status, not the bare exit code. Callers compare it with 0, which
    // holds only when the command ended normally with code 0.
    int result = ::pclose(pipe);
    if (status)
        *status = result;
    return output;
}

// Whether the whole of `text` matches `pattern`.
::testing::AssertionResult Matches(const std::string& text, const std::string& pattern) {
    // regex_match needs the whole text to match, unlike regex_search. Callers use the default
    // ECMAScript grammar, so dots and parentheses meant literally are escaped as \\. and \\(.
    if (std::regex_match(text, std::regex(pattern)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n" << text << "\ndoes not match\n" << pattern;
}

// The XXH3 128-bit digest of no bytes, as xxhsum -H2 prints it.
constexpr char kEmptyDigest[] = "99aa06d3014798d86001c324468d497f";

// The hand-made theme packs "Odd=o.bmp", which no definition line names. It also has "Gone=g.gif"
// with a line but no packed file, so that line is reported as loaded from disk at runtime.
TEST(Textconv, OneLinePerDefinitionLineWithEachPackedFilesSizeAndDigest) {
    ScratchDir temp(ScratchDir::kStay);
    // A packed file no line stands for is made by hand: a compile never writes one.
    WriteBytes(temp / "t.thm",
               HandMadeTheme({{"Empty=e.wav", ""}, {"Odd=o.bmp", ""}},
                             {"Empty=e.wav", "Gone=g.gif", "plain\ttext", "", "caf\xc3\xa9"}));
    ToolResult r = Tool({"textconv", S(temp / "t.thm")});
    EXPECT_EQ(r.status, kExitGood) << r.err;
    // Lines come out in definition order. A tab inside a line is written as \t, the empty line
    // stays empty and UTF-8 bytes pass through unchanged. Unlined packed files follow, after all
    // definition lines.
    EXPECT_EQ(r.out, std::string("Empty=e.wav\tpacked 0 bytes xxh3 ") + kEmptyDigest +
                         "\n"
                         "Gone=g.gif\tloaded from disk at runtime\n"
                         "plain\\ttext\n"
                         "\n"
                         "caf\xc3\xa9\n"
                         "packed without a line: Odd=o.bmp\tpacked 0 bytes xxh3 " +
                         kEmptyDigest + "\n");
    EXPECT_EQ(r.err, "");
}

// Two compiles of one folder must give the same text, so nothing but the packed bytes may feed it.
TEST(Textconv, TextDependsOnTheBytesAloneAndNamesTheChangedEntry) {
    ScratchDir temp(ScratchDir::kStay);
    const fs::path src = temp / "src";
    WriteFixture(src, {"", "A=a.bmp\r\nB=b.wav\r\n", {{"a.bmp", "first"}, {"b.wav", "same"}}});
    CompileIn(src, temp / "one.thm");
    CompileIn(src, temp / "two.thm");
    // "firsT" keeps the 5-byte size of "first", so the size part of the line cannot reveal the
    // change.
    WriteBytes(src / "a.bmp", "firsT");
    CompileIn(src, temp / "three.thm");
    ToolResult one = Tool({"textconv", S(temp / "one.thm")});
    ToolResult two = Tool({"textconv", S(temp / "two.thm")});
    ToolResult three = Tool({"textconv", S(temp / "three.thm")});
    ASSERT_EQ(one.status, kExitGood) << one.err;
    EXPECT_EQ(one.out, two.out);
    // Same size, one byte changed: only the digest of that line tells.
    const size_t firstBreak = one.out.find('\n');
    // The first line, A's entry, must differ between the two texts. Everything from its line break
    // on, B's unchanged entry included, must not.
    EXPECT_NE(one.out.substr(0, firstBreak), three.out.substr(0, firstBreak));
    EXPECT_EQ(one.out.substr(0, one.out.find('\t')), "A=a.bmp");
    EXPECT_EQ(one.out.substr(firstBreak), three.out.substr(firstBreak));
}

// A missing file or a wrong argument count fails, but a file that is no theme still gets text.
TEST(Textconv, TroubleAndFilesThatAreNoThemes) {
    ScratchDir temp(ScratchDir::kStay);
    WriteBytes(temp / "short.thm", "abc");
    ToolResult missing = Tool({"textconv", S(temp / "missing.thm")});
    EXPECT_EQ(missing.status, kExitFailure);
    EXPECT_NE(missing.err.find("missing.thm: File not found"), std::string::npos) << missing.err;
    // Exactly one path is accepted: none or two both fail.
    EXPECT_EQ(Tool({"textconv"}).status, kExitFailure);
    EXPECT_EQ(Tool({"textconv", "a", "b"}).status, kExitFailure);
    // git would give up on the whole diff at a failed textconv: a broken file is still text.
    ToolResult broken = Tool({"textconv", S(temp / "short.thm")});
    EXPECT_EQ(broken.status, kExitGood) << broken.err;
    // Three bytes are too few for a theme. The text names offset 0 and the size, and still digests
    // the whole file as one packed blob.
    EXPECT_NE(broken.out.find("not a theme file: offset 0: the file has 3 bytes"),
              std::string::npos)
        << broken.out;
    EXPECT_NE(broken.out.find("whole file\tpacked 3 bytes xxh3 "), std::string::npos) << broken.out;
}

// git diff through the driver the README sets up, in a repository and a home of the test's own.
TEST(Textconv, GitDiffNamesTheChangedEntryAndNotAnUnchangedOne) {
    // rfind with position 0 only tests whether the output starts with "git version".
    if (Shell("git --version").rfind("git version", 0) != 0)
        GTEST_SKIP() << "git is not installed";
    ScratchDir temp(ScratchDir::kStay);
    const fs::path src = temp / "src";
    const fs::path repo = temp / "repo";
    fs::create_directories(repo);
    // An empty home and global config keep the user's own git settings out of the run.
    fs::create_directories(temp / "home");
    WriteBytes(temp / "home" / ".gitconfig", "");
    // env -u drops GIT_DIR and GIT_WORK_TREE, which would otherwise point git at another
    // repository, and GIT_CONFIG_NOSYSTEM ignores the system config. The trailing space lets each
    // git subcommand be appended directly.
    const std::string git = "env -u GIT_DIR -u GIT_WORK_TREE HOME=" + Quoted(S(temp / "home")) +
                            " GIT_CONFIG_GLOBAL=" + Quoted(S(temp / "home" / ".gitconfig")) +
                            " GIT_CONFIG_NOSYSTEM=1 git -C " + Quoted(S(repo)) + ' ';
    WriteFixture(src, {"",
                       "Changed=changed.bmp\r\nSame=same.wav\r\nTitle=Dark\r\n",
                       {{"changed.bmp", "before"}, {"same.wav", "unchanged"}}});
    CompileIn(src, repo / "theme.thm");
    // Routes every .thm file to the diff driver named theme, which the config below ties to
    // textconv.
    WriteBytes(repo / ".gitattributes", "*.thm diff=theme\n");
    int status = -1;
    // The steps are chained with &&, so `status` is non-zero if any of them fails. A name and
    // email must be set for commit to succeed in a bare home. cachetextconv lets git keep the text
    // it got for a blob.
    std::string setup =
        Shell(git + "init -q && " + git + "config user.name Test && " + git +
                  "config user.email test@example.org && " + git + "config diff.theme.textconv " +
                  Quoted(std::string(THEMETOOL_PATH) + " textconv") + " && " + git +
                  "config diff.theme.cachetextconv true && " + git + "add -A && " + git +
                  "commit -q -m first",
              &status);
    ASSERT_EQ(status, 0) << setup;

    // "after!" is 6 bytes like "before", so both sides' lines read "packed 6 bytes" and differ
    // only in their digests.
    WriteBytes(src / "changed.bmp", "after!");
    CompileIn(src, repo / "theme.thm");
    const std::string diff = Shell(git + "diff", &status);
    ASSERT_EQ(status, 0) << diff;
    // Both the removed and the added version of the changed entry must appear. No "Binary files"
    // line proves git used the driver instead of comparing raw bytes.
    EXPECT_NE(diff.find("\n-Changed=changed.bmp\tpacked 6 bytes xxh3 "), std::string::npos) << diff;
    EXPECT_NE(diff.find("\n+Changed=changed.bmp\tpacked 6 bytes xxh3 "), std::string::npos) << diff;
    EXPECT_EQ(diff.find("Binary files"), std::string::npos) << diff;
    // The leading line break anchors each pattern at the start of a diff line, so unchanged lines,
    // which carry a space prefix, do not count.
    for (const char* unchanged : {"-Same=", "+Same=", "-Title", "+Title"})
        EXPECT_EQ(diff.find(std::string("\n") + unchanged), std::string::npos) << unchanged << "\n"
                                                                               << diff;

    // Once committed, git log -p shows the same through the cached text.
    Shell(git + "commit -q -a -m second", &status);
    ASSERT_EQ(status, 0);
    // log is run twice, so that a run after git may have cached the text is checked as well as the
    // first one.
    for (int run = 0; run < 2; ++run) {
        // -1 limits the log to the newest commit. %s prints only its subject before the patch.
        const std::string log = Shell(git + "log -p -1 --format=%s", &status);
        ASSERT_EQ(status, 0) << log;
        EXPECT_NE(log.find("\n+Changed=changed.bmp\tpacked 6 bytes"), std::string::npos) << log;
        EXPECT_EQ(log.find("\n+Same="), std::string::npos) << log;
    }
}

} // namespace

namespace {

// A BMP of `width` x `height` at `bits` per pixel, with the 40-byte header; pixels left out.
std::string Bmp(std::int32_t width, std::int32_t height, int bits) {
    // The 14-byte file header plus the 40-byte info header make 54 bytes: file size and reserved
    // fields are zero, pixel offset 54, one plane, then `bits` as a 16-bit field. The final 24
    // zero bytes fill the info header from compression onwards. A negative height marks a picture
    // stored top row first.
    return "BM" + Int32(0) + Int32(0) + Int32(54) + Int32(40) + Int32(width) + Int32(height) +
           std::string("\x01\x00", 2) + std::string(1, static_cast<char>(bits)) +
           std::string(1, '\0') + std::string(24, '\0');
}

// A PCM WAV of 16-bit samples: `channels`, `rate` and `frames` of silence.
std::string Wav(int channels, int rate, int frames) {
    // Bytes per frame: two per 16-bit sample, one sample per channel.
    const int block = channels * 2;
    // The 16-byte fmt body holds format tag 1 (PCM), channels, sample rate, byte rate (rate times
    // block), block align and 16 bits per sample. The last three bytes are the high byte of block
    // align and then 16 as a 16-bit value.
    std::string fmt = std::string("\x01\x00", 2) + std::string(1, static_cast<char>(channels)) +
                      std::string(1, '\0') + Int32(rate) + Int32(rate * block) +
                      std::string(1, static_cast<char>(block)) + std::string("\x00\x10\x00", 3);
    std::string data(static_cast<size_t>(frames * block), '\0');
    // The RIFF size counts everything after its own 8 bytes. For Wav(1, 8000, 8000) the data is
    // 16000 bytes, so the size is 4+8+16+8+16000 and the file is 16044 bytes. Wav(2, 8000, 4000)
    // gives the same 16044.
    return "RIFF" + Int32(static_cast<std::int32_t>(4 + 8 + fmt.size() + 8 + data.size())) +
           "WAVEfmt " + Int32(static_cast<std::int32_t>(fmt.size())) + fmt + "data" +
           Int32(static_cast<std::int32_t>(data.size())) + data;
}

// Two big-endian bytes. Only the low 16 bits of `value` are meaningful here.
std::string Big16(unsigned value) {
    return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// A JPEG's markers up to its frame header: an APP0 segment, then start-of-frame `marker`.
std::string Jpeg(unsigned marker, unsigned width, unsigned height) {
    // The APP0 length 16 counts its own two length bytes plus "JFIF" and ten zero bytes. The frame
    // length 11 covers length, precision 8, height before width, one component and that
    // component's three bytes.
    return std::string("\xFF\xD8\xFF\xE0", 4) + Big16(16) + "JFIF" + std::string(10, '\0') +
           "\xFF" + std::string(1, static_cast<char>(marker)) + Big16(11) + "\x08" + Big16(height) +
           Big16(width) + "\x01\x01\x11\x00";
}

// Two little-endian bytes, as BMP core headers and GIF screen sizes store them.
std::string Little16(unsigned value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

struct DetailsCase {
    std::string name;
    std::string bytes;
    std::string text; // "" for none
};

// Every sample is packed under the name x.bmp whatever its real kind, so GIF, JPEG and WAV results
// show the details come from the bytes, not from the name.
TEST(MediaDetails, ToldFromHeadersWithoutDecoding) {
    const std::vector<DetailsCase> cases = {
        {"bmp", Bmp(640, 480, 24), "picture 640x480 BMP 24-bit"},
        {"bmp stored top row first", Bmp(16, -9, 8), "picture 16x9 BMP 8-bit"},
        {"bmp with the 12-byte header",
         "BM" + Int32(0) + Int32(0) + Int32(26) + Int32(12) + Little16(7) + Little16(5) +
             Little16(1) + Little16(4),
         "picture 7x5 BMP 4-bit"},
        {"bmp cut inside its header", Bmp(640, 480, 24).substr(0, 20), ""},
        {"gif87a", "GIF87a" + Little16(300) + Little16(2) + "rest", "picture 300x2 GIF"},
        {"gif89a", "GIF89a" + Little16(1) + Little16(1000), "picture 1x1000 GIF"},
        {"gif cut", "GIF89a\x01", ""},
        {"jpeg baseline", Jpeg(0xC0, 1920, 1080), "picture 1920x1080 JPEG"},
        {"jpeg progressive", Jpeg(0xC2, 33, 44), "picture 33x44 JPEG"},
        // A Huffman table's marker is no frame, whatever its number.
        {"jpeg huffman table only",
         std::string("\xFF\xD8\xFF\xC4", 4) + Big16(6) + "abcd" + "\xFF\xD9", ""},
        {"jpeg whose segment length runs past its end",
         std::string("\xFF\xD8\xFF\xE0", 4) + Big16(60000), ""},
        {"wav", Wav(2, 44100, 22050),
         "sound WAV (Microsoft) Signed 16 bit PCM, 2 channels, "
         "44100 Hz, 0.500 s"},
        {"wav mono", Wav(1, 8000, 8000),
         "sound WAV (Microsoft) Signed 16 bit PCM, 1 channel, "
         "8000 Hz, 1.000 s"},
        {"plain text", "not a picture, not a sound", ""},
        {"nothing", "", ""},
    };
    for (const DetailsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One packed file and one line naming it, so the walk below reports exactly that file.
        const std::string theme = HandMadeTheme({{"X=x.bmp", c.bytes}}, {"X=x.bmp"});
        ThemeReader reader = testsupport::ReaderOverBytes(theme);
        // The test goes on only when Check reports nothing amiss, since Walk is used on a checked
        // reader.
        ASSERT_FALSE(reader.Check());
        PackedFile file;
        // Copies each packed file it is handed. With a single packed file that is the sample
        // itself.
        struct First : ThemeVisitor {
            PackedFile& file;
            explicit First(PackedFile& f) : file(f) {}
            void OnPackedFile(const PackedFile& f) override { file = f; }
        } first(file);
        reader.Walk(first);
        auto details = DetailsOf(reader, file);
        // With no details the value compares as "", which is how cases without details are
        // written.
        EXPECT_EQ(details ? details->Text() : "", c.text);
    }
}

// Theme folders to compare: each test writes the old one, compiles, changes it and compiles again.
class ThemeDiffTest : public ::testing::Test {
protected:
    ThemeDiffTest() : temp_(ScratchDir::kStay) {}

    // The folder is emptied first, so files left from an earlier fixture under the same name
    // cannot be packed into the new theme. Returns the path of NAME.thm.
    std::string Compile(const ThemeFixture& fixture, const std::string& name) {
        const fs::path folder = temp_ / ("src-" + name);
        fs::remove_all(folder);
        WriteFixture(folder, fixture);
        CompileIn(folder, temp_ / (name + ".thm"));
        return S(temp_ / (name + ".thm"));
    }
    fs::path Path(const std::string& name) const { return temp_ / name; }

    ScratchDir temp_;
};

TEST_F(ThemeDiffTest, AThemeAndItsCopyAreAlike) {
    // Duplicate line, a line whose media is missing and a plain line: none of these may make a
    // theme differ from itself.
    const ThemeFixture fixture{
        "", "A=a.bmp\r\nB=gone.wav\r\nplain\r\nA=a.bmp\r\n", {{"a.bmp", Bmp(2, 2, 24)}}};
    const std::string theme = Compile(fixture, "one");
    const std::string copy = Compile(fixture, "two");
    // A theme with itself and with a copy compiled from another folder: identical bytes give empty
    // text and "same":true in JSON.
    for (const auto& [a, b] : {std::pair{theme, theme}, std::pair{theme, copy}}) {
        ToolResult r = Tool({"diff", a, b});
        EXPECT_EQ(r.status, kExitGood) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        ToolResult json = Tool({"diff", "--format=json", a, b});
        EXPECT_EQ(json.status, kExitGood) << json.err;
        EXPECT_NE(json.out.find("\"same\":true"), std::string::npos) << json.out;
    }
}

// Bmp always yields 54 bytes and both WAVs 16044, so the sizes match and only the digests and the
// header details tell old from new. The unchanged GIF is not reported.
TEST_F(ThemeDiffTest, NamesAChangedPictureWithItsSizesDigestsAndDimensions) {
    const std::string before = Compile({"",
                                        "Back=back.bmp\r\nSame=same.gif\r\nTune=tune.wav\r\n",
                                        {{"back.bmp", Bmp(2, 2, 24)},
                                         {"same.gif", "GIF89a" + Little16(1) + Little16(1)},
                                         {"tune.wav", Wav(1, 8000, 8000)}}},
                                       "old");
    const std::string after = Compile({"",
                                       "Back=back.bmp\r\nSame=same.gif\r\nTune=tune.wav\r\n",
                                       {{"back.bmp", Bmp(4, 3, 8)},
                                        {"same.gif", "GIF89a" + Little16(1) + Little16(1)},
                                        {"tune.wav", Wav(2, 8000, 4000)}}},
                                      "new");
    ToolResult r = Tool({"diff", before, after});
    // A difference is reported with kExitProblems, not as a failure, and nothing goes to stderr.
    EXPECT_EQ(r.status, kExitProblems) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string kDigit = "[0-9a-f]";
    const std::string digest = kDigit + "{32}";
    // No definition line changed: no hunk at all, only the two entries, in line order.
    EXPECT_TRUE(
        Matches(r.out, "bytes changed: Back=back\\.bmp \\(54 bytes xxh3 " + digest +
                           " -> 54 bytes xxh3 " + digest +
                           "\\); picture 2x2 BMP 24-bit -> picture 4x3 BMP 8-bit\n"
                           "bytes changed: Tune=tune\\.wav \\(16044 bytes xxh3 " +
                           digest + " -> 16044 bytes xxh3 " + digest +
                           "\\); sound WAV \\(Microsoft\\) Signed 16 bit PCM, 1 channel, 8000 "
                           "Hz, 1\\.000 s -> sound WAV \\(Microsoft\\) Signed 16 bit PCM, 2 "
                           "channels, 8000 Hz, 0\\.500 s\n"));
    // Other bytes with the same details: only that the bytes changed.
    const std::string edited = Compile({"",
                                        "Back=back.bmp\r\nSame=same.gif\r\nTune=tune.wav\r\n",
                                        {{"back.bmp", Bmp(2, 2, 24) + "x"},
                                         {"same.gif", "GIF89a" + Little16(1) + Little16(1)},
                                         {"tune.wav", Wav(1, 8000, 8000)}}},
                                       "edited");
    // The appended "x" makes 55 bytes but the same 2x2 24-bit details, so the line reports only
    // sizes and digests.
    ToolResult bytes = Tool({"diff", before, edited});
    EXPECT_EQ(bytes.status, kExitProblems);
    EXPECT_TRUE(Matches(bytes.out, "bytes changed: Back=back\\.bmp \\(54 bytes xxh3 " + digest +
                                       " -> 55 bytes xxh3 " + digest + "\\)\n"));
}

TEST_F(ThemeDiffTest, AddedRemovedLinesAndPackingAsDiffShowsThem) {
    const std::string before =
        Compile({"",
                 "Name=Dark\r\nAuthor=me\r\nA=a.bmp\r\nLater=later.gif\r\nOld=old.wav\r\n"
                 "Gone=gone.jpg\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\nEnd\r\n",
                 {{"a.bmp", "aaa"}, {"old.wav", "o"}, {"gone.jpg", "g"}}},
                "old");
    const std::string after =
        Compile({"",
                 "Name=Dark\r\nA=a.bmp\r\nLater=later.gif\r\nOld=old.wav\r\nGone=gone.jpg\r\n"
                 "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\nEnd\r\nNew=x\r\n",
                 {{"a.bmp", "aaa"}, {"later.gif", "now here"}}},
                "new");
    ToolResult r = Tool({"diff", before, after});
    EXPECT_EQ(r.status, kExitProblems) << r.err;
    const std::string digest = "[0-9a-f]{32}";
    // Packing changes follow the hunks in line order: later.gif is packed only in new, old.wav and
    // gone.jpg only in old. Sizes read "1 bytes" with no singular form.
    EXPECT_TRUE(Matches(r.out, "--- " + before + "\n\\+\\+\\+ " + after +
                                   "\n"
                                   "@@ -1,5 \\+1,4 @@\n"
                                   " Name=Dark\n"
                                   "-Author=me\n"
                                   " A=a\\.bmp\n"
                                   " Later=later\\.gif\n"
                                   " Old=old\\.wav\n"
                                   "@@ -12,3 \\+11,4 @@\n"
                                   " 6\n"
                                   " 7\n"
                                   " End\n"
                                   "\\+New=x\n"
                                   "packed in new, loaded from disk at runtime in old: "
                                   "Later=later\\.gif \\(8 bytes xxh3 " +
                                   digest +
                                   "\\)\n"
                                   "packed in old, loaded from disk at runtime in new: "
                                   "Old=old\\.wav \\(1 bytes xxh3 " +
                                   digest +
                                   "\\)\n"
                                   "packed in old, loaded from disk at runtime in new: "
                                   "Gone=gone\\.jpg \\(1 bytes xxh3 " +
                                   digest + "\\)\n"));
    ToolResult json = Tool({"diff", "--format=json", before, after});
    EXPECT_EQ(json.status, kExitProblems);
    for (const char* part :
         {"\"same\":false",
          "{\"added\":[],\"newCount\":0,\"newStart\":2,\"oldCount\":1,"
          "\"oldStart\":2,\"removed\":[\"Author=me\"]}",
          "\"kind\":\"packed in new\",\"line\":\"Later=later.gif\",\"new\":{\"size\":8,"})
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
}

// The hunks are those of diff -u over the same lines, for edits of every shape.
TEST_F(ThemeDiffTest, HunksAreThoseOfDiffU) {
    struct Case {
        std::vector<std::string> before, after;
    };
    auto numbers = [](int from, int to) {
        std::vector<std::string> lines;
        for (int n = from; n <= to; ++n)
            lines.push_back("line " + std::to_string(n));
        return lines;
    };
    auto with = [](std::vector<std::string> lines, size_t at, std::vector<std::string> put,
                   size_t remove) {
        lines.erase(lines.begin() + static_cast<long>(at),
                    lines.begin() + static_cast<long>(at + remove));
        lines.insert(lines.begin() + static_cast<long>(at), put.begin(), put.end());
        return lines;
    };
    const auto twenty = numbers(1, 20);
    const std::vector<Case> cases = {
        {{}, {"a", "b"}},
        {{"a", "b"}, {}},
        {twenty, with(twenty, 0, {"first"}, 0)},
        {twenty, with(twenty, 20, {"last"}, 0)},
        {twenty, with(twenty, 0, {}, 1)},
        {twenty, with(twenty, 19, {}, 1)},
        {twenty, with(twenty, 9, {"ten"}, 1)},
        {twenty, with(with(twenty, 15, {}, 2), 3, {"x", "y"}, 0)},
        {twenty, with(with(twenty, 10, {"z"}, 0), 4, {}, 1)}, // two edits within six lines
        {twenty, with(with(twenty, 11, {"z"}, 0), 4, {}, 1)}, // seven apart: two hunks
        {numbers(1, 5), numbers(6, 10)},
        {{"a", "b", "c", "d"}, {"b", "a", "d", "c"}},
    };
    // The theme gets CRLF line ends while the text for diff -u gets LF, so both see the same
    // lines.
    auto text = [](const std::vector<std::string>& lines, const std::string& end) {
        std::string joined;
        for (const std::string& line : lines)
            joined += line + end;
        return joined;
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(n));
        // Distinct names per case keep each case's folders and themes apart in the shared scratch
        // folder.
        const std::string before =
            Compile({"", text(c.before, "\r\n"), {}}, "b" + std::to_string(n));
        const std::string after = Compile({"", text(c.after, "\r\n"), {}}, "a" + std::to_string(n));
        WriteBytes(Path("before.txt"), text(c.before, "\n"));
        WriteBytes(Path("after.txt"), text(c.after, "\n"));
        // tail -n +3 drops diff's two file header lines, leaving only hunk headers and hunk lines.
        const std::string expected = Shell("diff -u " + Quoted(S(Path("before.txt"))) + " " +
                                           Quoted(S(Path("after.txt"))) + " | tail -n +3");
        ToolResult r = Tool({"diff", before, after});
        EXPECT_EQ(r.status, kExitProblems);
        ASSERT_EQ(r.out.rfind("--- ", 0), 0u) << r.out;
        // Skips past the second line break, dropping the tool's own --- and +++ lines before
        // comparing hunks literally.
        const size_t hunks = r.out.find('\n', r.out.find('\n') + 1) + 1;
        EXPECT_EQ(r.out.substr(hunks), expected);
        ++n;
    }
}

// Packed files no line stands for (made by hand: a compile never writes one) are matched by
// name, the first of a name with the first.
TEST_F(ThemeDiffTest, PackedFilesWithoutALineAreMatchedByName) {
    // Old packs x.bmp as "1" then "same", new as "2" then "same". Pairing the first x.bmp of old
    // with the first of new reports one change, while the two "same" copies match silently. The
    // lone y.bmp and z.bmp are reported as packed only in old and only in new.
    WriteBytes(Path("old.thm"),
               HandMadeTheme({{"X=x.bmp", "1"}, {"Y=y.bmp", "y"}, {"X=x.bmp", "same"}}, {"T"}));
    WriteBytes(Path("new.thm"),
               HandMadeTheme({{"X=x.bmp", "2"}, {"X=x.bmp", "same"}, {"Z=z.bmp", "z"}}, {"T"}));
    ToolResult r = Tool({"diff", S(Path("old.thm")), S(Path("new.thm"))});
    EXPECT_EQ(r.status, kExitProblems) << r.err;
    EXPECT_TRUE(Matches(r.out, "bytes changed: X=x\\.bmp \\(1 bytes xxh3 [0-9a-f]{32} -> 1 bytes "
                               "xxh3 [0-9a-f]{32}\\)\n"
                               "packed without a line, only in new: Z=z\\.bmp \\(1 bytes xxh3 "
                               "[0-9a-f]{32}\\)\n"
                               "packed without a line, only in old: Y=y\\.bmp \\(1 bytes xxh3 "
                               "[0-9a-f]{32}\\)\n"));
}

// Every case must fail with nothing on stdout and the reason on stderr: a missing or too-short
// file, a folder, a wrong count of paths or an unknown format.
TEST_F(ThemeDiffTest, TroubleIsStatusTwoWithTheReason) {
    const std::string theme = Compile({"", "A=a.bmp\r\n", {{"a.bmp", "a"}}}, "one");
    WriteBytes(Path("short.thm"), "abc");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"diff", theme, S(Path("missing.thm"))}, "missing.thm: File not found"},
        {{"diff", S(Path("missing.thm")), theme}, "missing.thm: File not found"},
        {{"diff", theme, S(Path("short.thm"))},
         "short.thm: not a theme file: offset 0: the file has 3 bytes"},
        {{"diff", S(temp_.Path()), theme}, ": is a folder, not a theme file"},
        {{"diff", theme}, "diff takes two theme files"},
        {{"diff", theme, theme, theme}, "diff takes two theme files"},
        {{"diff", "--format=yaml", theme, theme}, "unknown format \"yaml\""},
    };
    for (const Case& c : cases) {
        ToolResult r = Tool(c.args);
        EXPECT_EQ(r.status, kExitFailure) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

} // namespace
