list(APPEND VM_TEST_SOURCES
    core/AtomConversionsTest.cpp
    core/AtomListTest.cpp
    core/AtomOperatorTableTest.cpp
    core/CaseMappingTest.cpp
    core/DiagnosticTextTest.cpp
    core/ErrorMessagesTest.cpp
    core/LumenStringConversionsTest.cpp
    core/NumberFormattingTest.cpp
    core/MvmCoreTest.cpp
    core/NumberParsingTest.cpp
    core/OpcodeTest.cpp
    core/SharedObjectTableTest.cpp
    core/StringTest.cpp
    core/UtfTranscodingTest.cpp
    core/VerboseSwitchesTest.cpp
)
