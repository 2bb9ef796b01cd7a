// SPDX-License-Identifier: MIT
// themetool list: the section offsets, one line per packed file and the number of lines.

#include "EscapeName.h"
#include "FileError.h"
#include "ThemeReader.h"
#include "ThemeTool.h"
#include "ToolCommand.h"
#include "ToolOutput.h"

#include <ostream>

namespace {

class ListVisitor : public ThemeVisitor {
public:
    ListVisitor(ThemeReader& reader, std::ostream& out) : reader_(reader), out_(out) {}
    void OnHeader(std::int32_t indexStart, std::int32_t themeStart) override {
        out_ << "IndexStart " << indexStart << '\n' << "ThemeStart " << themeStart << '\n';
    }
    void OnPackedFile(const PackedFile& file) override {
        out_ << file.blockOffset << '\t' << file.size << '\t'
             << EscapeName(PackedLine(reader_.ReadText(file.name))) << '\n';
    }
    void OnDefinitionLine(const TextRef&) override { ++lines_; }
    std::int64_t Lines() const { return lines_; }

private:
    ThemeReader& reader_;
    std::ostream& out_;
    std::int64_t lines_ = 0;
};

int List(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto operands = Operands("list", args, err);
    if (!operands)
        return kExitFailure;
    if (operands->size() != 1)
        return UsageError(err, "list", "list takes one theme file");
    const std::string& theme = operands->front();
    try {
        ThemeReader reader = ThemeReader::OpenFile(theme);
        ListVisitor list(reader, out);
        if (auto problem = reader.Walk(list)) {
            Report(err, theme, NotAThemeFile(*problem));
            return kExitProblems;
        }
        out << "Definition lines " << list.Lines() << '\n';
    } catch (const FileError& error) {
        Report(err, theme, ThemeOpenError(error));
        return kExitFailure;
    }
    return kExitGood;
}

} // namespace

const ToolCommand kListCommand = {
    "list",
    "THEME",
    "show the section offsets, every packed file (offset, size,\n"
    "definition line) and the number of definition lines",
    "Usage: themetool list THEME\n"
    "Shows the layout of the theme file THEME: its section offsets IndexStart and ThemeStart,\n"
    "one line per packed file (the offset of its block, its size in bytes and the definition\n"
    "line it was packed for, separated by tabs) and the number of definition lines.\n"
    "Control bytes in names are shown escaped (\\n, \\r, \\t, \\xHH).\n"
    "\n"
    "Exit status: 0 the layout is good, 1 the file is no valid theme file (the lines up to the\n"
    "fault are shown), 2 usage or I/O error.\n",
    List,
};
