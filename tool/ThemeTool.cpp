// SPDX-License-Identifier: MIT
#include "ThemeTool.h"

#include "DefinitionReader.h"
#include "FileError.h"
#include "MediaLine.h"
#include "MediaLookup.h"
#include "ThemeFormat.h"
#include "ThemeReader.h"
#include "ThemeVersion.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kProgram = "themetool";

constexpr const char* kUsage =
    "Usage: themetool COMMAND ARGUMENTS\n"
    "Inspects, verifies and extracts compiled theme files.\n"
    "\n"
    "Commands:\n"
    "  list THEME             show the section offsets, every packed file (offset, size,\n"
    "                         definition line) and the number of definition lines\n"
    "  verify THEME [FOLDER]  check the layout of THEME; with the theme folder FOLDER, also\n"
    "                         check that THEME still matches its Theme.Dat and media files\n"
    "  extract THEME DIR      write every packed file under DIR at its media path, and the\n"
    "                         definition text as DIR/Theme.Dat\n"
    "  --help                 show this text\n"
    "  --version              show the version\n"
    "\n"
    "Exit status: 0 all good, 1 problems found, 2 usage or I/O error.\n";

void Say(std::ostream& err, const std::string& subject, const std::string& text) {
    err << kProgram << ": " << subject << ": " << text << '\n';
}

int Worse(int a, int b) {
    return std::max(a, b);
}

// A media path as the compile would have read it from `folder`.
std::string InFolder(const std::string& folder, std::string_view path) {
    if (!path.empty() && path.front() == '/')
        return std::string(path);
    std::string joined = folder;
    if (!joined.empty() && joined.back() != '/')
        joined += '/';
    return joined + std::string(path);
}

class ListVisitor : public ThemeVisitor {
public:
    ListVisitor(ThemeReader& reader, std::ostream& out) : reader_(reader), out_(out) {}
    void OnHeader(std::int32_t indexStart, std::int32_t themeStart) override {
        out_ << "IndexStart " << indexStart << '\n' << "ThemeStart " << themeStart << '\n';
    }
    void OnPackedFile(const PackedFile& file) override {
        out_ << file.blockOffset << '\t' << file.size << '\t'
             << PackedLine(reader_.ReadText(file.name)) << '\n';
    }
    void OnDefinitionLine(const TextRef&) override { ++lines_; }
    std::int64_t Lines() const { return lines_; }

private:
    ThemeReader& reader_;
    std::ostream& out_;
    std::int64_t lines_ = 0;
};

class CountVisitor : public ThemeVisitor {
public:
    void OnPackedFile(const PackedFile&) override { ++files; }
    void OnDefinitionLine(const TextRef&) override { ++lines; }
    std::int64_t files = 0;
    std::int64_t lines = 0;
};

// Opens the theme and checks its layout; reports and returns the exit status when either fails.
std::optional<int> OpenChecked(const std::string& theme, std::optional<ThemeReader>& reader,
                               std::ostream& err) {
    try {
        reader.emplace(ThemeReader::OpenFile(theme));
        if (auto problem = reader->Check()) {
            Say(err, theme, problem->Describe());
            return kExitProblems;
        }
    } catch (const FileError& error) {
        Say(err, theme, error.Text());
        return kExitFailure;
    }
    return std::nullopt;
}

// Compares the packed files with the media files of a theme folder, and its definition text
// with that folder's "Theme.Dat".
class VerifyVisitor : public ThemeVisitor {
public:
    VerifyVisitor(ThemeReader& reader, const std::string& folder, DefinitionReader& definition,
                  std::ostream& err)
        : reader_(reader), folder_(folder), definition_(definition), err_(err) {}

    void OnPackedFile(const PackedFile& file) override {
        std::string line(PackedLine(reader_.ReadText(file.name)));
        ++packed_[line];
        std::string path = InFolder(folder_, MediaPath(line));
        std::optional<File> media;
        try {
            media.emplace(File::OpenForReading(path));
        } catch (const FileError& error) {
            bool gone = error.Kind() == FileErrorKind::FileNotFound ||
                        error.Kind() == FileErrorKind::InvalidFilename;
            Find(gone ? "vanished" : "unreadable",
                 line + " (" + path + (gone ? "" : ": " + error.Text()) + ")");
            return;
        }
        if (!SameContent(file, *media))
            Find("changed", line + " (" + path + ")");
    }

    void OnDefinitionLine(const TextRef& text) override {
        ++themeLines_;
        std::string packed = reader_.ReadText(text);
        if (definition_.Ended()) {
            if (!lengthReported_)
                Find("definition text", "the theme has more lines than " + DefinitionName());
            lengthReported_ = true;
            return;
        }
        DefinitionLine current;
        definition_.ReadLine(current);
        Note(current);
        if (current != packed && !firstDifference_) {
            firstDifference_ = themeLines_;
            Find("definition text",
                 "line " + std::to_string(themeLines_) + " differs from " + DefinitionName());
        }
    }

    // Reads the rest of "Theme.Dat" and reports the media lines it now has that are not packed.
    void Finish() {
        bool longer = false;
        while (!definition_.Ended()) {
            DefinitionLine current;
            definition_.ReadLine(current);
            Note(current);
            longer = true;
        }
        if (longer)
            Find("definition text", DefinitionName() + " has more lines than the theme (" +
                                        std::to_string(themeLines_) + ")");
        for (const auto& line : mediaLines_) {
            auto packed = packed_.find(line);
            if (packed != packed_.end() && packed->second > 0) {
                --packed->second;
                continue;
            }
            std::string path = InFolder(folder_, MediaPath(line));
            if (MediaExists(path))
                Find("added", line + " (" + path + ")");
        }
    }

    int Findings() const { return findings_; }

private:
    std::string DefinitionName() const { return InFolder(folder_, kDefinitionFileName); }

    void Note(const DefinitionLine& line) {
        if (IsMediaLine(line))
            mediaLines_.push_back(line);
    }

    void Find(const std::string& what, const std::string& text) {
        ++findings_;
        err_ << kProgram << ": " << what << ": " << text << '\n';
    }

    bool SameContent(const PackedFile& file, File& media) {
        if (media.Size() != static_cast<std::uint64_t>(file.size))
            return false;
        bool same = true;
        std::string bytes;
        reader_.ReadContent(file, [&](std::string_view chunk) {
            if (!same)
                return;
            bytes.resize(chunk.size());
            size_t got = 0;
            while (got < chunk.size()) {
                size_t n = media.ReadSome(bytes.data() + got, chunk.size() - got);
                if (n == 0)
                    break;
                got += n;
            }
            same = got == chunk.size() && std::memcmp(bytes.data(), chunk.data(), got) == 0;
        });
        // The file may have grown since its size was taken.
        char extra;
        return same && media.ReadSome(&extra, 1) == 0;
    }

    ThemeReader& reader_;
    const std::string& folder_;
    DefinitionReader& definition_;
    std::ostream& err_;
    std::map<std::string, int> packed_;
    std::vector<DefinitionLine> mediaLines_;
    std::int64_t themeLines_ = 0;
    std::int64_t firstDifference_ = 0;
    bool lengthReported_ = false;
    int findings_ = 0;
};

// A descriptor that closes itself.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }
    // Closes now; returns 0, or the error number of a failed close.
    int Close() {
        int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int fd_;
};

// Why `path` may not be written beneath the extraction folder, or nothing when it may.
std::optional<std::string> RefusalOf(std::string_view path) {
    if (path.empty())
        return "the media path is empty";
    if (path.front() == '/')
        return "the media path is absolute";
    if (path.back() == '/')
        return "the media path names a folder";
    for (std::string_view rest = path;;) {
        size_t slash = rest.find('/');
        if (rest.substr(0, slash) == "..")
            return "the media path climbs out of the folder with \"..\"";
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    if (path.find('\0') != std::string_view::npos)
        return "the media path holds a NUL byte";
    return std::nullopt;
}

// A write under the extraction folder that failed with `error`, or that was refused for the
// reason `refusal`.
struct WriteFailure {
    int error;
    std::string refusal;
};

int OpenAt(int dir, const std::string& name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw WriteFailure{errno, ""};
    return fd;
}

// Creates or truncates the regular file `name` in `dir`. A FIFO is refused without blocking, and
// a file with other hard links is left alone, since one of them may lie outside the folder.
Descriptor CreateFileAt(int dir, const std::string& name) {
    Descriptor file;
    try {
        file = Descriptor(OpenAt(dir, name, O_WRONLY | O_CREAT | O_NONBLOCK, 0644));
    } catch (const WriteFailure& failure) {
        // What a FIFO without a reader gives instead of blocking.
        if (failure.error == ENXIO)
            throw WriteFailure{0, "refused: not a regular file"};
        throw;
    }
    struct stat st;
    if (::fstat(file.Get(), &st) != 0)
        throw WriteFailure{errno, ""};
    if (!S_ISREG(st.st_mode))
        throw WriteFailure{0, "refused: not a regular file"};
    if (st.st_nlink > 1)
        throw WriteFailure{0, "refused: the file has other hard links"};
    if (::ftruncate(file.Get(), 0) != 0)
        throw WriteFailure{errno, ""};
    return file;
}

// Creates or truncates `path` beneath `root`, making its folders as needed and following no
// symbolic link on the way, so nothing already inside the folder can lead the write out of it.
Descriptor CreateBeneath(int root, std::string_view path) {
    Descriptor folder(::dup(root));
    if (folder.Get() < 0)
        throw WriteFailure{errno, ""};
    for (;;) {
        size_t slash = path.find('/');
        std::string part(path.substr(0, slash));
        if (slash == std::string_view::npos)
            return CreateFileAt(folder.Get(), part);
        path.remove_prefix(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (::mkdirat(folder.Get(), part.c_str(), 0755) != 0 && errno != EEXIST)
            throw WriteFailure{errno, ""};
        folder = Descriptor(OpenAt(folder.Get(), part, O_RDONLY | O_DIRECTORY));
    }
}

void WriteAllTo(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw WriteFailure{errno, ""};
        if (n == 0)
            throw WriteFailure{ENOSPC, ""};
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// Refused rather than failed: O_NOFOLLOW met a link, a file stands where the path needs a
// folder, or the target is no file of its own.
bool IsRefusal(const WriteFailure& failure) {
    return !failure.refusal.empty() || failure.error == ELOOP || failure.error == ENOTDIR;
}

std::string WriteFailureText(const WriteFailure& failure, const std::string& path) {
    if (!failure.refusal.empty())
        return failure.refusal;
    if (IsRefusal(failure))
        return "refused: a symbolic link or a file is in the way; links are not followed";
    return ErrorFromErrno(failure.error, path).Text();
}

class ExtractVisitor : public ThemeVisitor {
public:
    ExtractVisitor(ThemeReader& reader, const std::string& dir, int root, std::ostream& err)
        : reader_(reader), dir_(dir), root_(root), err_(err) {}

    void OnPackedFile(const PackedFile& file) override {
        std::string line(PackedLine(reader_.ReadText(file.name)));
        std::string_view path = MediaPath(line);
        if (auto refusal = RefusalOf(path)) {
            Say(err_, line, "refused: " + *refusal);
            status_ = Worse(status_, kExitProblems);
            return;
        }
        std::string shown = InFolder(dir_, path);
        try {
            Descriptor out = CreateBeneath(root_, path);
            reader_.ReadContent(file,
                                [&](std::string_view chunk) { WriteAllTo(out.Get(), chunk); });
            if (int error = out.Close())
                throw WriteFailure{error, ""};
            ++written_;
        } catch (const WriteFailure& failure) {
            Say(err_, shown, WriteFailureText(failure, shown));
            status_ = Worse(status_, IsRefusal(failure) ? kExitProblems : kExitFailure);
        }
    }

    // The walk gives every packed file before the first line, so "Theme.Dat" is written last
    // and holds the definition text even when a media path names that file too.
    void OnDefinitionLine(const TextRef& text) override {
        std::string line = reader_.ReadText(text);
        ++lines_;
        // The reading rules end a line at CR and the text at Ctrl-Z, so such a byte cannot be
        // given back as written.
        if (line.find_first_of("\r\x1a") != std::string::npos) {
            Say(err_, DefinitionName(),
                "definition line " + std::to_string(lines_) +
                    " holds a CR or Ctrl-Z byte and will not read back "
                    "the same");
            status_ = Worse(status_, kExitProblems);
        }
        if (!StartDefinition())
            return;
        buffer_ += line;
        buffer_ += "\r\n";
        if (buffer_.size() >= ThemeReader::kChunkSize)
            FlushDefinition();
    }

    void Finish() {
        if (!StartDefinition())
            return;
        FlushDefinition();
        if (definition_.Get() >= 0)
            if (int error = definition_.Close())
                Fail(WriteFailure{error, ""});
    }

    int Status() const { return status_; }
    int Written() const { return written_; }

private:
    std::string DefinitionName() const { return InFolder(dir_, kDefinitionFileName); }

    bool StartDefinition() {
        if (definitionFailed_)
            return false;
        if (definition_.Get() < 0) {
            try {
                definition_ = CreateFileAt(root_, kDefinitionFileName);
            } catch (const WriteFailure& failure) {
                Fail(failure);
                return false;
            }
        }
        return true;
    }

    void FlushDefinition() {
        try {
            WriteAllTo(definition_.Get(), buffer_);
        } catch (const WriteFailure& failure) {
            Fail(failure);
        }
        buffer_.clear();
    }

    void Fail(const WriteFailure& failure) {
        Say(err_, DefinitionName(), WriteFailureText(failure, DefinitionName()));
        status_ = Worse(status_, IsRefusal(failure) ? kExitProblems : kExitFailure);
        definitionFailed_ = true;
        definition_ = Descriptor();
    }

    ThemeReader& reader_;
    const std::string& dir_;
    int root_;
    std::ostream& err_;
    Descriptor definition_;
    bool definitionFailed_ = false;
    std::string buffer_;
    std::int64_t lines_ = 0;
    int written_ = 0;
    int status_ = kExitGood;
};

} // namespace

int ListTheme(const std::string& theme, std::ostream& out, std::ostream& err) {
    try {
        ThemeReader reader = ThemeReader::OpenFile(theme);
        ListVisitor list(reader, out);
        if (auto problem = reader.Walk(list)) {
            Say(err, theme, problem->Describe());
            return kExitProblems;
        }
        out << "Definition lines " << list.Lines() << '\n';
    } catch (const FileError& error) {
        Say(err, theme, error.Text());
        return kExitFailure;
    }
    return kExitGood;
}

int VerifyTheme(const std::string& theme, const std::optional<std::string>& folder,
                std::ostream& out, std::ostream& err) {
    std::optional<ThemeReader> reader;
    if (auto status = OpenChecked(theme, reader, err))
        return *status;
    try {
        if (!folder) {
            CountVisitor count;
            reader->Walk(count);
            out << theme << ": layout good, " << count.files << " packed files, " << count.lines
                << " definition lines\n";
            return kExitGood;
        }
        std::string definitionName = InFolder(*folder, kDefinitionFileName);
        std::optional<DefinitionReader> definition;
        try {
            definition.emplace(File::OpenForReading(definitionName));
        } catch (const FileError& error) {
            Say(err, definitionName, error.Text());
            return kExitFailure;
        }
        VerifyVisitor verify(*reader, *folder, *definition, err);
        reader->Walk(verify);
        verify.Finish();
        if (verify.Findings() > 0) {
            err << kProgram << ": " << theme << ": " << verify.Findings() << " differences from "
                << *folder << '\n';
            return kExitProblems;
        }
        out << theme << ": layout good, matches " << *folder << '\n';
    } catch (const FileError& error) {
        Say(err, theme, error.Text());
        return kExitFailure;
    }
    return kExitGood;
}

int ExtractTheme(const std::string& theme, const std::string& dir, std::ostream& out,
                 std::ostream& err) {
    std::optional<ThemeReader> reader;
    if (auto status = OpenChecked(theme, reader, err))
        return *status;
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        Say(err, dir, ErrorFromErrno(errno, dir).Text());
        return kExitFailure;
    }
    Descriptor root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.Get() < 0) {
        Say(err, dir, ErrorFromErrno(errno, dir).Text());
        return kExitFailure;
    }
    try {
        ExtractVisitor extract(*reader, dir, root.Get(), err);
        reader->Walk(extract);
        extract.Finish();
        out << dir << ": " << extract.Written() << " packed files and " << kDefinitionFileName
            << " written\n";
        return extract.Status();
    } catch (const FileError& error) {
        Say(err, theme, error.Text());
        return kExitFailure;
    }
}

int RunThemeTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto usage = [&](const std::string& text) {
        err << kProgram << ": " << text << "\nTry 'themetool --help'.\n";
        return kExitFailure;
    };
    if (args.empty())
        return usage("no command given");
    const std::string& command = args[0];
    const size_t operands = args.size() - 1;
    if (command == "--help" || command == "-h") {
        if (operands != 0)
            return usage("--help takes no arguments");
        out << kUsage;
        return kExitGood;
    }
    if (command == "--version") {
        if (operands != 0)
            return usage("--version takes no arguments");
        out << kProgram << ' ' << kThemeCompilerVersion << '\n';
        return kExitGood;
    }
    if (command == "list") {
        if (operands != 1)
            return usage("list takes one theme file");
        return ListTheme(args[1], out, err);
    }
    if (command == "verify") {
        if (operands != 1 && operands != 2)
            return usage("verify takes a theme file and, optionally, its theme folder");
        return VerifyTheme(args[1], operands == 2 ? std::optional(args[2]) : std::nullopt, out,
                           err);
    }
    if (command == "extract") {
        if (operands != 2)
            return usage("extract takes a theme file and a folder");
        return ExtractTheme(args[1], args[2], out, err);
    }
    return usage("unknown command \"" + command + "\"");
}
