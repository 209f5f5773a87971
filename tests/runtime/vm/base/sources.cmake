list(APPEND VM_TEST_SOURCES
    base/AtomListTest.cpp
    base/BigIntegerTest.cpp
    base/CaseMappingTest.cpp
    base/DoubleDigitGeneratorTest.cpp
    base/ErrorMessagesTest.cpp
    base/LumenStringConversionsTest.cpp
    base/MathPowTest.cpp
    base/NumberFormattingTest.cpp
    base/NumberParsingTest.cpp
    base/OpcodeTest.cpp
    base/PrecisionDigitsTest.cpp
    base/ShortestDigitsTest.cpp
    base/StringTest.cpp
    base/UtfTranscodingTest.cpp
    base/VerboseSwitchesTest.cpp
)
