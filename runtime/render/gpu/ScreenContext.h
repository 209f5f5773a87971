#pragma once

#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/DisplayContext.h"
#include "runtime/render/gpu/GLApi.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class GLBlitProgram;
class GLDisplayHost;
class GLPlatformSurface;
class ScreenContext;

// The bitmap graphics context a CPU pixel buffer wraps its pixels in: where they are and how they are
// laid out (bits per component, row bytes, the byte order and alpha layout).
struct BitmapGraphicsContext {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerComponent = 0;
    int32_t rowBytes = 0;
    uint32_t bitmapInfo = 0;
};

// A pixel buffer whose CPU pixels sit in a bitmap graphics context: 8 bits per component (5 for
// 16-bit pixels); the layout code 0x2006 (32-bit little-endian, alpha skipped first) for formats 1 and
// 2, 0x1006 (16-bit) otherwise. With flag 0x40 the context is made on demand over a locked rectangle.
class BitmapContextPixelBuffer : public PixelBuffer {
public:
    ~BitmapContextPixelBuffer() override;

    // Makes the pixels and the bitmap context; false when the format has no bits per pixel or the
    // pixels cannot be made.
    virtual bool createContext();
    virtual void releaseContext();
    virtual uint8_t* allocatePixels(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t rowBytes) = 0;

    bool isValid() const override { return memoryBase() != nullptr; }
    int32_t bitsPerComponent() const { return m_bitsPerComponent; }
    uint32_t bitmapInfo() const { return m_bitmapInfo; }
    const BitmapGraphicsContext* bitmapContext() const { return m_bitmapContext.get(); }
    // With flag 0x40: the bitmap context over the pixels of a locked rectangle (data is its first
    // pixel, rows the buffer's row bytes apart), kept until the unlock releases it.
    void attachLockedContext(uint8_t* data, int32_t width, int32_t height);

protected:
    BitmapContextPixelBuffer(View* owner, int32_t width, int32_t height, uint32_t format, uint32_t flags);

    uint8_t* m_lockedData = nullptr;
    int32_t m_bitsPerComponent = 0;
    uint32_t m_bitmapInfo = 0;
    std::unique_ptr<BitmapGraphicsContext> m_bitmapContext;
};

// The CPU pixel buffer of every engine (flag 0x100) and the screen bitmap of the screen context: pixels
// aligned to 16 bytes in a block of its own. A screen bitmap (flag 0x800) uploads the rows of each
// unlocked rectangle into the screen context's texture.
class ScreenBitmapPixelBuffer : public BitmapContextPixelBuffer {
public:
    ScreenBitmapPixelBuffer(
        View* owner, int32_t width, int32_t height, uint32_t format, uint32_t flags, ScreenContext* screen);
    ~ScreenBitmapPixelBuffer() override;

    uint8_t* allocatePixels(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t rowBytes) override;
    // The pixels, whatever the lock state.
    uint8_t* pixels() const { return memoryBase(); }

protected:
    void platformUnlock(int32_t discard) override;

private:
    uint8_t* m_rawBlock = nullptr;
    ScreenContext* m_screen;
};

// The display of the software path: the rasterizer draws into a CPU screen bitmap, each unlock uploads
// the changed rows into one texture, and a present draws that texture over the whole drawable as one
// quad and presents it. OpenGL ES 2 has no fixed-function pipeline, so the quad is drawn with the blit
// program (type 0 over a blue-first texture).
class ScreenContext final : public DisplayContext {
public:
    ScreenContext(std::unique_ptr<GLPlatformSurface> surface, GLDisplayHost* host, int32_t width, int32_t height,
        uint32_t pixelFormat);
    ~ScreenContext() override;

    // Makes the screen bitmap's context (the factory's initialise step).
    bool initialise() override;
    bool createBitmapContext();
    void releaseBitmapContext();

    int32_t renderKind() const override { return 0; }
    PixelBuffer* getScreenBuffer() override { return m_screenBitmap.get(); }
    bool hasSurface() override { return m_surface != nullptr; }
    bool surfaceValid() override { return m_screenBitmap && m_screenBitmap->isValid(); }
    int32_t surfaceWidth() override { return m_width; }
    int32_t surfaceHeight() override { return m_height; }
    bool needsResize(int32_t width, int32_t height, int32_t fullWidth, int32_t fullHeight) override;
    bool resize(int32_t width, int32_t height, int32_t fullWidth, int32_t fullHeight) override;
    void present(int32_t flags) override;
    PixelBuffer* createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t flags) override;
    bool bracketsFrames() override { return true; }

    bool makeCurrent();
    GLuint screenTexture() const { return m_screenTexture; }
    int32_t textureWidth() const { return m_textureWidth; }
    int32_t textureHeight() const { return m_textureHeight; }
    // The texture coordinates of the bitmap's right and bottom edges.
    float edgeU() const { return m_textureWidth ? static_cast<float>(m_width) / m_textureWidth : 0.0f; }
    float edgeV() const { return m_textureHeight ? static_cast<float>(m_height) / m_textureHeight : 0.0f; }
    GLPlatformSurface* platformSurface() const { return m_surface.get(); }
    GLPlatformSurface* glSurface() const override { return m_surface.get(); }

private:
    bool makeSurface(int32_t width, int32_t height);
    void destroySurface();

    std::unique_ptr<GLPlatformSurface> m_surface;
    GLDisplayHost* m_host;
    GLuint m_framebuffer = 0;
    GLuint m_renderbuffer = 0;
    int32_t m_width;
    int32_t m_height;
    GLuint m_screenTexture = 0;
    int32_t m_textureWidth = 0;
    int32_t m_textureHeight = 0;
    std::unique_ptr<ScreenBitmapPixelBuffer> m_screenBitmap;
    std::unique_ptr<GLBlitProgram> m_blit;
    bool m_surfaceReady = false;
};

} // namespace tapestry
