/*
 * Gives the base answers of a display: colour codes for video planes, whether the surface must
 * change, and where the stage lands in its window. Codes come from arithmetic or fixed tables,
 * while sizes come from the virtual getScreenBuffer, which may be null. The stage is scaled by the
 * smaller window ratio, centred, and the leftover strips are reported.
 */
#include "runtime/render/gpu/DisplayContext.h"

#include "runtime/render/bitmaps/PixelBuffer.h"

#include <cmath>
#include <iterator>

namespace tapestry {

int32_t videoColorSpaceCode(int32_t matrixKind, bool fullRange)
{
    if (matrixKind < 0 || matrixKind > 3)
        return 5;
    // Matrix kind 1 gives 1, or 17 in full range, so no known kind can yield the 5 above.
    return matrixKind + (fullRange ? 16 : 0);
}

bool DisplayContext::videoPlaneColorSpace(int32_t kind, int32_t& code) const
{
    // Kinds 0 to 7 alternate normal and full range: kind 3 gives 17, as videoColorSpaceCode(1,
    // true) does.
    static constexpr int32_t kCodes[] = { 0, 16, 1, 17, 2, 18, 3, 19, 6 };
    if (kind < 0 || kind >= int32_t(std::size(kCodes)))
        return false;
    code = kCodes[kind];
    return true;
}

int32_t DisplayContext::renderKind() const
{
    switch (m_kind) {
    case Kind::GpuComposited:
        return 1;
    case Kind::GpuDirect:
        return 2;
    default:
        return 0;
    }
}

bool DisplayContext::needsResize(int32_t width, int32_t height, int32_t, int32_t)
{
    if (m_lost)
        return true;
    PixelBuffer* pixels = getScreenBuffer();
    // Without a pixel buffer only the lost flag asks for a resize.
    return pixels && (pixels->width() != width || pixels->height() != height);
}

bool DisplayContext::planeFormatCode(int32_t kind, int32_t& code) const
{
    // A separate copy of the table in videoPlaneColorSpace; changing one leaves the other as it
    // was.
    static constexpr int32_t kCodes[] = { 0, 16, 1, 17, 2, 18, 3, 19, 6 };
    if (kind < 0 || kind > 8)
        return false;
    code = kCodes[kind];
    return true;
}

int32_t DisplayContext::computeStageRects(
    int32_t windowWidth, int32_t windowHeight, const SRECT& stageRect, SRECT& full, SRECT& viewport, SRECT* bars) const
{
    if (!isManagedDisplay()) {
        PixelBuffer* pixels = const_cast<DisplayContext*>(this)->getScreenBuffer();
        int32_t width = pixels ? pixels->width() : 0;
        int32_t height = pixels ? pixels->height() : 0;
        full = viewport = { 0, width, 0, height };
        return 0;
    }
    int32_t w = windowWidth;
    int32_t h = windowHeight;
    int32_t stageWidth = stageRect.xmax - stageRect.xmin;
    int32_t stageHeight = stageRect.ymax - stageRect.ymin;
    // Leaving here keeps zero out of the divisions below.
    if (stageRect.isEmpty() || stageWidth <= 0 || stageHeight <= 0) {
        full = viewport = { 0, w, 0, h };
        return 0;
    }
    full = { 0, stageWidth, 0, stageHeight };
    float rx = static_cast<float>(w) / static_cast<float>(stageWidth);
    float ry = static_cast<float>(h) / static_cast<float>(stageHeight);
    // An 800x600 stage in a 1920x1080 window has ratios 2.4 and 1.8, so height limits it: viewport
    // x runs 240 to 1680.
    bool taller = rx < ry;
    if (taller) {
        auto fitted = static_cast<int32_t>(std::lrintf(static_cast<float>(stageHeight) * rx));
        // An odd gap puts its extra pixel in the second bar: 5 splits into 2 and 3.
        int32_t top = (h - fitted) / 2;
        viewport = { 0, w, top, top + fitted };
    } else {
        auto fitted = static_cast<int32_t>(std::lrintf(static_cast<float>(stageWidth) * ry));
        int32_t left = (w - fitted) / 2;
        viewport = { left, left + fitted, 0, h };
    }
    if (!bars)
        return 0;
    SRECT candidates[2];
    if (taller) {
        candidates[0] = { viewport.xmin, viewport.xmax, 0, viewport.ymin };
        candidates[1] = { viewport.xmin, viewport.xmax, viewport.ymax, h };
    } else {
        candidates[0] = { 0, viewport.xmin, viewport.ymin, viewport.ymax };
        candidates[1] = { viewport.xmax, w, viewport.ymin, viewport.ymax };
    }
    int32_t count = 0;
    for (const SRECT& bar : candidates) {
        // Empty strips are skipped, so with a one-pixel gap bars[0] holds the second candidate.
        if (bar.xmin < bar.xmax && bar.ymin < bar.ymax)
            bars[count++] = bar;
    }
    return count;
}

} // namespace tapestry
