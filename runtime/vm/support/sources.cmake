list(APPEND VM_SOURCES
    support/AotArrays.cpp
    support/AotCatch.cpp
    support/AotClassCreation.cpp
    support/AotConversions.cpp
    support/AotDefinitions.cpp
    support/AotFunctions.cpp
    support/AotObjects.cpp
    support/AotPropertyAccess.cpp
    support/AotRuntimeNames.cpp
    support/AotScopeLookup.cpp
    support/AotSuper.cpp
    support/AotTypeApplication.cpp
    support/AotXml.cpp
    support/DomainMemoryAccess.cpp
)
