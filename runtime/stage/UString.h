#pragma once

#include <cstdint>

namespace tapestry {

// A 16-bit string, such as the text of an input-method composition: a private copy of the
// characters followed by a zero character (no buffer for length 0).
class UString {
public:
    // A negative length, or one whose byte size overflows, stops the process with the runtime's
    // allocation-limit failure.
    UString(const uint16_t* characters, int32_t length);
    ~UString();
    UString(const UString&) = delete;
    UString& operator=(const UString&) = delete;

    int32_t length() const { return m_length; }
    // Null for length 0.
    const uint16_t* characters() const { return m_characters; }

private:
    int32_t m_length;
    uint16_t* m_characters;
};

} // namespace tapestry
