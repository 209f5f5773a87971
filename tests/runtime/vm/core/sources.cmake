list(APPEND VM_TEST_SOURCES
    core/AtomListTest.cpp
    core/CaseMappingTest.cpp
    core/ErrorMessagesTest.cpp
    core/NumberFormattingTest.cpp
    core/NumberParsingTest.cpp
    core/SharedObjectTableTest.cpp
    core/StringTest.cpp
    core/UtfTranscodingTest.cpp
)
