// SPDX-License-Identifier: MIT
// How the new theme takes the old one's place: only from the definition text the scan read,
// nothing left behind by a killed run, any valid name, and what writing in place would keep.

#include "ChildProcess.h"
#include "CompileRun.h"
#include "Progress.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/xattr.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ActingProgress;
using testsupport::ChildOutcome;
using testsupport::HandMadeTheme;
using testsupport::ReadFile;
using testsupport::RecordingProgress;
using testsupport::RunInChild;
using testsupport::ScratchDir;
using testsupport::WriteFile;

// Stands for an older theme. Each failing run must leave this exact content in place.
const std::string kPrevious = "the previous theme";

// Lists the file names in a folder, to prove a run left no stray files behind.
std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Sets the file's modification time `seconds` away from what it is.
void ShiftModificationTime(const char* path, long seconds) {
    // The access time is written back unchanged, and only the modification time moves.
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += seconds;
    ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0);
}

// Each case changes Theme.Dat when the run sets status `when`. The run must throw
// DefinitionChanged, keep the previous theme, and leave only the inputs and its three work files
// in the folder.
TEST(ThemeReplace, ADefinitionFileChangedDuringTheRunKeepsThePreviousTheme) {
    const std::string definition = "A=a.bmp\r\nplain\r\n";
    struct Case {
        const char* name;
        const char* when; // the status at which the file changes
        std::function<void()> change;
    };
    const Case cases[] = {
        {"edited in place, same size", "Creating Temporary Files",
         [] {
             // "B=b.bmp" has the same length as "A=a.bmp", so only the content and the shifted
             // time differ.
             WriteFile("Theme.Dat", "B=b.bmp\r\nplain\r\n");
             ShiftModificationTime("Theme.Dat", 5);
         }},
        {"grown", "Creating Temporary Files",
         [&] {
             std::FILE* f = std::fopen("Theme.Dat", "ab");
             std::fputs("C=c.bmp\r\n", f);
             std::fclose(f);
         }},
        {"replaced by another file of the same bytes", "Creating Temporary Files",
         [&] {
             // The replacement has the same bytes and the same modification time. It differs only
             // in being a new file moved into place by rename.
             WriteFile("Theme.new", definition);
             struct stat st;
             stat("Theme.Dat", &st);
             timespec times[2] = {st.st_atim, st.st_mtim};
             utimensat(AT_FDCWD, "Theme.new", times, 0);
             fs::rename("Theme.new", "Theme.Dat");
         }},
        {"only touched", "Processing Image Data", [] { ShiftModificationTime("Theme.Dat", -5); }},
        {"edited in place, same size, within one tick of a coarse clock",
         "Creating Temporary Files",
         [] {
             // "A=a.bmp" becomes "A=a.gif"; the old time put back stands for a one-second clock.
             struct stat st;
             // Offset 4 is where "bmp" begins. After the old times are restored, the size and the
             // modification time both match the original, so these alone do not reveal the edit.
             ASSERT_EQ(stat("Theme.Dat", &st), 0);
             int fd = open("Theme.Dat", O_WRONLY);
             ASSERT_GE(fd, 0);
             EXPECT_EQ(pwrite(fd, "gif", 3, 4), 3);
             close(fd);
             timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, "Theme.Dat", times, 0), 0);
         }},
        {"edited while the assembly reads it", "Processing Theme.Dat",
         [] {
             WriteFile("Theme.Dat", "B=b.bmp\r\nplain\r\n");
             ShiftModificationTime("Theme.Dat", 5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteFile("Theme.Dat", definition);
        WriteFile("a.bmp", "aaaa");
        WriteFile("b.bmp", "bbbb");
        WriteFile("out.thm", kPrevious);
        ActingProgress progress(c.when, c.change);
        FoundImageList found;
        try {
            RunCompile("out.thm", found, progress);
            ADD_FAILURE() << "the run packed a definition file that changed";
        } catch (const FileError& e) {
            EXPECT_EQ(e.Kind(), FileErrorKind::DefinitionChanged);
            EXPECT_EQ(e.Text(), "\"Theme.Dat\" changed while the compile run was using it, so its "
                                "lines no longer match the media files packed; the previous "
                                "theme file is kept. Start the run again");
        }
        EXPECT_EQ(ReadFile("out.thm"), kPrevious);
        // Compile.Log, Images.tmp and Images.Idx stay even after a refused run; nothing else may
        // appear.
        EXPECT_EQ(Entries("."), (std::set<std::string>{"Theme.Dat", "a.bmp", "b.bmp", "out.thm",
                                                       "Compile.Log", "Images.tmp", "Images.Idx"}));
    }
}

// Runs a compile in a child that kills itself with SIGKILL when the status `when` is set.
void KilledRun(const std::string& output, const std::string& when) {
    // Every exception is swallowed, so only SIGKILL at status `when` ends the child abnormally.
    // The assertion fails if that status was never reached.
    ChildOutcome child = RunInChild([&] {
        ActingProgress progress(when, [] { raise(SIGKILL); });
        FoundImageList found;
        try {
            RunCompile(output, found, progress);
        } catch (...) {
        }
        return std::string();
    });
    ASSERT_TRUE(child.KilledBy(SIGKILL)) << child.status;
}

TEST(ThemeReplace, ARunKilledDuringTheAssemblyLeavesNothingBehind) {
    // The kill comes while the index and then while the theme records are assembled. Each kill is
    // tried with the theme in a subfolder and in the working folder.
    for (const char* when : {"Processing Index Data", "Processing Theme.Dat"}) {
        for (bool ownFolder : {true, false}) {
            SCOPED_TRACE(std::string(when) + (ownFolder ? ", theme in its own folder" : ""));
            ScratchDir dir;
            WriteFile("Theme.Dat", "A=a.bmp\r\nB=b.wav\r\n");
            WriteFile("a.bmp", std::string(300000, 'a'));
            WriteFile("b.wav", "bb");
            fs::create_directory("themes");
            std::string output = ownFolder ? dir / "themes/out.thm" : dir / "out.thm";
            WriteFile(output, kPrevious);
            auto working = Entries(".");
            auto themes = Entries("themes");
            KilledRun(output, when);
            // The previous theme is intact, the themes folder has no new names, and the working
            // folder gains only the three work files.
            EXPECT_EQ(ReadFile(output), kPrevious);
            EXPECT_EQ(Entries("themes"), themes);
            working.insert({"Compile.Log", "Images.tmp", "Images.Idx"});
            EXPECT_EQ(Entries("."), working);
        }
    }
}

TEST(ThemeReplace, ANameOfTheLongestLengthWorks) {
    ScratchDir dir;
    WriteFile("Theme.Dat", "plain\r\n");
    // 255 bytes is the usual limit for one name on Linux file systems. Each name is compiled
    // twice: once new, then replacing the first result.
    for (size_t length : {250u, 255u}) {
        // The "n" count is length minus 4 for ".thm", which gives the 246 and 251 in the final
        // listing.
        std::string name = std::string(length - 4, 'n') + ".thm";
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (existing ? " bytes, replaced" : " bytes"));
            RecordingProgress progress;
            FoundImageList found;
            RunCompile(name, found, progress);
            EXPECT_EQ(ReadFile(name), HandMadeTheme({}, {"plain"}));
            EXPECT_EQ(progress.statuses.back(), "DONE");
        }
    }
    // The listing holds only the inputs, the work files and the two themes. No other name is left
    // over from either length.
    EXPECT_EQ(Entries("."), (std::set<std::string>{"Theme.Dat", "Compile.Log", "Images.tmp",
                                                   "Images.Idx", std::string(246, 'n') + ".thm",
                                                   std::string(251, 'n') + ".thm"}));
}

// 65534 is nobody on common Linux systems. kOtherGroup+1 gives a group different from the owner's.
constexpr uid_t kOtherUser = 65534; // nobody
constexpr gid_t kOtherGroup = 65534;

TEST(ThemeReplace, RootKeepsTheOwnerAndGroupOfAnotherUsersTheme) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    ScratchDir dir;
    WriteFile("Theme.Dat", "plain\r\n");
    WriteFile("out.thm", kPrevious);
    // The owner, a different group and mode 0640 must all survive a run made by root.
    ASSERT_EQ(chown("out.thm", kOtherUser, kOtherGroup + 1), 0);
    ASSERT_EQ(chmod("out.thm", 0640), 0);
    RecordingProgress progress;
    FoundImageList found;
    RunCompile("out.thm", found, progress);
    struct stat st;
    ASSERT_EQ(stat("out.thm", &st), 0);
    EXPECT_EQ(st.st_uid, kOtherUser);
    EXPECT_EQ(st.st_gid, kOtherGroup + 1);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile("out.thm"), HandMadeTheme({}, {"plain"}));
}

// Runs `body` as an unprivileged user in a child (as this user when it is not root) and returns
// what it reported.
std::string AsUnprivilegedUser(const std::function<std::string()>& body) {
    if (geteuid() != 0)
        return body();
    return RunInChild([&] {
               return setgid(kOtherGroup) == 0 && setuid(kOtherUser) == 0
                          ? body()
                          : std::string("cannot drop to an unprivileged user");
           })
        .report;
}

TEST(ThemeReplace, AThemeTheUserCouldNotWriteInPlaceIsRefused) {
    ScratchDir dir;
    WriteFile("Theme.Dat", "plain\r\n");
    WriteFile("locked.thm", kPrevious);
    WriteFile("open.thm", kPrevious);
    ASSERT_EQ(chmod("locked.thm", 0444), 0);
    ASSERT_EQ(chmod("open.thm", 0644), 0);
    // Root ignores permission bits, so the child drops to nobody. The files are given to nobody so
    // that it owns them, and the 0444 mode alone is what stops it.
    if (geteuid() == 0) {
        // The folder and everything in it belong to the user the child becomes.
        for (const auto& path : {dir.Path(), dir.Path() / "Theme.Dat", dir.Path() / "locked.thm",
                                 dir.Path() / "open.thm"})
            ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherGroup), 0);
    }
    std::string report = AsUnprivilegedUser([] {
        std::string text;
        for (const char* output : {"locked.thm", "open.thm"}) {
            RecordingProgress progress;
            FoundImageList found;
            try {
                RunCompile(output, found, progress);
                text += std::string(output) + ": DONE; ";
            } catch (const FileError& e) {
                text += std::string(output) + ": " + e.Text() + " at " + progress.statuses.back() +
                        "; ";
            }
        }
        return text;
    });
    // The read-only theme is refused with "File access denied" while status "Processing Image
    // Data" is set. Its content and its mode 0444 stay, while the writable theme is replaced.
    EXPECT_EQ(report, "locked.thm: File access denied at Processing Image Data; open.thm: DONE; ");
    EXPECT_EQ(ReadFile("locked.thm"), kPrevious);
    EXPECT_EQ(ReadFile("open.thm"), HandMadeTheme({}, {"plain"}));
    struct stat st;
    ASSERT_EQ(stat("locked.thm", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// What writing in place keeps of a file, and so what replacing it must keep.
struct Identity {
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::string acl; // in the short text form; empty for none beyond the permission bits
    std::string attribute;

    // The inode is left out, so a replaced file may have a new inode. Inodes are compared
    // separately where hard links must share one.
    bool operator==(const Identity& other) const {
        return mode == other.mode && owner == other.owner && group == other.group &&
               acl == other.acl && attribute == other.attribute;
    }
};

// A name in the user namespace, which unprivileged owners may set on their own files.
constexpr char kAttribute[] = "user.theme.origin";

// Gives "unreadable" when the ACL cannot be read. acl_equiv_mode is 0 when the permission bits
// alone express the ACL, which leaves the text empty; otherwise the ACL is written in abbreviated
// form, joined by commas.
std::string AclText(const char* path) {
    acl_t acl = acl_get_file(path, ACL_TYPE_ACCESS);
    if (!acl)
        return "unreadable";
    std::string text;
    if (acl_equiv_mode(acl, nullptr) != 0) {
        char* chars = acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE);
        text = chars;
        acl_free(chars);
    }
    acl_free(acl);
    return text;
}

// The mode keeps only the permission and special bits (07777). The attribute stays empty when
// getxattr fails, whether it is absent or not supported.
Identity IdentityOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    Identity identity{st.st_ino,
                      static_cast<mode_t>(st.st_mode & 07777),
                      st.st_uid,
                      st.st_gid,
                      AclText(path.c_str()),
                      {}};
    char value[256];
    ssize_t size = getxattr(path.c_str(), kAttribute, value, sizeof value);
    if (size >= 0)
        identity.attribute.assign(value, static_cast<size_t>(size));
    return identity;
}

// Lets gtest show an Identity on failure, with the mode in octal.
std::ostream& operator<<(std::ostream& out, const Identity& identity) {
    return out << std::oct << "mode " << identity.mode << std::dec << ", owner " << identity.owner
               << ":" << identity.group << ", ACL \"" << identity.acl << "\", attribute \""
               << identity.attribute << "\"";
}

// Gives `path` the ACL `text`; why it could not where the file system refuses.
std::optional<std::string> SetAcl(const char* path, const char* text, acl_type_t type) {
    acl_t acl = acl_from_text(text);
    if (!acl)
        return std::string("bad ACL ") + text;
    int result = acl_set_file(path, type, acl);
    // errno is saved before acl_free, which may overwrite it.
    int error = errno;
    acl_free(acl);
    if (result != 0)
        return std::string("this file system takes no ACL: ") + std::strerror(error);
    return std::nullopt;
}

struct ReplaceCase {
    const char* name;
    // Makes the previous theme "themes/out.thm" (and what is around it); why the case cannot
    // run here, when it cannot.
    std::function<std::optional<std::string>(uid_t user)> setUp;
    std::vector<std::string> otherNames; // further names that must hold the new theme
};

void Give(const std::string& path, uid_t owner, gid_t group) {
    ASSERT_EQ(chown(path.c_str(), owner, group), 0) << path;
}

// Each case runs once as root and once as nobody, with the folder and inputs given to that user.
// The new theme must appear under every name and keep the old identity. The folders must gain only
// the work files.
TEST(ThemeReplace, ReplacingKeepsWhatWritingInPlaceKeeps) {
    const ReplaceCase cases[] = {
        {"another hard link",
         [](uid_t user) -> std::optional<std::string> {
             // Writing in place changes all hard links together, so both extra names must end up
             // with the new content and the same inode.
             WriteFile("themes/out.thm", kPrevious);
             Give("themes/out.thm", user, user);
             chmod("themes/out.thm", 0640);
             fs::create_directory("elsewhere");
             fs::create_hard_link("themes/out.thm", "elsewhere/link.thm");
             fs::create_hard_link("themes/out.thm", "themes/second.thm");
             return std::nullopt;
         },
         {"elsewhere/link.thm", "themes/second.thm"}},
        {"an ACL entry and a user attribute",
         [](uid_t user) -> std::optional<std::string> {
             WriteFile("themes/out.thm", kPrevious);
             Give("themes/out.thm", user, user);
             // An extra user entry makes the ACL more than the permission bits, so it must come
             // back as text, alongside the "kept" attribute.
             if (auto why = SetAcl("themes/out.thm", "u::rw-,u:12345:rw-,g::r--,m::rw-,o::---",
                                   ACL_TYPE_ACCESS))
                 return why;
             if (setxattr("themes/out.thm", kAttribute, "kept", 4, 0) != 0)
                 return std::string("this file system takes no user attribute: ") +
                        std::strerror(errno);
             return std::nullopt;
         },
         {}},
        {"no ACL in a folder with a default ACL",
         [](uid_t user) -> std::optional<std::string> {
             WriteFile("themes/out.thm", kPrevious);
             Give("themes/out.thm", user, user);
             chmod("themes/out.thm", 0644);
             // A new file created in "themes" would inherit the default ACL. The theme had none
             // before and must have none after.
             return SetAcl("themes", "u::rwx,u:12345:rwx,g::r-x,m::rwx,o::r-x", ACL_TYPE_DEFAULT);
         },
         {}},
        {"a writable theme in a folder this user may not write",
         [](uid_t user) -> std::optional<std::string> {
             WriteFile("themes/out.thm", kPrevious);
             Give("themes/out.thm", user, user);
             // With "themes" owned by root, nobody cannot create a file there, while the 0604
             // theme stays writable by its owner.
             chmod("themes/out.thm", 0604);
             Give("themes", 0, 0);
             chmod("themes", 0755);
             return std::nullopt;
         },
         {}},
        {"another user's theme that this user may write",
         [](uid_t user) -> std::optional<std::string> {
             WriteFile("themes/out.thm", kPrevious);
             // The owner is someone other than the running user, while the group is the running
             // user's and 0664 lets that group write.
             Give("themes/out.thm", user == 0 ? kOtherUser : 0, user);
             chmod("themes/out.thm", 0664);
             return std::nullopt;
         },
         {}},
    };
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the files to the users the runs are made as";
    for (const ReplaceCase& c : cases) {
        for (uid_t user : {uid_t(0), kOtherUser}) {
            SCOPED_TRACE(std::string(c.name) +
                         (user == 0 ? ", as root" : ", as an unprivileged user"));
            // On the disk's file system, which keeps user attributes where a tmpfs may not.
            ScratchDir dir(ScratchDir::kEnter, "/var/tmp");
            WriteFile("Theme.Dat", "A=a.bmp\r\nplain\r\n");
            WriteFile("a.bmp", "aaaa");
            fs::create_directory("themes");
            // The work files are created in ".", so the running user must own it; the 0755 mode
            // follows.
            for (const char* path : {".", "Theme.Dat", "a.bmp", "themes"})
                Give(path, user, user);
            chmod(".", 0755);
            if (auto why = c.setUp(user)) {
                std::printf("[ skipped  ] %s: %s\n", c.name, why->c_str());
                continue;
            }
            const Identity before = IdentityOf("themes/out.thm");
            const auto themes = Entries("themes");
            auto working = Entries(".");
            std::string output = dir / "themes/out.thm";
            std::string report =
                RunInChild([&] {
                    if (user != 0 && (setgid(user) != 0 || setuid(user) != 0))
                        return std::string("cannot drop to an unprivileged user");
                    RecordingProgress progress;
                    FoundImageList found;
                    try {
                        RunCompile(output, found, progress);
                    } catch (const FileError& e) {
                        // The operation and path are added so a failure shows where the run
                        // stopped.
                        return e.Text() + " (" + e.Operation() + " " + e.Path() + ")";
                    }
                    return progress.statuses.back();
                }).report;
            EXPECT_EQ(report, "DONE");
            const std::string theme = HandMadeTheme({{"A=a.bmp", "aaaa"}}, {"A=a.bmp", "plain"});
            EXPECT_EQ(ReadFile("themes/out.thm"), theme);
            for (const std::string& name : c.otherNames) {
                EXPECT_EQ(ReadFile(name), theme) << name;
                // The other names must still be links to the same file as themes/out.thm.
                EXPECT_EQ(IdentityOf(name).inode, IdentityOf("themes/out.thm").inode) << name;
            }
            EXPECT_EQ(IdentityOf("themes/out.thm"), before);
            EXPECT_EQ(Entries("themes"), themes);
            working.insert({"Compile.Log", "Images.tmp", "Images.Idx"});
            EXPECT_EQ(Entries("."), working);
        }
    }
}

} // namespace
