// SPDX-License-Identifier: MIT
#pragma once
// Runs a command as a child process and measures its wall time and peak resident memory.
//
// The command runs as a grandchild, under a small helper (this program's "measure" mode): a
// process's peak includes the memory of the process it was forked from, so forking straight from
// the suite, which holds every workload's lines, would count them for every tool.

#include <string>
#include <vector>

struct Step {
    std::vector<std::string> argv;
    std::string folder;     // the child's working folder
    std::string stdoutPath; // where its standard output goes (truncated); empty: the capture file
                            // (standard error always goes to the capture file plus ".err")
};

struct Measurement {
    double seconds = 0;  // wall time of every step together
    long peakRssKiB = 0; // the largest peak of any step (children it waited for included)
    bool ok = false;     // every step exited with status 0
    std::string output;  // what the last captured step wrote to its standard output
    std::string failure; // which step failed, and how
};

// Runs the steps one after another under `helper`, stopping at the first that fails.
Measurement RunSteps(const std::vector<Step>& steps, const std::string& captureFile,
                     const std::string& helper);

// The helper: RESULT FOLDER STDOUT STDERR COMMAND... runs COMMAND and writes
// "seconds peak_rss_kib wait_status" to the file RESULT. Returns 0 when it could measure.
int MeasureChild(int argc, char** argv);
