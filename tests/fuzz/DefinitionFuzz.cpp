// SPDX-License-Identifier: MIT
// libFuzzer entry for the definition reader and the scan.
#include "DefinitionFuzzCheck.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The scan works on the working folder: give it one of its own.
    char folder[] = "/tmp/definition-fuzz-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0)
        std::abort();
    PrepareDefinitionFolder();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::path here = std::filesystem::current_path(ignored);
        std::filesystem::current_path("/", ignored);
        std::filesystem::remove_all(here, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string problem = CheckDefinitionInput(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "definition fuzz: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
