// SPDX-License-Identifier: MIT
// The window over the fault seam, signalled as its first argument says (SignalledPrograms.h), then
// the theme file to save as. Start is pressed and the save dialog answered as a user would.
#include "CompileUnit.h"
#include "SignalledPrograms.h"
#include "UiDriver.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3)
        return 3;
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    SetUpApplication();
    TForm1 Form1;
    Form1.show();
    ArmSignals(argv[1]);
    AnswerSaveDialog(QString::fromLocal8Bit(argv[2]));
    QTest::mouseClick(Form1.ButtonStart, Qt::LeftButton);
    return 0;
}
