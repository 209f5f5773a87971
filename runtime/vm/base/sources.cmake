list(APPEND VM_SOURCES
    base/Atom.cpp
    base/BigInteger.cpp
    base/CaseMapping.cpp
    base/DoubleDigitGenerator.cpp
    base/ErrorMessages.cpp
    base/LumenStringConversions.cpp
    base/MathPow.cpp
    base/NumberFormatting.cpp
    base/NumberParsing.cpp
    base/NumberStrings.cpp
    base/Opcode.cpp
    base/String.cpp
    base/UtfTranscoding.cpp
    base/VerboseSwitches.cpp
    base/XmlNames.cpp
)
