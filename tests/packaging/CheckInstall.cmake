# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.22)
# Installs the build tree BUILD into the staging folder DEST and checks that both programs, the
# desktop entry, the icon and the package's documents are where a desktop and dpkg look for them,
# that the entry leads to them and passes desktop-file-validate, and that no program carries an
# RPATH. Run: cmake -DBUILD=<build dir> -DDEST=<empty folder> -P CheckInstall.cmake
include(${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)
stage_install(${BUILD} ${DEST})

set(entry ${DEST}/usr/share/applications/themecompiler.desktop)
set(doc ${DEST}/usr/share/doc/themecompiler)
foreach(path ${DEST}/usr/bin/themetool ${entry}
        ${DEST}/usr/share/bash-completion/completions/themetool
        ${DEST}/usr/share/icons/hicolor/scalable/apps/themecompiler.svg
        ${DEST}/usr/share/icons/hicolor/48x48/apps/themecompiler.png
        ${doc}/copyright ${doc}/changelog.gz)
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()

file(STRINGS ${entry} lines)
foreach(key Type Name GenericName Comment Exec Icon Categories)
    set(${key} "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^${key}=(.*)$")
            set(${key} "${CMAKE_MATCH_1}")
        endif()
    endforeach()
endforeach()
# The task bar matches the entry by the application's title.
if(NOT Type STREQUAL "Application" OR NOT Name STREQUAL "Themecompiler")
    message(FATAL_ERROR "desktop entry: Type '${Type}', Name '${Name}'")
endif()
if(GenericName STREQUAL "" OR Comment STREQUAL "")
    message(FATAL_ERROR "desktop entry: no GenericName or Comment to say what it does")
endif()
if(Exec STREQUAL "" OR NOT EXISTS ${DEST}/usr/bin/${Exec})
    message(FATAL_ERROR "desktop entry: Exec '${Exec}' is not an installed program")
endif()
if(NOT EXISTS ${DEST}/usr/share/icons/hicolor/scalable/apps/${Icon}.svg)
    message(FATAL_ERROR "desktop entry: no icon '${Icon}'")
endif()
# One main category, so menus show it in one place.
set(mainCategories AudioVideo Audio Video Development Education Game Graphics Network Office
    Science Settings System Utility)
set(mains "")
foreach(category IN LISTS Categories)
    if(category IN_LIST mainCategories)
        list(APPEND mains ${category})
    endif()
endforeach()
list(LENGTH mains mainCount)
if(NOT mainCount EQUAL 1)
    message(FATAL_ERROR "desktop entry: main categories '${mains}' in '${Categories}'")
endif()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
expect_silent_validation(${DESKTOP_FILE_VALIDATE} ${entry})
# The viewer: its entry opens theme files, the thumbnailer entry runs ThemeThumbnailer for file
# managers, and
# the MIME type both name is installed beside them.
set(viewerEntry ${DEST}/usr/share/applications/themeviewer.desktop)
set(thumbnailer ${DEST}/usr/share/thumbnailers/themecompiler.thumbnailer)
set(mime ${DEST}/usr/share/mime/packages/themecompiler.xml)
foreach(path ${DEST}/usr/bin/ThemeViewer ${DEST}/usr/bin/ThemeThumbnailer ${viewerEntry} ${thumbnailer} ${mime}
        ${DEST}/usr/share/icons/hicolor/scalable/apps/themeviewer.svg
        ${DEST}/usr/share/icons/hicolor/scalable/mimetypes/application-x-brenvallo-theme.svg
        ${DEST}/usr/share/man/man1/ThemeViewer.1.gz
        ${DEST}/usr/share/man/man1/ThemeThumbnailer.1.gz)
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
expect_silent_validation(${DESKTOP_FILE_VALIDATE} ${viewerEntry})
file(READ ${mime} mimeText)
if(NOT mimeText MATCHES "type=\"application/x-brenvallo-theme\"" OR
   NOT mimeText MATCHES "pattern=\"\\*\\.thm\" case-sensitive=\"false\"")
    message(FATAL_ERROR "${mime}: not the theme type with its glob *.thm in any case")
endif()
expect_lines(${viewerEntry} "MimeType=application/x-brenvallo-theme;" "Exec=ThemeViewer %f"
             "Icon=themeviewer")
expect_lines(${thumbnailer} "MimeType=application/x-brenvallo-theme;"
             "TryExec=ThemeThumbnailer" "Exec=ThemeThumbnailer --size %s %i %o")
expect_no_rpath(${DEST}/usr/bin/themetool ${DEST}/usr/bin/${Exec} ${DEST}/usr/bin/ThemeViewer
                ${DEST}/usr/bin/ThemeThumbnailer)
message(STATUS "installed: themetool, ${Exec}, ThemeViewer, their desktop entries and icons, "
               "the thumbnailer and the MIME type, copyright, changelog")
