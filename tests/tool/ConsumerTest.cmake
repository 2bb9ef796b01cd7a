# SPDX-License-Identifier: MIT
# Installs the build tree BUILD into a staging folder, then builds the consuming project SOURCE
# against it with GENERATOR over a copy of the theme folder THEME: the first build compiles, a
# touched media file compiles again, and a build with nothing changed runs nothing.
# Run: cmake -DBUILD=... -DWORK=... -DSOURCE=... -DTHEME=... -DGENERATOR=... -P ConsumerTest.cmake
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

file(COPY ${THEME}/ DESTINATION ${WORK}/theme)
set(build ${WORK}/build)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -G ${GENERATOR}
                        -DCMAKE_PREFIX_PATH=${stage} -DTHEME_FOLDER=${WORK}/theme
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring the consumer failed:\n${out}")
endif()

# Builds and tells whether the theme was compiled.
function(build_consumer what expectCompile)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${build}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what}: the build failed:\n${out}")
    endif()
    string(FIND "${out}" "Compiling theme Example.thm" at)
    if(expectCompile AND at EQUAL -1)
        message(FATAL_ERROR "${what}: the theme was not compiled:\n${out}")
    elseif(NOT expectCompile AND NOT at EQUAL -1)
        message(FATAL_ERROR "${what}: the theme was compiled again:\n${out}")
    endif()
    message(STATUS "${what}: ${out}")
endfunction()

build_consumer("first build" TRUE)
if(NOT EXISTS ${build}/Example.thm)
    message(FATAL_ERROR "no theme file after the first build")
endif()
execute_process(COMMAND ${stage}/bin/themetool verify ${build}/Example.thm ${WORK}/theme
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the built theme does not match its folder:\n${out}")
endif()
build_consumer("nothing changed" FALSE)

# Coarse file-system clocks must see the touch as later than the theme.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
file(TOUCH ${WORK}/theme/click.wav)
build_consumer("a packed media file touched" TRUE)
build_consumer("nothing changed since" FALSE)

# A file the theme does not pack, and the run's own files, are no reason to compile.
file(TOUCH ${WORK}/theme/unrelated.bmp)
file(TOUCH ${WORK}/theme/Compile.Log)
build_consumer("an unrelated file touched" FALSE)

execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
file(TOUCH ${WORK}/theme/Theme.Dat)
build_consumer("Theme.Dat touched" TRUE)
build_consumer("nothing changed at the end" FALSE)
