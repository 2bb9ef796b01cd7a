// SPDX-License-Identifier: MIT
#include "DepFile.h"

#include "File.h"
#include "FileError.h"
#include "MediaLookup.h"
#include "OutputFile.h"
#include "PathParts.h"
#include "Sys.h"

#include <cerrno>
#include <set>
#include <sys/stat.h>

namespace {

// Read the same, unescaped, by Make and Ninja alike.
bool IsPlain(unsigned char c) {
    if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!%()+,-./@[]_{}~").find(static_cast<char>(c)) !=
           std::string_view::npos;
}

// Backslashes are plain bytes unless their run ends the name or stands before a byte that is
// escaped: Make and Ninja read such a run each their own way.
bool BackslashesEscape(std::string_view path, size_t at) {
    size_t end = path.find_first_not_of('\\', at);
    return end == std::string_view::npos ||
           std::string_view(" #:").find(path[end]) != std::string_view::npos;
}

// Writes `text` whole under a temporary name beside `path` and renames it over `path`.
void WriteWhole(const std::string& path, const std::string& text) {
    OutputFile file(path);
    file.Writer().Write(text);
    file.Commit();
}

// The file a path names, where it exists, and the folder and name it has or would have once
// every symbolic link on the way is followed.
struct Whereabouts {
    std::optional<struct stat> file;
    std::string resolved; // the path once links are followed; the path itself in a link loop
    std::optional<struct stat> folder;
    std::string name;
};

Whereabouts WhereaboutsOf(const std::string& path) {
    Whereabouts where{StatusOf(path), path, std::nullopt, {}};
    try {
        where.resolved = ResolveOutputPath(path);
        std::string folder = FolderPart(where.resolved);
        where.folder = StatusOf(folder.empty() ? "." : folder);
        where.name = NamePart(where.resolved);
    } catch (const FileError&) {
        // A link loop names no folder; the file itself, if any, still tells.
    }
    return where;
}

bool SamePlace(const Whereabouts& a, const Whereabouts& b) {
    if (a.file && b.file)
        return SameFileAnyCase(a.resolved, *a.file, b.resolved, *b.file);
    return a.folder && b.folder && SameFile(*a.folder, *b.folder) && a.name == b.name;
}

constexpr char kNameOfItsOwn[] = "; a dependency file needs a name of its own";

} // namespace

DepFileNameError::DepFileNameError(std::string path, const std::string& why)
    : std::runtime_error(why), path_(std::move(path)) {}

std::optional<std::string> DepFileSpelling(std::string_view path) {
    if (path.empty())
        return std::nullopt;
    std::string spelled;
    spelled.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '$') {
            spelled += "$$";
        } else if (c == ' ' || c == '#' || c == ':') {
            spelled += '\\';
            spelled += c;
        } else if (c == '\\') {
            // Each side reads backslashes before these bytes its own way.
            if (BackslashesEscape(path, i))
                return std::nullopt;
            spelled += c;
        } else if (IsPlain(static_cast<unsigned char>(c))) {
            spelled += c;
        } else {
            return std::nullopt;
        }
    }
    return spelled;
}

std::string DepFileText(const std::string& target, const std::vector<std::string>& inputs) {
    auto spell = [](const std::string& path) {
        if (auto spelled = DepFileSpelling(path))
            return *spelled;
        throw DepFileNameError(path, "Make and Ninja cannot both read this name back from a "
                                     "dependency file");
    };
    std::string text = spell(target) + ":";
    // As gcc -MP writes them: a rule of its own for each input, so that Make, once an input is
    // deleted, runs the command again (which then reports it) instead of stopping for want of a
    // rule to make it. Not for a name with "%", which Make would take for a pattern; its escaped
    // spelling Ninja would take for another output.
    std::string phony;
    std::set<std::string> seen;
    for (const std::string& input : inputs) {
        if (!seen.insert(input).second)
            continue;
        std::string spelled = spell(input);
        text += " \\\n  ";
        text += spelled;
        if (spelled.find('%') == std::string::npos)
            phony += "\n" + spelled + ":\n";
    }
    text += '\n';
    return text + phony;
}

void RefuseDepFileOver(const std::string& depfile, const std::vector<RunFile>& files) {
    const Whereabouts target = WhereaboutsOf(depfile);
    for (const RunFile& file : files)
        if (SamePlace(target, WhereaboutsOf(file.path)))
            throw DepFileClash("it is " + file.what + ", which it would replace" + kNameOfItsOwn);
}

void DepFileUpdate::Write(const std::string& text, const std::vector<RunFile>& files) {
    // A name that differs from the dependency file's only in letter case is found by neither
    // before the write, and by both after it where the file system does not tell case apart.
    std::vector<const RunFile*> absent;
    for (const RunFile& file : files) {
        struct stat st;
        if (Sys::Stat(file.path.c_str(), &st) != 0 && errno == ENOENT)
            absent.push_back(&file);
    }
    Write(text);
    for (const RunFile* file : absent)
        if (StatusOf(file->path)) {
            Undo();
            throw DepFileClash("the file system takes it for " + file->what +
                               ", as it does not tell their letter case apart" + kNameOfItsOwn);
        }
}

DepFileUpdate::~DepFileUpdate() {
    if (!kept_.empty() && !keepCopy_)
        Sys::Unlink(kept_.c_str());
}

void DepFileUpdate::Write(const std::string& text) {
    struct stat st;
    if (Sys::Stat(path_.c_str(), &st) != 0) {
        // Only a file that surely is not there may be removed again by Undo().
        if (errno != ENOENT)
            throw ErrorFromErrno(errno, "inspect", path_);
    } else if (S_ISREG(st.st_mode)) {
        // Copied rather than held in memory, which a file of any size would not bound, and kept
        // on disk, where a failure to put it back cannot lose it; what is not a regular file the
        // write itself refuses.
        File previous = File::OpenForReading(path_);
        FileWriter copy(CreateHiddenBeside(path_, kept_));
        copy.CopyFrom(previous, previous.SizeAtOpen());
        copy.Close();
        previous.Close();
    }
    WriteWhole(path_, text);
    written_ = true;
}

void DepFileUpdate::Undo() {
    if (!written_)
        return;
    if (!kept_.empty()) {
        try {
            File copy = File::OpenForReading(kept_);
            OutputFile file(path_);
            file.Writer().CopyFrom(copy, copy.SizeAtOpen());
            file.Commit();
        } catch (const FileError&) {
            keepCopy_ = true;
            throw;
        }
        Sys::Unlink(kept_.c_str());
        kept_.clear();
    } else {
        const std::string made = ResolveOutputPath(path_);
        if (Sys::Unlink(made.c_str()) != 0 && errno != ENOENT)
            throw ErrorFromErrno(errno, "remove", path_);
    }
    written_ = false;
}
