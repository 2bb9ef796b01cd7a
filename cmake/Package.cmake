# SPDX-License-Identifier: MIT
# Installs the CMake package ThemeCompiler (config and version files) and the manual pages.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(THEMECOMPILER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ThemeCompiler)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ThemeCompilerConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/cmake/ThemeCompilerConfig.cmake
                              INSTALL_DESTINATION ${THEMECOMPILER_CMAKE_DIR}
                              PATH_VARS CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/ThemeCompilerConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/ThemeCompilerConfig.cmake
              ${CMAKE_BINARY_DIR}/cmake/ThemeCompilerConfigVersion.cmake
        DESTINATION ${THEMECOMPILER_CMAKE_DIR} COMPONENT themetool)

# Manual pages, compressed as Debian ships them, each in its program's package.
find_program(THEMECOMPILER_GZIP gzip REQUIRED)
set(manPages themetool.1 ThemeCompiler.1 ThemeViewer.1 ThemeThumbnailer.1)
set(themetool.1_component themetool)
set(ThemeCompiler.1_component themecompiler)
set(ThemeViewer.1_component themecompiler)
set(ThemeThumbnailer.1_component themecompiler)
set(manSource ${PROJECT_SOURCE_DIR}/man)
set(compressedPages "")
foreach(page IN LISTS manPages)
    set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
                       COMMAND ${CMAKE_COMMAND} -E copy ${manSource}/${page} ${CMAKE_BINARY_DIR}/man/${page}
                       COMMAND ${THEMECOMPILER_GZIP} -9nf ${CMAKE_BINARY_DIR}/man/${page}
                       DEPENDS ${manSource}/${page}
                       COMMENT "Compressing manual page ${page}"
                       VERBATIM)
    list(APPEND compressedPages ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT ${${page}_component})
endforeach()
add_custom_target(manpages ALL DEPENDS ${compressedPages})
