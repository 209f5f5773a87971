#pragma once

#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class BitmapDataObject;
class PointObject;
class RectangleObject;

// The argument conversions BitmapData's natives share: script geometry to integer rectangles and
// points, the clip to the bitmap, and the stored word of a script colour.
namespace BitmapDataArguments {

// TypeError 2007 naming the parameter when value is null.
void requireArgument(BitmapDataObject* self, const void* value, const char* name);
// {x, x + width, y, y + height}, each rounded to nearest and held at +-1073741823 (NaN is 0).
SRECT toRect(const RectangleObject* rect);
// A script point truncated toward zero (NaN and values beyond 32 bits held at the limits).
SPOINT toPoint(const PointObject* point);
// The larger minima and smaller maxima; empty when either is empty or the ends cross (a result of
// zero width or height stays).
SRECT intersectRect(const SRECT& a, const SRECT& b);
bool hasArea(const SRECT& rect);
int64_t areaOf(const SRECT& rect);
// The stored word of a straight ARGB colour: premultiplied by its own alpha on a transparent
// bitmap, alpha forced to 0xff on an opaque one.
uint32_t storedColour(uint32_t argb, bool transparent);

} // namespace BitmapDataArguments

} // namespace tapestry
