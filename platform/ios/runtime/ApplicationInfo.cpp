/*
 * Fetches the platform's text about an application in two calls, first its size and then its
 * bytes, and turns it into a script string. Both queries run the same id checks before the
 * platform's functions are called, so those never see a malformed id. The platform pair is a
 * parameter, which lets a caller put its own functions in place of the stubs.
 */
#include "platform/ios/runtime/ApplicationInfo.h"

#include "platform/ios/runtime/AppServicesHooks.h"
#include "runtime/render/bitmaps/ApplicationInfoStubs.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/MvmCore.h"

#include <string>
#include <vector>

namespace tapestry::ApplicationInfo {

namespace {

int32_t checkIds(const char* applicationId, const char* publisherId)
{
    if (!AppServicesHooks::isValidApplicationId(applicationId))
        return kInvalidApplicationId;
    if (!AppServicesHooks::isValidPublisherId(publisherId))
        return kInvalidPublisherId;
    return 0;
}

} // namespace

const Platform& defaultPlatform()
{
    // Static because callers receive a reference, also through the default arguments.
    static constexpr Platform stubs { platformGetApplicationInfoSize, platformGetApplicationInfo };
    return stubs;
}

int32_t getApplicationInfoSize(const char* applicationId, const char* publisherId, const Platform& platform)
{
    // Any non-zero status is an error code and is returned as it stands.
    if (int32_t status = checkIds(applicationId, publisherId))
        return status;
    return platform.size(applicationId, publisherId);
}

int32_t getApplicationInfo(
    const char* applicationId, const char* publisherId, uint8_t* buffer, int32_t bufferSize, const Platform& platform)
{
    if (int32_t status = checkIds(applicationId, publisherId))
        return status;
    // Tested after the ids, so a bad id is reported even when the buffer is empty too.
    if (bufferSize == 0)
        return kEmptyBuffer;
    return platform.fill(applicationId, publisherId, buffer, bufferSize);
}

mvmplus::String* lookupApplicationInfo(
    mvmplus::MvmCore* core, mvmplus::String* applicationId, mvmplus::String* publisherId, const Platform& platform)
{
    if (!core || !applicationId || !publisherId)
        return nullptr;
    std::string id = mvmplus::utf8Text(applicationId);
    std::string publisher = mvmplus::utf8Text(publisherId);
    int32_t size = getApplicationInfoSize(id.c_str(), publisher.c_str(), platform);
    // Stops both an empty text and the negative error codes, which must not reach the cast to
    // size_t below.
    if (size < 1)
        return nullptr;
    std::vector<uint8_t> buffer(static_cast<size_t>(size), 0);
    if (getApplicationInfo(id.c_str(), publisher.c_str(), buffer.data(), size, platform) != 0)
        return nullptr;
    // The text ends at its NUL (or the buffer's end).
    size_t length = 0;
    // The size test comes first, so a text that fills the buffer without a NUL is not read past
    // its end.
    while (length < buffer.size() && buffer[length])
        ++length;
    return core->newStringUTF8(reinterpret_cast<const char*>(buffer.data()), static_cast<int32_t>(length));
}

} // namespace tapestry::ApplicationInfo
