#pragma once

#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace mvmplus {
class BaseObject;
}

namespace tapestry {

class BitmapDataObject;
class PlayerToplevel;
class PointObject;
class RectangleObject;

// The argument conversions the BitmapData natives share: script rectangles and points to integer
// rectangles and points, the rectangle arithmetic of clipping, the stored form of a colour, the
// null-argument error and the toplevel a bitmap raises through.
namespace BitmapDataArguments {

// The player's toplevel the bitmap's errors and new objects come from.
PlayerToplevel* toplevelOf(BitmapDataObject* self);

// TypeError 2007 naming the parameter when the value is null (raised through self's toplevel).
void requireArgument(const mvmplus::BaseObject* self, const void* value, const char* name);
// {x, x + width, y, y + height}, each rounded to nearest and held at +-1073741823.
SRECT toRect(const RectangleObject* rect);
// A script point truncated toward zero (NaN is 0; values beyond 32 bits held at the limits).
SPOINT toPoint(const PointObject* point);
// The overlap of a and b; the empty rectangle when either is empty or they do not meet (an overlap
// of zero width or height stays).
SRECT intersectRect(const SRECT& a, const SRECT& b);
// Not empty and of positive width and height.
bool hasArea(const SRECT& rect);
// The size of from placed at the point: {to, to + size}, its ends in order when the size is
// negative, held at the 32-bit limits.
SRECT placedRect(const SRECT& from, SPOINT to);
// Width times height in 64 bits; 0 without area.
int64_t areaOf(const SRECT& rect);
// The stored word of a straight ARGB colour: premultiplied by its alpha on a transparent bitmap,
// alpha forced to 0xff on an opaque one.
uint32_t storedColour(uint32_t argb, bool transparent);

} // namespace BitmapDataArguments

} // namespace tapestry
