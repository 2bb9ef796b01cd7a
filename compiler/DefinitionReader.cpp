// SPDX-License-Identifier: MIT
#include "DefinitionReader.h"

#include "WorkingFolder.h"

#include <cstring>
#include <new>
#include <xxhash.h>

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1A';

} // namespace

DefinitionReader DefinitionReader::Open(size_t chunkSize) {
    return DefinitionReader(File::OpenForReading(kDefinitionFileName), chunkSize);
}

void DefinitionReader::DigestDeleter::operator()(XXH3_state_s* state) const {
    XXH3_freeState(state);
}

DefinitionReader::DefinitionReader(File file, size_t chunkSize)
    : file_(std::move(file)), digest_(XXH3_createState()),
      chunkSize_(chunkSize > 0 ? chunkSize : 1), buffer_(std::make_unique<char[]>(chunkSize_)) {
    if (!digest_ || XXH3_64bits_reset(digest_.get()) != XXH_OK)
        throw std::bad_alloc();
}

bool DefinitionReader::Fill() {
    begin_ = 0;
    // Once a read has given nothing, eof_ stays set and no further read is made.
    end_ = eof_ ? 0 : file_.ReadSome(buffer_.get(), chunkSize_);
    eof_ = end_ == 0;
    // Only bytes actually read reach the digest. position_ advances by them, which tells
    // RestOfLine where the unread bytes start.
    if (end_ > 0)
        XXH3_64bits_update(digest_.get(), buffer_.get(), end_);
    position_ += end_;
    return !eof_;
}

size_t DefinitionReader::RestOfLine() {
    size_t rest = 0;
    for (std::uint64_t at = position_;;) {
        // Reads into buffer_ at an explicit offset, so the file position, position_ and the digest
        // stay as they were. Fill later reads these bytes again.
        size_t n = file_.ReadSomeAt(buffer_.get(), chunkSize_, at);
        const char* cr = static_cast<const char*>(std::memchr(buffer_.get(), kCr, n));
        size_t span = cr ? static_cast<size_t>(cr - buffer_.get()) : n;
        // As in ReadLine, a Ctrl-Z counts only before the CR. With a chunk size of 4 and
        // "abcdefg\r" ahead, the reads "abcd" and "efg\r" count 4 and then 3, giving 7.
        const char* stop = static_cast<const char*>(std::memchr(buffer_.get(), kCtrlZ, span));
        if (stop)
            return rest + static_cast<size_t>(stop - buffer_.get());
        rest += span;
        if (cr || n == 0)
            return rest;
        at += n;
    }
}

std::uint64_t DefinitionReader::Digest() const {
    return XXH3_64bits_digest(digest_.get());
}

bool DefinitionReader::Ended() {
    if (begin_ == end_ && !Fill())
        return true;
    // ReadLine leaves a Ctrl-Z unconsumed, so once one is reached Ended stays true and nothing
    // after it is read.
    return buffer_[begin_] == kCtrlZ;
}

void DefinitionReader::ReadLine(DefinitionLine& line) {
    line.clear();
    bool measured = false;
    while (begin_ < end_ || Fill()) {
        const char* start = buffer_.get() + begin_;
        size_t size = end_ - begin_;
        const char* cr = static_cast<const char*>(std::memchr(start, kCr, size));
        size_t span = cr ? static_cast<size_t>(cr - start) : size;
        const char* stop = static_cast<const char*>(std::memchr(start, kCtrlZ, span));
        if (stop) {
            // The Ctrl-Z stays in the buffer so that the next Ended() sees it.
            line.append(start, static_cast<size_t>(stop - start));
            begin_ += static_cast<size_t>(stop - start);
            return;
        }
        line.append(start, span);
        begin_ += span;
        if (cr) {
            ++begin_;
            // The LF may lie in the next chunk, so Fill is tried first. Fill resets begin_ to 0,
            // and if it finds nothing there is no LF to skip.
            if ((begin_ < end_ || Fill()) && buffer_[begin_] == kLf)
                ++begin_;
            return;
        }
        // A line longer than the buffer is measured first and kept in one allocation of its
        // size: grown by doubling, a line of 2 GiB would need 3 GiB while it moved.
        if (!measured && line.size() >= chunkSize_) {
            // The line is measured at most once, so each long line costs one extra pass over its
            // bytes. At this point begin_ equals end_, as RestOfLine requires.
            measured = true;
            line.reserve(line.size() + RestOfLine());
        }
    }
}
