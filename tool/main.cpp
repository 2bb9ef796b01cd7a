// SPDX-License-Identifier: MIT
#include "ThemeTool.h"

#include <csignal>
#include <iostream>

int main(int argc, char** argv) {
    // Past a file-size limit a write then fails with EFBIG, which the run reports, instead of
    // the signal killing the program mid-write.
    std::signal(SIGXFSZ, SIG_IGN);
    return RunThemeTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
