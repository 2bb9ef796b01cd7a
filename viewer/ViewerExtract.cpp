// SPDX-License-Identifier: MIT
#include "ViewerExtract.h"

#include "EscapeName.h"
#include "FileError.h"
#include "SafeFolder.h"
#include "ThemeOpener.h"

namespace {

QString Shown(std::string_view text) {
    return QString::fromStdString(EscapeName(text));
}

// Opens `folder` as `extract` does with it; a report of the problem when it cannot be.
template <typename Extract>
ExtractReport InFolder(const ThemeDocument& document, const QString& folder, Extract extract) {
    const std::string dir = folder.toStdString();
    ExtractReport report;
    if (auto problem = ExtractFolderProblem(dir)) {
        report.items.push_back(*problem);
        return report;
    }
    try {
        SafeFolder safe = SafeFolder::Open(dir);
        // The theme may lie inside the folder, under a name that it also packs.
        safe.Protect(document.Identity());
        ThemeReader reader = document.NewReader();
        return extract(reader, safe);
    } catch (const FileError& error) {
        report.items.push_back({ExtractOutcome::kFailed, dir, error.Text()});
    }
    return report;
}

} // namespace

ExtractReport ExtractAll(const ThemeDocument& document, const QString& folder,
                         const ExtractOptions& options) {
    return InFolder(document, folder, [&](ThemeReader& reader, SafeFolder& safe) {
        return ExtractTheme(reader, safe, options);
    });
}

ExtractReport ExtractRows(const ThemeDocument& document, const std::vector<qint64>& rows,
                          const QString& folder, const ExtractOptions& options) {
    return InFolder(document, folder, [&](ThemeReader& reader, SafeFolder& safe) {
        std::vector<PackedFile> files;
        try {
            ThemeRows themeRows(document.Index(), reader);
            for (qint64 index : rows)
                if (ThemeRow row = themeRows.Row(index); row.packed)
                    files.push_back(*row.packed);
        } catch (const FileError& error) {
            ExtractReport report;
            report.themeError = error;
            return report;
        }
        return ExtractPackedFiles(reader, safe, files, options);
    });
}

QStringList ExtractProblems(const ExtractReport& report) {
    QStringList lines;
    for (const ExtractItem& item : report.items)
        if (item.outcome != ExtractOutcome::kSameBytes)
            lines << Shown(item.name) + QStringLiteral(": ") + Shown(item.reason);
    if (report.themeError)
        lines << Shown(ThemeOpenError(*report.themeError));
    return lines;
}
