// SPDX-License-Identifier: MIT
#pragma once
// Extracting from the viewer goes through themetool's own safe writer: everything, by themetool
// extract itself; chosen rows, through the same SafeFolder with the same refusals.

#include "ThemeDocument.h"

#include <QString>
#include <QStringList>

#include <vector>

struct ExtractReport {
    bool complete = false;
    QStringList problems; // one line each: what was refused or failed, and why
    QString summary;      // what was written, and plainly what was not
};

// Every packed file and Theme.Dat, beneath `folder`, as `themetool extract THEME FOLDER`.
ExtractReport ExtractAll(const ThemeDocument& document, const QString& folder);

// The packed files of `rows` (theme rows; rows with nothing packed are passed over) beneath
// `folder`, each at its media path.
ExtractReport ExtractRows(const ThemeDocument& document, const std::vector<qint64>& rows,
                          const QString& folder);
