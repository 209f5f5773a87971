list(APPEND VM_TEST_SOURCES
    types/MultinameTest.cpp
)
