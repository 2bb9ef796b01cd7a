# SPDX-License-Identifier: MIT
# Fails on any complaint of mandoc's lint or groff's warnings about the manual pages PAGES.
# Run: cmake -DPAGES=<page;page> -P LintManPages.cmake
find_program(MANDOC mandoc)
find_program(GROFF groff)
if(NOT MANDOC OR NOT GROFF)
    message(FATAL_ERROR "mandoc and groff are needed (Debian packages mandoc, groff-base)")
endif()
foreach(page IN LISTS PAGES)
    execute_process(COMMAND ${MANDOC} -T lint -W warning ${page}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0 OR NOT out STREQUAL "")
        message(FATAL_ERROR "mandoc -T lint ${page} (${result}):\n${out}")
    endif()
    execute_process(COMMAND ${GROFF} -mandoc -ww -z ${page}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0 OR NOT out STREQUAL "")
        message(FATAL_ERROR "groff -ww -z ${page} (${result}):\n${out}")
    endif()
endforeach()
message(STATUS "lint clean: ${PAGES}")
