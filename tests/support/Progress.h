// SPDX-License-Identifier: MIT
#pragma once
// The progress reporters a test gives a run: one that records, one that records and acts at a
// chosen status, and one that does nothing.

#include "CompileRun.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Records every report of a run in order.
class RecordingProgress : public CompileProgress {
public:
    std::vector<std::string> statuses;
    std::vector<std::string> notFound;
    std::vector<std::string> converted;
    int messagePumps = 0;

    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void AddNotFound(const DefinitionLine& line) override { notFound.push_back(line); }
    void AddConverted(const DefinitionLine& line) override { converted.push_back(line); }
    void ProcessMessages() override { ++messagePumps; }
};

// Records like RecordingProgress and runs `action` each time the status `when` is set, so a test
// can change the files at a known point of the run.
class ActingProgress : public RecordingProgress {
public:
    ActingProgress(std::string when, std::function<void()> action)
        : when_(std::move(when)), action_(std::move(action)) {}

    void SetStatus(const std::string& text) override {
        RecordingProgress::SetStatus(text);
        if (text == when_)
            action_();
    }

private:
    std::string when_;
    std::function<void()> action_;
};

// Reports nowhere.
class QuietProgress : public CompileProgress {
public:
    void SetStatus(const std::string&) override {}
    void AddNotFound(const DefinitionLine&) override {}
    void AddConverted(const DefinitionLine&) override {}
    void ProcessMessages() override {}
};

// Runs RunCompile; the error that ended the run, if any.
inline std::optional<FileError> CompileFailure(const std::string& output, FoundImageList& found,
                                               CompileProgress& progress) {
    try {
        RunCompile(output, found, progress);
    } catch (const FileError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace testsupport
