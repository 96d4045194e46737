# Shared helpers for the per-folder CMakeLists files.

include(GNUInstallDirs)
# Modules opened on first use lie beside the program in the build tree and under lib/corvane when
# installed; the program finds the latter relative to its own folder.
set(CORVANE_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/corvane)
file(RELATIVE_PATH CORVANE_MODULE_DIR_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${CORVANE_MODULE_INSTALL_DIR})
set(CORVANE_MODULES "" CACHE INTERNAL "")

# A clean build compiles each target's sources in batches: the Qt, store and test-framework headers
# are parsed once a batch instead of once a file. Turn it off for quicker rebuilds of one file.
option(CORVANE_UNITY_BUILD "Compile each target's sources in batches" ON)

# corvane_compile_alone(<sources...>)
# Keeps sources out of the batches: their file-local names repeat those of another file of the folder.
function(corvane_compile_alone)
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

function(corvane_target_defaults target)
    target_compile_definitions(${target} PRIVATE QT_DISABLE_DEPRECATED_BEFORE=0x050F00)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(CORVANE_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(CORVANE_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
        # A batched file is an included file to GCC, so file-local types used in its own classes
        # would be reported as if they leaked out of a header.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# corvane_library(<name> [LIBS <libs...>])
# One static library from every .cpp/.h under the calling folder.
function(corvane_library name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(NOT sources MATCHES "\\.cpp")
        # A folder with only headers so far still gives a linkable library.
        file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "")
        list(APPEND sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    endif()
    # Views sit below the application shell: a view that must reach the window goes through a
    # presenter interface that the shell installs.
    if(name MATCHES "^corvane_ui_")
        if("corvane_app" IN_LIST ARG_LIBS)
            message(FATAL_ERROR "${name} links corvane_app; views must not depend on the shell")
        endif()
        foreach(source IN LISTS sources)
            file(STRINGS ${source} shell_includes REGEX "^#include \"app/")
            if(shell_includes)
                message(FATAL_ERROR "${source} includes a header of the shell (src/app)")
            endif()
        endforeach()
    endif()
    add_library(${name} STATIC ${sources})
    corvane_target_defaults(${name})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    set(CORVANE_APP_LIBS ${CORVANE_APP_LIBS} ${name} CACHE INTERNAL "")
endfunction()

# corvane_test(<name> [LIBS <libs...>] [TIMEOUT <seconds>] [SHARDS <n>] [EACH_MONOSPACE])
# One test executable from every .cpp/.h under the calling folder, registered with CTest.
# EACH_MONOSPACE: a program that measures text runs once under each monospace family the suite
# knows (tests/fonts), the others hidden, instead of under whichever the machine prefers.
# SHARDS: a long program runs as that many CTest entries, each with its share of the tests
# (GoogleTest's sharding), so that each stays well inside its time limit on a loaded machine or
# under the sanitizers, and the shares run side by side. GoogleTest deals the tests out in turn, so
# a share's time depends on where the longest tests fall: measure the shares (--gtest_print_time)
# when choosing n.
function(corvane_test name)
    cmake_parse_arguments(ARG "EACH_MONOSPACE" "TIMEOUT;SHARDS" "LIBS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    if(NOT ARG_SHARDS)
        set(ARG_SHARDS 1)
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_executable(${name} ${sources})
    corvane_target_defaults(${name})
    target_link_libraries(${name} PRIVATE corvane_testmain ${ARG_LIBS})
    set(environment "QT_QPA_PLATFORM=offscreen;CORVANE_FIXTURES_DIR=${CMAKE_BINARY_DIR}/tests/fixtures")
    set(variants "|")
    if(ARG_EACH_MONOSPACE)
        set(variants
            "_mono_noto|FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/fonts/mono-noto.conf$<SEMICOLON>CORVANE_TEST_MONOSPACE=Noto Sans Mono"
            "_mono_dejavu|FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/fonts/mono-dejavu.conf$<SEMICOLON>CORVANE_TEST_MONOSPACE=DejaVu Sans Mono")
    endif()
    math(EXPR last_shard "${ARG_SHARDS} - 1")
    foreach(variant IN LISTS variants)
        string(FIND "${variant}" "|" bar)
        string(SUBSTRING "${variant}" 0 ${bar} suffix)
        math(EXPR after "${bar} + 1")
        string(SUBSTRING "${variant}" ${after} -1 variant_env)
        string(REPLACE "$<SEMICOLON>" ";" variant_env "${variant_env}")
        foreach(shard RANGE ${last_shard})
            set(test_name ${name}${suffix})
            set(test_env ${environment} ${variant_env})
            if(ARG_SHARDS GREATER 1)
                math(EXPR number "${shard} + 1")
                set(test_name ${test_name}_${number}of${ARG_SHARDS})
                list(APPEND test_env GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${shard})
            endif()
            add_test(NAME ${test_name} COMMAND ${name})
            set_tests_properties(${test_name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${test_env}")
        endforeach()
    endforeach()
endfunction()

# corvane_module(<name> <sources...> LIBS <libs...>)
# A shared module that LazyModule opens on first use, so that its libraries are not loaded (nor
# started) with the program.
function(corvane_module name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    add_library(${name} MODULE ${ARG_UNPARSED_ARGUMENTS})
    corvane_target_defaults(${name})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    install(TARGETS ${name} LIBRARY DESTINATION ${CORVANE_MODULE_INSTALL_DIR})
    set(CORVANE_MODULES ${CORVANE_MODULES} ${name} CACHE INTERNAL "")
endfunction()
