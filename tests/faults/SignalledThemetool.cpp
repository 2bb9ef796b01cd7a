// SPDX-License-Identifier: MIT
// themetool over the fault seam, signalled as its first argument says (SignalledPrograms.h),
// then its arguments.
#include "SignalledPrograms.h"
#include "ThemeTool.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    if (argc < 2)
        return 3;
    ArmSignals(argv[1]);
    return RunThemeTool(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
}
