// SPDX-License-Identifier: MIT
// ThemeThumbnailer as file managers call it: its own arguments, and a PNG written into the very
// file at the path it is given, as XFCE's tumbler opens that file first and reads its own
// descriptor afterwards; never through a link.
#include "HostilePictures.h"
#include "TestSupport.h"
#include "ThumbnailerRun.h"

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::HandMadeTheme;
using testsupport::ReadFile;
using testsupport::RunThumbnailer;
using testsupport::ScratchDir;
using testsupport::ThumbnailerRun;
using testsupport::WriteFile;

// Fixes the size at 128 for every run in this file, so the 300 by 150 picture of PictureTheme
// keeps its 2:1 ratio and comes back as 128 by 64.
ThumbnailerRun Thumbnail(const fs::path& theme, const fs::path& png) {
    return RunThumbnailer(theme, png, 128);
}

// One packed line that both packs a 300 by 150 BMP and names it, so every run here has a picture
// to write.
std::string PictureTheme() {
    return HandMadeTheme({{"Back=back.bmp", hostile::Encode(hostile::Stripes(300, 150), "bmp")}},
                         {"Back=back.bmp"});
}

// Reads the whole file behind the descriptor from offset 0 with pread, which leaves the
// descriptor's position where it was, sized by fstat at the time of the call; a failed fstat or a
// read shorter than that size gives an empty array, so a partial read never decodes as a PNG.
QByteArray ReadAllAt(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    QByteArray bytes(static_cast<qsizetype>(st.st_size), '\0');
    const ssize_t got = ::pread(fd, bytes.data(), static_cast<size_t>(bytes.size()), 0);
    return got == bytes.size() ? bytes : QByteArray();
}

TEST(ThumbnailerOutput, ThePngIsInTheFileTheCallerOpenedBeforeTheRun) {
    ScratchDir scratch;
    const fs::path theme = scratch / "t.thm";
    WriteFile(theme.string(), PictureTheme());
    // If the run replaced the file at the path instead of writing into it, the descriptor opened
    // beforehand would still refer to the old file and see its old bytes. The long case makes the
    // same check when the old contents outsize the new PNG.
    const struct {
        const char* name;
        std::string before; // what the file holds when the caller opens it
    } cases[] = {{"empty", ""}, {"longer than the PNG", std::string(200000, 'x')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path png = scratch / "out.png";
        WriteFile(png.string(), c.before);
        // Opened before the run, as the caller does; O_CLOEXEC keeps this descriptor out of the
        // child that QProcess starts.
        const int fd = ::open(png.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const ThumbnailerRun run = Thumbnail(theme, png);
        // Read through the descriptor rather than the path, so what is checked is the file the
        // caller holds open.
        const QByteArray seen = ReadAllAt(fd);
        ::close(fd);
        // The status is checked only after the descriptor is closed, so a failing ASSERT, which
        // returns from the test, leaves nothing open.
        ASSERT_EQ(run.status, 0) << run.error.toStdString();
        const QImage picture = QImage::fromData(seen, "png");
        EXPECT_EQ(picture.size(), QSize(128, 64)) << seen.size() << " bytes through the descriptor";
        // Removed so the next case writes and opens a new file under the same name.
        fs::remove(png);
    }
}

TEST(ThumbnailerOutput, ALinkAtThePathIsRefusedAndWhatItLeadsToIsLeftAlone) {
    ScratchDir scratch;
    const fs::path theme = scratch / "t.thm", png = scratch / "out.png";
    WriteFile(theme.string(), PictureTheme());
    const struct {
        const char* name;
        bool targetExists;
    } cases[] = {{"to a file", true}, {"to nothing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = scratch / "mine.txt";
        if (c.targetExists)
            WriteFile(target.string(), "the user's own");
        // The output path is made a link in both cases; with no target the link dangles, and a
        // write that followed it would create mine.txt.
        fs::create_symlink(target, png);
        const ThumbnailerRun run = Thumbnail(theme, png);
        // Status 2 and a message saying "is a link" show the run refused. The checks after it show
        // the link is still there and its target is unchanged, or still absent.
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.error.contains("is a link")) << run.error.toStdString();
        EXPECT_TRUE(fs::is_symlink(png));
        if (c.targetExists)
            EXPECT_EQ(ReadFile(target.string()), "the user's own");
        else
            EXPECT_FALSE(fs::exists(target));
        // Both are removed so the next case can make the link again, since create_symlink throws
        // when the path already exists.
        fs::remove(png);
        fs::remove(target);
    }
}

TEST(ThumbnailerOutput, AWriteThatFailsIsReported) {
    ScratchDir scratch;
    const fs::path theme = scratch / "t.thm";
    WriteFile(theme.string(), PictureTheme());
    // Three paths where the write fails in different ways: /dev/full opens but rejects every
    // write, a folder in the path does not exist, and the path is the scratch folder itself. Each
    // must end with status 2 and an error that names the path.
    const struct {
        const char* name;
        fs::path png;
    } cases[] = {{"a full device", "/dev/full"},
                 {"a missing folder", scratch / "no" / "out.png"},
                 {"a folder", scratch.Path()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ThumbnailerRun run = Thumbnail(theme, c.png);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.error.contains(QString::fromStdString(c.png.string())))
            << run.error.toStdString();
    }
}

TEST(ThumbnailerArguments, AreItsOwnWithoutADisplay) {
    ScratchDir scratch;
    const fs::path theme = scratch / "t.thm";
    WriteFile(theme.string(), PictureTheme());
    const QString themeArg = QString::fromStdString(theme.string());
    const QString pngArg = QString::fromStdString((scratch / "out.png").string());
    const struct {
        const char* name;
        QStringList arguments;
        int status;
        const char* says; // on standard output for status 0, on standard error otherwise
    } cases[] = {
        {"help", {"--help"}, 0, "--size"},
        {"version", {"--version"}, 0, "ThemeThumbnailer"},
        {"the default size", {themeArg, pngArg}, 0, ""},
        {"short size", {"-s", "64", themeArg, pngArg}, 0, ""},
        {"nothing", {}, 2, "takes THEME PNG"},
        {"one operand", {themeArg}, 2, "takes THEME PNG"},
        {"three operands", {themeArg, pngArg, "128"}, 2, "takes THEME PNG"},
        {"size not a number", {"--size", "big", themeArg, pngArg}, 2, "--size"},
        {"size zero", {"--size", "0", themeArg, pngArg}, 2, "--size"},
        {"unknown option", {"--thumbnail", themeArg, pngArg}, 2, "thumbnail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each case so the check at its end sees only what this run wrote.
        fs::remove(scratch / "out.png");
        // This overload passes the arguments as they are, without the --size the path overload
        // adds.
        const ThumbnailerRun run = RunThumbnailer(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.error.toStdString();
        EXPECT_TRUE((c.status == 0 ? run.out : run.error).contains(QString::fromLatin1(c.says)))
            << run.out.toStdString() << run.error.toStdString();
        // Only a successful run given both operands writes the PNG; help and version also exit 0
        // but carry text to find, so they must leave no file. An empty says matches any output.
        const bool writes = c.status == 0 && std::string(c.says).empty();
        EXPECT_EQ(fs::exists(scratch / "out.png"), writes);
    }
}

// The option the viewer once took for the thumbnailer opens no window now: it is refused.
TEST(ThumbnailerArguments, TheViewerRefusesTheThumbnailOption) {
    ScratchDir scratch;
    const fs::path theme = scratch / "t.thm";
    WriteFile(theme.string(), PictureTheme());
    QProcess child;
    child.start(THEMEVIEWER_PATH, {QString::fromStdString(theme.string()), "--thumbnail"});
    // A viewer that took the option and opened its window would keep running, so the timeout is
    // the failure; the child is killed and reaped first so the test leaves no process behind.
    const bool ended = child.waitForFinished(20000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the viewer opened its window";
    EXPECT_NE(child.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(child.readAllStandardError()).contains("thumbnail"));
}

} // namespace
