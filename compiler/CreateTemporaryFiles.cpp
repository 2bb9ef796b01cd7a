// SPDX-License-Identifier: MIT
#include "Countdown.h"
#include "File.h"
#include "FileError.h"
#include "MediaLine.h"
#include "Phases.h"
#include "Sys.h"
#include "ThemeFormat.h"
#include "WorkingFolder.h"
#include "WriteBack.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <xxhash.h>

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

// How far before the copy a file's last change must lie for its times to show a change during
// the copy: a file system that keeps whole seconds (FAT counts in two) gives a write in the same
// tick the same times. Finer times come from the kernel's coarse clock, a few milliseconds a tick.
constexpr std::int64_t kWholeSecondsTick = 2'000'000'000;
constexpr std::int64_t kFineTick = 20'000'000;

std::int64_t Nanoseconds(const struct timespec& time) {
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The system's clock as the file system stamps times with it; nothing where it cannot tell.
std::optional<std::int64_t> Now() {
    struct timespec now;
    if (Sys::ClockGettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return std::nullopt;
    return Nanoseconds(now);
}

// True when a rewrite of the same size during the copy could leave the file's size and times as
// they were ("racily clean", as git calls it): its last change lies within one tick of the
// file system's clock before `copyStart`, or after it, or the clock could not be read.
bool RacilyClean(const struct stat& media, std::optional<std::int64_t> copyStart) {
    if (!copyStart)
        return true;
    const bool wholeSeconds = media.st_mtim.tv_nsec == 0 && media.st_ctim.tv_nsec == 0;
    const std::int64_t changed = std::max(Nanoseconds(media.st_mtim), Nanoseconds(media.st_ctim));
    return changed > *copyStart - (wholeSeconds ? kWholeSecondsTick : kFineTick);
}

struct DigestDeleter {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};
using Digest = std::unique_ptr<XXH3_state_t, DigestDeleter>;

Digest NewDigest() {
    Digest digest(XXH3_createState());
    if (!digest || XXH3_64bits_reset(digest.get()) != XXH_OK)
        throw std::bad_alloc();
    return digest;
}

// Copies the `size` bytes of a racily clean `media` to `images` through a buffer of its own, then
// reads them again: a copy whose bytes differ from the file's after it was changed within a tick,
// which its times cannot show.
void CopyComparingContent(File& media, std::uint64_t size, FileWriter& images) {
    auto buffer = std::make_unique<char[]>(FileWriter::kBufferSize);
    Digest copied = NewDigest();
    for (std::uint64_t done = 0; done < size;) {
        const auto piece =
            static_cast<size_t>(std::min<std::uint64_t>(size - done, FileWriter::kBufferSize));
        media.ReadExact(buffer.get(), piece);
        XXH3_64bits_update(copied.get(), buffer.get(), piece);
        images.Write(std::string_view(buffer.get(), piece));
        done += piece;
    }
    CheckCopiedWhole(media);
    Digest again = NewDigest();
    for (std::uint64_t done = 0; done < size;) {
        const auto piece =
            static_cast<size_t>(std::min<std::uint64_t>(size - done, FileWriter::kBufferSize));
        const size_t read = media.ReadSomeAt(buffer.get(), piece, done);
        if (read == 0)
            throw FileError(FileErrorKind::MediaChanged, 0, "read", media.Path());
        XXH3_64bits_update(again.get(), buffer.get(), read);
        done += read;
    }
    if (XXH3_64bits_digest(copied.get()) != XXH3_64bits_digest(again.get()))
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
        // Read before the file is opened, so that a change after the opening is after it too.
        const std::optional<std::int64_t> copyStart = Now();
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
        if (RacilyClean(media.StatusAtOpen(), copyStart)) {
            CopyComparingContent(media, static_cast<std::uint64_t>(size), images);
        } else {
            images.CopyFrom(media, static_cast<std::uint64_t>(size));
            CheckCopiedWhole(media);
        }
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
