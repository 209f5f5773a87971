list(APPEND VM_TEST_SOURCES
    types/MultinameTest.cpp
)
list(APPEND VM_TEST_SOURCES
    types/TraitsTest.cpp
)
