#pragma once

namespace tapestry {

struct NativeCallInfo;

// The older model's BitmapData class (1100): objects of kind 27 whose native data is a bitmap surface
// (BitmapDataSurface) of the calling movie's player (without one, the player whose display layer
// serves the model), released by releaseBitmapDataSurface. Method 0 constructs (width, height,
// transparent, fillColor), 40 makes one from an exported library bitmap of the calling movie; every other method sets
// the result to -1 first and answers -1 for a receiver without pixels. 1-24 are the pixel operations over the surface
// kernels (pixels, fills, copies, filters, threshold, draw, dissolve, flood fill, colour bounds, noise, colour
// transform, hit tests, palette map, merge, channel copy, clone, dispose, filter rectangle, compare), 100-106 read
// width, height, rect and transparent. Failures are the negative result codes -2 to -6, never script errors; every
// change is reported to the surface, which redraws the displays that show it.
void bitmapDataClassRoutine(NativeCallInfo* info);

} // namespace tapestry
