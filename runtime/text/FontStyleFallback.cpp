/*
 * Looks up the next style to try in a fixed table: a missing bold italic tries regular, then bold,
 * then italic.
 */
#include "runtime/text/FontStyleFallback.h"

namespace tapestry {

int32_t fontStyleFallback(int32_t requestedStyle, int32_t attempt)
{
    static constexpr int32_t kOrder[4][3] = {
        { 1, 2, 3 },
        { 0, 3, 2 },
        { 0, 3, 1 },
        { 0, 1, 2 },
    };
    if (requestedStyle < 0 || requestedStyle > 3 || attempt < 0 || attempt > 2)
        return requestedStyle;
    return kOrder[requestedStyle][attempt];
}

} // namespace tapestry
