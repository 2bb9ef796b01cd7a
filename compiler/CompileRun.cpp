// SPDX-License-Identifier: MIT
#include "CompileRun.h"

#include "File.h"
#include "MediaLine.h"
#include "MediaLookup.h"
#include "OutputFile.h"
#include "PathParts.h"
#include "Phases.h"
#include "Sys.h"
#include "WorkingFolder.h"

#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

// Writing the theme over a file the run reads or writes would destroy the user's definition file
// or corrupt the run, so such a name is refused before anything is touched. A name that cannot be
// resolved here is left to fail where the run creates the theme.
void RefuseWorkingFile(const std::string& outputName, const WorkFolder& work) {
    std::optional<std::string> target;
    try {
        target = ResolveOutputPath(outputName);
    } catch (const FileError&) {
    }
    std::optional<struct stat> output = StatusOf(outputName);
    std::optional<struct stat> folder;
    std::optional<struct stat> workingFolder;
    std::optional<struct stat> workFolder;
    if (target) {
        std::string part = FolderPart(*target);
        folder = StatusOf(part.empty() ? "." : part);
        workingFolder = StatusOf(".");
        workFolder = work.path.empty() ? workingFolder : StatusOf(work.path);
    }
    const WorkFolder here;
    struct Own {
        const char* name;
        const WorkFolder& in;
        const std::optional<struct stat>& inStatus;
    };
    for (const Own& file :
         {Own{kDefinitionFileName, here, workingFolder}, Own{kLogFileName, work, workFolder},
          Own{kImageFileName, work, workFolder}, Own{kIndexFileName, work, workFolder}}) {
        const std::string ownName = file.in.Name(file.name);
        std::optional<struct stat> own;
        bool sameFile = output && (own = StatusOf(ownName)) &&
                        SameFileAnyCase(ownName, *own, target ? *target : outputName, *output);
        bool sameName = target && NamePart(*target) == file.name && folder && file.inStatus &&
                        SameFile(*folder, *file.inStatus);
        if (sameFile || sameName)
            throw FileError(FileErrorKind::OwnFile, 0, "create", outputName,
                            {.file = file.name, .folder = file.in.path});
    }
}

// A found media file that is the theme file or one of the run's own files would be packed while
// the run writes it, and the finished theme would replace the media file: refused before the
// merge writes anything.
void RefuseMediaClash(const FoundImageList& FoundImages, const std::string& outputName,
                      const WorkFolder& work, const std::optional<struct stat>& log) {
    struct Own {
        const char* name; // "" for the theme file
        std::string path;
        struct stat status;
    };
    std::vector<Own> own;
    if (auto output = StatusOf(outputName))
        own.push_back({"", outputName, *output});
    if (log)
        own.push_back({kLogFileName, work.Name(kLogFileName), *log});
    for (const char* name : {kImageFileName, kIndexFileName})
        if (auto status = StatusOf(work.Name(name)))
            own.push_back({name, work.Name(name), *status});
    for (const DefinitionLine& line : FoundImages) {
        // A media file that cannot be looked at now fails where the merge opens it.
        const std::string path(MediaPath(line));
        std::optional<struct stat> media = StatusOf(path);
        if (!media)
            continue;
        for (const Own& file : own)
            if (SameFileAnyCase(path, *media, file.path, file.status))
                throw FileError(FileErrorKind::MediaIsOwnFile, 0, "create", outputName,
                                {.file = file.name, .folder = work.path, .line = line});
    }
}

} // namespace

CompileResult RunCompile(const std::string& outputName, FoundImageList& FoundImages,
                         CompileProgress& progress, const WorkFolder& work,
                         const BeforeReplace& beforeReplace) {
    RefuseWorkingFile(outputName, work);
    CheckWorkingFiles(work);
    WorkingFolderLock lock = WorkingFolderLock::Take(work);
    FileWriter CompileLog(CreateWorkingFile(work, kLogFileName));
    progress.SetStatus("Finding Image Files");
    ScanResult scan = FindImageFiles(&CompileLog, FoundImages, progress);
    // The scan is the log's only writer: its lines reach the disk before the theme is touched.
    CheckWrittenWhole(work, kLogFileName, CompileLog);
    RefuseMediaClash(FoundImages, outputName, work, CompileLog.Target().Status());
    progress.SetStatus("Creating Temporary Files");
    CreateTemporaryFiles(FoundImages, progress, work);
    // Again now that the run's own files all exist: a file system that does not tell letter case
    // apart takes a theme name that differs from one of them only in case for that file, which
    // before it existed no test could see.
    RefuseWorkingFile(outputName, work);
    const CompileResult result{scan.bareLineFeeds};
    // The log is closed before the new theme replaces the old one, and the caller's own files
    // are written then: a failed run must leave the previous theme.
    BuildThemeFile(outputName, work, scan, progress, [&] {
        CompileLog.Close();
        if (beforeReplace)
            beforeReplace(result);
    });
    progress.SetStatus("DONE");
    return result;
}

CompileResult ScanCompile(const std::string& outputName, FoundImageList& FoundImages,
                          CompileProgress& progress, const WorkFolder& work) {
    RefuseWorkingFile(outputName, work);
    CheckWorkingFiles(work);
    progress.SetStatus("Finding Image Files");
    ScanResult scan = FindImageFiles(nullptr, FoundImages, progress);
    RefuseMediaClash(FoundImages, outputName, work, StatusOf(work.Name(kLogFileName)));
    return {scan.bareLineFeeds};
}
