# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.22)
# Installs the build tree BUILD into the staging folder DEST and checks what a desktop reads of
# it: the AppStream metainfo passes appstreamcli, shows a screenshot, leads to the installed
# desktop entry and has a release of VERSION; the entry asks for startup notification; and the
# shared MIME database, built over the staged share/ alone, gives theme files their type in any
# letter case of the extension and nothing else.
# Run: cmake -DBUILD=<build dir> -DDEST=<empty folder> -DVERSION=<version> -P CheckDesktop.cmake
find_program(APPSTREAMCLI appstreamcli REQUIRED)
find_program(UPDATE_MIME_DATABASE update-mime-database REQUIRED)
find_program(GIO gio REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)
stage_install(${BUILD} ${DEST})
set(share ${DEST}/usr/share)
set(themeType application/x-brenvallo-theme)

file(GLOB metainfo ${share}/metainfo/*.metainfo.xml)
list(LENGTH metainfo count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "metainfo files: '${metainfo}', expected one")
endif()
# --no-net: the screenshot's address is checked for its form, not fetched.
run_checked(output ${APPSTREAMCLI} validate --no-net --pedantic --no-color ${metainfo})
expect_match("appstreamcli validate ${metainfo}" "${output}" "^[^\n]*Validation was successful")
file(READ ${metainfo} component)
set(screenshot "<screenshot type=\"default\">[^<]*<caption>[^<]+</caption>[^<]*<image>https://")
if(NOT component MATCHES "${screenshot}[^<]+</image>")
    message(FATAL_ERROR "${metainfo}: no default screenshot with a caption")
endif()
if(NOT component MATCHES "<releases>[^<]*<release version=\"([^\"]*)\" date=\"[0-9-]+\"")
    message(FATAL_ERROR "${metainfo}: no release")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "${metainfo}: newest release ${CMAKE_MATCH_1}, the build is ${VERSION}")
endif()
if(NOT component MATCHES "<launchable type=\"desktop-id\">([^<]+)</launchable>")
    message(FATAL_ERROR "${metainfo}: no desktop entry to launch")
endif()
set(entry ${share}/applications/${CMAKE_MATCH_1})
if(NOT EXISTS ${entry})
    message(FATAL_ERROR "${metainfo}: launchable '${CMAKE_MATCH_1}' is not an installed entry")
endif()
# The launcher shows that the window is coming; Qt tells it when the first window is shown.
expect_lines(${entry} "StartupNotify=true")

run_checked(output ${UPDATE_MIME_DATABASE} ${share}/mime)
file(STRINGS ${share}/mime/globs2 globs REGEX "^[0-9]+:${themeType}:")
# A glob marked ":cs" would match only the letter case it is written in.
if(NOT globs MATCHES "^[0-9]+:${themeType}:\\*\\.thm$")
    message(FATAL_ERROR "globs2: '${globs}', not one case-insensitive *.thm")
endif()

# What a program asks: GIO's guess from the name, with only the staged database and a home of
# its own.
set(home ${DEST}/home)
set(files ${DEST}/files)
file(MAKE_DIRECTORY ${home} ${files})
foreach(name Theme.thm THEME.THM Night.Thm "with space.tHm" Theme.thm.bak Theme.th Theme.Dat)
    file(WRITE "${files}/${name}" "x")
    run_checked(output ${CMAKE_COMMAND} -E env HOME=${home} XDG_DATA_HOME=${home}/.local/share
                XDG_CONFIG_HOME=${home}/.config XDG_DATA_DIRS=${share} GIO_USE_VFS=local
                ${GIO} info -a standard::content-type "${files}/${name}")
    expect_match("gio info ${name}" "${output}" "standard::content-type: ([^\n]*)")
    set(type ${CMAKE_MATCH_1})
    string(REGEX MATCH "\\.[tT][hH][mM]$" isTheme "${name}")
    if(isTheme AND NOT type STREQUAL themeType)
        message(FATAL_ERROR "${name}: type '${type}', expected ${themeType}")
    elseif(NOT isTheme AND type STREQUAL themeType)
        message(FATAL_ERROR "${name}: given ${themeType}, which only *.thm should be")
    endif()
    message(STATUS "${name}: ${type}")
endforeach()
