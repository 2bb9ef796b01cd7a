// SPDX-License-Identifier: MIT
#pragma once
// Extracting from the viewer through the extract engine it shares with themetool: the same safe
// folder, the same refusals, the same report.

#include "ThemeDocument.h"
#include "ThemeExtract.h"

#include <QString>
#include <QStringList>

#include <vector>

// Every packed file and Theme.Dat, beneath `folder`, as `themetool extract THEME FOLDER`.
ExtractReport ExtractAll(const ThemeDocument& document, const QString& folder,
                         const ExtractOptions& options = {});

// The packed files of `rows` (theme rows; rows with nothing packed are passed over) beneath
// `folder`, each at its media path.
ExtractReport ExtractRows(const ThemeDocument& document, const std::vector<qint64>& rows,
                          const QString& folder, const ExtractOptions& options = {});

// One line for each file the report names as not written as the theme has it: "NAME: REASON".
QStringList ExtractProblems(const ExtractReport& report);
