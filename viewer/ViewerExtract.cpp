// SPDX-License-Identifier: MIT
#include "ViewerExtract.h"

#include "EscapeName.h"
#include "FileError.h"
#include "MediaLine.h"
#include "PathParts.h"
#include "SafeFolder.h"
#include "ThemeOpener.h"
#include "ThemeTool.h"
#include "ToolOutput.h"

#include <sstream>

namespace {

QStringList Lines(const std::string& text) {
    QStringList lines = QString::fromStdString(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // themetool names itself first on each line; here the window is the speaker.
    const QString prefix = QStringLiteral("%1: ").arg(QLatin1String(kProgram));
    for (QString& line : lines)
        if (line.startsWith(prefix))
            line.remove(0, prefix.size());
    return lines;
}

QString Shown(std::string_view text) {
    return QString::fromStdString(EscapeName(text));
}

} // namespace

ExtractReport ExtractAll(const ThemeDocument& document, const QString& folder) {
    std::ostringstream out, err;
    const int status = RunThemeTool(
        {"extract", "--", document.Path().toStdString(), folder.toStdString()}, out, err);
    ExtractReport report;
    report.complete = status == kExitGood;
    report.problems = Lines(err.str());
    // Its last line is "FOLDER: what was written".
    const QStringList summary = Lines(out.str());
    const QString head = Shown(folder.toStdString()) + QStringLiteral(": ");
    report.summary = summary.isEmpty() ? QString() : summary.last();
    if (report.summary.startsWith(head))
        report.summary.remove(0, head.size());
    return report;
}

ExtractReport ExtractRows(const ThemeDocument& document, const std::vector<qint64>& rows,
                          const QString& folder) {
    ExtractReport report;
    const std::string dir = folder.toStdString();
    int packed = 0, written = 0, refused = 0, failed = 0;
    try {
        if (auto problem = FolderProblem(dir)) {
            report.problems << Shown(dir) + QStringLiteral(": ") + Shown(*problem);
            report.summary = QStringLiteral("nothing written");
            return report;
        }
        SafeFolder safe = SafeFolder::Open(dir);
        // The theme may lie inside the folder, under a name that it also packs.
        safe.Protect(document.Identity());
        ThemeReader reader = document.NewReader();
        ThemeRows themeRows(document.Index(), reader);
        for (qint64 index : rows) {
            ThemeRow row = themeRows.Row(index);
            if (!row.packed)
                continue;
            ++packed;
            const std::string line = reader.ReadText(row.text);
            const std::string_view path = MediaPath(line);
            if (auto refusal = RefusalOf(path)) {
                report.problems << Shown(line) + QStringLiteral(": refused: ") + Shown(*refusal);
                ++refused;
                continue;
            }
            const std::string shown = JoinPath(safe.Path(), path);
            try {
                safe.WritePacked(path, reader, *row.packed, line);
                ++written;
            } catch (const WriteRefused& refusal) {
                report.problems << Shown(shown) + QStringLiteral(": ") + Shown(refusal.reason);
                ++refused;
            } catch (const FileError& error) {
                report.problems << Shown(shown) + QStringLiteral(": ") + Shown(error.Text());
                ++failed;
            }
        }
    } catch (const FileError& error) {
        report.problems << Shown(dir) + QStringLiteral(": ") + Shown(error.Text());
        ++failed;
    }
    report.complete = refused == 0 && failed == 0;
    if (report.complete) {
        report.summary = QStringLiteral("%1 packed files written").arg(written);
    } else {
        report.summary = QStringLiteral("extract incomplete: %1 of %2 packed files written")
                             .arg(written)
                             .arg(packed);
        if (refused > 0)
            report.summary += QStringLiteral(", %1 refused").arg(refused);
        if (failed > 0)
            report.summary += QStringLiteral(", %1 failed").arg(failed);
    }
    return report;
}
