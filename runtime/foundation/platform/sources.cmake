list(APPEND FOUNDATION_SOURCES
    platform/RandomBytes.cpp
    platform/TelemetrySpan.cpp
)
