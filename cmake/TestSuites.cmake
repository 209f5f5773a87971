# Read by CTest (through a test program's include file, see tapestry_test): registers one test per
# GoogleTest suite of the program, run as "<program> --gtest_filter=<suite>.*" in the program's build
# folder. The suite list is the program's --gtest_list_tests, read again only when the program is newer
# than the list written last time.
#
# Set by the include file: TAPESTRY_TEST_PROGRAM (the program), TAPESTRY_TEST_DIR (its build folder)
# and TAPESTRY_TEST_LIST (where the list of add_test calls is kept).
if(NOT EXISTS "${TAPESTRY_TEST_PROGRAM}")
    get_filename_component(missing "${TAPESTRY_TEST_PROGRAM}" NAME)
    add_test("${missing}_NOT_BUILT" "${missing}_NOT_BUILT")
    return()
endif()
if(NOT EXISTS "${TAPESTRY_TEST_LIST}" OR "${TAPESTRY_TEST_PROGRAM}" IS_NEWER_THAN "${TAPESTRY_TEST_LIST}")
    execute_process(COMMAND "${TAPESTRY_TEST_PROGRAM}" --gtest_list_tests
        WORKING_DIRECTORY "${TAPESTRY_TEST_DIR}" TIMEOUT 120
        OUTPUT_VARIABLE listing ERROR_VARIABLE listingErrors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${TAPESTRY_TEST_PROGRAM} --gtest_list_tests failed (${status}): ${listingErrors}")
    endif()
    set(calls "")
    string(REGEX MATCHALL "(^|\n)[A-Za-z0-9_/]+\\." suites "${listing}")
    foreach(suite IN LISTS suites)
        string(REGEX REPLACE "^\n?(.*)\\.$" "\\1" suite "${suite}")
        string(APPEND calls "add_test([==[${suite}]==] [==[${TAPESTRY_TEST_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
            "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${TAPESTRY_TEST_DIR}]==])\n")
    endforeach()
    file(WRITE "${TAPESTRY_TEST_LIST}" "${calls}")
endif()
include("${TAPESTRY_TEST_LIST}")
