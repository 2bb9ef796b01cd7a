// SPDX-License-Identifier: MIT
#pragma once
// How long themetool compile --watch takes from a save to the theme written: the example theme
// and workload (1), a packed file saved by rename and in place, each many times.

#include <iosfwd>
#include <string>

struct WatchOptions {
    std::string scale = "full"; // "full", "small" or "smoke": the size of workload (1)
    int repetitions = 10;       // saves of each kind
    std::string folder;         // the themes go into a new folder under it, removed at the end
    std::string themetool;
    std::string examples; // the example theme's folder, copied
};

// Returns 0 when every save was followed by the theme written.
int RunWatchLatency(const WatchOptions& options, std::ostream& out);
