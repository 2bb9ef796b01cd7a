// SPDX-License-Identifier: MIT
#include "DefinitionReader.h"
#include "File.h"
#include "FileError.h"
#include "MediaLine.h"
#include "MediaLookup.h"
#include "Phases.h"

#include <algorithm>
#include <deque>
#include <string>

namespace {

// The log as the scan writes it: records are buffered while only plain lines come, and written out
// before the window is told of a media line, at each hand-back and at the end, so that the log
// holds every line the window has been told of. A record that cannot be written ends the run at
// its line, which the error names.
class ScanLog {
public:
    explicit ScanLog(FileWriter* log) : log_(log) {}

    // Writes one log line of the record of definition line `number` (counted from 1).
    void Write(std::uint64_t number, std::string_view text, std::string_view line = {}) {
        if (!log_)
            return;
        Guarded(number, [&] {
            log_->Write(text);
            log_->Write(line);
            log_->Write("\r\n");
        });
        if (!ends_.empty() && ends_.back().number == number)
            ends_.back().end = log_->Position();
        else
            ends_.push_back({number, log_->Position()});
        // What the writer has written out on its own is no longer asked about.
        while (ends_.size() > 1 && ends_.front().end <= log_->Written())
            ends_.pop_front();
    }

    // Writes out what is buffered; `number` is the line being read.
    void Flush(std::uint64_t number) {
        if (!log_)
            return;
        Guarded(number, [&] { log_->Flush(); });
        ends_.clear();
    }

private:
    struct RecordEnd {
        std::uint64_t number;
        std::uint64_t end; // the log's position after the record
    };

    template <typename Act> void Guarded(std::uint64_t number, Act act) {
        try {
            act();
        } catch (const FileError& error) {
            // The first record that the system did not take whole.
            for (const RecordEnd& record : ends_)
                if (record.end > log_->Written()) {
                    number = record.number;
                    break;
                }
            ErrorSubject subject = error.Subject();
            subject.lineNumber = number;
            throw FileError(error.Kind(), error.Number(),
                            "write the record of line " + std::to_string(number) + " to",
                            error.Path(), std::move(subject));
        }
    }

    FileWriter* log_;
    std::deque<RecordEnd> ends_; // of the records not yet written out whole, in order
};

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
    ScanLog log(CompileLog);
    DefinitionLine line;
    std::uint64_t number = 0;
    while (!reader.Ended()) {
        ++number;
        log.Write(number, "");
        reader.ReadLine(line);
        // A line ends only at a carriage return, so every line feed inside it stood alone.
        result.bareLineFeeds +=
            static_cast<std::uint64_t>(std::count(line.begin(), line.end(), '\n'));
        log.Write(number, "+ Testing : ", line);
        if (!IsMediaLine(line))
            continue;
        log.Write(number, "--+ Image or Sound File");
        if (lookup.Exists(MediaPath(line))) {
            log.Write(number, "----+ Image Found");
            log.Flush(number);
            progress.AddConverted(line);
            // A long line is moved, so it is held once; a short one is copied to its own size,
            // so the list keeps none of the reading buffer's spare room.
            if (line.size() >= kMovedLineSize)
                FoundImages.push_back(std::move(line));
            else
                FoundImages.push_back(line);
        } else {
            log.Flush(number);
            progress.AddNotFound(line);
            log.Write(number, "+++++ Image Not Found in Path: ", line);
        }
        log.Flush(number);
        progress.ProcessMessages();
    }
    log.Flush(number);
    result.definitionDigest = reader.Digest();
    reader.Close();
    return result;
}
