list(APPEND VM_SOURCES
    natives/MathNatives.cpp
    natives/MathPow.cpp
    natives/StringNatives.cpp
)
