# SPDX-License-Identifier: MIT
# Installs the build tree BUILD into the staging folder DEST and checks that both programs, the
# desktop entry and the icon are where a desktop looks for them, and that the entry leads to them.
# Run: cmake -DBUILD=<build dir> -DDEST=<empty folder> -P CheckInstall.cmake
file(REMOVE_RECURSE ${DEST})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${DEST}/usr
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(entry ${DEST}/usr/share/applications/themecompiler.desktop)
foreach(path ${DEST}/usr/bin/themetool ${entry}
        ${DEST}/usr/share/icons/hicolor/scalable/apps/themecompiler.svg
        ${DEST}/usr/share/icons/hicolor/48x48/apps/themecompiler.png)
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()

file(STRINGS ${entry} lines)
foreach(key Type Name Exec Icon)
    set(${key} "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^${key}=(.*)$")
            set(${key} "${CMAKE_MATCH_1}")
        endif()
    endforeach()
endforeach()
if(NOT Type STREQUAL "Application" OR NOT Name STREQUAL "Compile Theme File")
    message(FATAL_ERROR "desktop entry: Type '${Type}', Name '${Name}'")
endif()
if(Exec STREQUAL "" OR NOT EXISTS ${DEST}/usr/bin/${Exec})
    message(FATAL_ERROR "desktop entry: Exec '${Exec}' is not an installed program")
endif()
if(NOT EXISTS ${DEST}/usr/share/icons/hicolor/scalable/apps/${Icon}.svg)
    message(FATAL_ERROR "desktop entry: no icon '${Icon}'")
endif()
message(STATUS "installed: themetool, ${Exec}, its desktop entry and icon")
