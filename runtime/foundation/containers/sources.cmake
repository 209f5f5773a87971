list(APPEND FOUNDATION_SOURCES
    containers/ArrayList.cpp
    containers/BackgroundThread.cpp
    containers/CStringRoutines.cpp
    containers/HandleList.cpp
    containers/HashTable.cpp
    containers/ListImpl.cpp
    containers/LumenString.cpp
    containers/NetworkASync.cpp
    containers/NumericRoutines.cpp
    containers/PerformanceCounter.cpp
    containers/PlatformCriticalSection.cpp
)
