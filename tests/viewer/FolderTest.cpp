// SPDX-License-Identifier: MIT
// The theme beside its folder: each line marked as themetool verify finds the same folder.
#include "ViewerSupport.h"

#include "ThemeTool.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;
using testsupport::WriteFile;

// Compiles `folder` into `theme` with themetool.
void Compile(const fs::path& folder, const fs::path& theme) {
    std::ostringstream out, err;
    // A failed ASSERT returns only from this helper. A test using it then goes on to work with a
    // theme that may not exist.
    ASSERT_EQ(RunThemeTool({"compile", "--quiet", "-C", folder.string(), theme.string()}, out, err),
              kExitGood)
        << err.str();
}

struct Verified {
    // Lines whose file matches are absent, so an empty map means the folder agrees with the theme.
    std::map<std::string, std::string> files; // line -> "kind" or "unreadable: why"
    std::vector<std::string> text;            // what verify says of the definition text
};

// What `themetool verify THEME FOLDER` prints, line by line.
Verified VerifyByTool(const fs::path& theme, const fs::path& folder) {
    std::ostringstream out, err;
    // verify's exit code is ignored; only its printed lines are compared.
    RunThemeTool({"verify", theme.string(), folder.string()}, out, err);
    Verified verified;
    std::istringstream lines(out.str());
    // A finding about a packed file names the file's path inside the folder within parentheses
    // after the line. Text findings are kept whole.
    const std::string in = " (" + folder.string() + "/";
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(": ");
        const std::string kind = line.substr(0, colon), rest = line.substr(colon + 2);
        if (kind == "definition text") {
            verified.text.push_back(line);
        } else if (const size_t at = rest.find(in); at != std::string::npos) {
            // "LINE (PATH)" or "LINE (PATH: ERROR)".
            const std::string path = rest.substr(at + 2, rest.size() - at - 3);
            // For "Dir=dir.bmp (F/dir.bmp: File access denied)", path is "F/dir.bmp: File access
            // denied" once " (" and ")" are dropped. The map then gets "unreadable" plus ": File
            // access denied".
            const size_t error = path.find(": ");
            verified.files[rest.substr(0, at)] =
                error == std::string::npos ? kind : kind + path.substr(error);
        }
    }
    return verified;
}

// What the viewer marks, row by row, and says of the rest.
Verified VerifyByViewer(ViewerWindow& window, const fs::path& theme, const fs::path& folder) {
    // The spy is made before OpenTheme so that an emission during the open is not missed. Its
    // first argument tells whether the comparison succeeded.
    QSignalSpy compared(&window, &ViewerWindow::ComparisonDone);
    window.OpenTheme(QString::fromStdString(theme.string()),
                     QString::fromStdString(folder.string()));
    // A throw, unlike ASSERT, works in a function that returns a value. Google Test reports the
    // uncaught exception as a failure of the test.
    if (!compared.wait(20000) || !compared.front().front().toBool())
        throw std::runtime_error("no comparison: " + Note(window, "Problem").toStdString());
    Verified verified;
    const ThemeFilterModel& model = Lines(window);
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString mark = model.index(row, ThemeModel::kFolderColumn).data().toString();
        // Only rows with a folder mark are recorded, matching verify, which lists only differing
        // files.
        if (!mark.isEmpty())
            verified
                .files[model.index(row, ThemeModel::kTextColumn).data().toString().toStdString()] =
                mark.toStdString();
    }
    // Findings in the note are about no row. They get " elsewhere" so they cannot be mistaken for
    // a row's mark of the same kind.
    for (const QString& line :
         Note(window, "Differences from the folder on no line").split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("definition text: "))
            verified.text.push_back(line.toStdString());
        else if (QRegularExpressionMatch m = QRegularExpression("^(\\w+): (.*) \\(").match(line);
                 m.hasMatch())
            verified.files[m.captured(2).toStdString()] =
                m.captured(1).toStdString() + " elsewhere";
    }
    return verified;
}

TEST(ViewerFolder, MarksEachLineAsThemetoolVerifyFindsTheFolder) {
    ScratchDir scratch;
    const fs::path folder = scratch / "src", theme = scratch / "t.thm";
    // Same and Twice name an unchanged file, Name and the first part of each line are plain text,
    // and Still names a file that never exists. None of these should be marked.
    const std::vector<std::string> lines = {
        "Name=x",      "Same=same.bmp",    "Edit=edit.bmp", "Grow=sounds/grow.wav", "Gone=gone.gif",
        "New=new.jpg", "Still=still.jpeg", "Dir=dir.bmp",   "Twice=same.bmp"};
    std::string definition;
    for (const std::string& line : lines)
        definition += line + "\r\n";
    fs::create_directories(folder / "sounds");
    WriteFile(folder / "Theme.Dat", definition);
    for (const char* file : {"same.bmp", "gone.gif", "dir.bmp"})
        WriteFile(folder / file, std::string("content of ") + file);
    WriteFile(folder / "edit.bmp", "0123456789");
    WriteFile(folder / "sounds/grow.wav", "abc");
    Compile(folder, theme);

    // Since the size stays the same, only a byte comparison can see this change.
    WriteFile(folder / "edit.bmp", "0123456780"); // the same size, one byte differs
    WriteFile(folder / "sounds/grow.wav", "abcd");
    fs::remove(folder / "gone.gif");
    // new.jpg did not exist when the theme was compiled, so its line is "added".
    WriteFile(folder / "new.jpg", "new");
    fs::remove(folder / "dir.bmp");
    // A folder now stands where dir.bmp was, and it cannot be read as a file.
    fs::create_directory(folder / "dir.bmp");

    const std::map<std::string, std::string> expected = {
        {"Edit=edit.bmp", "changed"},
        {"Grow=sounds/grow.wav", "changed"},
        {"Gone=gone.gif", "vanished"},
        {"New=new.jpg", "added"},
        {"Dir=dir.bmp", "unreadable: File access denied"}};
    const Verified byTool = VerifyByTool(theme, folder);
    ViewerWindow window;
    const Verified byViewer = VerifyByViewer(window, theme, folder);
    EXPECT_EQ(byTool.files, expected);
    EXPECT_EQ(byViewer.files, expected);
    EXPECT_TRUE(byTool.text.empty());
    EXPECT_TRUE(byViewer.text.empty());

    // Only the rows that differ, through the window's own filter.
    auto& kinds = Find<QComboBox>(window, "kinds");
    ThemeFilterModel& rows = Lines(window);
    // The read waits for AfterFilter, so that rows are taken only once the chosen kind has been
    // applied.
    AfterFilter(rows,
                [&] { kinds.setCurrentIndex(kinds.findData(ThemeFilterModel::kDifferingKinds)); });
    std::vector<std::string> shown;
    for (int row = 0; row < rows.rowCount(); ++row)
        shown.push_back(rows.index(row, ThemeModel::kTextColumn).data().toString().toStdString());
    // Rows keep the definition's order.
    EXPECT_EQ(shown, (std::vector<std::string>{"Edit=edit.bmp", "Grow=sounds/grow.wav",
                                               "Gone=gone.gif", "New=new.jpg", "Dir=dir.bmp"}));
}

// Differences on no line of the theme: its definition text, and a file added by a line the
// theme does not have. The viewer says them as verify does.
TEST(ViewerFolder, SaysWhatLiesOnNoLineAsVerifyDoes) {
    ScratchDir scratch;
    const fs::path folder = scratch / "src", theme = scratch / "t.thm";
    // The theme is compiled once, from A=a.bmp and B=2. Each case then rewrites only Theme.Dat and
    // compares it with that same theme.
    fs::create_directories(folder);
    WriteFile(folder / "Theme.Dat", "A=a.bmp\r\nB=2\r\n");
    WriteFile(folder / "a.bmp", "a");
    Compile(folder, theme);
    const struct {
        std::string definition;
        std::map<std::string, std::string> files;
        size_t textFindings;
    } cases[] = {
        {"A=a.bmp\r\nB=3\r\n", {}, 1},
        {"A=a.bmp\r\nB=2\r\nC=c.bmp\r\n", {{"C=c.bmp", "added elsewhere"}}, 1},
        {"A=a.bmp\r\n", {}, 1},
        {"A=a.bmp\r\nB=2\r\n", {}, 0},
    };
    // c.bmp is written after compiling, so the line C=c.bmp, which the theme lacks, finds a file
    // that is new to it.
    WriteFile(folder / "c.bmp", "c");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        WriteFile(folder / "Theme.Dat", c.definition);
        Verified byTool = VerifyByTool(theme, folder);
        ViewerWindow window;
        const Verified byViewer = VerifyByViewer(window, theme, folder);
        EXPECT_EQ(byViewer.text, byTool.text);
        EXPECT_EQ(byViewer.text.size(), c.textFindings);
        // The tool's findings get the same " elsewhere" suffix the viewer adds, so both maps can
        // be compared directly.
        for (auto& [line, kind] : byTool.files)
            kind += " elsewhere";
        EXPECT_EQ(byViewer.files, byTool.files);
        EXPECT_EQ(byViewer.files, c.files);
    }
}

// The note of differences on no line belongs to the window, whichever theme was opened before:
// shown inside it, never as a window of its own, and one only.
TEST(ViewerFolder, TheNoteOfDifferencesOnNoLineIsAVisibleChildOfTheWindow) {
    ScratchDir scratch;
    const fs::path folder = scratch / "src", theme = scratch / "t.thm";
    fs::create_directories(folder);
    WriteFile(folder / "Theme.Dat", "A=1\r\n");
    Compile(folder, theme);
    // A=1 is packed while the folder says A=2, so each open gives a definition-text finding to
    // show.
    WriteFile(folder / "Theme.Dat", "A=2\r\n");
    ViewerWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString name = QStringLiteral("Differences from the folder on no line");
    // Opening the same theme three times checks that a reopen replaces the note rather than adding
    // a second one.
    for (int open = 0; open < 3; ++open) {
        SCOPED_TRACE(open);
        VerifyByViewer(window, theme, folder);
        QList<QLabel*> notes;
        for (QLabel* label : window.findChildren<QLabel*>())
            if (label->accessibleName() == name)
                notes.push_back(label);
        ASSERT_EQ(notes.size(), 1);
        EXPECT_FALSE(notes.front()->isWindow());
        EXPECT_EQ(notes.front()->window(), &window);
        EXPECT_TRUE(notes.front()->isVisible());
        EXPECT_TRUE(notes.front()->text().startsWith("definition text: "))
            << notes.front()->text().toStdString();
        // No other top-level widget may be visible, so the note cannot have slipped out as a
        // window of its own.
        for (QWidget* top : QApplication::topLevelWidgets())
            EXPECT_TRUE(top == &window || !top->isVisible())
                << top->metaObject()->className() << " " << top->accessibleName().toStdString();
    }
}

TEST(ViewerFolder, AFolderWithoutItsDefinitionFileIsToldPlainly) {
    ScratchDir scratch;
    const fs::path folder = scratch / "src";
    fs::create_directories(folder);
    WriteFile(folder / "Theme.Dat", "A=1\r\n");
    Compile(folder, scratch / "t.thm");
    // The definition file is removed only after compiling, so the theme itself is intact.
    fs::remove(folder / "Theme.Dat");
    ViewerWindow window;
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    QSignalSpy compared(&window, &ViewerWindow::ComparisonDone);
    window.CompareWithFolder(QString::fromStdString(folder.string()));
    ASSERT_TRUE(compared.wait(20000));
    // The comparison is done, but it reports failure, and the problem note names the missing path.
    EXPECT_FALSE(compared.front().front().toBool());
    EXPECT_TRUE(
        Note(window, "Problem")
            .contains(QString::fromStdString((folder / "Theme.Dat").string() + ": File not found")))
        << Note(window, "Problem").toStdString();
    // The theme's single line A=1 is still listed even though the comparison failed.
    EXPECT_EQ(Lines(window).rowCount(), 1);
}

} // namespace
