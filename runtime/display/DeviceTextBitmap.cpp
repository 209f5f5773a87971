/*
 * Keeps one off-screen surface for device text and shows it in a raster or through the GPU
 * renderer. A caller gets the locked surface from prepare or scratch, draws its text, then calls
 * composite, which wraps the pixels in a bitmap store and either draws them at once or adds a
 * two-edged shape filled with them. The surface stays locked between draws and is replaced when
 * the size changes. The bitmap cache can purge it, which runs the same release as a resize or a
 * failure, so a surface pointer must not be kept past any of these.
 */
#include "runtime/display/DeviceTextBitmap.h"

#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/BitmapCache.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RenderContext.h"

#include <new>

namespace tapestry {

namespace {

constexpr int64_t kBitmapBitsBytes = 248;
constexpr int64_t kBitmapFillBytes = 84;
constexpr int64_t kEdgeBufferBytes = 192;
constexpr int32_t kEdgeBufferEdges = 4;

} // namespace

// The surface in the player's bitmap cache: purging it frees the surface.
class DeviceTextBitmapItem final : public BitmapCacheItem {
public:
    DeviceTextBitmapItem(BitmapCache* cache, DeviceTextBitmap& bitmap, DeviceTextBitmapHost& host)
        : BitmapCacheItem(cache, DeviceTextBitmap::kCacheKind)
        , m_bitmap(bitmap)
        , m_host(host)
    {
    }
    // Leaves the cache while its size can still be read.
    ~DeviceTextBitmapItem() override { detach(); }
    DeviceTextBitmapItem(const DeviceTextBitmapItem&) = delete;
    DeviceTextBitmapItem& operator=(const DeviceTextBitmapItem&) = delete;

    // Read through the bitmap rather than stored, so the surface must still exist when the item
    // detaches.
    int64_t byteSize() const override
    {
        PixelBuffer* surface = m_bitmap.surface();
        return surface ? surface->byteSize() : 0;
    }
    bool canPurge() const override { return !m_host.purgingForbidden(); }
    // Ends this item with the surface.
    void purge() override { m_bitmap.release(); }
    void rebuild() override { }

private:
    DeviceTextBitmap& m_bitmap;
    DeviceTextBitmapHost& m_host;
};

DeviceTextBitmap::DeviceTextBitmap(DeviceTextBitmapHost* host)
    : m_host(host)
{
}

DeviceTextBitmap::~DeviceTextBitmap() { release(); }

void DeviceTextBitmap::release()
{
    // The fill and the store read the surface's pixels: they go first.
    m_fill.reset();
    // The store is taken out of its smart pointer first, so that discard alone disposes of it.
    if (m_bits)
        BitmapBits::discard(m_bits.release());
    // The item goes before the surface because its destructor detaches it while the size can be
    // read. When purge made this call, the item destroyed here is the one running, so purge must
    // touch none of its members afterwards.
    m_cacheItem.reset();
    if (m_surface && m_locked)
        m_surface->unlockPixels(0);
    m_locked = false;
    delete m_surface;
    m_surface = nullptr;
}

SRECT DeviceTextBitmap::pixelsOf(const SRECT& r, int32_t factor)
{
    if (r.isEmpty() || factor <= 1)
        return r;
    // Integer division cuts towards zero, so negative values need their own form to round outward.
    // With a factor of 4, -5 to 5 becomes -2 to 2: the low side gives -((5 + 3) / 4) and the high
    // side (5 + 3) / 4.
    auto down = [factor](int32_t v) { return v >= 0 ? v / factor : -((-v + factor - 1) / factor); };
    auto up = [factor](int32_t v) { return v >= 0 ? (v + factor - 1) / factor : -(-v / factor); };
    return { down(r.xmin), up(r.xmax), down(r.ymin), up(r.ymax) };
}

int64_t DeviceTextBitmap::memorySize() const
{
    int64_t bytes = 0;
    // Pixels are counted without row padding, and the other parts as fixed sizes. The edges still
    // count after a release, which keeps them.
    if (m_surface)
        bytes += int64_t { m_surface->width() } * m_surface->height() * 4;
    if (m_bits)
        bytes += kBitmapBitsBytes;
    if (m_fill)
        bytes += kBitmapFillBytes;
    if (m_edges)
        bytes += kEdgeBufferBytes;
    return bytes;
}

PixelBuffer* DeviceTextBitmap::prepare(int32_t width, int32_t height)
{
    PixelBuffer* surface = scratch(width, height);
    if (surface)
        surface->fillRect({ 0, width, 0, height }, 0);
    return surface;
}

PixelBuffer* DeviceTextBitmap::scratch(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || !m_host)
        return nullptr;
    // A different size drops everything, including the lock, the store and the fill, before the
    // new surface is made.
    if (!m_surface || m_surface->width() != width || m_surface->height() != height) {
        release();
        m_surface = m_host->createSurface(width, height, kSurfaceFormat, kSurfaceFlags);
        if (m_surface && m_host->bitmapCache()) {
            m_cacheItem = std::make_unique<DeviceTextBitmapItem>(m_host->bitmapCache(), *this, *m_host);
            m_cacheItem->attach();
        }
    }
    // This also covers a kept surface of the right size that has become invalid; it is released,
    // and the next call makes a new one.
    if (!m_surface || !m_surface->isValid()) {
        release();
        return nullptr;
    }
    if (m_cacheItem)
        m_cacheItem->touch();
    // The lock is taken once per surface and held until release, so repeated draws at one size do
    // not lock again.
    if (!m_locked) {
        if (!m_surface->lockPixels(nullptr, 1)) {
            release();
            return nullptr;
        }
        m_locked = true;
    }
    return m_surface;
}

void DeviceTextBitmap::composite(
    RRaster& raster, RenderContext& context, RColor* layer, const SRECT& region, GPURenderer* gpu)
{
    if (!m_surface)
        return;
    const int32_t w = m_surface->width();
    const int32_t h = m_surface->height();
    if (!m_bits)
        m_bits.reset(new (std::nothrow) BitmapBits());
    // The old fill points at the store, so it goes before the store is given its new size and
    // pixels.
    m_fill.reset();
    if (!m_bits)
        return;
    m_bits->setSize(w, h, m_surface->rowBytes());
    if (!m_surface->describeBits(*m_bits))
        return;
    m_bits->setHasAlpha(true);

    const int32_t s = raster.factor;
    if (gpu) {
        // Pixels as 20 twips each, under a matrix scaling twips to raster units and moving them to
        // the region; no colour transform (the device applied it).
        RenderContext placed;
        placed.matrix.setFloatIdentity();
        // A pixel is 20 twips wide, so at a factor of 4 the scale of 0.2 makes it 4 raster units.
        // A region starting at pixel 10 is moved by 40 units.
        placed.matrix.setFromDoubles(s / 20.0, 0, 0, s / 20.0, region.xmin * s, region.ymin * s);
        const BitmapPaint paint { m_bits.get(), { 20, 0, 0, 20, 0, 0 } };
        // The store is locked just for the draw and unlocked even when the fill program could not
        // be set.
        m_bits->lockBits(0);
        if (gpu->setFillProgram(paint, placed))
            gpu->drawRect(0, 0, static_cast<float>(w * 20), static_cast<float>(h * 20));
        m_bits->unlockBits();
        m_bits->touchCache();
        return;
    }

    // A bitmap fill placing the surface's pixels one to one at the region.
    m_fill.reset(new (std::nothrow) RColor());
    if (!m_fill)
        return;
    m_fill->setType(RColor::kBitmap);
    MATRIX forward;
    forward.setFixedIdentity();
    // The offset is 16.16 fixed point, so 3 pixels become 196608. Shifting as unsigned keeps
    // negative offsets well defined.
    forward.tx = static_cast<int32_t>(static_cast<uint32_t>(region.xmin) << 16);
    forward.ty = static_cast<int32_t>(static_cast<uint32_t>(region.ymin) << 16);
    m_fill->setBitmap(nullptr, m_bits.get(), forward, true, false);
    if (BitmapFillData* data = m_fill->type == RColor::kBitmap ? m_fill->bitmapData() : nullptr) {
        // Painting goes from raster positions back to bitmap pixels, so the fill needs the inverse
        // of the placement.
        MATRIX inverse;
        if (!MATRIX::invert(forward, inverse, raster.host))
            inverse.setFixedIdentity();
        inverse.toFixed();
        data->textureMatrix = inverse;
    }
    m_fill->buildCache(&raster);

    // The region's two sides in raster units.
    if (!m_edges)
        m_edges.reset(new (std::nothrow) REdge[kEdgeBufferEdges]);
    if (!m_edges)
        return;
    // Each side is a vertical line over the region's height. Its control point is the midpoint,
    // which keeps the curve form straight as well.
    auto side = [&](REdge& e, int32_t x, int8_t dir) {
        e = {};
        e.anchor1x = x * s;
        e.anchor1y = region.ymin * s;
        e.anchor2x = x * s;
        e.anchor2y = region.ymax * s;
        e.controlx = x * s;
        e.controly = (region.ymin + region.ymax) * s / 2;
        e.isLine = 1;
        e.rule = REdge::kNonZero;
        e.dir = dir;
        e.fill1 = m_fill.get();
    };
    // The opposite directions make the winding 1 between the sides and 0 again past the right one,
    // so only the region is filled.
    side(m_edges[0], region.xmin, 1);
    side(m_edges[1], region.xmax, -1);
    m_edges[0].next = &m_edges[1];
    m_edges[1].next = nullptr;
    // The shape is passed by pointer to members: the next composite replaces the fill and
    // overwrites the edges, and release frees the fill. An empty blend stack is passed as null.
    raster.addShape(&m_edges[0], m_fill.get(), layer, context.blendStack.depth() ? &context.blendStack : nullptr);
}

} // namespace tapestry
