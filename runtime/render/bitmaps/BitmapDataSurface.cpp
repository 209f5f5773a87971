/*
 * Keeps the pixels of a bitmap that several nodes may show at once. A surface holds either a
 * pending source, which answers for its size and format, or its own buffer, which stays locked so
 * that pixel access can use a cached row address and stride; realizeFromSource leads from the
 * first state to the second. setPixel and setPixel32 end in markChanged, which makes the scaled
 * and texture copies stale and tells the users. Reference counts decide the surface's life, and
 * updateMemoryAccounting reports its bytes to the host.
 */
#include "runtime/render/bitmaps/BitmapDataSurface.h"

#include "runtime/render/bitmaps/BitmapDataAccess.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/PixelBufferTexture.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/bitmaps/SurfaceFillView.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/PixelRoutines.h"

#include <algorithm>

namespace tapestry {

// The alpha byte is set to 255 before scaling, so that the result carries the alpha given; scaling
// a word that still held 0x80 by 0x80 would apply the alpha to itself.
uint32_t storeUnpremultiplied(uint32_t argb, bool transparent)
{
    return transparent ? multiplyPixelByAlpha(argb | 0xff000000u, argb >> 24) : argb | 0xff000000u;
}

void BitmapDataHost::drawSource(PixelBuffer& target, PixelStore& source)
{
    SRECT all { 0, source.getWidth(), 0, source.getHeight() };
    copyPixels(source, target, all, { 0, 0 }, nullptr, nullptr, true, nullptr, nullptr);
}

BitmapDataSurface::BitmapDataSurface(BitmapDataHost* host)
    : m_host(host)
{
}

BitmapDataSurface::BitmapDataSurface(
    BitmapDataHost* host, int32_t width, int32_t height, bool transparent, uint32_t fillColor, bool extraFlag)
    : m_host(host)
    , m_refCount(1)
{
    // A refused size or a failed allocation leaves a surface without pixels, for which hasImage
    // returns false.
    if (width <= 0 || height <= 0 || !m_host->isValidBitmapSize(width, height))
        return;
    uint32_t format = transparent ? PixelBuffer::kARGB32 : PixelBuffer::kXRGB32;
    createPixels(width, height, format, kBitmapDataFlags | (extraFlag ? kScriptFlag : 0));
    if (!m_pixelsLocked)
        return;
    m_pixels->fillRect({ 0, width, 0, height }, storeUnpremultiplied(fillColor, transparent));
}

BitmapDataSurface::BitmapDataSurface(BitmapDataHost* host, PixelStore* source)
    : m_host(host)
    , m_refCount(1)
{
    if (!source)
        return;
    // No pixels are made yet; the source is held until realizeFromSource, dispose or the
    // destructor hands it back.
    m_pendingSource = source;
    m_host->retainSource(*source);
}

BitmapDataSurface::BitmapDataSurface(BitmapDataHost* host, const BitmapDataSurface& other, bool extraFlag)
    : m_host(host)
    , m_refCount(1)
{
    if (!other.hasImage())
        return;
    // A surface not yet realized shares its source with the clone, which retains it for itself; no
    // pixels are copied here.
    if (other.m_pendingSource) {
        m_pendingSource = other.m_pendingSource;
        m_host->retainSource(*m_pendingSource);
        return;
    }
    PixelBuffer& source = *other.m_pixels;
    int32_t width = source.width();
    int32_t height = source.height();
    std::unique_ptr<PixelBuffer> buffer = m_host->createPixelBuffer(
        width, height, source.pixelFormat(), PixelBuffer::kViewFlag | (extraFlag ? kScriptFlag : 0));
    if (!buffer)
        return;
    adoptPixels(std::move(buffer), BitmapDataHost::kClonedPixels);
    updateMemoryAccounting();
    if (m_pixelsLocked)
        copyPixels(source, *m_pixels, { 0, width, 0, height }, { 0, 0 }, nullptr, nullptr, true, nullptr, nullptr);
}

BitmapDataSurface::~BitmapDataSurface()
{
    releaseSource(false);
    releasePixels();
    m_users.reset();
    releaseCopies();
    if (m_accountedBytes)
        m_host->accountBytes(-m_accountedBytes);
    m_accountedBytes = 0;
    // updateMemoryAccounting reports totals of 0 or more, so -1 marks a surface that is going
    // away.
    m_host->surfaceSizeChanged(*this, -1);
}

void BitmapDataSurface::createPixels(int32_t width, int32_t height, uint32_t format, uint32_t flags)
{
    std::unique_ptr<PixelBuffer> buffer = m_host->createPixelBuffer(width, height, format, flags);
    if (!buffer)
        return;
    adoptPixels(std::move(buffer), BitmapDataHost::kSurfacePixels);
    updateMemoryAccounting();
}

// Takes the lock that lasts until releasePixels. m_pixelsLocked tells the other methods that the
// cached address, stride and size can be used.
void BitmapDataSurface::adoptPixels(std::unique_ptr<PixelBuffer> buffer, int32_t cacheKind)
{
    m_pixels = std::move(buffer);
    // An invalid buffer stays referenced, unlocked, until the surface lets go of its pixels.
    if (!m_pixels->isValid() || !m_pixels->lockPixels(nullptr, 0))
        return;
    m_pixelsLocked = true;
    m_host->registerPixelBuffer(*m_pixels, cacheKind);
    auto* first = reinterpret_cast<uint32_t*>(m_pixels->baseAddress());
    int32_t stride = m_pixels->rowBytes() >> 2;
    // Rows of a flipped buffer lie bottom first. With height 3 and a stride of 10 words, the first
    // row starts 20 words in and the stride becomes -10, so row 2 lands on the base address.
    if (m_pixels->isFlipped()) {
        first += static_cast<intptr_t>(stride) * (m_pixels->height() - 1);
        stride = -stride;
    }
    m_firstRow = first;
    m_rowStride = static_cast<uint32_t>(stride);
    m_lockedWidth = static_cast<uint32_t>(std::max(m_pixels->width(), 0));
    m_lockedHeight = static_cast<uint32_t>(std::max(m_pixels->height(), 0));
    m_lockedHasAlpha = m_pixels->pixelFormat() == PixelBuffer::kARGB32;
}

void BitmapDataSurface::releasePixels()
{
    if (!m_pixels)
        return;
    if (m_pixelsLocked) {
        // Unregistered and unlocked while the buffer still exists; the cached values cleared below
        // belong to its memory.
        m_host->unregisterPixelBuffer(*m_pixels);
        m_pixels->unlockPixels(0);
    }
    m_pixelsLocked = false;
    m_pixels.reset();
    m_firstRow = nullptr;
    m_rowStride = 0;
    m_lockedWidth = 0;
    m_lockedHeight = 0;
}

void BitmapDataSurface::releaseCopy(std::unique_ptr<PixelBuffer>& copy, bool& registered)
{
    if (copy && registered)
        m_host->unregisterPixelBuffer(*copy);
    registered = false;
    // The scaled copy stays locked while it is kept, so its locks are given back before it is
    // destroyed.
    while (copy && copy->lockCount())
        copy->unlockPixels(0);
    copy.reset();
}

void BitmapDataSurface::releaseCopies()
{
    releaseCopy(m_scaledCopy, m_scaledCopyRegistered);
    releaseCopy(m_textureCopy, m_textureCopyRegistered);
    m_scaledCopyCurrent = false;
    m_textureCopyCurrent = false;
}

void BitmapDataSurface::releaseSource(bool force)
{
    if (!m_pendingSource)
        return;
    PixelStore* source = m_pendingSource;
    // Cleared before the host is called, so a call back into the surface finds no source to
    // release twice.
    m_pendingSource = nullptr;
    m_host->releaseSource(*source, force);
}

int32_t BitmapDataSurface::getWidth() const
{
    if (m_pixels)
        return m_pixels->width();
    return m_pendingSource ? m_pendingSource->getWidth() : 0;
}

int32_t BitmapDataSurface::getHeight() const
{
    if (m_pixels)
        return m_pixels->height();
    return m_pendingSource ? m_pendingSource->getHeight() : 0;
}

bool BitmapDataSurface::hasImage() const
{
    if (m_pixels && m_pixels->width() >= 1 && m_pixels->height() >= 1 && m_pixels->isValid())
        return true;
    return m_pendingSource && m_pendingSource->hasBits();
}

bool BitmapDataSurface::isTransparent() const
{
    if (m_pixels)
        return m_pixels->pixelFormat() == PixelBuffer::kARGB32;
    return m_pendingSource && m_pendingSource->hasAlpha();
}

// Null outside the image or without locked pixels, so reads give 0 and writes do nothing while the
// image is still a pending source. The unsigned comparison also rejects negative coordinates, as
// -1 becomes 4294967295.
inline uint32_t* BitmapDataSurface::pixelWord(int32_t x, int32_t y) const
{
    if (!m_pixelsLocked || static_cast<uint32_t>(x) >= m_lockedWidth.get()
        || static_cast<uint32_t>(y) >= m_lockedHeight.get())
        return nullptr;
    auto stride = static_cast<int32_t>(m_rowStride.get());
    return m_firstRow.get() + x + static_cast<intptr_t>(y) * stride;
}

uint32_t BitmapDataSurface::getPixel32(int32_t x, int32_t y) const
{
    uint32_t* word = pixelWord(x, y);
    if (!word || !m_pixels->isValid())
        return 0;
    // Dividing the alpha out again is lossy at low alpha, so the colour read can differ from the
    // one set.
    return m_lockedHasAlpha ? unpremultiplyPixel(*word) : *word;
}

void BitmapDataSurface::setPixel32(int32_t x, int32_t y, uint32_t argb)
{
    uint32_t* word = pixelWord(x, y);
    if (!word)
        return;
    *word = storeUnpremultiplied(argb, m_lockedHasAlpha);
    markChanged({ x, x + 1, y, y + 1 }, true);
}

void BitmapDataSurface::setPixel(int32_t x, int32_t y, uint32_t rgb)
{
    uint32_t* word = pixelWord(x, y);
    if (!word)
        return;
    // Keeps the pixel's own alpha; where that is 0, no colour is left in the stored word.
    if (m_lockedHasAlpha)
        *word = multiplyPixelByAlpha(rgb | 0xff000000u, *word >> 24);
    else
        *word = rgb | 0xff000000u;
    markChanged({ x, x + 1, y, y + 1 }, true);
}

// Copies and textures go stale even while the surface is locked; only the messages to the users
// are held back until unlock.
void BitmapDataSurface::markChanged(const SRECT& rect, bool invalidateTextures)
{
    m_scaledCopyCurrent = false;
    m_textureCopyCurrent = false;
    if (invalidateTextures)
        m_host->invalidateTextures(*this);
    if (m_locked || !m_users)
        return;
    // The host must not add or remove users of this surface during the call, as the loop walks the
    // set itself.
    for (SObject* user : *m_users)
        m_host->invalidateUser(user, rect);
}

void BitmapDataSurface::unlock(const SRECT* rect)
{
    // Cleared first, or markChanged would return before telling the users. A null rect reports the
    // whole image.
    m_locked = false;
    markChanged(rect ? *rect : SRECT { 0, getWidth(), 0, getHeight() }, false);
}

void BitmapDataSurface::retain(SObject* user)
{
    // A null user takes a count without being told of changes.
    ++m_refCount;
    if (!user)
        return;
    if (!m_users)
        m_users = std::make_unique<std::unordered_set<SObject*>>();
    m_users->insert(user);
}

void BitmapDataSurface::release(SObject* user)
{
    if (user && m_users)
        m_users->erase(user);
    // After the last count the object is gone, so the caller must not touch it again.
    if (--m_refCount <= 0)
        delete this;
}

void BitmapDataSurface::realizeFromSource()
{
    if (!m_pendingSource)
        return;
    PixelStore& source = *m_pendingSource;
    m_host->prepareSource(source);
    int32_t width = source.getWidth();
    int32_t height = source.getHeight();
    if (source.hasBits() && width > 0 && height > 0) {
        bool transparent = source.hasAlpha();
        uint32_t format = transparent ? PixelBuffer::kARGB32 : PixelBuffer::kXRGB32;
        createPixels(width, height, format, kBitmapDataFlags);
        if (m_pixelsLocked) {
            SRECT all { 0, width, 0, height };
            m_pixels->fillRect(all, 0);
            m_host->drawSource(*m_pixels, source);
            // Sets the top byte to the 255 that opaque words carry, since the zero fill above
            // clears it.
            if (!transparent) {
                for (int32_t y = 0; y < height; ++y) {
                    uint32_t* row = pixelWord(0, y);
                    for (int32_t x = 0; x < width; ++x)
                        row[x] |= 0xff000000u;
                }
            }
        } else {
            // Drops an invalid buffer that adoptPixels may have kept, so getWidth and getHeight
            // return 0 once the source is gone.
            releasePixels();
            updateMemoryAccounting();
        }
    }
    // Released after a failure too, so a source is tried once. It has to be held until here
    // because the code above still reads from it.
    releaseSource(false);
    SRECT all { 0, getWidth(), 0, getHeight() };
    markChanged(all, true);
    if (m_users) {
        for (SObject* user : *m_users)
            m_host->replaceUserContent(user, all);
    }
}

void BitmapDataSurface::dispose()
{
    // Taken before the releases, after which both sizes would be 0.
    const SRECT all { 0, getWidth(), 0, getHeight() };
    releaseSource(true);
    releasePixels();
    releaseCopies();
    updateMemoryAccounting();
    // The nodes showing the surface drop the fills made over the pixels now gone, lock or no lock.
    if (m_users) {
        for (SObject* user : *m_users)
            m_host->replaceUserContent(user, all);
    }
}

FillBitmap* BitmapDataSurface::fillBitmap()
{
    // A pending source that is not a FillBitmap gives null.
    if (m_pendingSource)
        return dynamic_cast<FillBitmap*>(m_pendingSource);
    if (!m_pixels)
        return nullptr;
    if (!m_fillView)
        m_fillView = std::make_unique<SurfaceFillView>(*this);
    return m_fillView.get();
}

// Unlike fillBitmap, gives the surface's own view even while a source is pending or no pixels
// exist.
FillBitmap* BitmapDataSurface::fillView()
{
    if (!m_fillView)
        m_fillView = std::make_unique<SurfaceFillView>(*this);
    return m_fillView.get();
}

void BitmapDataSurface::setAttached(bool attached)
{
    m_attached = attached;
    updateMemoryAccounting();
}

void BitmapDataSurface::updateMemoryAccounting()
{
    // Buffers count only while the surface is attached. The host gets the difference, so a change
    // from 4000 to 10000 bytes reports 6000.
    int64_t total = 0;
    if (m_attached) {
        for (const auto* buffer : { &m_pixels, &m_scaledCopy, &m_textureCopy }) {
            if (*buffer && (*buffer)->isValid())
                total += (*buffer)->byteSize();
        }
    }
    if (total != m_accountedBytes)
        m_host->accountBytes(total - m_accountedBytes);
    m_accountedBytes = total;
    m_host->surfaceSizeChanged(*this, total);
}

// Returns the copy as it stands if size and content are current, redraws into the same buffer if
// only the content is stale, and makes a new buffer for a new size.
PixelBuffer* BitmapDataSurface::updateScaledCopy(int32_t width, int32_t height, int32_t rasterScale)
{
    if (m_scaledCopy && m_scaledCopy->width() == width && m_scaledCopy->height() == height) {
        if (m_scaledCopyCurrent)
            return m_scaledCopy.get();
    } else {
        releaseCopy(m_scaledCopy, m_scaledCopyRegistered);
    }
    // Has to come before the drawing and the flag set below: with a source pending it calls
    // markChanged, which clears that flag.
    realizeFromSource();
    if (!m_pixelsLocked || width < 1 || height < 1)
        return nullptr;
    if (!m_scaledCopy) {
        m_scaledCopy = m_host->createPixelBuffer(width, height, m_pixels->pixelFormat(), PixelBuffer::kViewFlag);
        updateMemoryAccounting();
        if (!m_scaledCopy || !m_scaledCopy->isValid() || !m_scaledCopy->lockPixels(nullptr, 0)) {
            m_scaledCopy.reset();
            updateMemoryAccounting();
            return nullptr;
        }
        m_host->registerPixelBuffer(*m_scaledCopy, BitmapDataHost::kScaledCopy);
        m_scaledCopyRegistered = true;
    }
    MATRIX matrix {};
    // One pixel is added to the target size: 100 scaled to 50 uses 0.51, so the image ends at 51
    // and covers the last column fully.
    matrix.setScaleFloat(static_cast<float>(width + 1) / static_cast<float>(m_pixels->width()),
        static_cast<float>(height + 1) / static_cast<float>(m_pixels->height()));
    m_host->drawPixels(*m_scaledCopy, *m_pixels, matrix, { 0, width, 0, height }, rasterScale);
    m_scaledCopyCurrent = true;
    return m_scaledCopy.get();
}

PixelBuffer* BitmapDataSurface::getTextureCopy()
{
    if (m_textureCopyCurrent) {
        PixelBufferTexture* texture = m_textureCopy ? m_textureCopy->gpuObject() : nullptr;
        if (!texture || !texture->needsRenewal())
            return m_textureCopy.get();
    }
    releaseCopy(m_textureCopy, m_textureCopyRegistered);
    // Set before the attempt, so a failure is remembered and null is returned until the next
    // change.
    m_textureCopyCurrent = true;
    if (m_pixelsLocked) {
        int32_t width = m_pixels->width();
        int32_t height = m_pixels->height();
        m_textureCopy = m_host->createPixelBuffer(width, height, m_pixels->pixelFormat(), kTextureFlag);
        PixelBufferTexture* texture = m_textureCopy ? m_textureCopy->gpuObject() : nullptr;
        if (texture) {
            texture->takePixels(*m_pixels, { 0, width, 0, height });
            texture->endUpdate();
        } else {
            m_textureCopy.reset();
        }
    } else if (m_pendingSource && m_pendingSource->hasBits()) {
        // Draws straight from the source and leaves the surface unrealized.
        PixelStore& source = *m_pendingSource;
        int32_t width = source.getWidth();
        int32_t height = source.getHeight();
        uint32_t format = source.hasAlpha() ? PixelBuffer::kARGB32 : PixelBuffer::kXRGB32;
        m_textureCopy = m_host->createPixelBuffer(width, height, format, kTextureFlag);
        PixelBufferTexture* texture = m_textureCopy ? m_textureCopy->gpuObject() : nullptr;
        if (texture && m_textureCopy->isValid() && m_textureCopy->lockPixels(nullptr, 0)) {
            m_textureCopy->clearRect(nullptr);
            m_host->drawSource(*m_textureCopy, source);
            m_host->registerPixelBuffer(*m_textureCopy, BitmapDataHost::kTextureCopy);
            m_textureCopyRegistered = true;
            m_textureCopy->unlockPixels(0);
            texture->endUpdate();
        } else {
            m_textureCopy.reset();
        }
    }
    updateMemoryAccounting();
    return m_textureCopy.get();
}

void BitmapDataSurface::scroll(int32_t dx, int32_t dy)
{
    // Moves pixels only; reporting the change through markChanged is left to the caller.
    if (m_pixels)
        m_pixels->scrollPixels(dx, dy, m_pixels->height(), m_pixels->width());
}

} // namespace tapestry
