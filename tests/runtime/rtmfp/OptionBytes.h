#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tapestry::test {

// Option lists written out by hand: a length byte (all are below 128), the type byte, the value.
inline std::vector<uint8_t> option(uint8_t type, const std::vector<uint8_t>& value = {})
{
    std::vector<uint8_t> out = { static_cast<uint8_t>(value.size() + 1), type };
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

inline std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace tapestry::test
