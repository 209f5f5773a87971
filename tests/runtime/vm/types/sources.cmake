list(APPEND VM_TEST_SOURCES
    types/MultinameTest.cpp
    types/ToplevelTest.cpp
    types/TraitsTest.cpp
    types/VTableTest.cpp
)
