# SPDX-License-Identifier: MIT
# Installs the window program, its desktop entry, icons, metainfo and the type of theme files,
# and each package's copyright and changelog, in the standard places, and lets cpack build two
# Debian packages: themetool (the command line, which needs neither Qt nor GLib) and
# themecompiler (the window and the viewer, on top of themetool).
include(GNUInstallDirs)

set(THEME_DESKTOP_ID themecompiler)
set(packagingDir ${CMAKE_CURRENT_LIST_DIR})

# The tool installs itself from tool/.
install(TARGETS ThemeCompiler RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT themecompiler)
# The entry names the file the target builds, whatever its output name.
set(THEME_WINDOW_EXECUTABLE "$<TARGET_FILE_NAME:ThemeCompiler>")
configure_file(${packagingDir}/themecompiler.desktop.in
               ${CMAKE_BINARY_DIR}/packaging/themecompiler.desktop.in @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/${THEME_DESKTOP_ID}.desktop
     INPUT ${CMAKE_BINARY_DIR}/packaging/themecompiler.desktop.in)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${THEME_DESKTOP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT themecompiler)

install(FILES ${packagingDir}/icons/${THEME_DESKTOP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT themecompiler)
foreach(size 16 24 32 48 64 128 256)
    install(FILES ${packagingDir}/icons/${THEME_DESKTOP_ID}-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${THEME_DESKTOP_ID}.png COMPONENT themecompiler)
endforeach()

# What software centres list: the metainfo, its release the changelog's newest entry.
file(STRINGS ${packagingDir}/changelog changelogDates REGEX "^ -- .*>  ")
list(GET changelogDates 0 newestDate)
if(NOT newestDate MATCHES ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    message(FATAL_ERROR "packaging/changelog: no date in '${newestDate}'")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1")
foreach(part month day)
    string(REGEX REPLACE "^0" "" ${part} ${${part}})
    if(${part} LESS 10)
        set(${part} 0${${part}})
    endif()
endforeach()
set(THEME_RELEASE_DATE ${year}-${month}-${day})
# The viewer is a component of its own, so that a software centre lists it and offers it for
# theme files.
set(THEME_VIEWER_EXECUTABLE "$<TARGET_FILE_NAME:ThemeViewer>")
foreach(component themecompiler themeviewer)
    configure_file(${packagingDir}/${component}.metainfo.xml.in
                   ${CMAKE_BINARY_DIR}/packaging/${component}.metainfo.xml.in @ONLY)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/org.example.${component}.metainfo.xml
         INPUT ${CMAKE_BINARY_DIR}/packaging/${component}.metainfo.xml.in)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/org.example.${component}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT themecompiler)
endforeach()

# The type of theme files, so that file managers and dialogs name them and the viewer can open them,
# and its icon, found by the type's name.
install(FILES ${packagingDir}/themecompiler-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME themecompiler.xml COMPONENT themecompiler)
install(FILES ${packagingDir}/icons/application-x-brenvallo-theme.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes
        COMPONENT themecompiler)

# What a Debian package documents: its copyright (machine-readable) and its changelog, gzipped,
# in a folder of its own for each package. Further compressed files go through the same function:
# theme_install_gzipped(source destination [component]), by default into themecompiler.
function(theme_install_gzipped source destination)
    set(component ${ARGN})
    if(NOT component)
        set(component themecompiler)
    endif()
    get_filename_component(name ${source} NAME)
    set(output ${CMAKE_BINARY_DIR}/packaging/gz/${name}.gz)
    # -n: no name or time stamp inside, so the package is the same on every build.
    add_custom_command(OUTPUT ${output}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/gz
                       COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${source} ${output}
                       DEPENDS ${source} VERBATIM)
    string(MAKE_C_IDENTIFIER ${name} target)
    add_custom_target(gzip_${target} ALL DEPENDS ${output})
    install(FILES ${output} DESTINATION ${destination} COMPONENT ${component})
endfunction()

theme_install_gzipped(${packagingDir}/changelog ${CMAKE_INSTALL_DATADIR}/doc/themecompiler)
install(FILES ${CMAKE_BINARY_DIR}/packaging/gz/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/themetool COMPONENT themetool)
foreach(package themetool themecompiler)
    install(FILES ${packagingDir}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
            COMPONENT ${package})
endforeach()
# The changelog's newest entry names the version the package is built as.
file(STRINGS ${packagingDir}/changelog changelogTop LIMIT_COUNT 1)
if(NOT changelogTop MATCHES "^themecompiler \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog: its first entry is not version ${PROJECT_VERSION}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL themetool themecompiler)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Themecompiler maintainers <themecompiler@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# Each description's first line is its synopsis. Debian's limits: a synopsis under 80
# characters, description lines under 80.
set(CPACK_DEBIAN_THEMETOOL_PACKAGE_NAME themetool)
set(CPACK_DEBIAN_THEMETOOL_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_THEMETOOL_DESCRIPTION "compiles, lists, verifies and extracts .thm theme files
themetool packs a theme's images, sounds and definition file Theme.Dat into
one binary theme file, from scripts, makefiles and continuous integration,
and lists, verifies and extracts theme files. It writes a dependency file for
Make and Ninja, and the package holds a CMake package for projects that ship
a theme, and bash completion.")

set(CPACK_DEBIAN_THEMECOMPILER_PACKAGE_NAME themecompiler)
set(CPACK_DEBIAN_THEMECOMPILER_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_THEMECOMPILER_DESCRIPTION "packs a theme's images, sounds and Theme.Dat into one .thm file
A small desktop tool with one window, Compile Theme File, that reads a
theme's definition file Theme.Dat, lists which of the images and sounds it
names were found and which are missing, and packs every found file, an index
of them and the definition text into one binary theme file.
.
Its viewer, Theme Viewer, shows what a theme file holds: the packed pictures,
the sounds to play, and the definition lines; it also draws thumbnails of
theme files for file managers.
.
The command line tool is in the package themetool.")
# The window's package needs the command line's of the very same version.
set(CPACK_COMPONENT_THEMECOMPILER_DEPENDS themetool)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# dpkg-shlibdeps derives each package's dependencies from what its programs link: Qt 6 Widgets for
# the window, Qt Multimedia besides for the viewer, the C and C++ libraries, xxHash, libattr and
# libsndfile (the details of sounds in diff) for themetool. Without it they are named here.
find_program(THEME_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(THEME_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_THEMETOOL_PACKAGE_DEPENDS "libsndfile1, libxxhash0, libattr1, libstdc++6, libc6")
    set(CPACK_DEBIAN_THEMECOMPILER_PACKAGE_DEPENDS
        "libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), libqt6multimedia6 (>= 6.4), libsndfile1, libxxhash0, libattr1, libstdc++6, libc6")
endif()
# Qt reads BMP, GIF and JPEG itself; the viewer shows the other pictures a theme may pack (TGA,
# TIFF, WebP) through these readers.
set(CPACK_DEBIAN_THEMECOMPILER_PACKAGE_RECOMMENDS qt6-image-formats-plugins)
include(CPack)
