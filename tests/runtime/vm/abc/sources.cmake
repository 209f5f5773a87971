list(APPEND VM_TEST_SOURCES
    abc/AbcReaderTest.cpp
    abc/BuiltinLibraryTest.cpp
    abc/PoolConstantsTest.cpp
)
