#pragma once

#include <cstdint>

namespace tapestry {

// The platform's text about an application named by its application id and publisher id (UTF-8,
// NUL-terminated; the publisher id may be null or empty). The shell checks the ids and the buffer size
// before it asks (its -1, -2 and -4). This platform keeps no such text: both functions answer
// kApplicationInfoNotAvailable to every call and touch nothing, the buffer included.
constexpr int32_t kApplicationInfoNotAvailable = -3;

// The buffer size the text needs, its NUL included; negative without a text.
int32_t platformGetApplicationInfoSize(const char* applicationId, const char* publisherId);
// 0 when the NUL-terminated text was written into the buffer; negative without a text.
int32_t platformGetApplicationInfo(
    const char* applicationId, const char* publisherId, uint8_t* buffer, int32_t bufferSize);

} // namespace tapestry
