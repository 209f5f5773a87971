#pragma once

#include <cstdint>

namespace mvmplus {
class MvmCore;
class String;
} // namespace mvmplus

namespace tapestry {

// The shell's queries for the platform's text about an application, with the checks that come before
// the platform is asked: -1 for an invalid application id (null, empty, longer than 212 bytes, or a
// byte outside letters, digits, '.' and '-'), -2 for an invalid publisher id (neither null nor empty
// nor 40 hexadecimal digits and ".1"), -4 for a fill into a buffer of size 0; otherwise the platform's
// answer for the same arguments.
namespace ApplicationInfo {

constexpr int32_t kInvalidApplicationId = -1;
constexpr int32_t kInvalidPublisherId = -2;
constexpr int32_t kEmptyBuffer = -4;

// The platform's pair of functions (the stubs of runtime/render/bitmaps by default).
struct Platform {
    int32_t (*size)(const char* applicationId, const char* publisherId);
    int32_t (*fill)(const char* applicationId, const char* publisherId, uint8_t* buffer, int32_t bufferSize);
};
const Platform& defaultPlatform();

int32_t getApplicationInfoSize(
    const char* applicationId, const char* publisherId, const Platform& platform = defaultPlatform());
int32_t getApplicationInfo(const char* applicationId, const char* publisherId, uint8_t* buffer, int32_t bufferSize,
    const Platform& platform = defaultPlatform());
// The text as a script string, or null: null for a null id, and whenever the size is below 1 (no
// buffer is made and the fill is not asked) or the fill fails.
mvmplus::String* lookupApplicationInfo(mvmplus::MvmCore* core, mvmplus::String* applicationId,
    mvmplus::String* publisherId, const Platform& platform = defaultPlatform());

} // namespace ApplicationInfo

} // namespace tapestry
