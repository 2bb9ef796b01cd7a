// SPDX-License-Identifier: MIT
#include "ThemeTool.h"

#include <iostream>

int main(int argc, char** argv) {
    return RunThemeTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
