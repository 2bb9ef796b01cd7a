// SPDX-License-Identifier: MIT
#pragma once
// Reads the definition file by its line rules: a line ends at CR, Ctrl-Z or the end of the file;
// a CR and one LF right after it are skipped; a Ctrl-Z ends the text. Bytes are kept as they are.

#include "DefinitionLine.h"
#include "File.h"

#include <cstdint>
#include <memory>

struct XXH3_state_s;

class DefinitionReader {
public:
    static constexpr size_t kDefaultChunkSize = 64 * 1024;

    // Opens "Theme.Dat" of the working directory.
    static DefinitionReader Open(size_t chunkSize = kDefaultChunkSize);
    explicit DefinitionReader(File file, size_t chunkSize = kDefaultChunkSize);

    // True when the next byte is a Ctrl-Z or the file has no more bytes.
    bool Ended();
    // Reads the next line into `line`; call only while !Ended().
    void ReadLine(DefinitionLine& line);
    void Close() { file_.Close(); }
    // A digest of every byte read from the file so far: two readers that read the same bytes
    // have the same digest, whatever its timestamps say.
    std::uint64_t Digest() const;
    // The definition file as it was opened, and as it is now.
    const struct stat& StatusAtOpen() const { return file_.StatusAtOpen(); }
    struct stat Status() const {
        return file_.Status();
    }

private:
    bool Fill();
    // The bytes of the line being read that follow the buffer, counted by reads at the file's
    // position that leave it alone; the buffer must hold nothing unread.
    size_t RestOfLine();

    struct DigestDeleter {
        void operator()(XXH3_state_s* state) const;
    };

    File file_;
    std::unique_ptr<XXH3_state_s, DigestDeleter> digest_;
    size_t chunkSize_;
    std::unique_ptr<char[]> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    std::uint64_t position_ = 0; // where the next Fill reads
    bool eof_ = false;
};
