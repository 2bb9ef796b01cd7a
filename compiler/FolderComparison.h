// SPDX-License-Identifier: MIT
#pragma once
// What changed in a theme's folder since the theme was compiled there: each packed file against
// the file at its media path, the definition text against the folder's "Theme.Dat" line by line,
// and the media files there now that were not packed. Fed by a walk of the theme; each
// difference is handed to the caller as it is found, in the walk's order.

#include "DefinitionReader.h"
#include "MediaLookup.h"
#include "ThemeReader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct FolderDifference {
    enum class Kind {
        Changed,      // a packed file whose file now holds other bytes
        Vanished,     // a packed file whose file is gone
        Unreadable,   // a packed file whose file cannot be read: `error` says why
        Added,        // a media line of the folder whose file is there but was not packed
        LineDiffers,  // the first definition line that is not the folder's: `number`, from 1
        ThemeLonger,  // the theme has more lines than the folder's definition file
        FolderLonger, // the folder's definition file has more lines than the theme's `number`
    };
    Kind kind = Kind::Changed;
    std::string line;        // the media line, for a file
    std::string path;        // the file in the folder; for the definition text, the folder's
    std::string error;       // for Unreadable
    int packedIndex = -1;    // Changed, Vanished, Unreadable: the packed file's place in the index
    std::int64_t number = 0; // LineDiffers, FolderLonger; Added: the folder's line, from 0

    // Whether it is about one media file rather than the definition text.
    bool AboutFile() const;
    // "changed", "vanished", "unreadable", "added" or "definition text".
    const char* KindName() const;
    // "LINE (PATH)" for a file, with ": ERROR" for one unreadable; a sentence for the text.
    std::string Text() const;
};

class FolderComparison {
public:
    using Report = std::function<void(const FolderDifference&)>;

    // Compares the theme `reader` reads with `folder`, opening its "Theme.Dat". Throws FileError
    // when that cannot be opened.
    FolderComparison(ThemeReader& reader, std::string folder, Report report);

    // The definition file compared with.
    std::string DefinitionName() const;
    // Each packed file of the walk, with its line (the index name without its ","). Throws
    // FileError for a read of the theme.
    void ComparePacked(const PackedFile& file, const std::string& line);
    // Each definition line of the theme, in order. Throws FileError.
    void CompareLine(const std::string& line);
    // After the walk: reads the rest of the folder's definition file and reports the media
    // files added. Throws FileError.
    void Finish();

private:
    bool SameContent(const PackedFile& file, File& media);
    void Note(const DefinitionLine& line);

    ThemeReader& reader_;
    std::string folder_;
    Report report_;
    DefinitionReader definition_;
    MediaLookup lookup_;
    std::map<std::string, int> packed_;
    // The folder's media lines, with their numbers from 0.
    std::vector<std::pair<std::int64_t, DefinitionLine>> mediaLines_;
    std::int64_t folderLines_ = 0;
    std::int64_t themeLines_ = 0;
    bool differed_ = false;
    bool lengthReported_ = false;
};
