// SPDX-License-Identifier: MIT
// themetool compile and the window give the same four files, byte for byte: the window is driven
// through its Start button and save dialog over one folder, the command over a copy of it.

#include "CompileUnit.h"
#include "UiDriver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// One case of the comparison: the files written into a fresh folder before both runs, and a name
// that each failure message carries so the failing case can be told apart.
struct Folder {
    const char* name;
    std::map<std::string, std::string> files; // path in the folder, bytes
};

// Any file that cannot be opened reads as "<missing>", so an absent output still yields a string
// that can be compared rather than stopping the test.
std::string ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

// Makes the parent folders first, so nested paths such as "dir/sub/y.JPEG" can be written. The
// byte count is passed explicitly, which keeps contents with zero bytes whole, and the returned
// length is checked against it.
void WriteFolder(const QString& root, const Folder& folder) {
    for (const auto& [name, bytes] : folder.files) {
        const QString path = root + "/" + QString::fromStdString(name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
                  static_cast<qint64>(bytes.size()));
    }
}

// Only the plain files directly in EXAMPLES_DIR are taken, keyed by file name; subfolders are not
// copied.
std::map<std::string, std::string> ExampleFolder() {
    std::map<std::string, std::string> files;
    for (const QFileInfo& info : QDir(EXAMPLES_DIR).entryInfoList(QDir::Files))
        files[info.fileName().toStdString()] = ReadBytes(info.filePath());
    return files;
}

// The run's four files.
std::map<std::string, std::string> RunFiles(const QString& folder, const QString& theme) {
    std::map<std::string, std::string> files;
    // The three run files are read from the run's folder, while the theme's path is passed in,
    // because the window and the command put it in different places.
    for (const char* name : {"Compile.Log", "Images.tmp", "Images.Idx"})
        files[name] = ReadBytes(folder + "/" + name);
    files["theme"] = ReadBytes(theme);
    return files;
}

TEST(CompileCommandAndWindow, SameFourFilesByteForByte) {
    // Literals holding zero bytes are built with an explicit length, such as the 10 given for
    // back.bmp, so that std::string does not stop at the first zero.
    const std::vector<Folder> folders = {
        {"the example", ExampleFolder()},
        {"three lines",
         {{"Theme.Dat", "Key1=back.bmp\r\nKey2=gone.wav\r\nKey3=plain text\r\n"},
          {"back.bmp", std::string("BM\x00\x01\x02\x03\xFE\xFF\r\n", 10)}}},
        {"no media", {{"Theme.Dat", "a\r\nb\r\n"}}},
        {"empty definition", {{"Theme.Dat", ""}}},
        {"zero-byte media", {{"Theme.Dat", "E=empty.gif\r\n"}, {"empty.gif", ""}}},
        {"same line twice", {{"Theme.Dat", "A=a.bmp\r\nA=a.bmp\r\n"}, {"a.bmp", "xy"}}},
        {"empty lines and a line without =", {{"Theme.Dat", "\r\nb.jpg\r\n\r\n"}, {"b.jpg", "J"}}},
        {"text ends at Ctrl-Z",
         {{"Theme.Dat", "A=a.bmp\r\n\x1A"
                        "B=b.bmp\r\n"},
          {"a.bmp", "1"},
          {"b.bmp", "2"}}},
        {"folders and missing files",
         {{"Theme.Dat", "A=gone.bmp\r\nB=dir/x.wav\r\nC=dir/sub/y.JPEG\r\n"},
          {"dir/sub/y.JPEG", std::string(70000, 'y')}}},
    };
    for (const Folder& folder : folders) {
        // A fresh temporary root for each case, removed when the iteration ends, so no case sees
        // another's outputs.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString byWindow = root.filePath("window");
        const QString byCommand = root.filePath("command");
        WriteFolder(byWindow, folder);
        WriteFolder(byCommand, folder);

        // The window's run works in the current directory, so it is pointed at its own copy. The
        // previous directory is restored afterwards, so the command and later cases are not
        // affected.
        const QString previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(byWindow));
        {
            // The form lives only in this block, so it is destroyed before the current directory
            // is set back.
            TForm1 form;
            form.show();
            // The answer is arranged before the click, since the click is what opens the save
            // dialog.
            AnswerSaveDialog(byWindow + "/out.thm");
            QTest::mouseClick(form.ButtonStart, Qt::LeftButton);
            EXPECT_EQ(form.StatusBar->currentMessage(), "DONE") << folder.name;
        }
        QDir::setCurrent(previous);

        QProcess command;
        command.setWorkingDirectory(root.path());
        // Started from the root, with "command" as the folder to work on and a relative output
        // name.
        command.start(THEMETOOL_PATH, {"compile", "-C", "command", "out.thm"});
        // Waits up to 30 seconds; if the command has not finished by then, this case stops here.
        ASSERT_TRUE(command.waitForFinished(30000)) << folder.name;
        EXPECT_EQ(command.exitStatus(), QProcess::NormalExit) << folder.name;
        // On failure, the command's standard error is printed with the exit code.
        EXPECT_EQ(command.exitCode(), 0) << folder.name << command.readAllStandardError().data();

        // The command was started one folder up: its relative output lands there.
        const auto window = RunFiles(byWindow, byWindow + "/out.thm");
        const auto commandLine = RunFiles(byCommand, root.filePath("out.thm"));
        // Both maps hold the same four keys, because RunFiles fills each key whatever it finds, so
        // at() always finds its entry.
        for (const auto& [name, bytes] : window) {
            // Two missing files would compare equal, so this separately requires that the window
            // really wrote each of them.
            EXPECT_NE(bytes, "<missing>") << folder.name << ": " << name;
            EXPECT_EQ(commandLine.at(name), bytes) << folder.name << ": " << name;
        }
    }
}

} // namespace
