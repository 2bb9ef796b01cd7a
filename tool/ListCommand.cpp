// SPDX-License-Identifier: MIT
// themetool list: the section offsets, one line per packed file and the number of lines.

#include "EscapeName.h"
#include "FileError.h"
#include "JsonOutput.h"
#include "ThemeOpener.h"
#include "ThemeReader.h"
#include "ThemeTool.h"
#include "ToolCommand.h"
#include "ToolOutput.h"

#include <optional>
#include <ostream>
#include <utility>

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

// The same walk as one JSON object on one line, written as the walk reads it, so that a theme
// of many entries costs no more memory than its text listing: the keys in their usual order
// ("entries", "indexStart", "lines", "problem", "themeStart"), the offsets kept until their turn.
class JsonListVisitor : public ThemeVisitor {
public:
    JsonListVisitor(ThemeReader& reader, std::ostream& out) : reader_(reader), out_(out) {
        out_ << "{\"entries\":[";
    }
    void OnHeader(std::int32_t indexStart, std::int32_t themeStart) override {
        header_.emplace(indexStart, themeStart);
    }
    void OnPackedFile(const PackedFile& file) override {
        // An object of its own for each entry would cost five times the time of the text
        // listing; only the name needs the JSON writer.
        out_ << (entries_++ > 0 ? ",{\"line\":" : "{\"line\":");
        WriteJson(out_, JsonText(PackedLine(reader_.ReadText(file.name))));
        out_ << ",\"offset\":" << file.blockOffset << ",\"size\":" << file.size << '}';
    }
    void OnDefinitionLine(const TextRef& line) override {
        StartLines();
        if (lines_++ > 0)
            out_ << ',';
        WriteJson(out_, JsonText(reader_.ReadText(line)));
    }
    // Ends the object, with the fault that ended the walk, if one did.
    void Finish(const std::optional<ThemeProblem>& problem) {
        StartLines();
        out_ << ']';
        if (problem) {
            out_ << ",\"problem\":";
            WriteJson(out_, {{"offset", problem->offset}, {"text", JsonText(problem->text)}});
        }
        if (header_)
            out_ << ",\"themeStart\":" << header_->second;
        out_ << "}\n";
    }

private:
    void StartLines() {
        if (linesStarted_)
            return;
        linesStarted_ = true;
        out_ << ']';
        if (header_)
            out_ << ",\"indexStart\":" << header_->first;
        out_ << ",\"lines\":[";
    }

    ThemeReader& reader_;
    std::ostream& out_;
    std::optional<std::pair<std::int32_t, std::int32_t>> header_;
    std::int64_t entries_ = 0;
    std::int64_t lines_ = 0;
    bool linesStarted_ = false;
};

// A broken file still gives the object, with what was read up to the fault and the fault.
int ListJson(ThemeReader& reader, const std::string& theme, std::ostream& out, std::ostream& err) {
    JsonListVisitor list(reader, out);
    auto problem = reader.Walk(list);
    list.Finish(problem);
    if (problem) {
        Report(err, theme, NotAThemeFile(*problem));
        return kExitProblems;
    }
    return kExitGood;
}

int List(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> operands;
    auto format = ReadFormatAndOperands("list", args, operands, err);
    if (!format)
        return kExitFailure;
    if (operands.size() != 1)
        return UsageError(err, "list", "list takes one theme file");
    const std::string& theme = operands.front();
    try {
        ThemeReader reader = ThemeReader::OpenFile(theme);
        if (*format == OutputFormat::Json)
            return ListJson(reader, theme, out, err);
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
    "Usage: themetool list [--format=json] THEME\n"
    "Shows the layout of the theme file THEME: its section offsets IndexStart and ThemeStart,\n"
    "one line per packed file (the offset of its block, its size in bytes and the definition\n"
    "line it was packed for, separated by tabs) and the number of definition lines.\n"
    "Control bytes in names are shown escaped (\\n, \\r, \\t, \\xHH).\n"
    "\n"
    "With --format=json it prints one JSON object on one line instead: \"indexStart\" and\n"
    "\"themeStart\", \"entries\" (for each packed file its \"line\", \"offset\" and \"size\") and\n"
    "\"lines\" (every definition line in order), and for a broken file \"problem\" (its\n"
    "\"offset\" and \"text\"). Names are UTF-8 as they are; each byte that is not part of valid\n"
    "UTF-8 stands for the character of its Latin-1 code point (byte 0xE9 for U+00E9).\n"
    "\n"
    "Options:\n"
    "  --format=FORMAT  text (the default) or json\n"
    "  -h, --help       show this text\n"
    "\n"
    "Exit status: 0 the layout is good, 1 the file is no valid theme file (the lines up to the\n"
    "fault are shown), 2 usage or I/O error.\n",
    List,
};
