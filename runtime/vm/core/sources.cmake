list(APPEND VM_SOURCES
    core/Atom.cpp
    core/CaseMapping.cpp
    core/ErrorMessages.cpp
    core/NumberFormatting.cpp
    core/NumberParsing.cpp
    core/NumberStrings.cpp
    core/SharedObjectTable.cpp
    core/String.cpp
    core/UtfTranscoding.cpp
)
