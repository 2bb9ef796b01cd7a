// SPDX-License-Identifier: MIT
#include "DefinitionReader.h"
#include "File.h"
#include "MediaLine.h"
#include "MediaLookup.h"
#include "Phases.h"

#include <algorithm>

namespace {

void WriteLogLine(FileWriter* log, std::string_view text, std::string_view line = {}) {
    if (!log)
        return;
    log->Write(text);
    log->Write(line);
    log->Write("\r\n");
}

// From this length a found line is moved rather than copied, as a copy would hold it twice.
constexpr std::size_t kMovedLineSize = 64 * 1024;

} // namespace

ScanResult FindImageFiles(FileWriter* CompileLog, FoundImageList& FoundImages,
                          CompileProgress& progress) {
    FoundImages.clear();
    DefinitionReader reader = DefinitionReader::Open();
    ScanResult result;
    result.definition = reader.StatusAtOpen();
    // Wildcard lines read each folder once for the whole scan.
    MediaLookup lookup;
    DefinitionLine line;
    while (!reader.Ended()) {
        WriteLogLine(CompileLog, "");
        reader.ReadLine(line);
        // A line ends only at a carriage return, so every line feed inside it stood alone.
        result.bareLineFeeds +=
            static_cast<std::uint64_t>(std::count(line.begin(), line.end(), '\n'));
        WriteLogLine(CompileLog, "+ Testing : ", line);
        if (!IsMediaLine(line))
            continue;
        WriteLogLine(CompileLog, "--+ Image or Sound File");
        if (lookup.Exists(MediaPath(line))) {
            WriteLogLine(CompileLog, "----+ Image Found");
            progress.AddConverted(line);
            // A long line is moved, so it is held once; a short one is copied to its own size,
            // so the list keeps none of the reading buffer's spare room.
            if (line.size() >= kMovedLineSize)
                FoundImages.push_back(std::move(line));
            else
                FoundImages.push_back(line);
        } else {
            progress.AddNotFound(line);
            WriteLogLine(CompileLog, "+++++ Image Not Found in Path: ", line);
        }
        progress.ProcessMessages();
    }
    result.definitionDigest = reader.Digest();
    reader.Close();
    return result;
}
