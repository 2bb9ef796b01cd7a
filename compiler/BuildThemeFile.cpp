// SPDX-License-Identifier: MIT
#include "DefinitionReader.h"
#include "File.h"
#include "FileError.h"
#include "OutputFile.h"
#include "Phases.h"
#include "ThemeFormat.h"
#include "WorkingFolder.h"

#include <algorithm>

namespace {

// The image data is copied in pieces of this size, so that the write-back of a theme that is
// synced before it replaces another starts while the rest is copied. A multiple of every block
// size, so that each piece starts block-aligned in both files and can still be shared.
constexpr std::uint64_t kCopyPiece = std::uint64_t(64) << 20;

// The lines packed must be the lines the scan tested: a definition file edited or replaced in
// between would give a theme whose index and text disagree. The bytes themselves are compared
// too, as a clock of one-second ticks does not see an edit within a tick.
void CheckUnchanged(const struct stat& now, const struct stat& atScan, bool sameBytes = true) {
    if (sameBytes && SameFile(now, atScan) && now.st_size == atScan.st_size &&
        SameTimes(now.st_mtim, atScan.st_mtim))
        return;
    throw FileError(FileErrorKind::DefinitionChanged, 0, "read", kDefinitionFileName);
}

} // namespace

void BuildThemeFile(const std::string& outputName, const WorkFolder& work, const ScanResult& scan,
                    CompileProgress& progress, const std::function<void()>& beforeReplace) {
    const struct stat& definitionAtScan = scan.definition;
    progress.SetStatus("Processing Image Data");
    File images = File::OpenForReading(work.Name(kImageFileName));
    File index = File::OpenForReading(work.Name(kIndexFileName));
    OutputFile output(outputName, work.path);
    FileWriter& out = output.Writer();

    auto indexStart = static_cast<std::int64_t>(images.Size());
    if (indexStart < kHeaderSize)
        throw ShortReadError(images.Path());
    auto themeStart = indexStart + static_cast<std::int64_t>(index.Size());
    CheckThemeSize(themeStart, "the packed media files");
    // Copied whole from offset 0, placeholder included, so that both files have the same layout
    // block for block and a file system that shares extents shares the image data instead of
    // writing it again. Nobody sees the placeholder: the file has no name yet.
    for (std::uint64_t copied = 0; copied < static_cast<std::uint64_t>(indexStart);) {
        std::uint64_t piece = std::min(static_cast<std::uint64_t>(indexStart) - copied, kCopyPiece);
        out.CopyFrom(images, piece);
        output.StartWriteBack();
        copied += piece;
    }
    unsigned char header[kHeaderSize];
    EncodeInt32(static_cast<std::int32_t>(indexStart), header);
    EncodeInt32(static_cast<std::int32_t>(themeStart), header + kInt32Size);
    out.WriteOver(0, std::string_view(reinterpret_cast<const char*>(header), sizeof header));
    progress.ProcessMessages();
    images.Close();

    progress.SetStatus("Processing Index Data");
    out.CopyFrom(index, static_cast<std::uint64_t>(themeStart - indexStart));
    index.Close();

    DefinitionReader reader = DefinitionReader::Open();
    CheckUnchanged(reader.StatusAtOpen(), definitionAtScan);
    progress.SetStatus("Processing Theme.Dat");
    DefinitionLine line;
    while (!reader.Ended()) {
        reader.ReadLine(line);
        CheckThemeSize(static_cast<std::int64_t>(out.Position()) + kInt32Size +
                           static_cast<std::int64_t>(line.size()),
                       "the definition text");
        WriteCountedString(out, line);
    }
    CheckUnchanged(reader.Status(), definitionAtScan, reader.Digest() == scan.definitionDigest);
    reader.Close();
    output.Commit(beforeReplace);
}
