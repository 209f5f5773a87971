#pragma once

#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/gpu/GPUResource.h"
#include "runtime/render/gpu/ScreenContext.h"
#include "runtime/render/raster/IGPUCompositing.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class GLDisplayContext;
class GLFramebuffer;
class GLRenderer;
class PixelStore;

// Pixel-buffer creation flags of the GL display contexts.
enum GLBufferFlags : uint32_t {
    kBufferTexture16 = 0x8,
    kBufferTextureOnly = 0x10,
    kBufferBitmapContext = 0x40,
    kBufferCpu = 0x100,
    kBufferVideo = 0x1000,
    kBufferScreen = 0x800,
    kBufferDrawsOwnTexture = 0x2000,
    kBufferRenderable = 0x4000,
};

// A pixel buffer whose pixels live in a GL texture (optionally with CPU pixels): a lock hands out a CPU
// copy of the locked rectangle, which the unlock uploads. Registered with its display context, which
// releases and restores it with the GL context.
class GLTextureBuffer : public ScreenBitmapPixelBuffer, public GPUResource {
public:
    GLTextureBuffer(GLDisplayContext& context, int32_t width, int32_t height, uint32_t flags);
    ~GLTextureBuffer() override;

    // Allocates the texture (and CPU pixels unless flag 0x10); false above the surface's maximum size,
    // on a GL error or without CPU pixels.
    bool restoreGL() override;
    // Deletes the texture; the buffer then reports 0 x 0 until its owner makes it again.
    void releaseGL() override;

    bool bind(int32_t unit, int32_t filterMode);
    void unbind(int32_t unit);
    void release(bool keep);
    int32_t textureWidth() const { return m_textureWidth; }
    int32_t textureHeight() const { return m_textureHeight; }
    // 4 when the texture is exactly the buffer's size, else 68 (sampling clamped to the used area).
    int32_t textureFlags() const;
    GLuint texture() const { return m_texture; }
    GLenum uploadFormat() const { return m_uploadFormat; }
    GLDisplayContext& context() const { return m_context; }
    bool isValid() const override;
    // The guarded size; 0 x 0 once released.
    int32_t width() const override { return m_released ? 0 : PixelBuffer::width(); }
    int32_t height() const override { return m_released ? 0 : PixelBuffer::height(); }

protected:
    bool platformLock() override;
    void platformUnlock(int32_t discard) override;
    bool allocateTexture();

    GLDisplayContext& m_context;
    GLuint m_texture = 0;
    int32_t m_textureWidth = 0;
    int32_t m_textureHeight = 0;
    GLenum m_uploadFormat = GL_RGBA;
    GLenum m_filter = GL_NEAREST;
    uint8_t* m_lockCopy = nullptr;
    bool m_released = false;
};

// The CPU engine's screen: a texture with a CPU copy of all of it, kept from restoreGL to releaseGL,
// which the software rasterizer draws into; each unlock uploads the rows of the locked rectangle.
class GLStagingTexture final : public GLTextureBuffer {
public:
    GLStagingTexture(GLDisplayContext& context, int32_t width, int32_t height, uint32_t flags);
    ~GLStagingTexture() override;

    bool restoreGL() override;
    void releaseGL() override;
    int64_t byteSize() const override;
    bool hasCopy() const { return !m_copy.empty(); }

protected:
    bool platformLock() override;
    void platformUnlock(int32_t discard) override;

private:
    std::vector<uint8_t> m_copy;
};

// A texture that can be rendered into through a pooled framebuffer, read back and drawn from: the GPU
// engine's screen and bitmaps.
class GLRenderTexture : public GLTextureBuffer, public IGPUCompositing {
public:
    GLRenderTexture(GLDisplayContext& context, int32_t width, int32_t height, uint32_t flags);
    ~GLRenderTexture() override;

    bool restoreGL() override;
    void releaseGL() override;

    bool beginRender(const SRECT* rect, bool colourOnly);
    // Resolves what was drawn inside the rectangle (all of the texture when null) and gives the
    // framebuffer back to the pool.
    void endRender(const SRECT* rect = nullptr);
    // Reads w x h pixels at (x, y) into the destination, top row first, blue first.
    bool readPixels(uint8_t* destination, int32_t rowStep, int32_t x, int32_t y, int32_t w, int32_t h) override;
    // Stores the mode and makes the texture the render target of the area (all of it when null).
    bool setRenderArea(int32_t mode, const SRECT* rect) override;
    void bindForDrawing();
    // Copies the rectangle of what the texture's framebuffer holds into the GPU engine's scratch
    // texture (at the same place); false without a scratch texture.
    bool copyToScratch(const SRECT& rect) override;
    // Draws the region of the texture shifted by (x, y) over itself: the destination spans x to
    // x + extentX and y to y + extentY (y from the top), clipped to the buffer. The region is copied
    // into the GPU engine's scratch texture first, so the draw never reads the texture it writes.
    // The GPU renderer draws it: false without one or without a scratch texture.
    bool drawShifted(int32_t x, int32_t y, int32_t extentY, int32_t extentX) override;
    // Fills the rectangle (pixels, y from the top) with the colour 0xAARRGGBB through the GPU
    // renderer, or clears the whole texture to it when rect is null; false without a renderer, and
    // while a CPU copy of a locked rectangle waits to be uploaded (the upload would cover the fill:
    // the caller draws into the copy instead).
    bool fill(const SRECT* rect, uint32_t argb) override;
    // Copies what the texture holds into the bitmap store: a store without pixels is allocated at its
    // own size in format 5 and always filled; one with pixels only while the texture holds drawing
    // the CPU pixels do not have yet (gpuNewer), which the copy clears. False when the store could
    // not be allocated or locked.
    bool syncToStore(PixelStore& store);

    using GLTextureBuffer::fillRect;
    bool fillRect(int32_t, int32_t, int32_t, int32_t, uint32_t, const RenderContext&) override;
    // Every node is accepted.
    bool compositeNode(SObject*, int32_t, const ColorTransform&) override { return true; }
    // The compositing interface's other operations as a GL render texture answers them.
    void openHook() override { }
    bool isKind(int32_t) const override { return false; }
    bool query7() const override { return true; }
    bool query8() const override { return true; }
    bool query9() const override { return false; }
    bool query10() const override { return true; }
    bool query11() const override { return true; }
    bool query12() const override { return true; }
    bool query13() const override { return true; }
    void drawHook() override { }
    int32_t countQuery() const override { return 0; }
    // The interface the buffer offers: this one, or null while its unavailable word is set.
    IGPUCompositing* compositingInterface() { return unavailable() ? nullptr : this; }
    // A raster painting into the buffer sees the same interface as its target's drawing interface.
    IGPUCompositing* drawingInterface() const override
    {
        return unavailable() ? nullptr : const_cast<GLRenderTexture*>(this);
    }

    GLuint drawSource() const { return m_drawSource; }
    // The texture holds drawing the CPU pixels do not have yet (the compositing flag word).
    bool gpuNewer() const { return m_flagWord != 0; }
    void clearGpuNewer() override { m_flagWord = 0; }
    // The texture-coordinate scales of the draw source, and the mode of the last render area.
    const float* drawSourceScale() const { return m_scale; }
    int32_t renderMode() const { return m_intWord; }
    const float* renderProjection() const { return m_renderProjection; }
    const SRECT& renderArea() const { return m_renderArea; }
    bool renderAreaPartial() const { return m_renderAreaPartial; }

protected:
    // The buffer's own fill and shift go to the GPU renderer when there is one.
    bool platformFill(const SRECT& rect, uint32_t colour) override { return fillThroughRenderer(&rect, colour); }
    bool platformScroll(int32_t dx, int32_t dy, int32_t height, int32_t width) override
    {
        return drawShifted(dx, dy, height, width);
    }

private:
    // Runs draw with the texture as the renderer's top target (pushed for the call when it is not);
    // false without a renderer or when the texture is no render target.
    template <typename Draw> bool drawIntoSelf(Draw&& draw);
    GLRenderer* engineRenderer() const;
    bool fillThroughRenderer(const SRECT* rect, uint32_t argb);

    GLuint m_drawSource = 0;
    float m_textureScale[2] = { 0, 0 };
    GLFramebuffer* m_framebuffer = nullptr;
    int32_t m_framebufferColourOnly = 0;
    float m_renderProjection[4] = { 0, 0, 0, 0 };
    SRECT m_renderArea { 0, 0, 0, 0 };
    bool m_renderAreaPartial = false;
};

} // namespace tapestry
