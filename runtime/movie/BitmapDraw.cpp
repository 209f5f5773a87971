/*
 * Draws a bitmap into a pixel buffer through a matrix, colour transform, blend mode and clip. The
 * surface entry point picks the source, either a pending bitmap store or live pixels described by
 * a temporary view, and hands it to the common drawing routine. That routine copies pixels
 * directly when the transform would change nothing; otherwise it rasterizes the bitmap's rectangle
 * as a shape with a bitmap fill. Shape coordinates are twentieths of a pixel until the matrix
 * takes them to raster units. Afterwards the target is told which area changed.
 */
#include "runtime/movie/BitmapDraw.h"

#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/BitmapFillSampling.h"
#include "runtime/render/bitmaps/BitmapBitsLock.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RasterHost.h"

#include <cstring>
#include <memory>

namespace tapestry {

namespace {

// Holds when drawing would reproduce the source exactly. Blend mode 1 counts as no blending, and
// the clip must match the bitmap's bounds: a 100 x 50 store needs 0 to 100 and 0 to 50. A smaller
// or shifted clip takes the rasterizing path.
bool isPlainCopy(BitmapBits& bits, const DrawTransform& transform, const SRECT& clip)
{
    const MATRIX& m = transform.matrix;
    return (bits.format() == 4 || bits.format() == 5) && m.isNearlyPositiveScale() && m.isIdentity()
        && transform.colorTransform.flags == ColorTransform::kIdentity
        && (!transform.hasBlendMode || transform.blendMode == 1) && clip.xmin == 0 && clip.ymin == 0
        && clip.xmax == bits.getWidth() && clip.ymax == bits.getHeight();
}

} // namespace

// Matches the name exactly, including case. A null or unknown name answers false and leaves out as
// it was, so the caller's previous quality stands.
bool drawQualityFor(const char* quality, DrawQuality& out)
{
    struct Entry {
        const char* name;
        DrawQuality quality;
    };
    static constexpr Entry kQualities[]
        = { { "low", { 1, false, false } }, { "medium", { 2, false, false } }, { "high", { 4, false, false } },
              { "best", { 4, true, false } }, { "8x8", { 8, false, false } }, { "8x8linear", { 8, false, true } },
              { "16x16", { 16, false, false } }, { "16x16linear", { 16, false, true } } };
    for (const Entry& entry : kQualities) {
        if (quality && std::strcmp(quality, entry.name) == 0) {
            out = entry.quality;
            return true;
        }
    }
    return false;
}

// Makes a matrix that takes twentieths of a pixel to raster units, factor of them per pixel. With
// factor 4 and an identity scale, a becomes 0.2 and a tx of 100 becomes 20, so x = 400 lands on 80
// + 20 = 100, which is pixel 25.
MATRIX toRasterUnits(const MATRIX& matrix, int32_t factor)
{
    MATRIX m = matrix;
    double scale = factor * 0.05;
    m.setA(m.getA() * scale);
    m.setB(m.getB() * scale);
    m.setC(m.getC() * scale);
    m.setD(m.getD() * scale);
    // The product is taken in 64 bits because a large translation times the factor could overflow
    // int32. The division truncates towards zero.
    m.tx = static_cast<int32_t>(int64_t { m.tx } * factor / 20);
    m.ty = static_cast<int32_t>(int64_t { m.ty } * factor / 20);
    return m;
}

bool describePixels(PixelBuffer& pixels, BitmapBits& view)
{
    view.setSize(pixels.width(), pixels.height(), 0);
    if (!pixels.describeBits(view))
        return false;
    // Set after the description, so that the buffer's pixel format has the last word on alpha.
    view.setHasAlpha(pixels.pixelFormat() == PixelBuffer::kARGB32);
    return true;
}

DrawTransform DrawTransform::identity(const RasterHost* host)
{
    DrawTransform transform;
    transform.matrix.setIdentity(host);
    transform.colorTransform = ColorTransform::identity();
    return transform;
}

void drawBitsToPixelBuffer(PixelBuffer& target, BitmapBits& bits, const DrawTransform& transform, const SRECT& clip,
    int32_t smoothing, int32_t rasterScale, RasterHost& host)
{
    int32_t width = bits.getWidth();
    int32_t height = bits.getHeight();
    if (width < 1 || height < 1 || !target.isValid())
        return;
    if (isPlainCopy(bits, transform, clip)) {
        BitmapBitsLock source = BitmapBitsLock::fromBits(bits, 1);
        copyPixels(source, target, { 0, width, 0, height }, { 0, 0 }, nullptr, nullptr, false, nullptr, nullptr);
        bits.unlockBits();
        return;
    }
    // A scale of 0 would collapse the whole matrix to zero.
    if (rasterScale < 1)
        rasterScale = 1;
    // Once this succeeds, the path below must reach unlockPixels. The raster lives in an inner
    // block so that it is destroyed while the target is still locked.
    if (!target.lockPixels(nullptr, 1))
        return;
    MATRIX m = toRasterUnits(transform.matrix, rasterScale);
    MATRIX fillMatrix {};
    fillMatrix.setFixedIdentity();
    // 0x140000 is 20 in 16.16 fixed point: one bitmap pixel spans 20 units, matching the corners
    // below.
    fillMatrix.setScaleFixed(0x140000, 0x140000);
    {
        RRaster raster(&host);
        raster.attachTarget(&target, &clip, rasterScale);
        raster.resetEdges();
        // Drawn over what the bitmap holds.
        raster.composite = 1;
        // A smoothed draw samples the bits smoothly (flag 1), at best quality with flag 4; the
        // fill's style alone would leave a fresh raster sampling to the nearest pixel.
        if (smoothing != 0)
            raster.qualityFlags = static_cast<uint32_t>(smoothing) & 5u;
        auto fill = std::make_unique<RColor>();
        const ColorTransform* cx = transform.colorTransform.isIdentity() ? nullptr : &transform.colorTransform;
        fill->setBitmap(cx, &bits, fillMatrix, true, smoothing != 0);
        // The fill may not have become a bitmap fill, so its type is checked before its bitmap
        // data is used. The texture matrix and blend mode are set before buildCache prepares the
        // fill.
        if (BitmapFillData* data = fill->type == RColor::kBitmap ? fill->bitmapData() : nullptr)
            bitmapFillTextureMatrix(fillMatrix, m, rasterScale, data->textureMatrix, host.usesVersion8Rules());
        if (transform.hasBlendMode)
            fill->blendMode = static_cast<uint8_t>(transform.blendMode);
        fill->buildCache(&raster);

        SPOINT corners[4] = { { 0, height * 20 }, { width * 20, height * 20 }, { width * 20, 0 }, { 0, 0 } };
        for (SPOINT& corner : corners)
            m.transformPoint(corner, corner);
        // The edges come from this allocator, so it must outlive the painting below.
        REdgeAllocator allocator;
        REdge* edges = nullptr;
        // Each line runs from corner i to the one before it, modulo 4, giving 0 to 3, 3 to 2, 2 to
        // 1 and 1 to 0: a closed outline from (0, height) through the origin.
        for (int32_t i : { 0, 3, 2, 1 })
            REdge::addLine(corners[i], corners[(i + 3) & 3], fill.get(), REdge::kNonZero, false, &edges, &allocator);
        if (edges) {
            raster.addShape(edges, fill.get(), nullptr);
            if (target.gpuObject())
                raster.paintDirtyArea();
            else
                raster.flushLayer();
        }
        // The fill's cache was built for this raster, so it is freed while the raster still
        // exists, and the target is detached after that.
        fill->freeCache();
        raster.attachTarget(nullptr, nullptr, 0);
    }
    target.unlockPixels(0);
}

void drawBitmapSurface(BitmapDataSurface& target, BitmapDataSurface& source, const DrawTransform& transform,
    const SRECT& clip, int32_t smoothing, int32_t rasterScale, RasterHost& host)
{
    PixelBuffer* pixels = target.pixels();
    if (!pixels || !source.hasImage())
        return;
    SRECT area;
    transform.matrix.transformRect({ 0, source.getWidth() * 20, 0, source.getHeight() * 20 }, area);
    // Back to whole pixels: a right edge at 2000 becomes 100. This area serves the change notice;
    // the draw itself receives the full clip.
    area = { area.xmin / 20, area.xmax / 20, area.ymin / 20, area.ymax / 20 };
    intersectRect(area, clip, area);
    // The cast yields null when there is no pending source or it is of another type, and the live
    // pixels are then used. Touching the cache keeps a bitmap in use from ageing out.
    if (auto* bits = dynamic_cast<BitmapBits*>(source.pendingSource())) {
        bits->touchCache();
        drawBitsToPixelBuffer(*pixels, *bits, transform, clip, smoothing, rasterScale, host);
    } else if (PixelBuffer* sourcePixels = source.pixels()) {
        // The view is a local that lasts just for this draw. If the pixels cannot be described,
        // nothing is drawn and no change is marked.
        BitmapBits view;
        if (!describePixels(*sourcePixels, view))
            return;
        drawBitsToPixelBuffer(*pixels, view, transform, clip, smoothing, rasterScale, host);
    }
    if (!area.isEmpty())
        target.markChanged(area, true);
}

} // namespace tapestry
