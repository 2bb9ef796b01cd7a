// SPDX-License-Identifier: MIT
#include "Countdown.h"
#include "File.h"
#include "FileError.h"
#include "MediaLine.h"
#include "Phases.h"
#include "ThemeFormat.h"
#include "WorkingFolder.h"
#include "WriteBack.h"

namespace {

// A media file written to while it was copied would be packed as neither its old bytes nor its
// new ones; as GNU tar's "file changed as we read it", its size and times tell.
void CheckCopiedWhole(const File& media) {
    const struct stat& before = media.StatusAtOpen();
    struct stat after = media.Status();
    if (after.st_size == before.st_size && SameTimes(after.st_mtim, before.st_mtim) &&
        SameTimes(after.st_ctim, before.st_ctim))
        return;
    throw FileError(FileErrorKind::MediaChanged, 0, "read", media.Path());
}

} // namespace

void CreateTemporaryFiles(FoundImageList& FoundImages, CompileProgress& progress,
                          const WorkFolder& work) {
    FileWriter index(OpenWorkingFileToWriteOver(work, kIndexFileName));
    FileWriter images(OpenWorkingFileToWriteOver(work, kImageFileName));
    CutOnFailure indexKept(index, 0);
    CutOnFailure imagesKept(images, kHeaderSize);
    images.Write(std::string_view("\0\0\0\0\0\0\0\0", kHeaderSize));
    WriteBack imagesOnDisk(images.Target());
    while (!FoundImages.empty()) {
        const DefinitionLine& line = FoundImages.front();
        std::string path(MediaPath(line));
        File media = File::OpenForReading(path);
        auto offset = static_cast<std::int64_t>(images.Position());
        // Its size as opening it found it: one system call less for each of thousands of files.
        auto size = static_cast<std::int64_t>(media.SizeAtOpen());
        // Both intermediate files end up whole in the theme file, so their sum is what must fit.
        auto entrySize = kInt32Size + static_cast<std::int64_t>(line.size()) + 1 + kInt32Size;
        CheckThemeSize(offset + kInt32Size + size + static_cast<std::int64_t>(index.Position()) +
                           entrySize,
                       "\"" + path + "\"");
        images.WriteInt32(static_cast<std::int32_t>(size));
        images.CopyFrom(media, static_cast<std::uint64_t>(size));
        CheckCopiedWhole(media);
        std::string name = line;
        name += kIndexNameEnd;
        WriteCountedString(index, name);
        index.WriteInt32(static_cast<std::int32_t>(offset));
        // Each file's records reach both files before the next file is opened, so a run that
        // fails later leaves them whole.
        images.Flush();
        index.Flush();
        imagesKept.Keep();
        indexKept.Keep();
        imagesOnDisk.Written(images.Position());
        media.Close();
        FoundImages.pop_front();
        progress.SetCountdown(FoundImages.size());
        progress.ProcessMessages();
    }
    CloseWrittenOver(work, kImageFileName, images);
    CloseWrittenOver(work, kIndexFileName, index);
}
