// SPDX-License-Identifier: MIT
#pragma once
// The reading rows: opening themes of real pictures in the viewer, its grid of thumbnails and
// the thumbnailer, each beside what a user would run instead on the same bytes, in one run.

#include <iosfwd>
#include <string>

struct ReadingOptions {
    std::string scale = "full"; // "full", "small" (a tenth of the pictures) or "smoke"
    int repetitions = 5;
    std::string folder; // the themes go into a new folder under it, removed unless keep
    bool keep = false;
    std::string self;        // theme_bench, whose "measure" mode times each run
    std::string viewer;      // theme_bench_viewer
    std::string themetool;   // themetool, for list
    std::string thumbnailer; // run as THUMBNAILER --size SIZE THEME PNG
    std::string pixbufThumbnailer = "/usr/bin/gdk-pixbuf-thumbnailer";
    std::string pixbufDecoder = "/usr/bin/gdk-pixbuf-pixdata"; // decodes a picture whole
};

// Prints the table; returns 0 when every run succeeded.
int RunReading(const ReadingOptions& options, std::ostream& out);

// The paint rows: the viewer's window on a hostile theme, a grid of small pictures scrolled and
// a grid of large ones, each picture selected; the longest single paint event of each against
// 50 ms. Uses scale, repetitions, folder, keep, self and viewer; 0 when every run succeeded.
int RunPaints(const ReadingOptions& options, std::ostream& out);
