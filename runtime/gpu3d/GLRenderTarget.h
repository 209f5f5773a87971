#pragma once

#include "runtime/gpu3d/Context3DState.h"
#include "runtime/render/gpu/GLApi.h"

#include <cstdint>

namespace tapestry {

class GLContext3D;
class GLPlatformContext;
class GLTextureState;

// The framebuffer behind the back buffer (kind 1, one per device) or behind render-to-texture
// (kind 0, cached by the core). A back buffer lives in the platform's on-screen renderbuffer or in
// a framebuffer of its own with colour textures; multisampling draws into renderbuffers that are
// resolved into the colour texture.
class GLRenderTarget final : public RenderSurface3D {
public:
    enum Kind : int32_t { kTextureTarget = 0, kBackBuffer = 1 };

    GLRenderTarget(GLContext3D* device, int32_t kind);
    ~GLRenderTarget() override;

    // RenderSurface3D: the core's view.
    bool matches(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
        bool optimizeForRenderToTexture) override;
    bool prepare(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
        bool optimizeForRenderToTexture) override;
    bool attach(TextureResource* texture, int32_t selector, int32_t slot) override;
    void detach(TextureResource* texture, int32_t selector, int32_t slot) override;

    // Whether the sizes adjusted for the platform (powers of two, multiples of 32 off-screen)
    // equal the allocation; adjusted gives them.
    bool matchesSize(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
        bool bestResolution, int32_t& adjustedWidth, int32_t& adjustedHeight);
    bool configure(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
        bool bestResolution, bool onScreen);
    bool resizeIfNeeded(
        int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format, bool onScreen);
    bool setup(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
        bool bestResolution, bool onScreen);
    bool bind();
    void unbind();
    bool attachTexture(GLTextureState* texture, int32_t kind, int32_t face, bool firstUse);
    void detachTexture(GLTextureState* texture, int32_t face);
    bool attachOutput(GLTextureState* texture, int32_t face, int32_t output);
    void detachOutput(GLTextureState* texture, int32_t face, int32_t output);
    void release();
    // Reads min(height, h) rows of min(width, w) pixels as bgra into destination, stride bytes
    // apart; nothing for a stride below 4w. opaque forces alpha to 0xFF.
    void readPixels(uint8_t* destination, int32_t w, int32_t h, int32_t stride, bool opaque);
    void copyToTexture(GLuint name);
    void swapTextures();
    bool isSingleSampled() const { return !m_multisampled; }
    GLuint presentedTexture() const { return m_colour[m_current ^ 1]; }

    int32_t kind() const { return m_kind; }
    GLuint framebuffer() const { return m_framebuffer; }
    bool multisampled() const { return m_multisampled; }
    int32_t samples() const { return m_samples; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t allocatedWidth() const { return m_allocatedWidth; }
    int32_t allocatedHeight() const { return m_allocatedHeight; }
    bool usesOnScreen() const { return m_usesOnScreen; }
    GLuint depthStencilBuffer() const { return m_depthStencil; }

private:
    GLenum faceTarget(GLTextureState* texture, int32_t face) const;
    // Resolves multisample colour output n into the texture.
    void resolveInto(GLTextureState* texture, int32_t face, int32_t output);
    void bindFramebuffer();
    // Attaches depth and stencil buffers to the bound framebuffer; false when none could be made.
    bool attachDepthStencil(int32_t width, int32_t height);

    GLContext3D* m_device;
    GLPlatformContext* m_platform;
    int32_t m_kind;
    GLuint m_framebuffer = 0;
    GLuint m_colour[2] = {};
    int32_t m_current = 0;
    GLuint m_msaaColour[4] = {};
    GLuint m_stencil = 0;
    GLuint m_depth = 0;
    GLuint m_depthStencil = 0;
    bool m_multisampled = false;
    int32_t m_samples = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_antiAlias = 0;
    bool m_depthAndStencil = false;
    bool m_bestResolution = false;
    bool m_usesOnScreen = false;
    int32_t m_allocatedWidth = 0;
    int32_t m_allocatedHeight = 0;
    int32_t m_allocatedAntiAlias = 0;
    bool m_allocatedDepthAndStencil = false;
    int32_t m_allocatedFormat = 0;
    GLTextureState* m_attached = nullptr;
    int32_t m_attachedFace = 0;
    GLTextureState* m_outputs[3] = {};
    int32_t m_outputFaces[3] = {};
    GLenum m_drawBuffers[4] = { GL_COLOR_ATTACHMENT0, 0, 0, 0 };
    bool m_drawBuffersDirty = true;
    bool m_depthInitialised = false;
};

} // namespace tapestry
