list(APPEND VM_TEST_SOURCES
    exec/ExecutionManagerTest.cpp
    exec/InterfaceDispatchTest.cpp
)
