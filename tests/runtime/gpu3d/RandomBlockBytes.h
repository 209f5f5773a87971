#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace tapestry::testing {

// size bytes of a seeded generator: block data of every mode and index pattern.
inline std::vector<uint8_t> randomBlockBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

} // namespace tapestry::testing
