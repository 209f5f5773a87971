#pragma once

#include <cstdint>

namespace tapestry {

// The font style to try on a given attempt when the requested style of a font is missing (styles 0
// regular, 1 bold, 2 italic, 3 bold italic; attempts 0 to 2); any other attempt gives the requested
// style.
int32_t fontStyleFallback(int32_t requestedStyle, int32_t attempt);

} // namespace tapestry
