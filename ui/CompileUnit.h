// SPDX-License-Identifier: MIT
#pragma once
// The window unit: the main window, its controls, and the progress a run reports through.

#include "CompileRun.h"
#include "ListBox.h"
#include "NameText.h"
#include "NotFoundHints.h"
#include "PaintHold.h"

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QFileDialog;
class QLabel;
class QPushButton;
class QStatusBar;
class TForm1;

// The window's side of a run: status text and list-box lines go to the form's controls.
class TFormProgress : public CompileProgress {
public:
    explicit TFormProgress(TForm1& form) : form_(form), hints_(std::make_shared<NotFoundHints>()) {}

    // A status begins a step and is shown at once; a count going down is shown with the frame.
    void SetStatus(const std::string& text) override;
    void SetCountdown(std::size_t remaining) override;
    // Both throw "Unable to insert a line" when the list box does not take the line.
    void AddNotFound(const DefinitionLine& line) override;
    void AddConverted(const DefinitionLine& line) override;
    void ProcessMessages() override;
    // The run's missing lines get their hints from the working directory as it is now.
    void BeginRun();
    // Paints every control whose paints are still held, so the run's end shows at once.
    void EndRun();

private:
    TForm1& form_;
    PaintHold paints_;
    // Tooltips for missing lines whose file exists in another letter case or with "/" for "\";
    // shared with the list box, which may ask for them after this progress is gone.
    std::shared_ptr<NotFoundHints> hints_;
    bool hintsShown_ = false;
};

// The form as designed: its components and its handlers. The run's state and the event handling
// beyond the handlers live in the unit (CompileUnit.cpp).
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    QPushButton* ButtonStart;
    QPushButton* ButtonClose;
    QLabel* Label2;
    QLabel* Label3;
    TListBox* ListBoxInvalid;
    TListBox* ListBoxValid;
    QStatusBar* StatusBar;
    QLabel* Label4;
    QFileDialog* SaveDialog;

    void ButtonStartClick();
    void ButtonCloseClick();
    void FormCreate();
    void FormClose();
};

// The unit's list of found media lines: created by FormCreate, destroyed by FormClose.
extern std::unique_ptr<FoundImageList> FoundImages;

// Sets `form`'s font for a screen of `logicalDpi` (96 as designed) and places its controls for
// that font's text height.
void ScaleForm(TForm1& form, qreal logicalDpi);

// "Themecompiler" for ".../ThemeCompiler.bin": the file name without its folder, cut before its
// first full stop, every letter after the first in lower case.
QString ApplicationTitleOf(const QString& executablePath);
// The title of this process, from its executable's path.
QString ApplicationTitle();
// Names the application for the window system: its title and its desktop entry.
void SetUpApplication();

// The error box's text: `text` as ShownErrorText gives it, decoded as NameText decodes a line.
QString ErrorBoxText(const std::string& text);
// The error box's informative text: for a file that was not found, its full path, and for
// Theme.Dat where it must be; empty for other errors.
QString ErrorBoxInformativeText(const std::exception& error, const QString& workingFolder);
// The error box's details: what failed, on which file, in which working folder, and what the
// system said; empty when the error tells none of it.
QString ErrorBoxDetails(const std::exception& error, const QString& workingFolder);
// The warning after a run whose definition text held line feeds without a carriage return.
QString LineEndWarningText(std::uint64_t bareLineFeeds);
