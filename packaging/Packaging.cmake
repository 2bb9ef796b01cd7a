# SPDX-License-Identifier: MIT
# Installs both programs, the window's desktop entry and its icon in the standard places, and lets
# cpack build a Debian package of them.
include(GNUInstallDirs)

# The window's executable target; the tool installs itself from tool/.
set(THEME_WINDOW_TARGET ThemeCompiler CACHE STRING "Executable target of the window")
set(THEME_DESKTOP_ID themecompiler)
set(packagingDir ${CMAKE_CURRENT_LIST_DIR})

if(TARGET ${THEME_WINDOW_TARGET})
    install(TARGETS ${THEME_WINDOW_TARGET} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The entry names the file the target builds, whatever its output name.
    set(THEME_WINDOW_EXECUTABLE "$<TARGET_FILE_NAME:${THEME_WINDOW_TARGET}>")
    configure_file(${packagingDir}/themecompiler.desktop.in
                   ${CMAKE_BINARY_DIR}/packaging/themecompiler.desktop.in @ONLY)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/${THEME_DESKTOP_ID}.desktop
         INPUT ${CMAKE_BINARY_DIR}/packaging/themecompiler.desktop.in)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/${THEME_DESKTOP_ID}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
else()
    message(WARNING "No target ${THEME_WINDOW_TARGET}: the window and its desktop entry are not "
                    "installed (set THEME_WINDOW_TARGET)")
endif()

install(FILES ${packagingDir}/icons/${THEME_DESKTOP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
    install(FILES ${packagingDir}/icons/${THEME_DESKTOP_ID}-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${THEME_DESKTOP_ID}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME themecompiler)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Theme compiler maintainers <themecompiler@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Compiles a theme folder into one .thm theme file; inspects, verifies and extracts them")
set(CPACK_PACKAGE_DESCRIPTION "A small desktop tool, Compile Theme File, that packs the images \
and sounds named by a theme's Theme.Dat, an index of them and the definition text into one theme \
file; and themetool, which lists, verifies and extracts theme files from the command line.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# dpkg-shlibdeps derives the dependencies, Qt 6 Widgets among them, from what the programs link;
# without it they are named here.
find_program(THEME_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(THEME_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), libstdc++6, libc6")
endif()
include(CPack)
