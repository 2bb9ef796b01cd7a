// SPDX-License-Identifier: MIT
#include "WindowFixture.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

using testsupport::Counted;

// A file that cannot be opened reads as "<missing>", not as an empty string, so comparisons can
// tell an absent file from an empty one.
std::string ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

void WriteBytes(const QString& path, const std::string& bytes) {
    QFile file(path);
    // A failed ASSERT here returns only from this helper, and the calling test goes on after it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
}

std::string Le32(std::uint32_t value) {
    // The value is cast to signed only so that testsupport::Int32 can write it.
    return testsupport::Int32(static_cast<std::int32_t>(value));
}

const std::string ExampleDefinition = "Key1=back.bmp\r\nKey2=gone.wav\r\nKey3=plain text\r\n";
// The length is given explicitly because the bytes contain a NUL, which would otherwise end the
// string after its second byte.
const std::string BackBmp = std::string("BM\x00\x01\x02\x03\xFE\xFF\r\n", 10);

const QStringList WholeRunStatuses = {
    "Finding Image Files",
    "Creating Temporary Files",
    "0 Files remaining to Merge ",
    "Processing Image Data",
    "Processing Index Data",
    "Processing Theme.Dat",
    "DONE",
};

// The expected file is two 4-byte offsets, then the image records, then the index, then the
// definition lines. Only back.bmp is packed, so images is 4 + 10 = 14 bytes and indexStart = 8 +
// 14 = 22. The index entry points at 8, where that record begins. gone.wav and "plain text" appear
// only as theme lines.
std::string ExpectedExampleTheme() {
    const std::string images = Le32(10) + BackBmp;
    const std::string index = Counted("Key1=back.bmp,") + Le32(8);
    const std::string theme =
        Counted("Key1=back.bmp") + Counted("Key2=gone.wav") + Counted("Key3=plain text");
    const auto indexStart = static_cast<std::uint32_t>(8 + images.size());
    const auto themeStart = static_cast<std::uint32_t>(indexStart + index.size());
    return Le32(indexStart) + Le32(themeStart) + images + index + theme;
}

// Each index offset is taken before its record is appended. For example, a first file of 5 bytes
// sits at 8, and the next one at 8 + 4 + 5 = 17.
std::string ExpectedTheme(const std::string& folder, const std::vector<std::string>& lines,
                          const std::vector<std::string>& found) {
    std::string images, index, theme;
    for (const std::string& line : found) {
        // The path is whatever follows the first '='.
        const std::string path = line.substr(line.find('=') + 1);
        const std::string media = testsupport::ReadFile(folder + "/" + path);
        index += Counted(line + ",") + Le32(static_cast<std::uint32_t>(8 + images.size()));
        images += Le32(static_cast<std::uint32_t>(media.size())) + media;
    }
    for (const std::string& line : lines)
        theme += Counted(line);
    const auto indexStart = static_cast<std::uint32_t>(8 + images.size());
    return Le32(indexStart) + Le32(static_cast<std::uint32_t>(indexStart + index.size())) + images +
           index + theme;
}

QStringList Items(const TListBox* list) {
    QStringList items;
    for (int row = 0; row < list->Count(); ++row)
        items << list->Item(row);
    return items;
}

QString Canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

std::map<QString, std::string> Snapshot(const QString& folder) {
    std::map<QString, std::string> files;
    // Hidden files are included. Subfolders are neither listed nor descended into.
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        files[info.fileName()] = ReadBytes(info.filePath());
    return files;
}

PaintCount::PaintCount(QWidget* widget) {
    widget->installEventFilter(this);
}

bool PaintCount::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Paint)
        ++paints;
    // Returning false lets the paint event still reach the widget, so counting does not change
    // what is drawn.
    return false;
}

void WindowTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    previous_ = QDir::currentPath();
    // Relative paths used by the form now land in the scratch folder until TearDown restores the
    // previous directory.
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    form_ = std::make_unique<TForm1>();
    QObject::connect(form_->StatusBar, &QStatusBar::messageChanged,
                     [this](const QString& text) { statuses_ << text; });
    form_->show();
    // A dialog that nobody answers would hang the test: close it after a while and fail.
    QObject::connect(&watchdog_, &QTimer::timeout, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        // The count grows only while the same modal stays up across ticks, and it resets to 0 when
        // the modal changes or none is shown. At 100 ms a tick, 20 ticks is about 2 s.
        modalTicks_ = modal && modal == lastModal_ ? modalTicks_ + 1 : 0;
        lastModal_ = modal;
        if (modal && modalTicks_ >= 20) {
            unanswered_ << modal->metaObject()->className() + QStringLiteral(": ") +
                               modal->windowTitle();
            // Rejecting the dialog ends its event loop, so the test can continue, and the recorded
            // name fails it in TearDown.
            QMetaObject::invokeMethod(modal, "reject", Qt::DirectConnection);
        }
    });
    watchdog_.start(100);
}

void WindowTest::TearDown() {
    // The watchdog is stopped before the form goes, so that its handler never looks at modals of a
    // destroyed form.
    watchdog_.stop();
    EXPECT_TRUE(unanswered_.isEmpty()) << unanswered_.join("; ").toStdString();
    form_.reset();
    QDir::setCurrent(previous_);
}

void WindowTest::WriteExample(const QString& folder) {
    WriteBytes(folder + "/Theme.Dat", ExampleDefinition);
    WriteBytes(folder + "/back.bmp", BackBmp);
}

void WindowTest::RunAs(const QString& name, SaveDialogSeen* seen,
                       std::function<void()> beforeAccept) {
    // The answer is scheduled first because the click opens the modal dialog inside its own event
    // loop. The timer started here is what fires inside that loop.
    AnswerSaveDialog(name, seen, std::move(beforeAccept));
    QTest::mouseClick(form_->ButtonStart, Qt::LeftButton);
}
