// SPDX-License-Identifier: MIT
#pragma once
// Drives the window's modal dialogs from inside their own event loops, as a user would.

#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QMessageBox;
class QWidget;

// What a save dialog showed when it opened.
struct SaveDialogSeen {
    QString directory;
    QString offeredName; // the text of its file-name field
    QString title;
    QStringList nameFilters;
    QString defaultSuffix;
    bool confirmsOverwrite = true;
    bool nativeDialog = true;
};

// What an error box showed.
struct ErrorBoxSeen {
    QString title;
    QString text;
    int icon = -1;
    int buttons = 0;
};

// Runs `act` on the modal widget of class `className` once it is up (polls; gives up after ~5 s).
void WhenModal(const char* className, std::function<void(QWidget*)> act, int triesLeft = 500);

// Answers the next save dialog: records it into `seen` (when given), then types `name` into its
// file-name field and accepts; an empty name cancels.
void AnswerSaveDialog(const QString& name, SaveDialogSeen* seen = nullptr,
                      std::function<void()> beforeAccept = {});

// Records the next error box into `seen` and presses OK.
void AnswerErrorBox(ErrorBoxSeen* seen);
