list(APPEND VM_TEST_SOURCES
    support/AotConversionsTest.cpp
    support/AotDefinitionsTest.cpp
    support/AotObjectsTest.cpp
    support/AotPropertyAccessTest.cpp
    support/AotRuntimeNamesTest.cpp
    support/AotScopeLookupTest.cpp
)
