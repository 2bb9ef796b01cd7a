// SPDX-License-Identifier: MIT
#pragma once
// The benchmark's workloads: a working folder with "Theme.Dat", the media files its lines name,
// and the lists the baselines need (a resource list for rcc).

#include <cstdint>
#include <string>
#include <vector>

struct WorkloadShape {
    std::string name;
    std::string description;
    int foundFiles = 0; // media lines whose file exists, each naming a file of its own
    std::uint64_t fileSize = 0;
    int missingLines = 0;  // media lines whose file does not exist
    int plainLines = 0;    // lines that name no media file
    int wildcardLines = 0; // media lines with "?" or "*" that match no file, each of its own
    int otherFiles = 0;    // empty files in the media folder that no line names
};

struct Workload {
    WorkloadShape shape;
    std::string folder;                  // absolute path of the working folder
    std::vector<std::string> lines;      // every definition line, in file order
    std::vector<std::string> foundLines; // the media lines whose file exists, in file order
    std::vector<std::string> mediaPaths; // their media files, relative to the folder
    std::string resourceList;            // "resources.qrc" in the folder
    std::uint64_t MediaBytes() const { return shape.fileSize * mediaPaths.size(); }
};

// Writes the workload into `folder` (created if missing) and returns what it wrote. Contents are
// deterministic: the same shape gives the same bytes. Throws std::runtime_error on failure.
Workload GenerateWorkload(const WorkloadShape& shape, const std::string& folder);
