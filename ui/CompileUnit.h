// SPDX-License-Identifier: MIT
#pragma once
// The window unit: the main window, its controls, and the progress a run reports through.

#include "CaseHint.h"
#include "CompileRun.h"
#include "ListBox.h"
#include "PaintHold.h"

#include <QMainWindow>
#include <QString>

#include <memory>
#include <string>

class QFileDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QStatusBar;
class TForm1;

// The window's side of a run: status text and list-box lines go to the form's controls.
class TFormProgress : public CompileProgress {
public:
    explicit TFormProgress(TForm1& form) : form_(form) {}

    void SetStatus(const std::string& text) override;
    // Both throw "Unable to insert a line" when the list box does not take the line.
    void AddNotFound(const DefinitionLine& line) override;
    void AddConverted(const DefinitionLine& line) override;
    void ProcessMessages() override;
    // Forgets what earlier runs saw of the folders.
    void BeginRun() { hints_ = CaseHints(); }
    // Paints every control whose paints are still held, so the run's end shows at once.
    void EndRun();

private:
    TForm1& form_;
    PaintHold paints_;
    // Tooltips for missing lines whose file exists in another letter case.
    CaseHints hints_;
};

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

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

    // True from a press of Start until its run (and any error box) has ended.
    bool RunInProgress() const { return runInProgress_; }

    // Places every control for a font of text height `textHeight` (13 as designed).
    void PlaceControls(int textHeight);

protected:
    // A close asked for during a run is held until the run has ended.
    void closeEvent(QCloseEvent* event) override;

private:
    bool ExecuteSaveDialog(QString& fileName);
    void ShowError(const std::string& text);

    QScrollArea* scroller_;
    QWidget* client_;
    TFormProgress progress_;
    QString lastFileName_;
    bool runInProgress_ = false;
    bool closeHeld_ = false;
};

// The unit's list of found media lines: created by FormCreate, destroyed by FormClose.
extern std::unique_ptr<FoundImageList> FoundImages;

// "Themecompiler" for ".../ThemeCompiler.bin": the file name without its folder, cut before its
// first full stop, every letter after the first in lower case.
QString ApplicationTitleOf(const QString& executablePath);
// The title of this process, from its executable's path.
QString ApplicationTitle();
// Names the application for the window system: its title and its desktop entry.
void SetUpApplication();

// The error box's text: `text` with a full stop appended when its last character's code is above
// that of the full stop.
QString ErrorBoxText(const std::string& text);

// Text height of the form's font at `logicalDpi` (13 at 96 dpi); all positions scale with it.
int FormTextHeight(qreal logicalDpi);
// The form's font: "MS Sans Serif" 8 point, or the system's sans-serif face at the same
// character height where that face is missing.
QFont FormFont(qreal logicalDpi);
