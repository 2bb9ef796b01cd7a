// SPDX-License-Identifier: MIT
#pragma once
// The whole benchmark: generates the workloads, runs our compile and the baselines on them in
// turn, checks what each compile wrote, and prints the table.

#include "Workload.h"

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

struct SuiteOptions {
    std::string scale = "full"; // "full", "small" (for development) or "smoke" (seconds)
    int repetitions = 5;
    std::string folder; // the workloads go into a new folder under it, removed at the end
                        // unless keep
    bool keep = false;
    std::string self;   // this program, run as "compile" for each of our runs
    std::string window; // the window bench program; empty: no window rows
    std::string rcc = "/usr/lib/qt6/libexec/rcc";
    std::string themetool; // the command-line tool; empty: no themetool rows
    // More file systems for the rows of workload (1) fresh and again: a name and a folder on it.
    // The suite's own folder always has its rows.
    std::vector<std::pair<std::string, std::string>> fileSystems;
    std::string viewer;           // the viewer bench program; empty: no viewer rows
    bool fileSystemsOnly = false; // only the rows of workload (1) on each file system
};

// Returns 0 when every run succeeded and every compiled theme read back as its workload.
int RunSuite(const SuiteOptions& options, std::ostream& out);

// The figures a compile child prints, one "key=value" a word; 0 for a key it did not print.
double ReportValue(const std::string& report, const std::string& key);

// The shape of workload `name` ("1", "1m", "2", "3", "4") at `scale`; false for an unknown one.
bool FindWorkload(const std::string& scale, const std::string& name, WorkloadShape& shape);
