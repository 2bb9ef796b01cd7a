// SPDX-License-Identifier: MIT
#pragma once

#include "CompileRun.h"

#include <string>
#include <vector>

namespace testsupport {

// Records every report of a run in order.
class RecordingProgress : public CompileProgress {
public:
    // Each vector grows by one entry per call of its method, kept in call order, so a test can
    // compare a whole run's reports at once.
    std::vector<std::string> statuses;
    std::vector<std::string> notFound;
    std::vector<std::string> converted;
    int messagePumps = 0;

    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void AddNotFound(const DefinitionLine& line) override { notFound.push_back(line); }
    void AddConverted(const DefinitionLine& line) override { converted.push_back(line); }
    // Message pumps are only counted; nothing about them is kept.
    void ProcessMessages() override { ++messagePumps; }
};

} // namespace testsupport
