// SPDX-License-Identifier: MIT
#include "CompileUnit.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    SetUpApplication();
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
