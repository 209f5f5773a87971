list(APPEND VM_TEST_SOURCES
    core/NumberFormattingTest.cpp
    core/NumberParsingTest.cpp
    core/UtfTranscodingTest.cpp
)
