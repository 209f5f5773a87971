#pragma once

#include <cstddef>
#include <cstdint>

namespace mvmplus {

// Current time in milliseconds since 1970, integral part, as a double.
double platformGetDate();
// Current time in milliseconds since 1970.
int64_t platformGetTimeMillis();
// Local time minus UTC in milliseconds, for the current moment.
double localTimeZoneOffset();
// 3,600,000 when daylight saving time is in effect locally at the given time (ms since 1970), else 0.
double daylightSavingAdjustment(double timeMillis);

void* platformAlloc(size_t size);
void platformFree(void* pointer);
// The environment value, or null when the variable is not set.
const char* platformGetenv(const char* name);

// Console output. Text goes to the installed output hook, or to standard output without one.
using PlatformOutputHook = void (*)(const char* text);
void setPlatformOutputHook(PlatformOutputHook hook);
PlatformOutputHook platformOutputHook();
void platformPrint(const char* text);

// Ends the process at once after printing the reason. The single exit for broken invariants.
[[noreturn]] void fatalStop(const char* reason);
// The VM's fatal stop where it cannot continue.
[[noreturn]] void vmAbort();

} // namespace mvmplus
