#include "runtime/display/BitmapObjectDirect.h"

#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RenderContext.h"

#include <cmath>

namespace tapestry {

namespace {

// How near a scale must be to one texel a device pixel to count as unscaled.
constexpr double kUnscaledTolerance = 0.000152587890625;

// The pixels to copy: a bitmap store of 32-bit pixels, or a pixel buffer of them.
struct DirectSource {
    PixelStore* store = nullptr;
    PixelBuffer* buffer = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    bool opaque = false;
};

bool findSource(const SCharacter& character, DirectSource& out)
{
    if (const BitmapDataRef* ref = character.bitmapDataRef()) {
        BitmapDataSurface* surface = ref->surface();
        if (!surface)
            return false;
        if (PixelBuffer* pixels = surface->pixels()) {
            if (!pixels->isValid() || pixels->bytesPerPixel() != 4)
                return false;
            out.buffer = pixels;
            out.width = pixels->width();
            out.height = pixels->height();
            out.opaque = pixels->pixelFormat() != PixelBuffer::kARGB32;
            return true;
        }
        out.store = surface->pendingSource();
    } else {
        out.store = character.shownBitmap();
    }
    // Only 32-bit stores: other formats are widened by the fill's painters, not by a copy.
    if (!out.store || !out.store->hasBits() || out.store->format() != 5)
        return false;
    out.width = out.store->getWidth();
    out.height = out.store->getHeight();
    out.opaque = !out.store->hasAlpha();
    return true;
}

} // namespace

namespace {

bool copyPixelsDirect(SObject* node, RRaster& raster, const RenderContext& context, RColor* clipLayer)
{
    auto* target = dynamic_cast<PixelBuffer*>(raster.target);
    // Targets that composite bitmaps themselves, paint through a backing or in a texture, or clear
    // themselves at their first paint take the general path.
    if (!target || !raster.pixels || target->compositesBitmapsItself() || target->mergesCopiesItself()
        || target->hasPixelBufferBacking() || target->drawingInterface()
        || (target->pixelFormat() != 1 && target->pixelFormat() != 2)
        || (raster.clearOnFirstFlush && raster.flushCount == 0))
        return false;
    SCharacter* character = node->character();
    if (!character || character->type != SCharacter::kGeneratedBitmap)
        return false;
    if ((clipLayer && !RColor::isClipChainEnd(clipLayer)) || node->clipDepth() != 0
        || (node->flags() & SObject::kIsMask) || node->blendMode() > 1 || context.blendStack.depth()
        || !context.colorTransform.isIdentity())
        return false;
    DirectSource source;
    if (!findSource(*character, source) || source.width <= 0 || source.height <= 0)
        return false;
    const SRECT& image = character->bounds;
    if (image.xmin != 0 || image.ymin != 0 || image.xmax != source.width * 20 || image.ymax != source.height * 20)
        return false;
    if (!source.opaque && !raster.directCopies)
        return false;

    // The builder has snapped the translation as the bitmap's mode says.
    const int32_t rs = raster.factor;
    const MATRIX& m = context.matrix;
    const double unit = rs / 20.0;
    const bool unscaled = m.isNearlyPositiveScale() && std::fabs(m.getA() - unit) <= kUnscaledTolerance
        && std::fabs(m.getD() - unit) <= kUnscaledTolerance;
    if (!unscaled || m.tx % rs != 0 || m.ty % rs != 0)
        return false;

    const SPOINT origin { m.tx / rs, m.ty / rs };
    const SRECT object { origin.x, origin.x + source.width, origin.y, origin.y + source.height };
    // The painted area in pixels (the raster's clip holds whole pixels).
    const SRECT& clip = raster.clip;
    if (clip.isEmpty())
        return false;
    const SRECT dirty { clip.xmin / rs, clip.xmax / rs, clip.ymin / rs, clip.ymax / rs };
    SRECT area;
    intersectRect(object, dirty, area);
    if (area.isEmpty() || area.xmin >= area.xmax || area.ymin >= area.ymax)
        return false;

    const SRECT from { area.xmin - origin.x, area.xmax - origin.x, area.ymin - origin.y, area.ymax - origin.y };
    const SPOINT to { area.xmin, area.ymin };
    const bool copied = source.buffer
        ? copyPixels(*source.buffer, *target, from, to, nullptr, nullptr, true, nullptr, nullptr)
        : copyPixels(*source.store, *target, from, to, nullptr, nullptr, true, nullptr, nullptr);
    if (!copied)
        return false;
    // An opaque bitmap over the whole painted area hides whatever was added before it.
    if (source.opaque && object.xmin <= dirty.xmin && object.xmax >= dirty.xmax && object.ymin <= dirty.ymin
        && object.ymax >= dirty.ymax)
        raster.resetEdges();
    return true;
}

} // namespace

bool copyBitmapObjectDirect(
    SObject* node, RRaster& raster, const RenderContext& context, RColor* clipLayer, bool allowed)
{
    const bool copied = allowed && copyPixelsDirect(node, raster, context, clipLayer);
    for (RColor* fill = node->fills; fill; fill = fill->next) {
        if (fill->type != RColor::kBitmap)
            continue;
        if (copied)
            fill->flags |= RColor::kHeldByTarget;
        else
            fill->flags &= static_cast<uint8_t>(~RColor::kHeldByTarget);
    }
    return copied;
}

} // namespace tapestry
