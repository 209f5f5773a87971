/*
 * Turns script rectangles, points and colours into the integer forms that pixel code works with,
 * and does the clipping arithmetic on them. The functions share no state. toRect and toPoint read
 * through their pointer unchecked, so requireArgument has to come first for a value that may be
 * null. intersectRect can return a rectangle of zero width that is not empty, so hasArea is the
 * test to use before touching pixels.
 */
#include "runtime/api/natives/BitmapDataArguments.h"

#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/TransformConversions.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cmath>

namespace tapestry::BitmapDataArguments {

PlayerToplevel* toplevelOf(BitmapDataObject* self) { return static_cast<PlayerToplevel*>(self->toplevel()); }

void requireArgument(const mvmplus::BaseObject* self, const void* value, const char* name)
{
    if (!value)
        self->toplevel()->throwNullArgument(name);
}

SRECT toRect(const RectangleObject* rect)
{
    const auto& r = rect->m_slots;
    return TransformConversions::rectangleToIntRect(r.x, r.y, r.width, r.height);
}

SPOINT toPoint(const PointObject* point)
{
    auto whole = [](double v) {
        // NaN is caught first because clamp lets it through. The clamp precedes the cast because
        // converting an out-of-range double is undefined. -2.7 gives -2.
        if (std::isnan(v))
            return int32_t { 0 };
        return static_cast<int32_t>(std::clamp(std::trunc(v), double { INT32_MIN }, double { INT32_MAX }));
    };
    return { whole(point->m_slots.x), whole(point->m_slots.y) };
}

SRECT intersectRect(const SRECT& a, const SRECT& b)
{
    if (a.isEmpty() || b.isEmpty())
        return SRECT::empty();
    SRECT out { std::max(a.xmin, b.xmin), std::min(a.xmax, b.xmax), std::max(a.ymin, b.ymin),
        std::min(a.ymax, b.ymax) };
    if (out.xmax < out.xmin || out.ymax < out.ymin)
        return SRECT::empty();
    return out;
}

bool hasArea(const SRECT& rect) { return !rect.isEmpty() && rect.xmax > rect.xmin && rect.ymax > rect.ymin; }

SRECT placedRect(const SRECT& from, SPOINT to)
{
    // The sums are made in 64 bits and held afterwards: x 2147483640 plus width 10 is 2147483650,
    // held at 2147483647.
    auto held = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    int64_t x0 = to.x;
    int64_t y0 = to.y;
    int64_t x1 = x0 + (int64_t { from.xmax } - from.xmin);
    int64_t y1 = y0 + (int64_t { from.ymax } - from.ymin);
    return { held(std::min(x0, x1)), held(std::max(x0, x1)), held(std::min(y0, y1)), held(std::max(y0, y1)) };
}

int64_t areaOf(const SRECT& rect)
{
    return hasArea(rect) ? int64_t { rect.xmax - rect.xmin } * int64_t { rect.ymax - rect.ymin } : 0;
}

uint32_t storedColour(uint32_t argb, bool transparent)
{
    // Alpha is forced to 0xff before multiplying, so the top byte ends as the colour's alpha and
    // not its square.
    return transparent ? multiplyPixelByAlpha(argb | 0xff000000, argb >> 24) : argb | 0xff000000;
}

} // namespace tapestry::BitmapDataArguments
