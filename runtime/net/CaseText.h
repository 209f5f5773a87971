#pragma once

#include "runtime/foundation/containers/CStringRoutines.h"

#include <cstring>
#include <string>

namespace tapestry {

// Header names, methods, tokens and URL schemes compared without regard to ASCII case; every byte of
// the text counts, an embedded NUL included.
inline bool equalsNoCase(const std::string& text, const char* other)
{
    size_t length = std::strlen(other);
    return text.size() == length && compareNoCaseN(text.c_str(), other, static_cast<int32_t>(length)) == 0;
}

inline bool startsWithNoCase(const std::string& text, const char* prefix)
{
    size_t length = std::strlen(prefix);
    return text.size() >= length && compareNoCaseN(text.c_str(), prefix, static_cast<int32_t>(length)) == 0;
}

} // namespace tapestry
