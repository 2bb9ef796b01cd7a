// SPDX-License-Identifier: MIT
#include "DefinitionReader.h"
#include "File.h"
#include "OutputFile.h"
#include "Phases.h"
#include "ThemeFormat.h"

void BuildThemeFile(const std::string& outputName, CompileProgress& progress,
                    const std::function<void()>& beforeReplace) {
    progress.SetStatus("Processing Image Data");
    File images = File::OpenForReading(kImageFileName);
    File index = File::OpenForReading(kIndexFileName);
    OutputFile output(outputName);
    FileWriter& out = output.Writer();

    char placeholder[kHeaderSize];
    images.ReadExact(placeholder, sizeof placeholder);
    auto indexStart = static_cast<std::int64_t>(images.Size());
    auto themeStart = indexStart + static_cast<std::int64_t>(index.Size());
    CheckThemeSize(themeStart, "the packed media files");
    out.WriteInt32(static_cast<std::int32_t>(indexStart));
    out.WriteInt32(static_cast<std::int32_t>(themeStart));
    out.CopyFrom(images, static_cast<std::uint64_t>(indexStart - kHeaderSize));
    progress.ProcessMessages();
    images.Close();

    progress.SetStatus("Processing Index Data");
    out.CopyFrom(index, static_cast<std::uint64_t>(themeStart - indexStart));
    index.Close();

    DefinitionReader reader = DefinitionReader::Open();
    progress.SetStatus("Processing Theme.Dat");
    DefinitionLine line;
    while (!reader.Ended()) {
        reader.ReadLine(line);
        CheckThemeSize(static_cast<std::int64_t>(out.Position()) + kInt32Size +
                           static_cast<std::int64_t>(line.size()),
                       "the definition text");
        WriteCountedString(out, line);
    }
    reader.Close();
    output.Commit(beforeReplace);
}
