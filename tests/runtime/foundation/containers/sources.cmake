list(APPEND FOUNDATION_TEST_SOURCES
    containers/ArrayListTest.cpp
    containers/BackgroundThreadTest.cpp
    containers/CStringRoutinesTest.cpp
    containers/GuardedListTest.cpp
    containers/HandleListTest.cpp
    containers/HashTableTest.cpp
    containers/LumenStringTest.cpp
    containers/NetworkASyncTest.cpp
    containers/NumericRoutinesTest.cpp
    containers/PerformanceCounterTest.cpp
    containers/PlatformCriticalSectionTest.cpp
    containers/ByteStreamTest.cpp
    containers/FileRoutinesTest.cpp
)
