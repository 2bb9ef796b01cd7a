# SPDX-License-Identifier: MIT
# What the packaging checks share: a staged install, a command that must succeed, the lines a
# file must hold, and programs without an RPATH.

# stage_install(BUILD DEST): installs the build tree BUILD into the empty folder DEST/usr.
function(stage_install build dest)
    file(REMOVE_RECURSE ${dest})
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${build} --prefix ${dest}/usr
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cmake --install failed: ${result}\n${output}")
    endif()
endfunction()

# run_checked(OUTPUT COMMAND...): runs the command and stops the check, with what it printed,
# unless it succeeds; its standard output and error together go to OUTPUT.
function(run_checked output)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE printed
                    ERROR_VARIABLE printed)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command}: ${result}\n${printed}")
    endif()
    set(${output} "${printed}" PARENT_SCOPE)
endfunction()

# expect_silent_validation(VALIDATOR FILE...): each file passes the validator without a word.
function(expect_silent_validation validator)
    foreach(file IN LISTS ARGN)
        run_checked(output ${validator} ${file})
        if(NOT output STREQUAL "")
            message(FATAL_ERROR "${validator} ${file}:\n${output}")
        endif()
    endforeach()
endfunction()

# expect_lines(FILE LINE...): FILE holds each LINE exactly, as a whole line. Each LINE is taken
# from its own argument, so a line with a semicolon (MimeType=...;) stays whole.
function(expect_lines file)
    file(READ ${file} text)
    math(EXPR last "${ARGC} - 1")
    foreach(index RANGE 1 ${last})
        string(FIND "\n${text}" "\n${ARGV${index}}\n" found)
        if(found EQUAL -1)
            message(FATAL_ERROR "${file}: no line '${ARGV${index}}'")
        endif()
    endforeach()
endfunction()

# expect_no_rpath(PROGRAM...): installed programs find their libraries where the system does.
function(expect_no_rpath)
    foreach(program IN LISTS ARGN)
        file(READ_ELF ${program} RPATH rpath RUNPATH runpath)
        if(NOT "${rpath}${runpath}" STREQUAL "")
            message(FATAL_ERROR "${program} carries RPATH '${rpath}' RUNPATH '${runpath}'")
        endif()
    endforeach()
endfunction()

# expect_match(WHAT VALUE REGEX): stops unless VALUE matches REGEX; WHAT names the value. The
# first group is left in CMAKE_MATCH_1 for the caller.
function(expect_match what value regex)
    if(NOT value MATCHES "${regex}")
        message(FATAL_ERROR "${what}: '${value}' does not match '${regex}'")
    endif()
    set(CMAKE_MATCH_1 "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
