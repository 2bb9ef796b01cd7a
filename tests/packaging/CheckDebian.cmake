# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.22)
# Builds the Debian packages of the build tree BUILD in the folder OUT with cpack and checks them:
# exactly themetool and themecompiler; themetool in Section devel and depending on nothing of Qt
# or GLib, themecompiler depending on themetool of the very same version; and lintian on each:
# no error, no warning, and neither of the notes on RELRO and immediate binding, which lintian
# reports only as information.
# Run: cmake -DCPACK=<cpack> -DBUILD=<build dir> -DOUT=<empty folder> -DVERSION=<version>
#            -P CheckDebian.cmake
find_program(LINTIAN lintian REQUIRED)
find_program(DPKG_DEB dpkg-deb REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)
file(REMOVE_RECURSE ${OUT})
run_checked(output ${CPACK} -G DEB -B ${OUT} --config ${BUILD}/CPackConfig.cmake)

function(field deb name variable)
    execute_process(COMMAND ${DPKG_DEB} --field ${deb} ${name} RESULT_VARIABLE result
                    OUTPUT_VARIABLE value ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb --field ${deb} ${name}: ${error}")
    endif()
    set(${variable} "${value}" PARENT_SCOPE)
endfunction()

file(GLOB debs ${OUT}/*.deb)
set(packages "")
foreach(deb IN LISTS debs)
    field(${deb} Package package)
    list(APPEND packages ${package})
    set(deb_${package} ${deb})
endforeach()
list(SORT packages)
if(NOT packages STREQUAL "themecompiler;themetool")
    message(FATAL_ERROR "packages built: '${packages}', expected themecompiler and themetool")
endif()

# The command line alone: no Qt, no GLib, nothing of the window.
field(${deb_themetool} Depends depends)
field(${deb_themetool} Section section)
message(STATUS "themetool: Section ${section}, Depends ${depends}")
if(depends MATCHES "(qt|glib|gtk|x11|xcb|themecompiler)")
    message(FATAL_ERROR "themetool depends on '${CMAKE_MATCH_1}': ${depends}")
endif()
expect_match("themetool: Depends, derived from its program" "${depends}" "libc6")
# What the README says it needs: the C and C++ libraries, xxHash, libattr and libsndfile (the
# details of sounds that diff shows), and nothing else.
foreach(needed libxxhash0 libattr1 libsndfile1)
    expect_match("themetool: Depends" "${depends}, " "(^|, )${needed}[ ,(]")
endforeach()
string(REGEX REPLACE " *\\([^)]*\\)" "" names "${depends}")
string(REPLACE ", " ";" names "${names}")
foreach(name IN LISTS names)
    if(NOT name MATCHES "^(libc6|libstdc\\+\\+6|libgcc-s1|libxxhash0|libattr1|libsndfile1)$")
        message(FATAL_ERROR "themetool depends on '${name}', which the README does not name")
    endif()
endforeach()
expect_match("themetool: Section" "${section}" "^devel$")

# The window and the viewer: the command line of the very same version, Qt 6 Widgets, and for the
# viewer Qt Multimedia and libsndfile; the image readers beyond Qt's own are recommended.
field(${deb_themecompiler} Depends depends)
field(${deb_themecompiler} Recommends recommends)
field(${deb_themecompiler} Section section)
message(STATUS "themecompiler: Section ${section}, Depends ${depends}, Recommends ${recommends}")
string(REPLACE "." "\\." version "${VERSION}")
foreach(needed "themetool \\(= ${version}\\)" "libqt6widgets6[ ,(]" "libqt6multimedia6[ ,(]"
        "libsndfile1[ ,(]")
    expect_match("themecompiler: Depends" "${depends}, " "(^|, )${needed}")
endforeach()
expect_match("themecompiler: Recommends" "${recommends}" "(^|, )qt6-image-formats-plugins(,|$)")
expect_match("themecompiler: Section" "${section}" "^(graphics|utils)$")

# Each file in exactly one package: what themetool holds, themecompiler does not.
execute_process(COMMAND ${DPKG_DEB} --contents ${deb_themetool} OUTPUT_VARIABLE toolFiles)
execute_process(COMMAND ${DPKG_DEB} --contents ${deb_themecompiler} OUTPUT_VARIABLE windowFiles)
foreach(path usr/bin/themetool usr/share/man/man1/themetool.1.gz
        usr/share/bash-completion/completions/themetool
        usr/lib/[^/]*/?cmake/ThemeCompiler/ThemeCompilerConfig.cmake)
    if(NOT toolFiles MATCHES " \\./${path}\n" OR windowFiles MATCHES " \\./${path}\n")
        message(FATAL_ERROR "${path}: not in themetool alone\n${toolFiles}\n${windowFiles}")
    endif()
endforeach()
foreach(path usr/bin/ThemeCompiler usr/share/man/man1/ThemeCompiler.1.gz
        usr/share/applications/themecompiler.desktop usr/share/metainfo/[^/]+\\.metainfo\\.xml
        usr/share/mime/packages/themecompiler.xml usr/bin/ThemeViewer usr/bin/ThemeThumbnailer
        usr/share/applications/themeviewer.desktop
        usr/share/thumbnailers/themecompiler.thumbnailer)
    if(NOT windowFiles MATCHES " \\./${path}\n" OR toolFiles MATCHES " \\./${path}\n")
        message(FATAL_ERROR "${path}: not in themecompiler alone\n${toolFiles}\n${windowFiles}")
    endif()
endforeach()

# hardening-no-fortify-functions is left out: it also shows when no call has a size known at
# compile time (themetool's one pread reads into a buffer sized at run time).
foreach(deb ${deb_themetool} ${deb_themecompiler})
    execute_process(COMMAND ${LINTIAN} --info --display-info ${deb}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    message(STATUS "lintian ${deb}:\n${output}")
    string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*|hardening-no-(relro|bindnow|pie)[^\n]*" findings
           "${output}")
    if(NOT result EQUAL 0 OR findings)
        message(FATAL_ERROR "lintian ${deb}: ${result}\n${findings}")
    endif()
endforeach()
