// SPDX-License-Identifier: MIT
#pragma once
// The theme file is written into an unnamed file beside its target and given a name and renamed
// over the target only once complete, so a failed or killed run leaves a previous file untouched
// and nothing of its own behind. Where a rename cannot keep what writing in place keeps (another
// name of the same file, an owner this user may not give, a folder this user may not write), the
// complete new file is written into the previous one in place instead.

#include "File.h"
#include "WriteBack.h"

#include <functional>
#include <string>
#include <sys/stat.h>

class OutputFile {
public:
    // Resolves symbolic links in `path`, refuses a target that exists but is not a regular file
    // or that this user could not write in place, and creates the unnamed file in the target's
    // folder (a hidden named one where the file system has no unnamed files; in `workFolder`,
    // "" for the working folder, where the target's folder cannot be written). A named one is
    // removed on SIGTERM, SIGINT and SIGHUP too.
    explicit OutputFile(const std::string& path, const std::string& workFolder = {});
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes a named temporary file unless Commit() succeeded or left it for the user.
    ~OutputFile();

    FileWriter& Writer() { return writer_; }
    // Starts the write-back of what the writer has written so far where Commit() syncs the file
    // anyway (it replaces a theme), so that the sync finds little left to write. Throws as
    // WriteBack::Written().
    void StartWriteBack();
    // Flushes, gives the new file the old one's owner, group, permission bits, ACL and extended
    // attributes, runs `beforeRename`, names and closes the file, and renames it over the target;
    // or, where the rename cannot keep them, writes it into the target in place. A failure while
    // writing in place leaves the complete new file under the name its error gives. SIGTERM,
    // SIGINT and SIGHUP wait meanwhile and are raised once the target is whole; a second one ends
    // the process at once and names the complete new file on standard error.
    void Commit(const std::function<void()>& beforeRename = {});

private:
    void GiveName();
    bool GiveIdentity();
    void WriteInPlace();
    void ForgetOnSignals();
    void OpenPrevious();

    std::string target_;
    std::string folder_; // where the temporary file is: the target's folder, or "" for here
    std::string temporary_;
    int signalSlot_ = -1;
    bool replacesExisting_ = false;
    File previous_; // the file replaced, open for writing in place while the new one replaces it
    bool inPlace_ = false;
    FileWriter writer_;
    WriteBack writeBack_{writer_.Target()};
    bool committed_ = false;
    bool keepTemporary_ = false;
};

// The file `path` names once every symbolic link on the way is followed (also a dangling one).
// Throws "Invalid filename" on a link loop.
std::string ResolveOutputPath(const std::string& path);

// Creates a new file for reading and writing under a hidden name that no file had, beside
// `target` or, where `target`'s folder refuses it, in the working folder; `name` receives that
// name. Throws FileError.
File CreateHiddenBeside(const std::string& target, std::string& name);
