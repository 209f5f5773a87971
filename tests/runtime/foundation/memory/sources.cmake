list(APPEND FOUNDATION_TEST_SOURCES
    memory/CollectionPolicyTest.cpp
    memory/FixedMallocTest.cpp
    memory/GCAllocationTest.cpp
    memory/GCHeapConfigTest.cpp
    memory/GCHeapTest.cpp
    memory/GCMarkingTest.cpp
    memory/GCMutatorTest.cpp
    memory/HeapPartitionTest.cpp
    memory/HeapThreadContextTest.cpp
    memory/PointerHashtableTest.cpp
    memory/ZeroCountTableTest.cpp
)
