# Read by CTest (through a test program's include file, see tapestry_test): registers one test per
# GoogleTest suite of the program, named "<program>.<suite>" (so two programs may have suites of one
# name) and run as "<program> --gtest_filter=<suite>.*" in the program's build folder. Each writes its
# cases' results to test-results/<program>.<suite>.xml in the build tree, so a failure is named down
# to its case (scripts/failed-cases reads them back). The suite list is the program's
# --gtest_list_tests, read again only when the program or the cost table is newer than the list
# written last time.
#
# Timeouts come from cmake/SuiteCosts.txt, the measured seconds of the suites that cost more than a
# few seconds (one core, sanitizer build): ten times that cost, and never less than the default of
# two minutes, which is also every other suite's. On a machine whose cores are all busy a suite takes
# up to four times as long as on an idle one; the margin covers that twice over and still ends a hung
# suite well before CI's own limit. A suite whose line there names a number of shards runs as that
# many entries, "<program>.<suite>.<i>of<n>", each running every n-th of its cases (GoogleTest's
# sharding); its seconds are then those of its costliest entry. A suite of a few long cases so spreads
# over the cores instead of holding one for minutes. The seconds are also the entry's COST: on a run
# with no timings of its own yet (a fresh build tree), CTest starts the costliest entries first, so
# that none of them is left to run alone at the end.
#
# Set by the include file: TAPESTRY_TEST_PROGRAM (the program), TAPESTRY_TEST_DIR (its build folder),
# TAPESTRY_TEST_LIST (where the list of add_test calls is kept), TAPESTRY_TEST_RESULTS (the folder of
# the XML results) and TAPESTRY_SUITE_COSTS (the cost table).
get_filename_component(program "${TAPESTRY_TEST_PROGRAM}" NAME)
if(NOT EXISTS "${TAPESTRY_TEST_PROGRAM}")
    add_test("${program}_NOT_BUILT" "${program}_NOT_BUILT")
    return()
endif()
if(NOT EXISTS "${TAPESTRY_TEST_LIST}" OR "${TAPESTRY_TEST_PROGRAM}" IS_NEWER_THAN "${TAPESTRY_TEST_LIST}"
   OR "${TAPESTRY_SUITE_COSTS}" IS_NEWER_THAN "${TAPESTRY_TEST_LIST}")
    execute_process(COMMAND "${TAPESTRY_TEST_PROGRAM}" --gtest_list_tests
        WORKING_DIRECTORY "${TAPESTRY_TEST_DIR}" TIMEOUT 120
        OUTPUT_VARIABLE listing ERROR_VARIABLE listingErrors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${TAPESTRY_TEST_PROGRAM} --gtest_list_tests failed (${status}): ${listingErrors}")
    endif()
    # "<program>.<suite> <seconds> [<shards>]" per line; # starts a comment.
    file(STRINGS "${TAPESTRY_SUITE_COSTS}" costLines REGEX "^${program}\\.")
    set(calls "")
    string(REGEX MATCHALL "(^|\n)[A-Za-z0-9_/]+\\." suites "${listing}")
    foreach(suite IN LISTS suites)
        string(REGEX REPLACE "^\n?(.*)\\.$" "\\1" suite "${suite}")
        set(name "${program}.${suite}")
        set(cost 0)
        set(shards 1)
        foreach(line IN LISTS costLines)
            if(line MATCHES "^([^ \t]+)[ \t]+([0-9]+)([ \t]+([0-9]+))?" AND CMAKE_MATCH_1 STREQUAL name)
                set(cost ${CMAKE_MATCH_2})
                if(CMAKE_MATCH_4)
                    set(shards ${CMAKE_MATCH_4})
                endif()
            endif()
        endforeach()
        math(EXPR timeout "${cost} * 10")
        if(timeout LESS 120)
            set(timeout 120)
        endif()
        math(EXPR lastShard "${shards} - 1")
        foreach(shard RANGE ${lastShard})
            set(entry "${name}")
            set(environment "")
            if(shards GREATER 1)
                math(EXPR number "${shard} + 1")
                set(entry "${name}.${number}of${shards}")
                set(environment "ENVIRONMENT [==[GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}]==]")
            endif()
            string(REPLACE "/" "_" resultFile "${entry}")
            string(APPEND calls "add_test([==[${entry}]==] [==[${TAPESTRY_TEST_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==] "
                "[==[--gtest_output=xml:${TAPESTRY_TEST_RESULTS}/${resultFile}.xml]==])\n"
                "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY [==[${TAPESTRY_TEST_DIR}]==] "
                "TIMEOUT ${timeout} COST ${cost} ${environment})\n")
        endforeach()
    endforeach()
    file(WRITE "${TAPESTRY_TEST_LIST}" "${calls}")
endif()
include("${TAPESTRY_TEST_LIST}")
