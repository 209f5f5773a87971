#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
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

// Lower-case hexadecimal of the bytes, as specifier texts and peer IDs are written.
inline std::string hexText(const std::vector<uint8_t>& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// One option of a specifier's list, as its text.
inline std::string hexOption(uint8_t type, const std::vector<uint8_t>& value = {})
{
    return hexText(option(type, value));
}

} // namespace tapestry::test
