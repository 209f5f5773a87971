list(APPEND FOUNDATION_SOURCES
    containers/PerformanceCounter.cpp
    containers/ListImpl.cpp
)
