list(APPEND VM_SOURCES
    core/NumberFormatting.cpp
    core/NumberParsing.cpp
    core/UtfTranscoding.cpp
)
