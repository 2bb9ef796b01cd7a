// SPDX-License-Identifier: MIT
#include "CompileUnit.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The window system groups and labels the program by this name.
    QApplication::setApplicationName(ApplicationTitle());
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
