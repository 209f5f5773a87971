list(APPEND VM_SOURCES
    core/Atom.cpp
    core/AtomConversions.cpp
    core/CaseMapping.cpp
    core/ErrorMessages.cpp
    core/LumenStringConversions.cpp
    core/NumberFormatting.cpp
    core/NumberParsing.cpp
    core/NumberStrings.cpp
    core/SharedObjectTable.cpp
    core/MvmCore.cpp
    core/String.cpp
    core/UtfTranscoding.cpp
    core/VmError.cpp
    core/XmlNames.cpp
)
