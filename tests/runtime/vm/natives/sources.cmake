list(APPEND VM_TEST_SOURCES
    natives/MathPowTest.cpp
    natives/StringNativesTest.cpp
)
