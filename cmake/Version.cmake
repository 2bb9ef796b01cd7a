# SPDX-License-Identifier: MIT
# The one source of the version both programs print: the project's own CMake version, written into
# a header in the build tree. Link `themeversion` and include "ThemeVersion.h".
configure_file(${CMAKE_CURRENT_LIST_DIR}/ThemeVersion.h.in
               ${CMAKE_BINARY_DIR}/generated/ThemeVersion.h @ONLY)
add_library(themeversion INTERFACE)
target_include_directories(themeversion INTERFACE ${CMAKE_BINARY_DIR}/generated)
