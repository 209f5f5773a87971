list(APPEND FOUNDATION_TEST_SOURCES
    memory/FixedMallocTest.cpp
    memory/GCAllocationTest.cpp
    memory/GCHeapConfigTest.cpp
    memory/GCHeapTest.cpp
    memory/GCMarkingTest.cpp
    memory/HeapPartitionTest.cpp
    memory/HeapThreadContextTest.cpp
)
