list(APPEND VM_TEST_SOURCES
    types/DomainTest.cpp
    types/ExactTracingTest.cpp
    types/MethodInfoTest.cpp
    types/MultinameTest.cpp
    types/ToplevelTest.cpp
    types/TraitsTest.cpp
    types/VTableTest.cpp
)
