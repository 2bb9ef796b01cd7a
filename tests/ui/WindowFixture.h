// SPDX-License-Identifier: MIT
#pragma once
// What the window tests share: a form in a scratch folder of its own, the example theme, and
// readers of what a run left behind.

#include "CompileUnit.h"
#include "UiDriver.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QWidget;

std::string ReadBytes(const QString& path);
void WriteBytes(const QString& path, const std::string& bytes);
std::string Le32(std::uint32_t value);

extern const std::string ExampleDefinition;
extern const std::string BackBmp;
// The statuses of a whole run over the example, in order.
extern const QStringList WholeRunStatuses;

// The theme file of a run over the example, put together here from its records.
std::string ExpectedExampleTheme();
// The theme file of a run in `folder` whose definition holds `lines`, of which `found` name
// files there, put together from its records.
std::string ExpectedTheme(const std::string& folder, const std::vector<std::string>& lines,
                          const std::vector<std::string>& found);

QStringList Items(const TListBox* list);
QString Canonical(const QString& path);
// Every file in `folder` with its bytes.
std::map<QString, std::string> Snapshot(const QString& folder);

// Counts the paints a widget receives.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget);
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override;
};

// A shown form whose working directory is a fresh folder; a dialog left unanswered is closed
// and fails the test.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString Path(const QString& name) const { return dir_.filePath(name); }
    static void WriteExample(const QString& folder);

    // Presses Start and answers the save dialog with `name` (empty: cancel).
    void RunAs(const QString& name, SaveDialogSeen* seen = nullptr,
               std::function<void()> beforeAccept = {});

    QTemporaryDir dir_;
    QString previous_;
    std::unique_ptr<TForm1> form_;
    QStringList statuses_;
    QTimer watchdog_;
    QWidget* lastModal_ = nullptr;
    int modalTicks_ = 0;
    QStringList unanswered_;
};
