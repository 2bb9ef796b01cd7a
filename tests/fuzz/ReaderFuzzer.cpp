// SPDX-License-Identifier: MIT
// libFuzzer entry for the theme reader: any input must walk without a crash, a hang or a fault.
#include "ReaderFuzzTarget.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string fault = FuzzThemeReader(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "reader fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
