# SPDX-License-Identifier: MIT
# Installs the build tree BUILD into a staging folder, then builds the consuming project SOURCE
# against it with GENERATOR over a copy of the theme folder THEME, from which it builds two themes,
# four jobs at a time. The theme folder must stay exactly as it was after every build (names,
# contents and times); the first build compiles both themes, a touched or deleted media file
# compiles them again, and a build with nothing changed runs nothing.
# With PART=read-only the first build runs with the theme folder mounted read-only, in a mount
# namespace of its own; where no such mount can be made the test says "read-only part skipped".
# Run: cmake -DBUILD=... -DWORK=... -DSOURCE=... -DTHEME=... -DGENERATOR=... [-DPART=read-only]
#            -P ConsumerTest.cmake
file(REMOVE_RECURSE ${WORK})
set(stage ${WORK}/stage)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${stage}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
file(GLOB config ${stage}/lib*/cmake/ThemeCompiler/ThemeCompilerConfig.cmake
     ${stage}/lib/*/cmake/ThemeCompiler/ThemeCompilerConfig.cmake)
file(GLOB version ${stage}/lib*/cmake/ThemeCompiler/ThemeCompilerConfigVersion.cmake
     ${stage}/lib/*/cmake/ThemeCompiler/ThemeCompilerConfigVersion.cmake)
if(NOT config OR NOT version)
    message(FATAL_ERROR "the package's config and version files are not installed")
endif()
foreach(page themetool.1.gz ThemeCompiler.1.gz)
    if(NOT EXISTS ${stage}/share/man/man1/${page})
        message(FATAL_ERROR "not installed: share/man/man1/${page}")
    endif()
endforeach()

set(theme ${WORK}/theme)
file(COPY ${THEME}/ DESTINATION ${theme})
set(build ${WORK}/build)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -G ${GENERATOR}
                        -DCMAKE_PREFIX_PATH=${stage} -DTHEME_FOLDER=${theme}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring the consumer failed:\n${out}")
endif()
set(themes Example.thm second/Second.thm)

# Every entry of the theme folder, the folder itself included: name, kind, time and content.
function(theme_listing var)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${theme} ${theme}/*)
    list(SORT entries)
    file(TIMESTAMP ${theme} time "%s" UTC)
    set(listing ". folder ${time}\n")
    foreach(entry IN LISTS entries)
        set(path ${theme}/${entry})
        file(TIMESTAMP ${path} time "%s" UTC)
        if(IS_SYMLINK ${path})
            file(READ_SYMLINK ${path} to)
            string(APPEND listing "${entry} link ${to}\n")
        elseif(IS_DIRECTORY ${path})
            string(APPEND listing "${entry} folder ${time}\n")
        else()
            file(SHA256 ${path} hash)
            string(APPEND listing "${entry} file ${time} ${hash}\n")
        endif()
    endforeach()
    set(${var} "${listing}" PARENT_SCOPE)
endfunction()

# The theme folder as the test last left it.
macro(remember_theme_folder)
    theme_listing(themeListing)
endmacro()

function(check_theme_folder what)
    theme_listing(now)
    if(NOT now STREQUAL themeListing)
        message(FATAL_ERROR "${what}: the build changed the theme folder.\nbefore:\n"
                            "${themeListing}after:\n${now}")
    endif()
endfunction()

# Builds with four jobs and checks which of the themes were compiled, and that the theme folder
# was left alone. `command` runs the build, by default cmake --build.
function(build_consumer what compiled)
    set(command ${ARGN})
    if(NOT command)
        set(command ${CMAKE_COMMAND} --build ${build} --parallel 4)
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE out
                    ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what}: the build failed (${result}):\n${out}")
    endif()
    foreach(name IN LISTS themes)
        string(FIND "${out}" "Compiling theme ${name}" at)
        list(FIND compiled ${name} expected)
        if(NOT expected EQUAL -1 AND at EQUAL -1)
            message(FATAL_ERROR "${what}: ${name} was not compiled:\n${out}")
        elseif(expected EQUAL -1 AND NOT at EQUAL -1)
            message(FATAL_ERROR "${what}: ${name} was compiled again:\n${out}")
        endif()
        if(NOT EXISTS ${build}/${name})
            message(FATAL_ERROR "${what}: no theme file ${name}")
        endif()
    endforeach()
    check_theme_folder("${what}")
    message(STATUS "${what}: ${out}")
endfunction()

# Both themes hold what the theme folder holds now.
function(verify_themes what)
    foreach(name IN LISTS themes)
        execute_process(COMMAND ${stage}/bin/themetool verify ${build}/${name} ${theme}
                        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${what}: ${name} does not match its folder:\n${out}")
        endif()
    endforeach()
endfunction()

remember_theme_folder()
if(PART STREQUAL "read-only")
    # The mount lives only as long as the build's namespace, whatever becomes of the test. The
    # script has no ";", as it goes through a list.
    find_program(unshare unshare)
    if(NOT unshare)
        message(STATUS "read-only part skipped: no unshare(1) to make a mount namespace")
        return()
    endif()
    set(script [=[
mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" || exit 77
if touch "$1/probe" 2>/dev/null
then
    exit 78
fi
shift
exec "$@"
]=])
    set(readOnlyBuild ${unshare} --mount --propagation private sh -c "${script}" sh ${theme}
                      ${CMAKE_COMMAND} --build ${build} --parallel 4)
    execute_process(COMMAND ${unshare} --mount --propagation private sh -c "${script}" sh
                            ${theme} true
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(result EQUAL 77 OR NOT result MATCHES "^[0-9]+$")
        message(STATUS "read-only part skipped: the theme folder cannot be mounted read-only "
                       "here (${result}): ${out}")
        return()
    elseif(NOT result EQUAL 0)
        message(FATAL_ERROR "the read-only mount was not read-only (${result}): ${out}")
    endif()
    build_consumer("first build, theme folder read-only" "${themes}" ${readOnlyBuild})
    verify_themes("first build, theme folder read-only")
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
    file(TOUCH ${theme}/click.wav)
    remember_theme_folder()
    build_consumer("a packed file touched, theme folder read-only" "${themes}" ${readOnlyBuild})
    build_consumer("nothing changed, theme folder read-only" "" ${readOnlyBuild})
    return()
endif()

build_consumer("first build" "${themes}")
verify_themes("first build")
# Each theme's log and intermediate files are in a work folder of its own.
foreach(target example_theme second_theme)
    foreach(file Compile.Log Images.tmp Images.Idx)
        if(NOT EXISTS ${build}/CMakeFiles/${target}.theme/${file})
            message(FATAL_ERROR "no ${file} in the work folder of ${target}")
        endif()
    endforeach()
endforeach()
build_consumer("nothing changed" "")

# Coarse file-system clocks must see the touch as later than the theme.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
file(TOUCH ${theme}/click.wav)
remember_theme_folder()
build_consumer("a packed media file touched" "${themes}")
build_consumer("nothing changed since" "")

# A file the theme does not pack, a stale log of the window's in the theme folder and the run's
# own files are no reason to compile.
file(TOUCH ${theme}/unrelated.bmp)
file(TOUCH ${theme}/Compile.Log)
file(TOUCH ${build}/CMakeFiles/example_theme.theme/Compile.Log)
file(TOUCH ${build}/CMakeFiles/second_theme.theme/Images.tmp)
remember_theme_folder()
build_consumer("an unrelated file touched" "")

execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
file(TOUCH ${theme}/Theme.Dat)
remember_theme_folder()
build_consumer("Theme.Dat touched" "${themes}")
build_consumer("nothing changed after Theme.Dat" "")

# A packed file deleted: the next build compiles again, and the themes no longer pack it.
file(REMOVE ${theme}/button.gif)
remember_theme_folder()
build_consumer("a packed file deleted" "${themes}")
verify_themes("a packed file deleted")
# Then the build settles with each generator: the deleted file is no longer a prerequisite.
foreach(round 1 2 3 4)
    build_consumer("nothing changed after the deletion, build ${round}" "")
endforeach()

# Brought back, it is packed once Theme.Dat is touched, as the manual says.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
file(COPY ${THEME}/button.gif DESTINATION ${theme})
file(TOUCH ${theme}/Theme.Dat)
remember_theme_folder()
build_consumer("the file brought back" "${themes}")
verify_themes("the file brought back")
build_consumer("nothing changed at the end" "")
