/*
 * Shows CPU-drawn pixels on screen through OpenGL ES. The rasterizer writes into a bitmap in
 * ordinary memory, unlocking that bitmap copies the touched rows into a texture, and a present
 * stretches the texture over the drawable as one quad. Bitmap and texture are tied by size, so a
 * resize rebuilds both. GL work here starts by making the context current and is skipped when that
 * fails. The constructor builds the GL objects, but the screen bitmap has no pixels until the
 * initialise step succeeds.
 */
#include "runtime/render/gpu/ScreenContext.h"

#include "runtime/render/gpu/GLBlitProgram.h"
#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/gpu/GLPlatformSurface.h"

#include <cstdlib>

namespace tapestry {

namespace {

// Smallest power of two not below the value, capped at 1 << 30: 750 gives 1024, 1024 stays 1024,
// and zero or less gives 1.
int32_t screenTextureSide(int32_t value)
{
    int32_t result = 1;
    while (result < value && result < (1 << 30))
        result <<= 1;
    return result;
}

} // namespace

// ---- CPU pixel buffers ----

BitmapContextPixelBuffer::BitmapContextPixelBuffer(
    View* owner, int32_t width, int32_t height, uint32_t format, uint32_t flags)
    : PixelBuffer(owner, width, height, format, flags)
{
}

BitmapContextPixelBuffer::~BitmapContextPixelBuffer() { BitmapContextPixelBuffer::releaseContext(); }

// The layout fields are set before the 0x40 early return because attachLockedContext later builds
// its context from them; such a buffer succeeds here without owning pixels.
bool BitmapContextPixelBuffer::createContext()
{
    int32_t bitsPerPixel = bitsPerPixelOfFormat(pixelFormat());
    // 24-bit pixels are stored in four bytes each, so a row of 100 takes 400 bytes.
    if (bitsPerPixel == 24)
        bitsPerPixel = 32;
    m_bitsPerComponent = bitsPerPixel == 16 ? 5 : 8;
    m_bitmapInfo = (pixelFormat() == kXRGB32 || pixelFormat() == kARGB32) ? 0x2006u : 0x1006u;
    if (flags() & 0x40)
        return true;
    // Computed in 64 bits so that the size test sees the true product: 40000 x 20000 at 32 bits is
    // 3.2 billion bytes and is refused rather than wrapping.
    const int64_t rowBytes = int64_t { width() } * bitsPerPixel / 8;
    if (rowBytes <= 0 || height() <= 0 || rowBytes * height() > (int64_t { 1 } << 31))
        return false;
    uint8_t* pixels = allocatePixels(width(), height(), bitsPerPixel, static_cast<int32_t>(rowBytes));
    if (!pixels)
        return false;
    setMemory(pixels, static_cast<int32_t>(rowBytes));
    m_bitmapContext = std::make_unique<BitmapGraphicsContext>(BitmapGraphicsContext {
        pixels, width(), height(), m_bitsPerComponent, static_cast<int32_t>(rowBytes), m_bitmapInfo });
    return true;
}

// Drops only the description of the pixels. The pixel memory stays with the buffer, so isValid can
// still be true afterwards.
void BitmapContextPixelBuffer::releaseContext()
{
    m_bitmapContext.reset();
    m_lockedData = nullptr;
}

void BitmapContextPixelBuffer::attachLockedContext(uint8_t* data, int32_t width, int32_t height)
{
    m_lockedData = data;
    m_bitmapContext = std::make_unique<BitmapGraphicsContext>(
        BitmapGraphicsContext { data, width, height, m_bitsPerComponent, rowBytes(), m_bitmapInfo });
}

ScreenBitmapPixelBuffer::ScreenBitmapPixelBuffer(
    View* owner, int32_t width, int32_t height, uint32_t format, uint32_t flags, ScreenContext* screen)
    : BitmapContextPixelBuffer(owner, width, height, format, flags)
    , m_screen(screen)
{
}

ScreenBitmapPixelBuffer::~ScreenBitmapPixelBuffer()
{
    // The context and the base class's memory pointer are cleared before the block is freed, so
    // neither is left pointing into it.
    releaseContext();
    setMemory(nullptr, 0);
    std::free(m_rawBlock);
}

// Frees the previous block first, so pointers from an earlier call die here. The new pixels start
// zeroed.
uint8_t* ScreenBitmapPixelBuffer::allocatePixels(int32_t, int32_t height, int32_t, int32_t rowBytes)
{
    std::free(m_rawBlock);
    m_rawBlock
        = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(rowBytes) * static_cast<size_t>(height) + 15, 1));
    if (!m_rawBlock)
        return nullptr;
    const uintptr_t address = reinterpret_cast<uintptr_t>(m_rawBlock);
    // The 15 spare bytes leave room to move up to a multiple of 16: an address ending in 8 moves
    // by 8, one already aligned by 0. Only m_rawBlock may be passed to free, not the returned
    // pointer.
    return m_rawBlock + ((16 - (address & 15)) & 15);
}

void ScreenBitmapPixelBuffer::platformUnlock(int32_t discard)
{
    if (discard || !(flags() & 0x800) || !m_screen)
        return;
    if (!m_screen->makeCurrent())
        return;
    const SRECT& rect = lockRect();
    if (rect.ymax <= rect.ymin)
        return;
    gl().BindTexture(GL_TEXTURE_2D, m_screen->screenTexture());
    gl().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Whole rows are sent whatever the horizontal extent of the lock, so the source is one
    // contiguous run. A lock over rows 10 to 14 (end excluded) uploads 4 rows, starting 10 *
    // rowBytes into the pixels.
    gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, rect.ymin, width(), rect.ymax - rect.ymin, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
        memoryBase() + static_cast<ptrdiff_t>(rowBytes()) * rect.ymin);
}

// ---- The screen context ----

ScreenContext::ScreenContext(std::unique_ptr<GLPlatformSurface> surface, GLDisplayHost* host, int32_t width,
    int32_t height, uint32_t pixelFormat)
    : DisplayContext(Kind::CpuScreen)
    , m_surface(std::move(surface))
    , m_host(host)
    , m_width(width)
    , m_height(height)
{
    SurfaceSettings settings;
    // A surface that fails to initialize is dropped, which makes every later makeCurrent answer
    // false.
    if (m_surface && !m_surface->initialize(settings))
        m_surface.reset();
    m_screenBitmap = std::make_unique<ScreenBitmapPixelBuffer>(nullptr, width, height, pixelFormat, 0x4900, this);
    m_surfaceReady = makeSurface(width, height);
}

ScreenContext::~ScreenContext()
{
    // The bitmap holds a plain pointer back to this context, so it goes first.
    m_screenBitmap.reset();
    if (makeCurrent()) {
        destroySurface();
        if (m_blit)
            m_blit->releaseGL();
    }
    if (m_surface)
        m_surface->releaseRenderbuffer();
}

bool ScreenContext::makeCurrent() { return m_surface && m_surface->makeCurrent(); }

bool ScreenContext::initialise() { return m_surfaceReady && createBitmapContext(); }

bool ScreenContext::createBitmapContext() { return m_screenBitmap && m_screenBitmap->createContext(); }

void ScreenContext::releaseBitmapContext()
{
    if (m_screenBitmap)
        m_screenBitmap->releaseContext();
}

bool ScreenContext::makeSurface(int32_t width, int32_t height)
{
    if (!m_surface || !makeCurrent())
        return false;
    // A 32-bit drawable without retained backing, depth or samples.
    m_surface->setDrawableProperties(0, 14);
    if (!m_surface->createRenderbuffer())
        return false;
    m_renderbuffer = m_surface->drawableRenderbuffer();
    gl().GenFramebuffers(1, &m_framebuffer);
    gl().BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_renderbuffer);
    m_width = width;
    m_height = height;
    int32_t drawableWidth = width;
    int32_t drawableHeight = height;
    m_surface->getDrawableSize(drawableWidth, drawableHeight);
    gl().Disable(GL_BLEND);
    // The bitmap fills only the top-left part of the rounded-up texture; edgeU and edgeV give
    // where it ends. A width of 750 in a 1024 texture ends at u = 0.732.
    m_textureWidth = screenTextureSide(width);
    m_textureHeight = screenTextureSide(height);
    gl().GenTextures(1, &m_screenTexture);
    gl().BindTexture(GL_TEXTURE_2D, m_screenTexture);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // OpenGL ES takes blue-first uploads only into a blue-first texture.
    gl().TexImage2D(
        GL_TEXTURE_2D, 0, GL_BGRA_EXT, m_textureWidth, m_textureHeight, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, nullptr);
    gl().Viewport(0, 0, drawableWidth, drawableHeight);
    gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

// Needs the context current. Names are zeroed so a second call deletes nothing; the renderbuffer
// is only forgotten here, as the callers release it through the platform surface.
void ScreenContext::destroySurface()
{
    gl().BindTexture(GL_TEXTURE_2D, 0);
    if (m_screenTexture)
        gl().DeleteTextures(1, &m_screenTexture);
    gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (m_framebuffer)
        gl().DeleteFramebuffers(1, &m_framebuffer);
    m_screenTexture = m_framebuffer = 0;
    m_renderbuffer = 0;
}

bool ScreenContext::needsResize(int32_t width, int32_t height, int32_t, int32_t)
{
    return forceResize() || width != m_width || height != m_height;
}

bool ScreenContext::resize(int32_t width, int32_t height, int32_t, int32_t)
{
    // Read before the old bitmap is destroyed, so the new one keeps its pixel format. The old
    // picture is not carried over.
    const uint32_t format = m_screenBitmap ? m_screenBitmap->pixelFormat() : PixelBuffer::kARGB32;
    m_screenBitmap.reset();
    m_screenBitmap = std::make_unique<ScreenBitmapPixelBuffer>(nullptr, width, height, format, 0x4900, this);
    if (makeCurrent())
        destroySurface();
    if (m_surface) {
        m_surface->releaseRenderbuffer();
        SurfaceSettings settings;
        m_surface->refreshSettings(settings);
    }
    m_surfaceReady = makeSurface(width, height);
    return m_surfaceReady && m_screenBitmap->createContext();
}

void ScreenContext::present(int32_t)
{
    if (!m_surfaceReady)
        return;
    // Asked once, so the span is closed exactly when it was opened, even if telemetry changes in
    // between.
    const bool spans = m_host && m_host->telemetryActive();
    if (spans)
        m_host->openSpan(".rend.screen");
    if (makeCurrent()) {
        gl().BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        gl().ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl().Clear(GL_COLOR_BUFFER_BIT);
        if (!m_blit)
            m_blit = std::make_unique<GLBlitProgram>();
        int32_t drawableWidth = m_width;
        int32_t drawableHeight = m_height;
        m_surface->getDrawableSize(drawableWidth, drawableHeight);
        gl().Viewport(0, 0, drawableWidth, drawableHeight);
        gl().ActiveTexture(GL_TEXTURE0);
        gl().BindTexture(GL_TEXTURE_2D, m_screenTexture);
        const float w = static_cast<float>(drawableWidth);
        const float h = static_cast<float>(drawableHeight);
        const float u = edgeU();
        const float v = edgeV();
        // Bitmap row 0 at the top of the screen.
        const BlitVertex vertices[4] = { { 0, 0, 0, 0 }, { w, 0, u, 0 }, { 0, h, 0, v }, { w, h, u, v } };
        // Scale x, scale y, then offsets, from drawable pixels to clip space with y flipped: x = 0
        // maps to -1 and x = w to 1, while y = 0 maps to 1 (the top) and y = h to -1.
        const float projection[4] = { 2.0f / w, -2.0f / h, -1.0f, 1.0f };
        m_blit->drawQuad(projection, vertices, nullptr, 0.0f, false, 0);
        gl().BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        const GLenum depth = GL_DEPTH_ATTACHMENT;
        discardFramebufferAny(GL_FRAMEBUFFER, 1, &depth);
        gl().BindRenderbuffer(GL_RENDERBUFFER, m_renderbuffer);
        m_surface->present();
        gl().BindRenderbuffer(GL_RENDERBUFFER, 0);
        gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    if (spans)
        m_host->closeSpan(".rend.screen");
}

// Answers null without flag 0x100 or when the pixels cannot be made. The buffer gets no screen, so
// its unlocks never upload, and the caller takes ownership of the pointer.
PixelBuffer* ScreenContext::createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t flags)
{
    if (!(flags & 0x100))
        return nullptr;
    auto buffer = std::make_unique<ScreenBitmapPixelBuffer>(nullptr, width, height, format, flags, nullptr);
    if (!buffer->createContext())
        return nullptr;
    return buffer.release();
}

} // namespace tapestry
