/*
 * Answers both application information queries with the fixed "not available" code, whatever the
 * arguments.
 */
#include "runtime/render/bitmaps/ApplicationInfoStubs.h"

namespace tapestry {

int32_t platformGetApplicationInfoSize(const char*, const char*) { return kApplicationInfoNotAvailable; }

int32_t platformGetApplicationInfo(const char*, const char*, uint8_t*, int32_t) { return kApplicationInfoNotAvailable; }

} // namespace tapestry
