// SPDX-License-Identifier: MIT
#include "FileError.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(FileError, MapsSystemErrorsToTheirTexts) {
    testsupport::ScratchDir dir;
    struct {
        int err;
        const char* path;
        const char* text;
    } cases[] = {
        {ENOENT, "Theme.Dat", "File not found"},
        {ENOENT, "missing/Theme.Dat", "Invalid filename"},
        {ENOENT, "/no-such-folder-here/x.thm", "Invalid filename"},
        {ENOTDIR, "x", "Invalid filename"},
        {ENAMETOOLONG, "x", "Invalid filename"},
        {ELOOP, "x", "Invalid filename"},
        {EMFILE, "x", "Too many open files"},
        {ENFILE, "x", "Too many open files"},
        {EACCES, "x", "File access denied"},
        {EPERM, "x", "File access denied"},
        {EROFS, "x", "File access denied"},
        {ETXTBSY, "x", "File access denied"},
        {EISDIR, "x", "File access denied"},
        {ENOSPC, "x", "Disk full"},
        {EDQUOT, "x", "Disk full"},
        {EFBIG, "x", "Disk full"},
        {EIO, "x", "I/O error 5"},
        {ENXIO, "x", "I/O error 6"},
    };
    for (const auto& c : cases) {
        FileError error = ErrorFromErrno(c.err, c.path);
        EXPECT_EQ(error.Text(), c.text) << c.err << " " << c.path;
        EXPECT_STREQ(error.what(), c.text);
        EXPECT_EQ(error.Number(), c.err);
    }
    EXPECT_EQ(ShortReadError().Text(), "Read beyond end of file");
    EXPECT_EQ(ShortWriteError().Text(), "Disk full");
}

} // namespace
