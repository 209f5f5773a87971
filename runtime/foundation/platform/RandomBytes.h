#pragma once

#include <cstddef>

namespace tapestry {

// Fills the buffer with bytes from the system's random source. False when the source fails.
bool fillPseudoRandomBytes(void* buffer, size_t length);

} // namespace tapestry
