#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tapestry::abc {

using Sha1Digest = std::array<uint8_t, 20>;
inline constexpr size_t kReferenceStubSize = 24;
using ReferenceStub = std::array<uint8_t, kReferenceStubSize>;

// The SHA-1 digest of a byte range.
Sha1Digest sha1Digest(std::span<const uint8_t> bytes);

// The 24-byte block that a movie carries in place of a compiled-in ABC block: four zero bytes
// (version 0.0), then the SHA-1 digest of the block it names.
ReferenceStub referenceStub(std::span<const uint8_t> abc);

} // namespace tapestry::abc
