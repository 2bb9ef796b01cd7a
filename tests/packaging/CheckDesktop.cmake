# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.22)
# Installs the build tree BUILD into the staging folder DEST and checks what a desktop reads of
# it: the AppStream metainfo of the window and of the viewer passes appstreamcli, names no
# placeholder site, leads to an installed desktop entry and program and has a release of
# VERSION, and the viewer's offers itself for theme files; the window's entry asks for startup
# notification; and the shared MIME database, built over the staged share/ alone, gives theme
# files their type and its icon in any letter case of the extension, and nothing else the type.
# Run: cmake -DBUILD=<build dir> -DDEST=<empty folder> -DVERSION=<version> -P CheckDesktop.cmake
find_program(APPSTREAMCLI appstreamcli REQUIRED)
find_program(UPDATE_MIME_DATABASE update-mime-database REQUIRED)
find_program(GIO gio REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)
stage_install(${BUILD} ${DEST})
set(share ${DEST}/usr/share)
set(themeType application/x-brenvallo-theme)

# One component for each program a desktop starts: the window, and the viewer, which offers to
# open theme files.
file(GLOB metainfos ${share}/metainfo/*.metainfo.xml)
set(expected ${share}/metainfo/org.example.themecompiler.metainfo.xml
             ${share}/metainfo/org.example.themeviewer.metainfo.xml)
if(NOT metainfos STREQUAL expected)
    message(FATAL_ERROR "metainfo files: '${metainfos}', expected '${expected}'")
endif()
foreach(metainfo IN LISTS metainfos)
    # With the network: every address it names is fetched, and one that is not there fails.
    run_checked(output ${APPSTREAMCLI} validate --pedantic --no-color ${metainfo})
    expect_match("appstreamcli validate ${metainfo}" "${output}"
                 "^[^\n]*Validation was successful")
    file(READ ${metainfo} component)
    # No address of a site kept for examples, which would show a picture that is not there.
    if(component MATCHES "https?://([^/<]*\\.)?(example\\.(org|com|net)|localhost)[/<]")
        message(FATAL_ERROR "${metainfo}: an address of a placeholder site: ${CMAKE_MATCH_0}")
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
    if(NOT component MATCHES "<provides>[^<]*<binary>([^<]+)</binary>")
        message(FATAL_ERROR "${metainfo}: provides no program")
    endif()
    set(program ${CMAKE_MATCH_1})
    if(NOT EXISTS ${DEST}/usr/bin/${program})
        message(FATAL_ERROR "${metainfo}: provides '${program}', which is not installed")
    endif()
    string(REGEX MATCHALL "<mediatype>[^<]*</mediatype>" mediatypes_${program} "${component}")
endforeach()
# The viewer is what a software centre offers for theme files, as its entry opens them.
if(NOT mediatypes_ThemeViewer STREQUAL "<mediatype>${themeType}</mediatype>")
    message(FATAL_ERROR "the viewer's metainfo provides '${mediatypes_ThemeViewer}', "
                        "expected ${themeType}")
endif()
expect_lines(${share}/applications/themeviewer.desktop "MimeType=${themeType};")
# The launcher shows that the window is coming; Qt tells it when the first window is shown.
expect_lines(${share}/applications/themecompiler.desktop "StartupNotify=true")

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
    # A theme file is drawn with the type's own icon, which the install holds.
    if(isTheme)
        run_checked(output ${CMAKE_COMMAND} -E env HOME=${home} XDG_DATA_HOME=${home}/.local/share
                    XDG_CONFIG_HOME=${home}/.config XDG_DATA_DIRS=${share} GIO_USE_VFS=local
                    ${GIO} info -a standard::icon "${files}/${name}")
        expect_match("gio info ${name}" "${output}"
                     "standard::icon: application-x-brenvallo-theme, [^\n]*package-x-generic")
    endif()
    if(isTheme AND NOT type STREQUAL themeType)
        message(FATAL_ERROR "${name}: type '${type}', expected ${themeType}")
    elseif(NOT isTheme AND type STREQUAL themeType)
        message(FATAL_ERROR "${name}: given ${themeType}, which only *.thm should be")
    endif()
    message(STATUS "${name}: ${type}")
endforeach()
