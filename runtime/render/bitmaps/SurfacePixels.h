#pragma once

#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class BackgroundThreadManager;
class PixelBuffer;
class PixelStore;
struct ColorTransform;

// The rectangle operations on pixel buffers that surfaces, filters and bitmap data share. Rectangles
// are in pixels {xmin, xmax, ymin, ymax}; formats are 0 RGB555 (2 bytes), 1 opaque 32-bit and
// 2 premultiplied ARGB (4 bytes). Large operations split their rows into bands over the worker pool
// when one is given: the caller does the last band and waits for the others.

// Copies above this many destination pixels are banded.
inline constexpr int64_t kCopyBandThreshold = 65536;

// Row converters, by (destination format, source format).
void copyRow32(const RowConvertRecord& record);
void copyRow16(const RowConvertRecord& record);
// 5-bit channels widened through the expansion table (0 -> 0, 12 -> 95, 31 -> 255), alpha 255.
void convertRow555To32(const RowConvertRecord& record);
// 32-bit to RGB555 with the 4 x 4 ordered dither indexed by (row & 3, column & 3): each channel is
// min(c + threshold, 255) >> 3. The blending form puts premultiplied ARGB over the widened
// destination first, keeps the destination pixel under a source of alpha 0 and packs a source of
// alpha 255 as it is. The opaque form stores four pixels at a time once the destination is 4-byte
// aligned, with the pixels of single stores.
void convertRowOpaqueTo555(const RowConvertRecord& record);
void blendRowOver555(const RowConvertRecord& record);
// Each destination pixel scaled by the alpha of the mask pixel: 255 keeps it, 0 clears it, otherwise
// every channel becomes (c * ma) >> 8.
void multiplyRowByMaskAlpha(uint32_t* destination, const uint32_t* mask, int32_t count);
// The converter from source format to destination format (each 0 to 2); null for other formats.
RowConverter rowConverter(uint32_t destinationFormat, uint32_t sourceFormat);

// Clips a copy of sourceRect to destinationPoint: the source range is cut to the source, the
// destination start moves by as much, then both are cut to the destination. Sums are taken in 64
// bits and saturate at the 32-bit limits. False when nothing remains.
bool clipCopyRects(int32_t sourceWidth, int32_t sourceHeight, int32_t destinationWidth, int32_t destinationHeight,
    const SRECT& sourceRect, const SPOINT& destinationPoint, SRECT& clippedSource, SRECT& clippedDestination);

// Copies sourceRect of source to destinationPoint of destination, converting formats. With an alpha
// buffer and point, the source pixels are first multiplied by the alpha of the alpha buffer's
// pixels. A premultiplied source blends over the destination unless mergeOff is set and both
// buffers are premultiplied (the pixels then replace the destination, alpha included). changed
// receives the destination rectangle. False when nothing was copied.
bool copyPixels(PixelBuffer& source, PixelBuffer& destination, const SRECT& sourceRect, const SPOINT& destinationPoint,
    PixelBuffer* alpha, const SPOINT* alphaPoint, bool mergeOff, SRECT* changed, BackgroundThreadManager* pool);
// The same from a bitmap store's pixels: x555 stores read as RGB555, 32-bit stores as premultiplied
// ARGB; palette and external stores, stores without pixels and rows shorter than the width copy
// nothing (false). The store is locked for the copy.
bool copyPixels(PixelStore& source, PixelBuffer& destination, const SRECT& sourceRect, const SPOINT& destinationPoint,
    PixelBuffer* alpha, const SPOINT* alphaPoint, bool mergeOff, SRECT* changed, BackgroundThreadManager* pool);

// Applies a colour transform to the rectangle of a 32-bit buffer: an alpha-only scale multiplies
// every byte by the clamped multiplier; any other transform unpremultiplies, maps each channel by
// its table and premultiplies again. Always banded when workers are free.
void colorTransformRect(
    PixelBuffer& buffer, const SRECT& rect, const ColorTransform& transform, BackgroundThreadManager* pool);

// Paired clipping of a filter's output and input rectangles: the output is cut to width x height,
// the input's edges follow in proportion, the input is cut to the input buffer and the output
// follows back. False when either becomes empty or their sizes differ.
bool clipRectPair(int32_t width, int32_t height, const PixelBuffer& input, SRECT& output, SRECT& inputRect);

} // namespace tapestry
