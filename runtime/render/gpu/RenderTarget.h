#pragma once

#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/gpu/GPUTextureSource.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class GLDisplayContext;
class GLFramebuffer;
class GLRenderer;

// Something drawn into by the renderer: the screen texture during a frame, an offscreen layer, a
// texture. Keeps its clips, mask levels, depth value and pending clears. A render texture hands it
// out as its buffer's second interface (auxInterface).
class RenderTarget : public PixelBufferInterface {
public:
    enum Buffers : int32_t { kColor = 0x4000, kDepth = 0x100, kStencil = 0x400 };
    virtual ~RenderTarget() = default;
    // Resets the clips and the base rectangle; the subclass binds its framebuffer.
    virtual bool begin(GLRenderer& renderer, bool singleSampled, int32_t reserved);
    virtual bool end(GLRenderer&) { return true; }
    // Sets the scissor to the top clip and applies the depth and stencil state.
    virtual bool activate(GLRenderer& renderer);
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    virtual int32_t kind() const { return 0; }

    const SRECT& currentClip() const { return clips.empty() ? baseRect : clips.back(); }

    bool depthTest = false;
    SRECT baseRect { 0, 0, 0, 0 };
    std::vector<SRECT> clips;
    int32_t dirty = 0;
    uint32_t clearColor = 0;
    bool depthShift = false;
    int32_t stencilClearMask = 0;
    int32_t inUse = 0;
    int32_t pending = 0;
    SRECT colorClearRect { 0, 0, 0, 0 };
    SRECT depthClearRect { 0, 0, 0, 0 };
    SRECT stencilClearRect { 0, 0, 0, 0 };
    float depthValue = 0.999f;
    float depthStep = 0.001f;
    int32_t levels = 0;
    int32_t levelBit = 0;
    int32_t writeBits = 0;
    int32_t testBits = 0;
    int32_t windingWriteBits = 0;
    int32_t windingTestBits = 0;
};

// An offscreen layer of the renderer's pools: a colour texture of the layer's size (or someone
// else's texture attached) drawn into through a GLFramebuffer (made on first sizing, a resource of
// the display context), which owns the depth-stencil storage and, for an antialiased layer, the
// multisample storage with its resolve step into the texture; drawn back into the target below it
// when popped. `end` resolves what was drawn inside the current clip.
class RenderLayer final : public RenderTarget, public GPUTextureSource {
public:
    RenderLayer() = default;
    ~RenderLayer() override;
    // Sizes the layer's own colour texture and builds the GL objects; false when GL refused them.
    bool setSize(GLDisplayContext& context, int32_t width, int32_t height);
    // Draws into the texture of someone else (of that size) instead of a texture of its own.
    bool attachTexture(GLDisplayContext& context, GLuint texture, int32_t width, int32_t height);
    // Stops drawing into the texture attached (the layer keeps its framebuffer for the next one).
    void detachTexture();
    // Lets go of the framebuffer with its GL objects and of the texture (its name deleted when
    // asked: the context is still there).
    void releaseGL(bool deleteNames);

    // Stores the single-sampled setting (a single-sampled layer draws without multisampling) and
    // builds the framebuffer when that changed it; false when the build failed.
    bool begin(GLRenderer& renderer, bool singleSampled, int32_t reserved) override;
    // Binds the layer's framebuffer for drawing, then applies the clip and depth-stencil state.
    bool activate(GLRenderer& renderer) override;
    // Resolves what was drawn inside the current clip (all of the layer without one) into the
    // colour texture; the target on top is bound again afterwards.
    bool end(GLRenderer& renderer) override;
    // The framebuffer's offscreen size.
    int32_t width() const override;
    int32_t height() const override;
    int32_t textureWidth() const override { return width(); }
    int32_t textureHeight() const override { return height(); }
    uint32_t textureFlags() const override { return kTransparent; }
    // Binds the colour texture through the framebuffer.
    bool bindTexture(GLRenderer& renderer, int32_t unit, int32_t level, int32_t filterMode) override;

    // The framebuffer whose colour is the texture, for reading it back.
    GLuint framebuffer() const;
    // The colour texture (the attached one while one is attached).
    GLuint texture() const { return m_external ? m_external : m_texture; }
    GLFramebuffer* glFramebuffer() const { return m_framebuffer.get(); }
    int32_t antialiasLevel = 0;
    bool singleSampled = false;

private:
    void ensureFramebuffer(GLDisplayContext& context);
    bool build();

    std::unique_ptr<GLFramebuffer> m_framebuffer;
    GLuint m_texture = 0;
    GLuint m_external = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// What a frame is drawn into.
class RenderTargetOwner {
public:
    virtual ~RenderTargetOwner() = default;
    virtual RenderTarget* renderTarget(GLRenderer& renderer) = 0;
};

} // namespace tapestry
