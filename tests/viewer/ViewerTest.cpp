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
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>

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

QString Cell(const ThemeModel& model, int row, int column) {
    return model.index(row, column).data().toString();
}

// Selects the row and returns what the content pane decoded for it.
const EntryView& Select(ViewerWindow& window, int row) {
    window.Table()->setCurrentIndex(window.Model()->index(row, 0));
    return *window.Entry();
}

struct Fixture {
    PackedFiles packed;
    std::vector<std::string> lines;
};

// Every kind of row: packed media lines, one whose file was missing, plain lines, and a packed
// file no line stands for.
Fixture EveryKind() {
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
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    const ThemeModel& model = *window.Model();

    // The reader's walk, in order: each definition line, then each packed file.
    std::vector<std::string> walkedLines, walkedNames;
    struct Walked : ThemeVisitor {
        ThemeReader& reader;
        std::vector<std::string>& lines;
        std::vector<std::string>& names;
        Walked(ThemeReader& r, std::vector<std::string>& l, std::vector<std::string>& n)
            : reader(r), lines(l), names(n) {}
        void OnPackedFile(const PackedFile& f) override {
            names.emplace_back(PackedLine(reader.ReadText(f.name)));
        }
        void OnDefinitionLine(const TextRef& t) override { lines.push_back(reader.ReadText(t)); }
    };
    ThemeReader reader = testsupport::ReaderOverBytes(theme);
    Walked walked(reader, walkedLines, walkedNames);
    ASSERT_FALSE(reader.Walk(walked));

    const std::vector<QString> kinds = {"plain",  "packed", "loaded from disk at runtime", "plain",
                                        "packed", "plain",  "packed, no definition line"};
    ASSERT_EQ(model.rowCount(), static_cast<int>(kinds.size()));
    for (int row = 0; row < model.rowCount(); ++row) {
        SCOPED_TRACE(row);
        const bool line = row < static_cast<int>(walkedLines.size());
        EXPECT_EQ(Cell(model, row, ThemeModel::kTextColumn).toStdString(),
                  line ? walkedLines[static_cast<size_t>(row)] : walkedNames.back());
        EXPECT_EQ(Cell(model, row, ThemeModel::kKindColumn), kinds[static_cast<size_t>(row)]);
        EXPECT_EQ(Cell(model, row, ThemeModel::kLineColumn),
                  line ? QString::number(row + 1) : QString());
    }
    EXPECT_EQ(Cell(model, 1, ThemeModel::kSizeColumn).toStdString(),
              std::to_string(fixture.packed[0].second.size()));
    EXPECT_EQ(Cell(model, 2, ThemeModel::kSizeColumn), QString());
}

TEST(ViewerModel, OnlyARowLongerThanItShowsEndsInAnEllipsis) {
    ScratchDir scratch;
    const auto shown = static_cast<size_t>(ThemeModel::kShownBytes);
    const std::vector<std::string> lines = {std::string(shown - 1, 'a'), std::string(shown, 'b'),
                                            std::string(shown + 1, 'c')};
    WriteFile(scratch / "t.thm", HandMadeTheme({}, lines));
    ViewerWindow window;
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    const ThemeModel& model = *window.Model();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(Cell(model, 0, ThemeModel::kTextColumn), QString::fromStdString(lines[0]));
    EXPECT_EQ(Cell(model, 1, ThemeModel::kTextColumn), QString::fromStdString(lines[1]));
    EXPECT_EQ(Cell(model, 2, ThemeModel::kTextColumn),
              QString::fromStdString(lines[2].substr(0, shown)) + QChar(0x2026));
}

TEST(ViewerModel, FiltersByKindAndText) {
    ScratchDir scratch;
    const Fixture fixture = EveryKind();
    WriteFile(scratch / "t.thm", HandMadeTheme(fixture.packed, fixture.lines));
    ViewerWindow window;
    ASSERT_TRUE(OpenIn(window, scratch / "t.thm"));
    ThemeModel& model = *window.Model();
    const struct {
        ThemeModel::KindFilter kinds;
        QString text;
        std::vector<qint64> rows;
    } cases[] = {
        {ThemeModel::kPackedKinds, "", {1, 4, 6}},
        {ThemeModel::kRuntimeKind, "", {2}},
        {ThemeModel::kPlainKind, "", {0, 3, 5}},
        {ThemeModel::kAllKinds, "CLICK", {4}},
        {ThemeModel::kAllKinds, "=", {0, 1, 2, 4, 5, 6}},
        {ThemeModel::kPackedKinds, ".bmp", {1, 6}},
        {ThemeModel::kPlainKind, "wav", {}},
        {ThemeModel::kAllKinds, "", {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " kinds " + std::to_string(c.kinds));
        model.SetFilter(c.kinds, c.text);
        WaitForFilter(model);
        std::vector<qint64> rows;
        for (int row = 0; row < model.rowCount(); ++row)
            rows.push_back(model.ThemeRowAt(row));
        EXPECT_EQ(rows, c.rows);
    }
    // Through the window's own controls.
    window.KindBox()->setCurrentIndex(window.KindBox()->findData(ThemeModel::kRuntimeKind));
    WaitForFilter(model);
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
    const EntryView& entry = Select(window, 1);
    ASSERT_EQ(entry.Content().kind, EntryContent::kImage);
    EXPECT_EQ(entry.Content().format, "BMP");
    const QImage decoded = entry.Content().image.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(decoded.size(), picture.size());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ASSERT_EQ(decoded.pixel(x, y), picture.pixel(x, y)) << x << "," << y;
    EXPECT_TRUE(entry.DetailsText().startsWith(QStringLiteral("7 \u00d7 5, BMP")))
        << entry.DetailsText().toStdString();
}

TEST(ViewerContent, ASoundsDetailsAreThoseOfTheWavMadeHere) {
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
    const EntryView& entry = Select(window, 0);
    EXPECT_EQ(entry.Content().kind, EntryContent::kUndecodable);
    EXPECT_TRUE(entry.DetailsText().contains("do not decode as an image"))
        << entry.DetailsText().toStdString();
}

// Every seed of the reader's fuzz corpus, a folder and a missing file: each opens, or tells
// why not in the reader's own words, and nothing crashes.
TEST(ViewerOpen, CraftedThemesOpenOrSayWhyNot) {
    ViewerWindow window;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(THEME_READER_CORPUS))
        paths.push_back(entry.path());
    ASSERT_GE(paths.size(), 5u);
    int broken = 0;
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.filename().string());
        const auto problem = ThemeReader::OpenFile(path.string()).Check();
        const bool opened = OpenIn(window, path);
        EXPECT_EQ(opened, !problem);
        if (problem) {
            ++broken;
            EXPECT_TRUE(window.ProblemText().contains(
                QString::fromStdString("not a theme file: " + problem->Describe())))
                << window.ProblemText().toStdString();
            EXPECT_EQ(window.Model()->rowCount(), 0);
        } else {
            EXPECT_EQ(window.ProblemText(), QString());
            // Every row can be read and shown.
            for (int row = 0; row < window.Model()->rowCount(); ++row) {
                Select(window, row);
                EXPECT_FALSE(Cell(*window.Model(), row, ThemeModel::kKindColumn).isEmpty());
            }
        }
    }
    EXPECT_GT(broken, 0);
    ScratchDir scratch;
    EXPECT_FALSE(OpenIn(window, scratch.Path()));
    EXPECT_TRUE(window.ProblemText().contains("is a folder, not a theme file"))
        << window.ProblemText().toStdString();
    EXPECT_FALSE(OpenIn(window, scratch / "missing.thm"));
    EXPECT_TRUE(window.ProblemText().contains("missing.thm cannot be shown"))
        << window.ProblemText().toStdString();
}

// The extract of chosen rows refuses what themetool extract refuses, for the same reasons.
TEST(ViewerExtract, RefusesWhatThemetoolExtractRefuses) {
    ScratchDir scratch;
    const fs::path outside = scratch / "outside";
    fs::create_directories(outside);
    WriteFile((outside / "kept.bmp").string(), "kept");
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
        fs::create_symlink(outside / "kept.bmp", dir / "link.bmp");
        // The theme itself, hard-linked under a name that it packs.
        WriteFile((dir / "t.thm").string(), theme);
        fs::create_hard_link(dir / "t.thm", dir / "t.thm.bmp");
    };
    const fs::path byTool = scratch / "tool", byViewer = scratch / "viewer";
    prepare(byTool);
    prepare(byViewer);

    std::ostringstream out, err;
    RunThemeTool({"extract", (byTool / "t.thm").string(), byTool.string()}, out, err);
    std::set<QString> toolRefusals;
    for (const QString& line : QString::fromStdString(err.str()).split('\n', Qt::SkipEmptyParts))
        if (!line.contains("Theme.Dat"))
            toolRefusals.insert(
                QString(line)
                    .remove(0, QStringLiteral("themetool: ").size())
                    .replace(QString::fromStdString(byTool.string()), QStringLiteral("DIR")));

    auto opened = ThemeDocument::Open(QString::fromStdString((byViewer / "t.thm").string()));
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const ThemeDocument>>(opened));
    const auto& document = *std::get<std::shared_ptr<const ThemeDocument>>(opened);
    std::vector<qint64> rows;
    for (qint64 row = 0; row < document.Index().Rows(); ++row)
        rows.push_back(row);
    const ExtractReport report =
        ExtractRows(document, rows, QString::fromStdString(byViewer.string()));
    std::set<QString> viewerRefusals;
    for (const QString& line : ExtractProblems(report))
        viewerRefusals.insert(QString(line).replace(QString::fromStdString(byViewer.string()),
                                                    QStringLiteral("DIR")));

    EXPECT_EQ(viewerRefusals, toolRefusals);
    EXPECT_EQ(viewerRefusals.size(), 6u);
    EXPECT_FALSE(ExtractComplete(report));
    EXPECT_EQ(ExtractSummary(report), "extract incomplete: 2 of 8 packed files written, 6 refused");
    EXPECT_EQ(testsupport::ReadFile((byViewer / "good.bmp").string()), "content of Good=good.bmp");
    EXPECT_EQ(testsupport::ReadFile((byViewer / "sub/deep.wav").string()),
              "content of Deep=sub/deep.wav");
    EXPECT_EQ(testsupport::ReadFile((outside / "kept.bmp").string()), "kept");
    EXPECT_EQ(testsupport::ReadFile((byViewer / "t.thm").string()), theme);
    EXPECT_TRUE(fs::is_symlink(byViewer / "link.bmp"));
    EXPECT_FALSE(fs::exists(scratch / "evil.bmp"));

    // Everything: themetool extract's own report.
    const fs::path all = scratch / "all";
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
    QTableView& table = *window.Table();
    table.clearSelection();
    table.selectRow(4);
    table.selectionModel()->select(window.Model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(window.SelectedLinesText(), "Background=back.bmp\nClick=sounds/click.wav");
    EXPECT_EQ(window.SelectedThemeRows(), (std::vector<qint64>{1, 4}));
    QApplication::clipboard()->clear();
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
        ViewerWindow window;
        window.resize(777, 555);
        window.show();
        window.close();
    }
    ViewerWindow again;
    EXPECT_EQ(again.size(), QSize(777, 555));
}

} // namespace
