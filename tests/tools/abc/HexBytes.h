#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace tapestry::abc {

using Bytes = std::vector<uint8_t>;

// Bytes as hex text, 16 to a line, so that a failed comparison shows where blocks differ.
inline std::string hex(std::span<const uint8_t> bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
        text += (i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ";
    }
    return text;
}

inline std::string hex(const Bytes& bytes) { return hex(std::span<const uint8_t>(bytes)); }

} // namespace tapestry::abc
