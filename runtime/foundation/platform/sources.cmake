list(APPEND FOUNDATION_SOURCES
    platform/Clock.cpp
    platform/CodePages.cpp
    platform/PlatformEvent.cpp
    platform/PlatformGlobals.cpp
    platform/RandomBytes.cpp
    platform/TelemetrySpan.cpp
    platform/RuntimeServices.cpp
    platform/TSafeThread.cpp
)
