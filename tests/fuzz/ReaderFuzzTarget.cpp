// SPDX-License-Identifier: MIT
#include "ReaderFuzzTarget.h"

#include "BufferThemeSource.h"
#include "ThemeFormat.h"
#include "ThemeReader.h"

#include <exception>
#include <string_view>

namespace {

// Re-checks, from what the walk reports, the layout the walk claims to have checked.
class Checker : public ThemeVisitor {
public:
    explicit Checker(ThemeReader& reader) : reader_(reader) {}

    // Blocks start right after the header and index entries start at indexStart; the later
    // callbacks check each part against these positions.
    void OnHeader(std::int32_t indexStart, std::int32_t themeStart) override {
        indexStart_ = indexStart;
        themeStart_ = themeStart;
        nextBlock_ = kHeaderSize;
        nextEntry_ = indexStart;
    }
    // Each packed file must sit exactly where the previous block and the previous index entry
    // ended, with its name closed by kIndexNameEnd; its content is then read in full and measured.
    void OnPackedFile(const PackedFile& file) override {
        std::string name = reader_.ReadText(file.name);
        if (file.blockOffset != nextBlock_ || file.entryOffset != nextEntry_ || name.empty() ||
            name.back() != kIndexNameEnd || file.size < 0)
            Fail("a packed file out of place");
        std::int64_t content = 0;
        reader_.ReadContent(file, [&](std::string_view chunk) { content += chunk.size(); });
        if (content != file.size)
            Fail("a block's content has the wrong size");
        // A block is a 4-byte size followed by the content, so a 10-byte file at 8 leaves the next
        // block at 22.
        nextBlock_ = file.blockOffset + kInt32Size + file.size;
        // An index entry is the name followed by a 4-byte block offset, so the next entry starts
        // right after that offset.
        nextEntry_ = file.name.offset + file.name.length + kInt32Size;
    }
    void OnDefinitionLine(const TextRef& line) override {
        // The first definition line marks the end of both earlier sections, which must then have
        // stopped exactly at indexStart and themeStart.
        if (!sectionsChecked_) {
            if (nextBlock_ != indexStart_ || nextEntry_ != themeStart_)
                Fail("the sections do not end where the header says");
            sectionsChecked_ = true;
            nextRecord_ = themeStart_;
        }
        // Each record is a 4-byte length followed by that many bytes of text, laid end to end from
        // themeStart.
        if (line.offset != nextRecord_ + kInt32Size ||
            static_cast<std::int64_t>(reader_.ReadText(line).size()) != line.length)
            Fail("a theme record out of place");
        nextRecord_ = line.offset + line.length;
    }
    // With no definition lines, the section check never ran, so it runs here, and the theme
    // section must be empty: themeStart equal to the file size.
    void Finish() {
        if (!sectionsChecked_ && (nextBlock_ != indexStart_ || nextEntry_ != themeStart_ ||
                                  themeStart_ != reader_.Size()))
            Fail("the sections do not end where the header says");
        if (sectionsChecked_ && nextRecord_ != reader_.Size())
            Fail("the theme records do not end at the end of the file");
    }
    const std::string& Fault() const { return fault_; }

private:
    // Only the first fault is kept, so the message names the earliest break in the layout.
    void Fail(const char* what) {
        if (fault_.empty())
            fault_ = what;
    }

    ThemeReader& reader_;
    std::int64_t indexStart_ = 0, themeStart_ = 0;
    std::int64_t nextBlock_ = 0, nextEntry_ = 0, nextRecord_ = 0;
    bool sectionsChecked_ = false;
    std::string fault_;
};

} // namespace

std::string FuzzThemeReader(const std::uint8_t* data, std::size_t size) {
    try {
        ThemeReader reader = testsupport::ReaderOverBytes(
            std::string_view(reinterpret_cast<const char*>(data), size));
        Checker checker(reader);
        // When the walk reports a problem, Finish is skipped; the problem needs a text and an
        // offset no larger than the larger of the file size and kMaxThemeSize.
        if (auto problem = reader.Walk(checker)) {
            if (problem->text.empty() || problem->offset < 0 ||
                problem->offset > std::max<std::int64_t>(reader.Size(), kMaxThemeSize))
                return "a problem without a text or with an offset outside the file";
            // Faults seen before the walk stopped still count.
            return checker.Fault();
        }
        checker.Finish();
        return checker.Fault();
    } catch (const std::exception& error) {
        return std::string("exception: ") + error.what();
    }
}
