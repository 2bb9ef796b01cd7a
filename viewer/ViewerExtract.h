// SPDX-License-Identifier: MIT
#pragma once
// Extracting from the viewer through the extract engine it shares with themetool: the same safe
// folder, the same refusals, the same report; run off the window's thread.

#include "ThemeDocument.h"
#include "ThemeExtract.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QMainWindow;
class QProgressDialog;

// Every packed file and Theme.Dat, beneath `folder`, as `themetool extract THEME FOLDER`.
ExtractReport ExtractAll(const ThemeDocument& document, const QString& folder,
                         const ExtractOptions& options = {});

// The packed files of `rows` (theme rows; rows with nothing packed are passed over) beneath
// `folder`, each at its media path.
ExtractReport ExtractRows(const ThemeDocument& document, const std::vector<qint64>& rows,
                          const QString& folder, const ExtractOptions& options = {});

// One line for each file the report names as not written as the theme has it: "NAME: REASON".
QStringList ExtractProblems(const ExtractReport& report);

// One extract into a folder, run on Qt's thread pool: first a look at the files already there;
// when some have other bytes, one question (Replace, Skip, Cancel); then the extract, with
// progress and Cancel once it takes over 100 ms. The report goes to the window's status bar, and
// what was not written to a message box. Deletes itself when done; deleted before, it cancels
// and waits for its work.
class ExtractJob : public QObject {
    Q_OBJECT
public:
    // Runs the engine over the theme with the options given; called off the window's thread.
    using Work = std::function<ExtractReport(const ExtractOptions&)>;

    // Starts at once; `files` is how many packed files `work` goes through, for the progress.
    ExtractJob(QMainWindow* window, const QString& folder, qint64 files, Work work);
    ~ExtractJob() override;

private:
    void Run(const ExtractOptions& options, const QString& label);
    void Looked(const ExtractReport& report);
    void Done(const ExtractReport& report);

    QMainWindow* window_;
    QString folder_;
    qint64 files_;
    Work work_;
    bool looking_ = true;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    QFutureWatcher<ExtractReport> watcher_;
    QPointer<QProgressDialog> progress_;
};
