# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.22)
# Installs the build tree BUILD into the staging folder DEST and checks that both programs, the
# desktop entry, the icon and the package's documents are where a desktop and dpkg look for them,
# that the entry leads to them and passes desktop-file-validate, and that no program carries an
# RPATH. Run: cmake -DBUILD=<build dir> -DDEST=<empty folder> -P CheckInstall.cmake
file(REMOVE_RECURSE ${DEST})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${DEST}/usr
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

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
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${entry} RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate ${entry}: ${result}\n${output}")
endif()

foreach(program ${DEST}/usr/bin/themetool ${DEST}/usr/bin/${Exec})
    file(READ_ELF ${program} RPATH rpath RUNPATH runpath)
    if(NOT "${rpath}${runpath}" STREQUAL "")
        message(FATAL_ERROR "${program} carries RPATH '${rpath}' RUNPATH '${runpath}'")
    endif()
endforeach()
# The viewer: its entry opens theme files, the thumbnailer entry runs it for file managers, and
# the MIME type both name is installed beside them.
set(viewerEntry ${DEST}/usr/share/applications/themeviewer.desktop)
set(thumbnailer ${DEST}/usr/share/thumbnailers/themecompiler.thumbnailer)
set(mime ${DEST}/usr/share/mime/packages/themecompiler.xml)
foreach(path ${DEST}/usr/bin/ThemeViewer ${viewerEntry} ${thumbnailer} ${mime}
        ${DEST}/usr/share/icons/hicolor/scalable/apps/themeviewer.svg
        ${DEST}/usr/share/man/man1/ThemeViewer.1.gz)
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${viewerEntry} RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate ${viewerEntry}: ${result}\n${output}")
endif()
file(READ ${mime} mimeText)
if(NOT mimeText MATCHES "type=\"application/x-brenvallo-theme\"" OR
   NOT mimeText MATCHES "pattern=\"\\*\\.thm\" case-sensitive=\"false\"")
    message(FATAL_ERROR "${mime}: not the theme type with its glob *.thm in any case")
endif()
file(STRINGS ${viewerEntry} viewerLines REGEX "^(MimeType|Exec|Icon)=")
file(STRINGS ${thumbnailer} thumbnailerLines REGEX "^(MimeType|Exec)=")
foreach(expected "MimeType=application/x-brenvallo-theme;" "Exec=ThemeViewer %f"
        "Icon=themeviewer")
    if(NOT expected IN_LIST viewerLines)
        message(FATAL_ERROR "${viewerEntry}: no line '${expected}' in '${viewerLines}'")
    endif()
endforeach()
foreach(expected "MimeType=application/x-brenvallo-theme;"
        "Exec=ThemeViewer --thumbnail %i %o %s")
    if(NOT expected IN_LIST thumbnailerLines)
        message(FATAL_ERROR "${thumbnailer}: no line '${expected}' in '${thumbnailerLines}'")
    endif()
endforeach()
file(READ_ELF ${DEST}/usr/bin/ThemeViewer RPATH rpath RUNPATH runpath)
if(NOT "${rpath}${runpath}" STREQUAL "")
    message(FATAL_ERROR "ThemeViewer carries RPATH '${rpath}' RUNPATH '${runpath}'")
endif()
message(STATUS "installed: themetool, ${Exec}, ThemeViewer, their desktop entries and icons, "
               "the thumbnailer and the MIME type, copyright, changelog")
