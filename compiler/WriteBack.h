// SPDX-License-Identifier: MIT
#pragma once
// The write-back of a file that is written front to back, started while it is still being
// written: its data is on its way to the disk while the run copies the rest, instead of all of
// it at once at the end (a file system that shares extents writes the source of a shared copy
// back first, and a theme that replaces another is synced before the rename).

#include "File.h"

#include <cstdint>

class WriteBack {
public:
    // Starts nothing until told; `file` must outlive this.
    explicit WriteBack(File& file) : file_(file) {}

    // Starts the write-back of the file's first `size` bytes, those not yet started, in whole
    // steps; bytes not yet in the file or written over later go with the next sync instead.
    // Throws a file error when the system reports one (a disk that fails, a full disk); a file
    // system that cannot write back a range costs nothing.
    void Written(std::uint64_t size);

private:
    File& file_;
    std::uint64_t started_ = 0;
    bool unsupported_ = false;
};
