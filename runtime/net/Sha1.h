#pragma once

#include <cstddef>
#include <cstdint>

namespace tapestry {

// The SHA-1 digest (FIPS 180) of length bytes into out's 20 bytes; false (out zeroed) when the
// digest cannot be computed.
bool computeSha1(const void* bytes, size_t length, uint8_t out[20]);

} // namespace tapestry
