# Compiles go through ccache when it is installed. The cache lives outside the clone (ccache's own
# directory, CCACHE_DIR when set), and its results are made independent of where the clone is: paths
# under the source tree are hashed relative to it (base_dir), and the paths written into the objects
# (debug info, __FILE__) are mapped to the tree's root, so a fresh clone at another path reuses them.
find_program(TAPESTRY_CCACHE ccache)
if(TAPESTRY_CCACHE)
    # The test programs' precompiled header (tapestry_test) is hashed by its contents: its build
    # time and the macros it was made with are no part of a result.
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
        CCACHE_SLOPPINESS=pch_defines,time_macros ${TAPESTRY_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
    add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
endif()

# Programs link with mold, or else lld, when one is installed: the test programs are large (sanitizers,
# debug information), and the system's default linker takes several times as long over them.
# mold links in a child process by default and the command returns while that child may still hold
# the new program open for writing, so a generator run by the next build step can fail to start
# ("Text file busy"): it links in its own process instead.
include(CheckLinkerFlag)
foreach(linker mold lld)
    check_linker_flag(CXX -fuse-ld=${linker} TAPESTRY_LINKS_WITH_${linker})
    if(TAPESTRY_LINKS_WITH_${linker})
        add_link_options(-fuse-ld=${linker})
        if(linker STREQUAL "mold")
            add_link_options(-Wl,--no-fork)
        endif()
        break()
    endif()
endforeach()

# Warnings and code-generation flags for the project's own targets.
# Doubles must be computed exactly as written: no fused multiply-add contraction.
add_library(tapestry_flags INTERFACE)
target_compile_options(tapestry_flags INTERFACE
    -Wall -Wextra -ffp-contract=off -fno-strict-aliasing)
# GCC warns when a type of a named namespace holds a member of a file-local type in an included file,
# as a header would; unity batches include the source files, where such members are fine.
target_compile_options(tapestry_flags INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
target_include_directories(tapestry_flags INTERFACE ${PROJECT_SOURCE_DIR})

if(TAPESTRY_SANITIZE)
    target_compile_options(tapestry_flags INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(tapestry_flags INTERFACE -fsanitize=address,undefined)
    # The sanitizer build's programs run once per test: linked at a fixed address they start without
    # the millions of load-time relocations a position-independent program of their size needs.
    target_link_options(tapestry_flags INTERFACE -no-pie)
    target_compile_definitions(tapestry_flags INTERFACE TAPESTRY_ASAN=1)
endif()
if(TAPESTRY_TSAN)
    target_compile_options(tapestry_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(tapestry_flags INTERFACE -fsanitize=thread)
    target_compile_definitions(tapestry_flags INTERFACE TAPESTRY_TSAN=1)
endif()

if(TAPESTRY_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "TAPESTRY_FUZZ needs clang (CXX=clang++-14)")
    endif()
    # Fuzzer coverage goes into the code the fuzz targets drive. The test programs, benchmarks and
    # host tools (TAPESTRY_NO_FUZZ_COVERAGE set on them) are never fuzzed: without it they compile in
    # about two thirds of the time, and their objects are half the size. TAPESTRY_FUZZ_COVERAGE=edges
    # keeps only the edge counters a fuzzer's search needs, without the comparison tracing that guides
    # its mutations towards compared values: for a build whose fuzz targets only run briefly (CI's
    # sanitizer build, whose tests run through that tracing too).
    set(TAPESTRY_FUZZ_COVERAGE full CACHE STRING "Fuzzer coverage of the code: full or edges")
    if(TAPESTRY_FUZZ_COVERAGE STREQUAL "edges")
        set(coverage -fsanitize-coverage=inline-8bit-counters,pc-table)
    else()
        set(coverage -fsanitize=fuzzer-no-link)
    endif()
    target_compile_options(tapestry_flags INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
        $<$<NOT:$<BOOL:$<TARGET_PROPERTY:TAPESTRY_NO_FUZZ_COVERAGE>>>:${coverage}>)
    target_link_options(tapestry_flags INTERFACE -fsanitize=address,undefined)
    target_compile_definitions(tapestry_flags INTERFACE TAPESTRY_ASAN=1)
endif()

# The unity builds' batch sizes (files per compiled batch; 0 puts all files of a target into one).
# Larger batches parse the common headers fewer times, so a cold build takes less CPU time, but one
# changed file recompiles its whole batch and fewer batches share the cores: the defaults suit
# building while editing, and CI, which builds every file once on two cores, sets larger ones.
set(TAPESTRY_LIBRARY_BATCH 8 CACHE STRING "Files per unity batch of a library")
set(TAPESTRY_TEST_BATCH 16 CACHE STRING "Files per unity batch of a test program")

# tapestry_library(<name> <sources...> [DEPS <targets...>])
# One static library per folder of code; a target links only what it uses.
function(tapestry_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    # The files of a library compile in batches (unity build, TAPESTRY_LIBRARY_BATCH files each): their
    # common headers are parsed once per batch. Names local to one file must therefore be unique within
    # its library, and a header's macros must not be undefined by a file.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TAPESTRY_LIBRARY_BATCH})
    target_link_libraries(${name} PUBLIC tapestry_flags ${ARG_DEPS})
    file(RELATIVE_PATH place ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    tapestry_record_layer(${name} ${place})
endfunction()

# tapestry_record_layer(<target> <folder or header pattern>)
# Records a library target, and the folder (or, for a target that only provides generated headers,
# the pattern of those headers) it stands for, for the layering test (tests/layering).
function(tapestry_record_layer name place)
    set_property(GLOBAL APPEND PROPERTY TAPESTRY_LAYER_TARGETS ${name})
    set_property(GLOBAL PROPERTY TAPESTRY_LAYER_PLACE_${name} ${place})
endfunction()

# tapestry_write_layers(<file>)
# Writes one line per recorded target: its name, its folder and the recorded targets it links.
# Called once every folder has been added.
function(tapestry_write_layers file)
    get_property(targets GLOBAL PROPERTY TAPESTRY_LAYER_TARGETS)
    set(lines "")
    foreach(target IN LISTS targets)
        get_property(place GLOBAL PROPERTY TAPESTRY_LAYER_PLACE_${target})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
        else()
            get_target_property(links ${target} LINK_LIBRARIES)
        endif()
        set(line "${target}\t${place}")
        foreach(link IN LISTS links)
            if(link IN_LIST targets)
                string(APPEND line "\t${link}")
            endif()
        endforeach()
        string(APPEND lines "${line}\n")
    endforeach()
    file(WRITE ${file} "${lines}")
endfunction()

# The test programs share one precompiled header: GoogleTest and the standard headers most tests
# include, parsed once per build instead of once per unity batch (most programs are one or two
# batches, so a header per program would save nothing). It is built by a library of one empty file
# with the test programs' flags; a program or file compiled with other flags (tapestry_optimize_sweeps)
# compiles without it. Only with clang, the sanitizer build's compiler: GCC takes the header for
# unusable in a program built with a macro the header was not (SDL's _REENTRANT) and warns.
set(TAPESTRY_TEST_HEADERS <gtest/gtest.h> <algorithm> <cmath> <cstdint> <cstring> <functional> <map> <memory>
    <string> <string_view> <vector>)
function(tapestry_test_headers)
    if(TARGET tapestry_test_headers)
        return()
    endif()
    set(source "${CMAKE_BINARY_DIR}/tapestry_test_headers.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// The test programs' precompiled header is built with this file.\n")
    add_library(tapestry_test_headers OBJECT "${source}")
    set_target_properties(tapestry_test_headers PROPERTIES TAPESTRY_NO_FUZZ_COVERAGE ON)
    target_link_libraries(tapestry_test_headers PRIVATE tapestry_flags GTest::gtest)
    target_precompile_headers(tapestry_test_headers PRIVATE ${TAPESTRY_TEST_HEADERS})
endfunction()

# tapestry_test(<name> SOURCES <files...> DEPS <targets...>)
# A test executable; each of its suites runs in a process of its own under CTest.
function(tapestry_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/SanitizerDefaults.cpp)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        tapestry_test_headers()
        target_precompile_headers(${name} REUSE_FROM tapestry_test_headers)
    endif()
    # The test files of a program compile in batches (unity build, TAPESTRY_TEST_BATCH files each):
    # their headers, GoogleTest's and the VM's, are parsed once per batch instead of once per file, so
    # names local to one test file must be unique within its program.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TAPESTRY_TEST_BATCH}
        TAPESTRY_NO_FUZZ_COVERAGE ON)
    target_link_libraries(${name} PRIVATE tapestry_flags ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    # One CTest test per suite (cmake/TestSuites.cmake lists them when CTest starts): a process per
    # suite rather than per test, since a sanitizer-built program costs about 0.15 s to start. Each
    # suite writes its cases' results into test-results/ of the build tree.
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT
        "set(TAPESTRY_TEST_PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(TAPESTRY_TEST_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(TAPESTRY_TEST_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(TAPESTRY_TEST_RESULTS [==[${CMAKE_BINARY_DIR}/test-results]==])
set(TAPESTRY_SUITE_COSTS [==[${PROJECT_SOURCE_DIR}/cmake/SuiteCosts.txt]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# tapestry_optimize_sweeps(<target> [SOURCES <files...>])
# The sanitizer builds are unoptimized (Debug), where a test that sweeps thousands of random or oracle
# cases, or the code it drives, costs minutes under AddressSanitizer; so does the code that every test
# of a kind runs through (the rasterizer and the PNG encoder for each frame a played course writes).
# Such a target, or only the listed sources of it, compile at -O2 in that build too: still under the
# sanitizers, every case and check kept, at a fraction of the cost. Listed sources leave their
# target's unity batches (CMake builds a file with options of its own alone); paths are absolute or
# relative to the calling folder.
function(tapestry_optimize_sweeps target)
    cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
    if(NOT TAPESTRY_SANITIZE)
        return()
    endif()
    set(flags $<$<CONFIG:Debug>:-O2>)
    if(ARG_SOURCES)
        set_property(SOURCE ${ARG_SOURCES} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS ${flags})
        set_property(SOURCE ${ARG_SOURCES} TARGET_DIRECTORY ${target} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
    else()
        target_compile_options(${target} PRIVATE ${flags})
        set_target_properties(${target} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    endif()
endfunction()
