// SPDX-License-Identifier: MIT
#pragma once
// A theme compared with its folder, as themetool verify compares them (the core's
// FolderComparison), and what that marks on the viewer's rows: each packed file changed,
// vanished or unreadable on its row, each file added on the row of its line.

#include "FolderComparison.h"
#include "ThemeDocument.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <variant>

struct FolderMarks {
    struct Mark {
        FolderDifference::Kind kind;
        QString error; // for an unreadable file
        QString text;  // what another theme differs in, in place of the folder's kind
        std::optional<PackedFile> before; // the other theme's packed file, when both pack one
    };
    QString folder; // or the other theme
    // The column's title: empty for "In the folder".
    QString title;
    // The other theme compared with, whose packed files `before` are.
    std::shared_ptr<const ThemeDocument> other;
    QHash<qint64, Mark> rows; // by theme row
    // Differences on no row: the definition text, files added by lines the theme does not have.
    QStringList elsewhere;
    int differences = 0;

    // "changed", "vanished", "added", "unreadable: why", or empty for a row not marked.
    QString TextOf(qint64 themeRow) const;
};

// Compares `document` with `folder`. On failure, the text to show; nothing when `cancel` was set
// before it ended.
std::optional<std::variant<FolderMarks, QString>>
CompareWithFolder(const ThemeDocument& document, const QString& folder,
                  const std::atomic<bool>& cancel);
