list(APPEND FOUNDATION_TEST_SOURCES
    platform/ClockTest.cpp
    platform/PlatformEventTest.cpp
    platform/PlatformGlobalsTest.cpp
    platform/RandomBytesTest.cpp
    platform/TelemetrySpanTest.cpp
    platform/TSafeThreadTest.cpp
)
