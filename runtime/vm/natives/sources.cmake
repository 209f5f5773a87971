list(APPEND VM_SOURCES
    natives/MathPow.cpp
    natives/StringNatives.cpp
)
