list(APPEND FOUNDATION_SOURCES
    containers/PerformanceCounter.cpp
)
