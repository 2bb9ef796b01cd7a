// SPDX-License-Identifier: MIT
#include "WriteBack.h"

#include "Sys.h"

#include <cerrno>

namespace {

// Whole mebibytes, so that no page is started twice (nor rewritten later) whatever the page size,
// and at least 8 of them a time, so that thousands of small files cost a handful of calls.
constexpr std::uint64_t kUnit = std::uint64_t(1) << 20;
constexpr std::uint64_t kStep = 8 * kUnit;

} // namespace

void WriteBack::Written(std::uint64_t size) {
    const std::uint64_t end = size / kUnit * kUnit;
    if (unsupported_ || end < started_ + kStep)
        return;
    if (Sys::SyncFileRange(file_.Fd(), static_cast<off_t>(started_),
                           static_cast<off_t>(end - started_), SYNC_FILE_RANGE_WRITE) != 0) {
        int err = errno;
        // Not a file that the system writes back this way (a FIFO, an old kernel, some FUSE
        // file systems): the data goes at the next sync, as it would have anyway.
        if (err == ESPIPE || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
            unsupported_ = true;
            return;
        }
        file_.Fail(err, "write");
    }
    started_ = end;
}
