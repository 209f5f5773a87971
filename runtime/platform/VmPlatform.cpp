#include "runtime/platform/VmPlatform.h"

#include "runtime/platform/PlatformClock.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace mvmplus {

double platformGetDate() { return static_cast<double>(platformGetTimeMillis()); }

int64_t platformGetTimeMillis()
{
    int64_t nanos = wallClockNanos();
    // Whole milliseconds, rounded down also before 1970.
    return nanos >= 0 ? nanos / 1000000 : -((-nanos + 999999) / 1000000);
}

double localTimeZoneOffset()
{
    time_t now = static_cast<time_t>(platformGetTimeMillis() / 1000);
    tm local {};
    tm utc {};
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
    // Both broken-down times go back through the local conversion. The UTC fields carry no
    // daylight-saving mark, so the difference is the zone's standard offset; daylight saving
    // is added separately by daylightSavingAdjustment.
    time_t localSeconds = mktime(&local);
    time_t utcSeconds = mktime(&utc);
    return static_cast<double>(localSeconds - utcSeconds) * 1000.0;
}

double daylightSavingAdjustment(double timeMillis)
{
    double secondsDouble = timeMillis / 1000.0;
    if (!(secondsDouble >= INT32_MIN && secondsDouble <= INT32_MAX))
        return 0;
    time_t seconds = static_cast<int32_t>(secondsDouble);
    tm local {};
    if (!localtime_r(&seconds, &local))
        return 0;
    return local.tm_isdst > 0 ? 3600000.0 : 0.0;
}

void* platformAlloc(size_t size) { return std::malloc(size); }

void platformFree(void* pointer) { std::free(pointer); }

const char* platformGetenv(const char* name) { return std::getenv(name); }

namespace {
std::atomic<PlatformOutputHook> s_outputHook { nullptr };
}

void setPlatformOutputHook(PlatformOutputHook hook) { s_outputHook.store(hook); }

PlatformOutputHook platformOutputHook() { return s_outputHook.load(); }

void platformPrint(const char* text)
{
    if (PlatformOutputHook hook = s_outputHook.load()) {
        hook(text);
        return;
    }
    std::printf("%s", text);
    std::fflush(stdout);
}

void fatalStop(const char* reason)
{
    std::fprintf(stderr, "fatal: %s\n", reason ? reason : "unknown");
    std::fflush(stderr);
    __builtin_trap();
}

void vmAbort() { fatalStop("the virtual machine cannot continue"); }

} // namespace mvmplus
