list(APPEND FOUNDATION_TEST_SOURCES
    platform/RandomBytesTest.cpp
    platform/TelemetrySpanTest.cpp
)
