list(APPEND VM_TEST_SOURCES
    abc/AbcReaderTest.cpp
    abc/PoolConstantsTest.cpp
)
