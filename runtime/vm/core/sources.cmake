list(APPEND VM_SOURCES
    core/Atom.cpp
    core/NumberFormatting.cpp
    core/NumberParsing.cpp
    core/UtfTranscoding.cpp
)
