#pragma once

#include <cstdint>

namespace tapestry {

// The frame-label suffix of a button-state transition: 10 and 15 "_down", 11 and 13 "_over", 12
// and 14 "_up", 16 "_up" when up is set and "_over" otherwise; null for any other.
const char* buttonStateSuffix(int32_t transition, bool up);
// 1 for the event codes 0 to 16 and 18 of the older scripting model, else 0.
int isKnownEventCode(int32_t code);

} // namespace tapestry
