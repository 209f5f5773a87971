#pragma once

#include <cstdint>

namespace tapestry {

// Reads an integer in the radix (2 to 36) from a NUL-terminated text: leading tabs, LF, CR and blanks
// are skipped, then an optional '+' or '-', then digits of the radix (letters in either case). Without
// strict, reading stops at the first other byte; with strict, anything but trailing blanks after the
// digits makes the text invalid. The value saturates at the int32_t range. Returns 1 and stores the
// value when at least one digit was read (and, with strict, nothing else followed); otherwise returns
// 0 and stores 0.
int32_t parseIntRadix(const char* text, int32_t* out, int32_t radix, bool strict);

} // namespace tapestry
