/*
 * Grows a float rectangle point by point; the first point replaces the empty marker with a
 * zero-size rectangle.
 */
#include "runtime/render/raster/FloatRect.h"

namespace tapestry {

void FloatRect::addPoint(float x, float y)
{
    if (isEmpty()) {
        *this = { x, y, x, y };
        return;
    }
    if (x < left)
        left = x;
    else if (x > right)
        right = x;
    if (y < top)
        top = y;
    else if (y > bottom)
        bottom = y;
}

} // namespace tapestry
