/*
 * Serves bitmap surfaces on behalf of one player: size checks, pixel buffers, byte accounting,
 * repaint requests and drawing. Calls that report or repaint test m_player and quietly do nothing
 * without it, while the drawing calls test m_detached. Both change together in detachPlayer, after
 * which the raster host may refer to a player that no longer exists, so no drawing may reach it.
 * Library bitmaps and scaled copies both end in drawBitsToPixelBuffer.
 */
#include "runtime/movie/PlayerBitmapDataHost.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/BitmapDraw.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/bitmaps/PixelBuffer.h"

namespace tapestry {

bool PlayerBitmapDataHost::isValidBitmapSize(int32_t width, int32_t height)
{
    return m_player && m_player->isBitmapSizeAllowed(width, height);
}

std::unique_ptr<PixelBuffer> PlayerBitmapDataHost::createPixelBuffer(
    int32_t width, int32_t height, uint32_t format, uint32_t)
{
    return std::make_unique<PixelBuffer>(width, height, format);
}

void PlayerBitmapDataHost::accountBytes(int64_t delta)
{
    tbgc::GC* gc = m_player ? m_player->gc() : nullptr;
    if (!gc || !delta)
        return;
    // The collector takes unsigned sizes, so the sign picks the call: a delta of -4096 subtracts
    // 4096 bytes, where a plain cast would turn it into a huge addition.
    if (delta > 0)
        gc->addAllocatedBytes(static_cast<size_t>(delta), 1);
    else
        gc->subtractAllocatedBytes(static_cast<size_t>(-delta), 1);
}

void PlayerBitmapDataHost::surfaceSizeChanged(const BitmapDataSurface& surface, int64_t bytes)
{
    tbgc::GC* gc = m_player ? m_player->gc() : nullptr;
    // The byte count only serves as a guard here; the observer is given just the surface.
    if (!gc || bytes < 0)
        return;
    if (tbgc::GCAllocationObserver* observer = gc->allocationObserver())
        observer->objectSizeChanged(&surface);
}

void PlayerBitmapDataHost::invalidateUser(SObject* user, const SRECT& rect)
{
    if (!user || !m_player)
        return;
    SCharacter* character = user->character();
    if (BitmapDataRef* ref = character ? character->bitmapDataRef() : nullptr) {
        // The changed area is recorded before the invalidation that announces it. A node without a
        // bitmap reference has nowhere to keep the area, so it falls through to the full redraw.
        ref->addChangedRect(rect);
        user->invalidate(SObject::kBitmapPixelsChanged);
        return;
    }
    user->invalidate(SObject::kNeedsRedraw);
}

void PlayerBitmapDataHost::replaceUserContent(SObject* user, const SRECT&)
{
    if (user && m_player)
        user->invalidate(SObject::kNeedsRedraw);
}

void PlayerBitmapDataHost::prepareSource(PixelStore& source)
{
    // Tests the flag and not m_player, so a host constructed with a null player still prepares and
    // draws.
    if (m_detached)
        return;
    if (auto* bits = dynamic_cast<BitmapBits*>(&source))
        bits->ensureBits();
}

void PlayerBitmapDataHost::drawSource(PixelBuffer& target, PixelStore& source)
{
    auto* bits = dynamic_cast<BitmapBits*>(&source);
    if (m_detached)
        return;
    // A source that is not a library bitmap takes the base class's path.
    if (!bits) {
        BitmapDataHost::drawSource(target, source);
        return;
    }
    // Edges go in as left, right, top, bottom: a 100 by 50 bitmap gives 0, 100, 0, 50, the whole
    // source.
    SRECT clip { 0, bits->getWidth(), 0, bits->getHeight() };
    drawBitsToPixelBuffer(target, *bits, DrawTransform::identity(&m_rasterHost), clip, 0, 4, m_rasterHost);
}

void PlayerBitmapDataHost::drawPixels(
    PixelBuffer& target, PixelBuffer& source, const MATRIX& matrix, const SRECT& clip, int32_t rasterScale)
{
    BitmapBits view;
    // The view must be filled from the source before it can be drawn; when that fails, the target
    // stays as it was.
    if (m_detached || !describePixels(source, view))
        return;
    DrawTransform transform = DrawTransform::identity(&m_rasterHost);
    transform.matrix = matrix;
    drawBitsToPixelBuffer(target, view, transform, clip, 0, rasterScale, m_rasterHost);
}

} // namespace tapestry
