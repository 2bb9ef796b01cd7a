# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.22)
# Builds the Debian package of the build tree BUILD in the folder OUT with cpack and checks it with
# lintian: no error, no warning, and neither of the notes on RELRO and immediate binding, which
# lintian reports only as information.
# Run: cmake -DCPACK=<cpack> -DBUILD=<build dir> -DOUT=<empty folder> -P CheckDebian.cmake
find_program(LINTIAN lintian REQUIRED)
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} -G DEB -B ${OUT} --config ${BUILD}/CPackConfig.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB deb ${OUT}/*.deb)
if(NOT result EQUAL 0 OR deb STREQUAL "")
    message(FATAL_ERROR "cpack failed: ${result}\n${output}")
endif()

execute_process(COMMAND ${LINTIAN} --info --display-info ${deb}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message(STATUS "lintian ${deb}:\n${output}")
# hardening-no-fortify-functions is left out: it also shows when no call has a size known at
# compile time (themetool's one pread reads into a buffer sized at run time).
string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*|hardening-no-(relro|bindnow|pie)[^\n]*" findings
       "${output}")
if(NOT result EQUAL 0 OR findings)
    message(FATAL_ERROR "lintian: ${result}\n${findings}")
endif()
