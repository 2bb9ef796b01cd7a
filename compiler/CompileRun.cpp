// SPDX-License-Identifier: MIT
#include "CompileRun.h"

#include "File.h"
#include "OutputFile.h"
#include "PathParts.h"
#include "Phases.h"
#include "ThemeFormat.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace {

std::string RealFolder(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// Writing the theme over a file the run reads or writes would destroy the user's definition file
// or corrupt the run, so such a name is refused before anything is touched.
void RefuseWorkingFile(const std::string& outputName) {
    std::string target = ResolveOutputPath(outputName);
    std::string folder = FolderPart(target);
    std::string base = NamePart(target);
    std::string realFolder = RealFolder(folder.empty() ? "." : folder);
    std::string workingFolder = RealFolder(".");
    struct stat output;
    bool outputExists = ::stat(outputName.c_str(), &output) == 0;
    for (const char* name : {kDefinitionFileName, kLogFileName, kImageFileName, kIndexFileName}) {
        struct stat own;
        bool sameFile = outputExists && ::stat(name, &own) == 0 && own.st_dev == output.st_dev &&
                        own.st_ino == output.st_ino;
        bool sameName = base == name && !realFolder.empty() && realFolder == workingFolder;
        if (sameFile || sameName)
            throw FileError(FileErrorKind::OwnFile, 0,
                            "The theme file cannot be saved as \"" + std::string(name) +
                                "\" of the working folder: the compile run itself uses that file");
    }
}

} // namespace

void RunCompile(const std::string& outputName, FoundImageList& FoundImages,
                CompileProgress& progress) {
    RefuseWorkingFile(outputName);
    FileWriter CompileLog(File::Create(kLogFileName));
    progress.SetStatus("Finding Image Files");
    FindImageFiles(CompileLog, FoundImages, progress);
    // The scan is the log's only writer: its lines reach the disk before the theme is touched.
    CompileLog.Flush();
    progress.SetStatus("Creating Temporary Files");
    CreateTemporaryFiles(FoundImages, progress);
    // The log is closed before the new theme replaces the old one: its close is the run's last
    // operation that can fail, and a failed run must leave the previous theme.
    BuildThemeFile(outputName, progress, [&] { CompileLog.Close(); });
    progress.SetStatus("DONE");
}
