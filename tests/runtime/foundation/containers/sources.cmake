list(APPEND FOUNDATION_TEST_SOURCES
    containers/PerformanceCounterTest.cpp
    containers/GuardedListTest.cpp
)
