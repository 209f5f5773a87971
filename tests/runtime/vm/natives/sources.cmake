list(APPEND VM_TEST_SOURCES
    natives/MathNativesTest.cpp
    natives/MathPowTest.cpp
    natives/StringNativesTest.cpp
)
