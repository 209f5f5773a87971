list(APPEND VM_TEST_SOURCES
    support/AotArraysTest.cpp
    support/AotCatchTest.cpp
    support/AotClassCreationTest.cpp
    support/AotConversionsTest.cpp
    support/AotDefinitionsTest.cpp
    support/AotFunctionsTest.cpp
    support/AotObjectsTest.cpp
    support/AotPropertyAccessTest.cpp
    support/AotRuntimeNamesTest.cpp
    support/AotScopeLookupTest.cpp
    support/AotSuperTest.cpp
    support/AotTypeApplicationTest.cpp
    support/DomainMemoryAccessTest.cpp
)
