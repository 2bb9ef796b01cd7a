// SPDX-License-Identifier: MIT
// The viewer's window and model, headless, over themes made by hand.
#include "ViewerSupport.h"

#include "BufferThemeSource.h"
#include "EntryContent.h"
#include "EntryView.h"
#include "MediaLine.h"
#include "ThemeModel.h"
#include "ThemeReader.h"
#include "ThemeTool.h"
#include "ViewerExtract.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QAudioDevice>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testsupport::HandMadeTheme;
using testsupport::PackedFiles;
using testsupport::ScratchDir;
using testsupport::WriteFile;

// Tests a headless viewer window and its filter model over themes built by hand in a scratch
// folder: rows and their kinds, filtering and sorting, decoded pictures and sounds, extraction,
// copying, dragging, recent files, saved geometry and the command line. Each test writes a theme
// with HandMadeTheme, opens it with OpenIn, then reaches the window's parts by object name through
// the support helpers. Rows are compared as theme row numbers through ShownRows, so the expected
// lists stay the same under sorting and filtering. The helpers here read one cell as text, select
// a row and wait for the content pane's details, and grab what the picture widget paints.
// EveryKind builds one fixture that holds every row kind, and several tests share it.
QString Cell(const QAbstractItemModel& model, int row, int column) {
    return model.index(row, column).data().toString();
}

// Selects the row in the Lines tab and returns what the content pane says of it.
QString Select(ViewerWindow& window, int row) {
    // Setting the current index is what changes the entry shown; WaitForEntry runs before the note
    // is read, so the details returned are this row's and not those of the row shown before.
    Find<QTableView>(window, "lines").setCurrentIndex(Lines(window).index(row, 0));
    WaitForEntry(window);
    return Note(window, "Entry details");
}

// What the content pane paints of its picture.
QImage PicturePainted(ViewerWindow& window) {
    // The grab is the widget as painted, not the decoded image; converting to RGB32 lets pixel()
    // values be compared directly with those of the source picture.
    return Find<QWidget>(window, "picture").grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The packed files and the definition lines are independent lists, so a line can lack a packed
// file (a runtime row) and a packed file can lack a line.
struct Fixture {
    PackedFiles packed;
    std::vector<std::string> lines;
};

// Every kind of row: packed media lines, one whose file was missing, plain lines, and a packed
// file no line stands for.
Fixture EveryKind() {
    // Rows come out as 0 Name=Test plain, 1 Background packed, 2 Intro with no packed file so
    // runtime, 3 the empty line plain, 4 Click packed, 5 Version plain, then 6 Extra, packed with
    // no definition line; Extra's bytes are "stray" and never decode.
    return {{{"Background=back.bmp", Encoded(TestPicture(7, 5), "bmp")},
             {"Click=sounds/click.wav", TestWav(1, 8000, 8, 100)},
             {"Extra=extra.bmp", "stray"}},
            {"Name=Test", "Background=back.bmp", "Intro=intro.wav", "", "Click=sounds/click.wav",
             "Version=1"}};
}

TEST(ViewerModel, LinesAndKindsAreThoseOfTheCoresReader) {
    ScratchDir scratch;
    const Fixture fixture = EveryKind();
    const std::string theme = HandMadeTheme(fixture.packed, fixture.lines);
    WriteFile(scratch / "t.thm", theme);
    ViewerWindow window;
    // The window must open the same bytes that the reader below walks, so the two views of the
    // theme can be compared row by row.
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    const ThemeFilterModel& model = Lines(window);

    // The reader's walk, in order: each definition line, then each packed file.
    std::vector<std::string> walkedLines, walkedNames;
    // Collects the reader's walk independently of the model, so each row's text is checked against
    // the core reader and not against the model itself.
    struct Walked : ThemeVisitor {
        ThemeReader& reader;
        std::vector<std::string>& lines;
        std::vector<std::string>& names;
        Walked(ThemeReader& r, std::vector<std::string>& l, std::vector<std::string>& n)
            : reader(r), lines(l), names(n) {}
        void OnPackedFile(const PackedFile& f) override {
            // A packed file's name is put through PackedLine, so it has the same text that a
            // packed-only row shows in the text column.
            names.emplace_back(PackedLine(reader.ReadText(f.name)));
        }
        void OnDefinitionLine(const TextRef& t) override { lines.push_back(reader.ReadText(t)); }
    };
    ThemeReader reader = testsupport::ReaderOverBytes(theme);
    Walked walked(reader, walkedLines, walkedNames);
    // The walk must report nothing for this theme; otherwise the two lists would be partial and
    // the per-row comparison would prove little.
    ASSERT_FALSE(reader.Walk(walked));

    // One kind per model row, in theme order: rows 0 to 5 are the six definition lines and row 6
    // is Extra, the packed file that no line names.
    const std::vector<QString> kinds = {"plain",  "packed", "loaded from disk at runtime", "plain",
                                        "packed", "plain",  "packed, no definition line"};
    ASSERT_EQ(model.rowCount(), static_cast<int>(kinds.size()));
    for (int row = 0; row < model.rowCount(); ++row) {
        SCOPED_TRACE(row);
        // Rows past the definition lines are packed-only rows; there is only one here, so
        // walkedNames.back() is its text.
        const bool line = row < static_cast<int>(walkedLines.size());
        EXPECT_EQ(Cell(model, row, ThemeModel::kTextColumn).toStdString(),
                  line ? walkedLines[static_cast<size_t>(row)] : walkedNames.back());
        EXPECT_EQ(Cell(model, row, ThemeModel::kKindColumn), kinds[static_cast<size_t>(row)]);
        // The line column is the 1-based line number, so row 0 shows "1"; a packed-only row has no
        // line and shows an empty cell.
        EXPECT_EQ(Cell(model, row, ThemeModel::kLineColumn),
                  line ? QString::number(row + 1) : QString());
    }
    // The size column holds the packed file's byte count; row 2 is the runtime Intro line, which
    // has no packed bytes and so shows an empty cell.
    EXPECT_EQ(Cell(model, 1, ThemeModel::kSizeColumn).toStdString(),
              std::to_string(fixture.packed[0].second.size()));
    EXPECT_EQ(Cell(model, 2, ThemeModel::kSizeColumn), QString());
}

TEST(ViewerModel, OnlyARowLongerThanItShowsEndsInAnEllipsis) {
    ScratchDir scratch;
    // Three lengths straddle the limit: kShownBytes minus one, exactly kShownBytes, and one byte
    // over; only the last may be cut.
    const auto shown = static_cast<size_t>(ThemeModel::kShownBytes);
    const std::vector<std::string> lines = {std::string(shown - 1, 'a'), std::string(shown, 'b'),
                                            std::string(shown + 1, 'c')};
    WriteFile(scratch / "t.thm", HandMadeTheme({}, lines));
    ViewerWindow window;
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    const ThemeFilterModel& model = Lines(window);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(Cell(model, 0, ThemeModel::kTextColumn), QString::fromStdString(lines[0]));
    EXPECT_EQ(Cell(model, 1, ThemeModel::kTextColumn), QString::fromStdString(lines[1]));
    // The longer row is cut to exactly kShownBytes bytes, then U+2026 is appended; a row of
    // exactly the limit keeps its full text with no ellipsis.
    EXPECT_EQ(Cell(model, 2, ThemeModel::kTextColumn),
              QString::fromStdString(lines[2].substr(0, shown)) + QChar(0x2026));
}

TEST(ViewerModel, FiltersByKindAndText) {
    ScratchDir scratch;
    const Fixture fixture = EveryKind();
    WriteFile(scratch / "t.thm", HandMadeTheme(fixture.packed, fixture.lines));
    ViewerWindow window;
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    ThemeFilterModel& model = Lines(window);
    // Each case pairs a kind filter and a text with the theme rows that stay shown; with
    // EveryKind, "CLICK" finds row 4 only if matching ignores case, "=" skips only the empty row
    // 3, and "wav" among plain rows finds nothing because Intro counts as runtime.
    const struct {
        ThemeFilterModel::KindFilter kinds;
        QString text;
        std::vector<qint64> rows;
    } cases[] = {
        {ThemeFilterModel::kPackedKinds, "", {1, 4, 6}},
        {ThemeFilterModel::kRuntimeKind, "", {2}},
        {ThemeFilterModel::kPlainKind, "", {0, 3, 5}},
        {ThemeFilterModel::kAllKinds, "CLICK", {4}},
        {ThemeFilterModel::kAllKinds, "=", {0, 1, 2, 4, 5, 6}},
        {ThemeFilterModel::kPackedKinds, ".bmp", {1, 6}},
        {ThemeFilterModel::kPlainKind, "wav", {}},
        {ThemeFilterModel::kAllKinds, "", {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        // std::to_string accepts the kind filter only because KindFilter converts to an integer.
        SCOPED_TRACE(c.text.toStdString() + " kinds " + std::to_string(c.kinds));
        // The change is made inside AfterFilter and only checked after it returns, so the rows
        // compared are those the new filter produced.
        AfterFilter(model, [&] { model.SetFilter(c.kinds, c.text); });
        EXPECT_EQ(ShownRows(model), c.rows);
    }
    // Through the window's own controls.
    auto& kinds = Find<QComboBox>(window, "kinds");
    // The combo's item data holds KindFilter values, so findData selects the runtime entry just as
    // a user's choice would, and that leaves only Intro.
    AfterFilter(model,
                [&] { kinds.setCurrentIndex(kinds.findData(ThemeFilterModel::kRuntimeKind)); });
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(Cell(model, 0, ThemeModel::kTextColumn), "Intro=intro.wav");
}

TEST(ViewerContent, APackedImageDecodesToThePictureItWasMadeFrom) {
    ScratchDir scratch;
    const QImage picture = TestPicture(7, 5);
    const Fixture fixture = EveryKind();
    WriteFile(scratch / "t.thm", HandMadeTheme(fixture.packed, fixture.lines));
    ViewerWindow window;
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    window.show();
    // Row 1 is the packed Background, a 7 by 5 BMP; its details begin with the size, joined by
    // U+00D7, and then the format.
    const QString details = Select(window, 1);
    EXPECT_TRUE(details.startsWith(QStringLiteral("7 \u00d7 5, BMP"))) << details.toStdString();
    // A small picture is shown at its own size, never scaled up to fit.
    const QImage decoded = PicturePainted(window);
    ASSERT_EQ(decoded.size(), picture.size());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ASSERT_EQ(decoded.pixel(x, y), picture.pixel(x, y)) << x << "," << y;
}

TEST(ViewerContent, ASoundsDetailsAreThoseOfTheWavMadeHere) {
    // The seconds are frames divided by rate, printed to two decimals: 11025/22050 is 0.50,
    // 12000/8000 is 1.50 and 441/44100 is 0.01.
    const struct {
        int channels, rate, bits, frames;
        const char* seconds;
    } cases[] = {{2, 22050, 16, 11025, "0.50 s"},
                 {1, 8000, 8, 12000, "1.50 s"},
                 {1, 44100, 24, 441, "0.01 s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " " + std::to_string(c.rate) + " " +
                     std::to_string(c.bits));
        const QByteArray wav =
            QByteArray::fromStdString(TestWav(c.channels, c.rate, c.bits, c.frames));
        // Decoding takes only the bytes and the line, so no window is needed; the wav file name in
        // the line chooses the sound decoder.
        const EntryContent content = DecodeEntry(wav, "Click=click.wav");
        ASSERT_EQ(content.kind, EntryContent::kSound);
        EXPECT_EQ(content.sound.channels, c.channels);
        EXPECT_EQ(content.sound.rate, c.rate);
        EXPECT_EQ(content.sound.bits, c.bits);
        EXPECT_EQ(content.sound.frames, c.frames);
        const QString details = DescribeContent(content, wav.size());
        EXPECT_TRUE(details.startsWith("WAV")) << details.toStdString();
        EXPECT_TRUE(details.contains(QStringLiteral("%1 Hz").arg(c.rate))) << details.toStdString();
        EXPECT_TRUE(details.contains(c.seconds)) << details.toStdString();
    }
}

TEST(ViewerContent, AnEntryThatDoesNotDecodeSaysSo) {
    const std::string wav = TestWav(1, 8000, 8, 100);
    // The line's extension decides what the bytes are expected to be: a known image or sound
    // extension whose bytes fail becomes kUndecodable, and ".txt" is no media kind, so it stays
    // kBytes with a byte count; the upper-case "JPG" is still treated as an image, and empty bytes
    // report "0 bytes".
    const struct {
        const char* line;
        std::string bytes;
        EntryContent::Kind kind;
        const char* says;
    } cases[] = {
        {"Back=back.bmp", "not a picture", EntryContent::kUndecodable, "Named as a BMP image"},
        {"Logo=logo.JPG", "\xff\xd8\xff broken", EntryContent::kUndecodable, "JPG image"},
        // A WAV cut inside its header.
        {"Click=click.wav", wav.substr(0, 30), EntryContent::kUndecodable, "Named as a WAV sound"},
        {"Notes=notes.txt", "plain bytes", EntryContent::kBytes, "11 bytes"},
        {"Empty=empty.gif", "", EntryContent::kUndecodable, "its 0 bytes do not decode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QByteArray bytes = QByteArray::fromStdString(c.bytes);
        const EntryContent content = DecodeEntry(bytes, c.line);
        EXPECT_EQ(content.kind, c.kind);
        const QString details = DescribeContent(content, bytes.size());
        EXPECT_TRUE(details.contains(c.says)) << details.toStdString();
    }
    // Twelve bytes fill eight hex pairs, a double gap, then four pairs; the four absent pairs are
    // padded three characters each, so the "|" column lines up with a full row, and 0x01 is
    // printed as a dot.
    EXPECT_EQ(HexText("plain bytes\x01", 64).toStdString(),
              // The printable column starts where it does on a full row of sixteen.
              "00000000  70 6c 61 69 6e 20 62 79  74 65 73 01             "
              " |plain bytes.|\n");
}

TEST(ViewerContent, TheWindowShowsAnUndecodableEntryAndItsBytes) {
    ScratchDir scratch;
    WriteFile(scratch / "t.thm",
              HandMadeTheme({{"Back=back.bmp", "not a picture"}}, {"Back=back.bmp"}));
    ViewerWindow window;
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    // Here the same undecodable BMP entry is checked as the window shows it in the details note,
    // not as DescribeContent writes it.
    const QString details = Select(window, 0);
    EXPECT_TRUE(details.contains("do not decode as an image")) << details.toStdString();
    EXPECT_TRUE(Note(window, "Entry details").contains("do not decode as an image"));
}

// Every seed of the reader's fuzz corpus, a folder and a missing file: each opens, or tells
// why not in the reader's own words, and nothing crashes.
TEST(ViewerOpen, CraftedThemesOpenOrSayWhyNot) {
    // One window is reused for every path, so an open that fails must also clear whatever the last
    // good theme left in it.
    ViewerWindow window;
    std::vector<fs::path> paths;
    // THEME_READER_CORPUS is a path given at build time, and every entry in it is tried, whatever
    // its name.
    for (const auto& entry : fs::directory_iterator(THEME_READER_CORPUS))
        paths.push_back(entry.path());
    // At least five seeds, so that the loop does cover both outcomes.
    ASSERT_GE(paths.size(), 5u);
    int broken = 0;
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.filename().string());
        // The core reader's Check is the judge: the window must open exactly those files that pass
        // it and refuse the others.
        const auto problem = ThemeReader::OpenFile(path.string()).Check();
        const bool opened = OpenIn(window, path);
        EXPECT_EQ(opened, !problem);
        if (problem) {
            ++broken;
            // The refusal must quote the reader's own Describe text after the "not a theme file: "
            // prefix.
            EXPECT_TRUE(
                Note(window, "Problem")
                    .contains(QString::fromStdString("not a theme file: " + problem->Describe())))
                << Note(window, "Problem").toStdString();
            // No rows remain after a failed open, even when the theme before it opened with rows.
            EXPECT_EQ(Lines(window).rowCount(), 0);
        } else {
            EXPECT_EQ(Note(window, "Problem"), QString());
            // Every row can be read and shown.
            for (int row = 0; row < Lines(window).rowCount(); ++row) {
                // Selecting each row makes the window decode every entry of a crafted file, so a
                // bad entry surfaces here and not only at open.
                Select(window, row);
                EXPECT_FALSE(Cell(Lines(window), row, ThemeModel::kKindColumn).isEmpty());
            }
        }
    }
    // The corpus must hold at least one broken seed, or the failure branch above never ran.
    EXPECT_GT(broken, 0);
    ScratchDir scratch;
    // A folder and a missing path are refused with their own messages, not with the reader's.
    EXPECT_FALSE(OpenIn(window, scratch.Path()));
    EXPECT_TRUE(Note(window, "Problem").contains("is a folder, not a theme file"))
        << Note(window, "Problem").toStdString();
    EXPECT_FALSE(OpenIn(window, scratch / "missing.thm"));
    EXPECT_TRUE(Note(window, "Problem").contains("missing.thm cannot be shown"))
        << Note(window, "Problem").toStdString();
}

// The extract of chosen rows refuses what themetool extract refuses, for the same reasons.
TEST(ViewerExtract, RefusesWhatThemetoolExtractRefuses) {
    ScratchDir scratch;
    const fs::path outside = scratch / "outside";
    fs::create_directories(outside);
    WriteFile((outside / "kept.bmp").string(), "kept");
    // Good and Deep are safe names; Up escapes the folder, Abs is absolute, Link is the name of a
    // symlink made below, Empty names no file, Self is the hard link to the theme, and Again names
    // good.bmp a second time.
    const std::vector<std::string> lines = {
        "Good=good.bmp", "Up=../evil.bmp", "Abs=/abs/evil.bmp", "Link=link.bmp",
        "Deep=sub/deep.wav", "Empty=.bmp/", "Self=t.thm.bmp",
        // Another spelling of a name already written, with other bytes.
        "Again=./good.bmp"};
    PackedFiles packed;
    for (const std::string& line : lines)
        packed.push_back({line, "content of " + line});
    const std::string theme = HandMadeTheme(packed, lines);

    auto prepare = [&](const fs::path& dir) {
        fs::create_directories(dir);
        // The symlink points outside the target folder, so writing through link.bmp would change
        // outside/kept.bmp.
        fs::create_symlink(outside / "kept.bmp", dir / "link.bmp");
        // The theme itself, hard-linked under a name that it packs.
        WriteFile((dir / "t.thm").string(), theme);
        // t.thm.bmp shares the theme's data, so writing to the packed Self name would overwrite
        // the theme being read.
        fs::create_hard_link(dir / "t.thm", dir / "t.thm.bmp");
    };
    const fs::path byTool = scratch / "tool", byViewer = scratch / "viewer";
    // Two identical folders, so the tool and the viewer each extract into a copy of their own and
    // neither sees the other's writes.
    prepare(byTool);
    prepare(byViewer);

    std::ostringstream out, err;
    RunThemeTool({"extract", (byTool / "t.thm").string(), byTool.string()}, out, err);
    std::set<QString> toolRefusals;
    // Lines that mention Theme.Dat are dropped, the "themetool: " prefix is removed and the folder
    // becomes DIR, so the tool's refusals can be compared with the viewer's as sets.
    for (const QString& line : QString::fromStdString(err.str()).split('\n', Qt::SkipEmptyParts))
        if (!line.contains("Theme.Dat"))
            toolRefusals.insert(
                QString(line)
                    .remove(0, QStringLiteral("themetool: ").size())
                    .replace(QString::fromStdString(byTool.string()), QStringLiteral("DIR")));

    // Open returns a variant; holding the shared_ptr alternative means the document opened.
    auto opened = ThemeDocument::Open(QString::fromStdString((byViewer / "t.thm").string()));
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const ThemeDocument>>(opened));
    const auto& document = *std::get<std::shared_ptr<const ThemeDocument>>(opened);
    std::vector<qint64> rows;
    // Every row of the index is passed, including rows with nothing packed, so the extract has to
    // pick out the packed files itself.
    for (qint64 row = 0; row < document.Index().Rows(); ++row)
        rows.push_back(row);
    const ExtractReport report =
        ExtractRows(document, rows, QString::fromStdString(byViewer.string()));
    std::set<QString> viewerRefusals;
    for (const QString& line : ExtractProblems(report))
        viewerRefusals.insert(QString(line).replace(QString::fromStdString(byViewer.string()),
                                                    QStringLiteral("DIR")));

    // Both refuse the same six, for the same stated reasons, leaving Good and Deep written: 2 of
    // 8.
    EXPECT_EQ(viewerRefusals, toolRefusals);
    EXPECT_EQ(viewerRefusals.size(), 6u);
    EXPECT_FALSE(ExtractComplete(report));
    EXPECT_EQ(ExtractSummary(report), "extract incomplete: 2 of 8 packed files written, 6 refused");
    EXPECT_EQ(testsupport::ReadFile((byViewer / "good.bmp").string()), "content of Good=good.bmp");
    EXPECT_EQ(testsupport::ReadFile((byViewer / "sub/deep.wav").string()),
              "content of Deep=sub/deep.wav");
    // The outside file, the theme, the symlink and the parent folder stay as they were, so no
    // refused write reached them.
    EXPECT_EQ(testsupport::ReadFile((outside / "kept.bmp").string()), "kept");
    EXPECT_EQ(testsupport::ReadFile((byViewer / "t.thm").string()), theme);
    EXPECT_TRUE(fs::is_symlink(byViewer / "link.bmp"));
    EXPECT_FALSE(fs::exists(scratch / "evil.bmp"));

    // Everything: themetool extract's own report.
    const fs::path all = scratch / "all";
    // The fresh "all" folder has neither the symlink nor the hard link, so Link and Self are
    // written there too: good, deep, link and self make 4 of 8, while Up, Abs, Empty and Again are
    // still refused.
    const ExtractReport whole = ExtractAll(document, QString::fromStdString(all.string()));
    EXPECT_FALSE(ExtractComplete(whole));
    EXPECT_EQ(ExtractSummary(whole), "extract incomplete: 4 of 8 packed files written, 4 refused; "
                                     "Theme.Dat written");
}

TEST(ViewerWindow, CopiesTheSelectedLines) {
    ScratchDir scratch;
    const Fixture fixture = EveryKind();
    WriteFile(scratch / "t.thm", HandMadeTheme(fixture.packed, fixture.lines));
    ViewerWindow window;
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    auto& table = Find<QTableView>(window, "lines");
    table.clearSelection();
    // Row 4 is selected first and row 1 added after it; the text still comes out in theme order, 1
    // then 4, so selection order does not count.
    table.selectRow(4);
    table.selectionModel()->select(Lines(window).index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(window.SelectedLinesText(), "Background=back.bmp\nClick=sounds/click.wav");
    EXPECT_EQ(window.SelectedThemeRows(), (std::vector<qint64>{1, 4}));
    QApplication::clipboard()->clear();
    // Copy is reached through every window action bound to the Copy key sequence, as a keystroke
    // would reach it, not by calling a method.
    for (QAction* action : window.findChildren<QAction*>())
        if (action->shortcut() == QKeySequence::Copy)
            action->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "Background=back.bmp\nClick=sounds/click.wav");
}

TEST(ViewerWindow, RemembersItsGeometryInTheUsersSettings) {
    // The suite runs with a temporary home, so these are no one's settings.
    ASSERT_TRUE(QSettings().fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")))
        << QSettings().fileName().toStdString();
    {
        // The first window lives in its own scope, so it is closed and destroyed before the second
        // one reads the settings.
        ViewerWindow window;
        window.resize(777, 555);
        window.show();
        window.close();
    }
    ViewerWindow again;
    // A new window starts at the size the closed one saved.
    EXPECT_EQ(again.size(), QSize(777, 555));
}

} // namespace

namespace {

// Clicks the header of `column` of the Lines tab, as a user sorts by it.
void ClickHeader(ViewerWindow& window, int column) {
    // The click point is the middle of the column's section in viewport coordinates, so a header
    // scrolled sideways still gets the right column.
    auto& table = Find<QTableView>(window, "lines");
    QHeaderView& header = *table.horizontalHeader();
    const QPoint at(header.sectionViewportPosition(column) + header.sectionSize(column) / 2,
                    header.height() / 2);
    // Sorting reorders the proxy as filtering does, so the click is wrapped in AfterFilter before
    // rows are read.
    AfterFilter(Lines(window),
                [&] { QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, at); });
}

TEST(ViewerSort, ClickingAColumnsHeaderSortsByIt) {
    ScratchDir scratch;
    // Bytes 5, 1, 9, 3 on rows 1, 3, 4, 6; rows 0, 2, 5 have nothing packed.
    WriteFile(
        scratch / "t.thm",
        HandMadeTheme(
            {{"B=b.bmp", "55555"}, {"D=d.wav", "1"}, {"E=e.bmp", "999999999"}, {"G=g.gif", "333"}},
            {"Name=x", "B=b.bmp", "C=c.bmp", "D=d.wav", "E=e.bmp", "F=1", "G=g.gif"}));
    ViewerWindow window;
    window.show();
    // The window is exposed before the clicks, so the header has real geometry to click on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    // Sizes are row 3 1 byte, row 6 3, row 1 5 and row 4 9; the first click sorts ascending with
    // the empty rows 0, 2, 5 first, and the second click reverses the sized rows but keeps the
    // empty ones in theme order last; by kind, text sorts "loaded from disk at runtime", then
    // "packed", then "plain".
    const struct {
        int column;
        std::vector<qint64> rows; // after this click
    } clicks[] = {
        // Nothing packed counts as fewer bytes than any; rows of one key keep the theme's order.
        {ThemeModel::kSizeColumn, {0, 2, 5, 3, 6, 1, 4}},
        {ThemeModel::kSizeColumn, {4, 1, 6, 3, 0, 2, 5}},
        {ThemeModel::kKindColumn, {2, 1, 3, 4, 6, 0, 5}},
        {ThemeModel::kLineColumn, {0, 1, 2, 3, 4, 5, 6}},
        {ThemeModel::kLineColumn, {6, 5, 4, 3, 2, 1, 0}},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.column);
        ClickHeader(window, click.column);
        EXPECT_EQ(ShownRows(Lines(window)), click.rows);
    }
    // The rows shown are those the sort put there, cell by cell.
    EXPECT_EQ(Cell(Lines(window), 0, ThemeModel::kTextColumn), "G=g.gif");
    EXPECT_EQ(Cell(Lines(window), 0, ThemeModel::kSizeColumn), "3");

    // Sorted and filtered at once; a selection made in the sorted rows is the theme's rows.
    ClickHeader(window, ThemeModel::kSizeColumn);
    AfterFilter(Lines(window),
                [&] { Lines(window).SetFilter(ThemeFilterModel::kPackedKinds, ""); });
    EXPECT_EQ(ShownRows(Lines(window)), (std::vector<qint64>{3, 6, 1, 4}));
    auto& table = Find<QTableView>(window, "lines");
    // View rows 0 and 3 are theme rows 3 and 4, so the selection maps through both the sort and
    // the filter.
    table.selectRow(0);
    table.selectionModel()->select(Lines(window).index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(window.SelectedThemeRows(), (std::vector<qint64>{3, 4}));
    EXPECT_EQ(window.SelectedLinesText(), "D=d.wav\nE=e.bmp");
}

TEST(ViewerContent, ALargePictureIsShownWholeAtOpen) {
    ScratchDir scratch;
    const QImage large = TestPicture(1200, 1600);
    WriteFile(scratch / "t.thm",
              HandMadeTheme({{"Tall=tall.bmp", Encoded(large, "bmp")},
                             {"Tiny=tiny.bmp", Encoded(TestPicture(3, 2), "bmp")}},
                            {"Tall=tall.bmp", "Tiny=tiny.bmp"}));
    ViewerWindow window;
    // The window is smaller than the 1200 by 1600 picture in both directions, so fitting must
    // shrink it.
    window.resize(1000, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    Select(window, 0);
    QApplication::processEvents();
    auto& picture = Find<QWidget>(window, "picture");
    QWidget* area = &picture;
    // Walks up from the picture to its enclosing scroll area, whose viewport is the room the
    // picture is fitted into.
    while (area && !qobject_cast<QScrollArea*>(area))
        area = area->parentWidget();
    ASSERT_NE(area, nullptr);
    const QWidget& room = *static_cast<QScrollArea*>(area)->viewport();
    auto shown = [&] { return QRect(picture.mapTo(&room, QPoint()), picture.size()); };
    // The whole picture inside the pane, in its proportions, at one zoom.
    EXPECT_TRUE(room.rect().contains(shown()))
        << shown().x() << "," << shown().y() << " " << shown().width() << "x" << shown().height()
        << " in " << room.width() << "x" << room.height();
    EXPECT_LT(picture.height(), 1600);
    // Fitted means one side fills its side of the room; the width times 4/3 must equal the height
    // within 2 pixels of rounding.
    EXPECT_TRUE(picture.width() == room.width() || picture.height() == room.height());
    EXPECT_NEAR(picture.width() * 1600.0 / 1200.0, picture.height(), 2);
    EXPECT_TRUE(Note(window, "Zoom").startsWith("Fitted")) << Note(window, "Zoom").toStdString();

    // 1:1, then fitted again, by the window's shortcuts.
    auto press = [&](const QKeySequence& keys) {
        // Keys are sent to the table, not the pane, so the zoom shortcuts must work from wherever
        // focus is in the window.
        QTest::keySequence(&Find<QTableView>(window, "lines"), keys);
        QApplication::processEvents();
    };
    press(QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_EQ(picture.size(), QSize(1200, 1600));
    EXPECT_EQ(Note(window, "Zoom"), "100 %");
    press(QKeySequence(Qt::CTRL | Qt::Key_0));
    EXPECT_LT(picture.height(), 1600);
    EXPECT_TRUE(room.rect().contains(shown()));

    // A small picture zoomed in keeps each pixel a square of its own colour, with no smoothing.
    Select(window, 1);
    QApplication::processEvents();
    // The 3 by 2 picture is shown at its own size after the large one was fitted, so fitting does
    // not scale up.
    EXPECT_EQ(picture.size(), QSize(3, 2));
    press(QKeySequence(Qt::CTRL | Qt::Key_1));
    for (int i = 0; i < 8; ++i)
        press(QKeySequence::ZoomIn);
    const QImage painted = PicturePainted(window);
    ASSERT_GE(painted.width(), 3 * 5);
    const QImage tiny = TestPicture(3, 2);
    // Each source pixel spans one square cell; sampling near its top-left and bottom-right corners
    // catches any blending with the neighbours.
    const int cell = painted.width() / 3;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (QPoint inside : {QPoint(1, 1), QPoint(cell - 2, cell - 2)})
                EXPECT_EQ(painted.pixel(x * cell + inside.x(), y * cell + inside.y()),
                          tiny.pixel(x, y))
                    << x << "," << y;
}

TEST(ViewerContent, PlaySaysInThePaneWhatPlaybackDoes) {
    ScratchDir scratch;
    WriteFile(scratch / "t.thm",
              HandMadeTheme({{"Click=click.wav", TestWav(1, 8000, 16, 800)}}, {"Click=click.wav"}));
    ViewerWindow window;
    window.show();
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    Select(window, 0);
    // Before Play is pressed the pane says "Stopped".
    EXPECT_EQ(Note(window, "Playback"), "Stopped");
    QPushButton* play = nullptr;
    // The button is found by its accessible name, and it must be visible for a sound entry.
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->accessibleName() == "Play the packed sound")
            play = button;
    ASSERT_NE(play, nullptr);
    ASSERT_TRUE(play->isVisible());
    play->click();
    // The expected note depends on this machine: with no audio output, one exact message;
    // otherwise playing, or any "Cannot play" reason.
    if (QMediaDevices::audioOutputs().isEmpty())
        EXPECT_EQ(Note(window, "Playback"),
                  "Cannot play: this computer has no sound output device.");
    else
        EXPECT_TRUE(Note(window, "Playback") == "Playing" ||
                    Note(window, "Playback").startsWith("Cannot play"))
            << Note(window, "Playback").toStdString();
}

TEST(ViewerWindow, RemembersTheLastTenThemesOpened) {
    ScratchDir scratch;
    std::vector<QString> paths;
    // Twelve themes, two more than the list keeps, so the oldest two must fall off.
    for (int i = 0; i < 12; ++i) {
        const fs::path path = scratch / ("t" + std::to_string(i) + ".thm");
        WriteFile(path, HandMadeTheme({}, {"A=" + std::to_string(i)}));
        paths.push_back(QString::fromStdString(path.string()));
    }
    {
        ViewerWindow window;
        for (const QString& path : paths)
            ASSERT_TRUE(OpenIn(window, path.toStdString()));
        // Opened again: first again, and not twice.
        ASSERT_TRUE(OpenIn(window, paths[5].toStdString()));
    }
    ViewerWindow again;
    auto& recent = Find<QMenu>(again, "recent");
    // The menu is filled when it is about to show, so the signal is emitted by hand to fill it for
    // reading.
    emit recent.aboutToShow();
    QStringList shown;
    for (QAction* action : recent.actions())
        shown << action->text();
    EXPECT_EQ(shown, (QStringList{paths[5], paths[11], paths[10], paths[9], paths[8], paths[7],
                                  paths[6], paths[4], paths[3], paths[2]}));
    QSignalSpy opened(&again, &ViewerWindow::ThemeOpened);
    // Action 1 is t11.thm; the open is awaited through ThemeOpened, so the title is checked only
    // after it completes.
    recent.actions().at(1)->trigger();
    ASSERT_TRUE(opened.wait(20000));
    EXPECT_EQ(again.windowTitle(), "t11.thm - Theme Viewer");
}

// Dragging rows out gives their packed files, as files a file manager can copy.
TEST(ViewerWindow, DraggedRowsCarryTheirFiles) {
    ScratchDir scratch;
    const Fixture fixture = EveryKind();
    WriteFile(scratch / "t.thm", HandMadeTheme(fixture.packed, fixture.lines));
    QString folder;
    {
        ViewerWindow window;
        ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
        ThemeFilterModel& lines = Lines(window);
        std::unique_ptr<QMimeData> dragged(lines.mimeData(
            {lines.index(1, 0), lines.index(1, 2), lines.index(2, 0), lines.index(4, 0)}));
        ASSERT_TRUE(dragged);
        EXPECT_TRUE(dragged->hasFormat("text/uri-list"));
        const QList<QUrl> urls = dragged->urls();
        ASSERT_EQ(urls.size(), 2); // the runtime line has no file
        EXPECT_EQ(QFileInfo(urls[0].toLocalFile()).fileName(), "back.bmp");
        EXPECT_EQ(QFileInfo(urls[1].toLocalFile()).fileName(), "click.wav");
        EXPECT_EQ(testsupport::ReadFile(urls[0].toLocalFile().toStdString()),
                  fixture.packed[0].second);
        EXPECT_EQ(testsupport::ReadFile(urls[1].toLocalFile().toStdString()),
                  fixture.packed[1].second);
        // The text lists every dragged row, the runtime one included, even though it has no file.
        EXPECT_EQ(dragged->text(), "Background=back.bmp\nIntro=intro.wav\nClick=sounds/click.wav");
        // The files sit one folder below a folder the window owns; its path is kept to check it is
        // gone once the window is destroyed.
        folder = QFileInfo(QFileInfo(urls[0].toLocalFile()).path()).path();
        // Only rows that have packed bytes can be dragged; the runtime row cannot.
        EXPECT_TRUE(lines.flags(lines.index(1, 0)) & Qt::ItemIsDragEnabled);
        EXPECT_FALSE(lines.flags(lines.index(2, 0)) & Qt::ItemIsDragEnabled);
    }
    // Removed with the window.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// A drag is written before it starts, on the window's thread: its files hold 16 MiB in all, and
// those that would pass that are left out, which the status bar says.
TEST(ViewerWindow, ADragLeavesOutWhatWouldHoldTheWindow) {
    ScratchDir scratch;
    // Two files of 10 MiB each: the first fits under 16 MiB, the second would pass it, and the
    // small third still fits after it.
    const std::string large(10 * 1024 * 1024, 'x');
    WriteFile(scratch / "t.thm",
              HandMadeTheme({{"A=a.bmp", large}, {"B=b.bmp", large}, {"C=c.bmp", "small"}},
                            {"A=a.bmp", "B=b.bmp", "C=c.bmp"}));
    ViewerWindow window;
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    ThemeFilterModel& lines = Lines(window);
    std::unique_ptr<QMimeData> dragged(
        lines.mimeData({lines.index(0, 0), lines.index(1, 0), lines.index(2, 0)}));
    ASSERT_TRUE(dragged);
    QStringList names;
    for (const QUrl& url : dragged->urls())
        names << QFileInfo(url.toLocalFile()).fileName();
    // b.bmp is skipped while c.bmp after it is kept, so the limit is checked file by file and not
    // by stopping at the first file too large.
    EXPECT_EQ(names, (QStringList{"a.bmp", "c.bmp"}));
    // Every row's text is still carried, the skipped one included; only its file is left out.
    EXPECT_EQ(dragged->text(), "A=a.bmp\nB=b.bmp\nC=c.bmp");
    EXPECT_TRUE(window.statusBar()->currentMessage().startsWith("1 packed file(s) too large"))
        << window.statusBar()->currentMessage().toStdString();
}

// Help and version need no display: the viewer answers them before it would open one.
TEST(ViewerCommandLine, HelpAndVersionNeedNoDisplay) {
    const struct {
        QStringList arguments;
        int status;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, "Usage: "},
        {{"-h"}, 0, "[THEME [FOLDER]]"},
        {{"--version"}, 0, "ThemeViewer "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess viewer;
        // Without DISPLAY or WAYLAND_DISPLAY, and with the xcb platform forced, any attempt to
        // open a display fails, so a clean exit shows the answer came first.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        // Would fail at once to start a window: there is no X server to connect to.
        environment.insert("QT_QPA_PLATFORM", "xcb");
        viewer.setProcessEnvironment(environment);
        viewer.start(THEMEVIEWER_PATH, c.arguments);
        // The process must finish within 20 seconds with exit status 0 and print the expected text
        // on standard output.
        ASSERT_TRUE(viewer.waitForFinished(20000));
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer.exitCode(), c.status) << viewer.readAllStandardError().toStdString();
        EXPECT_TRUE(viewer.readAllStandardOutput().contains(c.says));
    }
}

} // namespace
