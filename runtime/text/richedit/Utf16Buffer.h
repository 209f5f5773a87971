#pragma once

#include "runtime/foundation/containers/CodePages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tbgc {
class GC;
}
namespace mvmplus {
class String;
}

namespace tapestry {

// UTF-16 text passed between the text field engine, the scripting natives and the platform input.
struct Utf16Buffer {
    std::vector<uint16_t> units;

    int32_t count() const { return static_cast<int32_t>(units.size()); }
    const uint16_t* data() const { return units.empty() ? nullptr : units.data(); }

    // The units of a script string (empty for null).
    static Utf16Buffer fromString(const mvmplus::String* string);
    // A new script string of the units in the collector (the empty string when there are none).
    mvmplus::String* toString(tbgc::GC* gc) const;
    // Decodes UTF-8; malformed sequences become U+FFFD, code points above U+FFFF surrogate pairs.
    static Utf16Buffer fromUtf8(const char* bytes, int32_t length);
    // Single bytes as units (the single-byte system code page of this platform).
    static Utf16Buffer fromMultiByte(const char* bytes, int32_t start, int32_t length);
    // Units of 256 and above as two bytes (high, low), others as one.
    static std::string toMultiByte(const uint16_t* units, int32_t start, int32_t count);
};

// Units before the terminating 0 (0 for null); a text longer than a signed 32-bit count stops the
// process.
int32_t utf16Length(const uint16_t* units);

inline bool isTerminator(uint16_t u) { return u == 10 || u == 13; }
inline bool isHighSurrogate(uint16_t u) { return u >= 0xd800 && u <= 0xdbff; }
inline bool isLowSurrogate(uint16_t u) { return u >= 0xdc00 && u <= 0xdfff; }

} // namespace tapestry
