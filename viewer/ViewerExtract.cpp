// SPDX-License-Identifier: MIT
#include "ViewerExtract.h"

#include "EscapeName.h"
#include "FileError.h"
#include "SafeFolder.h"
#include "ThemeOpener.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QtConcurrent>

#include <algorithm>
#include <climits>

namespace {

QString Shown(std::string_view text) {
    return QString::fromStdString(EscapeName(text));
}

// Opens `folder` as `extract` does with it; a report of the problem when it cannot be.
template <typename Extract>
ExtractReport InFolder(const ThemeDocument& document, const QString& folder, Extract extract) {
    // The folder is checked before anything is opened; a problem found there becomes the report's
    // only item, and the theme is not read.
    const std::string dir = folder.toStdString();
    ExtractReport report;
    if (auto problem = ExtractFolderProblem(dir)) {
        report.items.push_back(*problem);
        return report;
    }
    try {
        // Open, Protect and NewReader all run before `extract` is called, so the extract always
        // receives a folder that already guards the theme's own file.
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
    // The lambda is called within InFolder before this function returns, so capturing `options` by
    // reference is enough; they reach ExtractTheme unchanged.
    return InFolder(document, folder, [&](ThemeReader& reader, SafeFolder& safe) {
        return ExtractTheme(reader, safe, options);
    });
}

ExtractReport ExtractRows(const ThemeDocument& document, const std::vector<qint64>& rows,
                          const QString& folder, const ExtractOptions& options) {
    return InFolder(document, folder, [&](ThemeReader& reader, SafeFolder& safe) {
        std::vector<PackedFile> files;
        try {
            // ThemeRows reads through the same reader the extract later uses; rows are taken in
            // the order given, and a row listed twice is pushed twice.
            ThemeRows themeRows(document.Index(), reader);
            for (qint64 index : rows)
                if (ThemeRow row = themeRows.Row(index); row.packed)
                    files.push_back(*row.packed);
        } catch (const FileError& error) {
            // A failure while looking up rows goes into themeError instead of items, so
            // ExtractProblems reports it through ThemeOpenError, and no file is extracted.
            ExtractReport report;
            report.themeError = error;
            return report;
        }
        return ExtractPackedFiles(reader, safe, files, options);
    });
}

QStringList ExtractProblems(const ExtractReport& report) {
    QStringList lines;
    // Every outcome except kSameBytes counts as a problem, so a file already holding the theme's
    // bytes is left out of the list.
    for (const ExtractItem& item : report.items)
        if (item.outcome != ExtractOutcome::kSameBytes)
            lines << Shown(item.name) + QStringLiteral(": ") + Shown(item.reason);
    // The theme error, if any, is always the last line, after the per-file lines.
    if (report.themeError)
        lines << Shown(ThemeOpenError(*report.themeError));
    return lines;
}

ExtractJob::ExtractJob(QMainWindow* window, const QString& folder, qint64 files, Work work)
    : QObject(window), window_(window), folder_(folder), files_(files), work_(std::move(work)) {
    // Runs on this object's thread once the pool work ends: the dialog is reset, and looking_
    // decides whether this was the dry run (Looked) or the real extract (Done).
    connect(&watcher_, &QFutureWatcherBase::finished, this, [this] {
        if (progress_)
            progress_->reset();
        const ExtractReport report = watcher_.result();
        if (looking_)
            Looked(report);
        else
            Done(report);
    });
    // Progress set by the promise on the pool thread reaches the dialog through the watcher; the
    // QPointer check covers a dialog already gone.
    connect(&watcher_, &QFutureWatcherBase::progressValueChanged, this, [this](int value) {
        if (progress_)
            progress_->setValue(value);
    });
    // The first pass only looks (dryRun), so the question about existing files can be asked before
    // anything is written.
    ExtractOptions look;
    look.dryRun = true;
    Run(look, tr("Looking at the files in %1...").arg(folder_));
}

// Setting the shared flag makes carryOn return false, and waiting keeps work_ and watcher_ alive
// until the pool task has finished; progress_ reads null if the dialog went with the window, and
// delete then does nothing.
ExtractJob::~ExtractJob() {
    cancelled_->store(true);
    watcher_.waitForFinished();
    delete progress_;
}

void ExtractJob::Run(const ExtractOptions& options, const QString& label) {
    // The dialog is built once and reused for the second pass; auto reset and close are off so
    // reaching the maximum at the end of the look does not close it between passes.
    if (!progress_) {
        progress_ = new QProgressDialog(window_);
        progress_->setWindowModality(Qt::WindowModal);
        progress_->setWindowTitle(tr("Extract"));
        progress_->setMinimumDuration(100);
        progress_->setAutoReset(false);
        progress_->setAutoClose(false);
        // The lambda captures the shared flag, not `this`, so a late cancel never reaches into a
        // deleted job.
        connect(progress_, &QProgressDialog::canceled, this,
                [cancelled = cancelled_] { cancelled->store(true); });
    }
    // Zero files still gives a range of 0..1 rather than 0..0; a count beyond int, for example
    // five billion, is clamped to INT_MAX - 1.
    const int steps = static_cast<int>(std::clamp<qint64>(files_, 1, INT_MAX - 1));
    progress_->setLabelText(label);
    progress_->setRange(0, steps);
    progress_->setValue(0);
    watcher_.setFuture(QtConcurrent::run(
        [work = work_, options, cancelled = cancelled_, steps](QPromise<ExtractReport>& promise) {
            promise.setProgressRange(0, steps);
            ExtractOptions running = options;
            // The engine reports a running count; it is capped at `steps`, so more done than
            // counted, as when rows with nothing packed are counted, stays at the maximum, and
            // each call returns false once the flag is set.
            running.carryOn = [&](std::int64_t done) {
                promise.setProgressValue(static_cast<int>(std::min<std::int64_t>(done, steps)));
                return !cancelled->load();
            };
            promise.addResult(work(running));
        }));
}

void ExtractJob::Looked(const ExtractReport& report) {
    // Cleared first, so the next finished signal goes to Done.
    looking_ = false;
    // Files and the definition file that already exist with other bytes; for example 3 files plus
    // the definition gives 4.
    const qint64 there = report.leftAlone + (report.definitionLeftAlone ? 1 : 0);
    if (report.cancelled) {
        window_->statusBar()->showMessage(tr("Extract cancelled: nothing written"));
        deleteLater();
        return;
    }
    // Default options: no dry run, and when nothing differs the extract starts without a question.
    ExtractOptions options;
    if (there > 0) {
        QMessageBox question(QMessageBox::Question, tr("Extract"),
                             tr("%n file(s) in %1 already exist with other bytes.", nullptr,
                                static_cast<int>(std::min<qint64>(there, INT_MAX)))
                                 .arg(folder_),
                             QMessageBox::NoButton, window_);
        question.setInformativeText(tr("Replace them with the theme's, or skip them and keep "
                                       "them as they are?"));
        QPushButton* replace = question.addButton(tr("Replace"), QMessageBox::DestructiveRole);
        QPushButton* skip = question.addButton(tr("Skip"), QMessageBox::AcceptRole);
        question.addButton(QMessageBox::Cancel);
        // Skip is the default, so pressing Enter keeps the files already there.
        question.setDefaultButton(skip);
        question.exec();
        if (question.clickedButton() == replace) {
            options.existing = ExistingFile::kReplace;
        } else if (question.clickedButton() != skip) {
            window_->statusBar()->showMessage(tr("Extract cancelled: nothing written"));
            deleteLater();
            return;
        }
    }
    // The second pass reuses the dialog, the flag and the same work, now with the answer given.
    Run(options, tr("Extracting into %1...").arg(folder_));
}

void ExtractJob::Done(const ExtractReport& report) {
    // The summary always goes to the status bar; the box appears only for an incomplete extract or
    // for problems, showing the first 10 lines and all of them under details.
    const QString summary = QString::fromStdString(ExtractSummary(report));
    window_->statusBar()->showMessage(summary);
    const QStringList problems = ExtractProblems(report);
    if (!ExtractComplete(report) || !problems.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, tr("Extract"), summary, QMessageBox::Ok, window_);
        box.setDetailedText(problems.join('\n'));
        box.setInformativeText(problems.mid(0, 10).join('\n'));
        box.exec();
    }
    deleteLater();
}
