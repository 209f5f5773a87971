list(APPEND FOUNDATION_TEST_SOURCES
    memory/FixedMallocTest.cpp
    memory/GCHeapConfigTest.cpp
    memory/GCHeapTest.cpp
    memory/HeapPartitionTest.cpp
    memory/HeapThreadContextTest.cpp
)
