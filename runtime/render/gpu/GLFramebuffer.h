#pragma once

#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/gpu/GPUResource.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class GLDisplayContext;
class GLPlatformSurface;
struct SampleConfig;

// The render target behind the screen and every offscreen render texture: up to three framebuffer
// objects, three colour textures and seven renderbuffers, with multisampling, coverage sampling or
// supersampling from the surface's configuration table, and the resolve steps (blit, multisample
// resolve, copy to texture, downsampling draw) that turn what was drawn into the final colour. Its GL
// objects are rebuilt lazily after releaseGL.
class GLFramebuffer final : public GPUResource {
public:
    enum StepKind : int32_t { kBlit = 0, kResolve = 1, kCopyToTexture = 2, kDraw = 3 };
    enum Slot : int32_t {
        kColour = 0,
        kDrawable = 1,
        kDepth = 2,
        kStencil = 3,
        kPackedDepthStencil = 4,
        kCoverage = 5,
        kColourBesideTexture = 6
    };
    struct Step {
        int32_t kind;
        int32_t source;
        int32_t destination;
        int32_t texture;
    };
    struct Renderbuffer {
        GLuint name = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t colourSamples = 0;
        int32_t coverageSamples = 0;
        GLenum format = 0;
    };

    explicit GLFramebuffer(GLDisplayContext& context);
    ~GLFramebuffer() override;

    // The rebuild is lazy: restoring makes nothing.
    bool restoreGL() override { return true; }

    void setScreenSize(int32_t width, int32_t height);
    void setOffscreenSize(int32_t width, int32_t height);
    void setTexture(GLuint texture, int32_t width, int32_t height, uint8_t textureKind);
    void setLevel(int32_t level);
    void setColourOnly(bool on);
    void setDepthStencil(bool on);
    // The second texture flag: the colour is drawn into (or resolved into) a texture of the
    // framebuffer even when the surface does not draw colour into textures.
    void setColourIntoTexture(bool on);
    void requestCopy(const SRECT& rect);
    bool bind(const SRECT* viewport, bool setViewport);
    void detachTexture();
    bool bindAsTexture(int32_t unit, int32_t filter);
    bool attachScreenRenderbuffer(GLuint renderbuffer, bool force);
    bool resolve(const SRECT* rect);
    bool rebuild();
    void releaseGL() override;

    bool isDirty() const { return m_dirty != 0; }
    bool isScreen() const { return m_isScreen != 0; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t visibleWidth() const { return m_visibleWidth; }
    int32_t visibleHeight() const { return m_visibleHeight; }
    int32_t storageWidth() const { return m_storageWidth; }
    int32_t storageHeight() const { return m_storageHeight; }
    float scale() const { return m_scale; }
    bool colourOnly() const { return m_requestedColourOnly != 0; }
    // The allocated size of the first colour storage (for the pool's choice): its texture or renderbuffer.
    int32_t allocatedWidth() const;
    int32_t allocatedHeight() const;
    int32_t framebufferCount() const { return m_framebufferCount; }
    int32_t textureCount() const { return m_textureCount; }
    int32_t stepCount() const { return m_stepCount; }
    const Step& step(int32_t i) const { return m_steps[i]; }
    int32_t framebufferTexture(int32_t i) const { return m_framebufferTexture[i]; }
    GLuint framebufferName(int32_t i) const { return m_framebuffers[i]; }
    const Renderbuffer& renderbuffer(int32_t slot) const { return m_renderbuffers[slot]; }
    GLuint texture(int32_t i) const { return m_textures[i]; }
    // The texture that holds the final colour (the external one when it stands for the last), or 0.
    GLuint finalTexture() const { return textureOfIndex(m_textureCount > 0 ? m_textureCount - 1 : m_textureCount); }
    // The framebuffer drawing goes to first.
    GLuint drawFramebuffer() const { return m_framebuffers[0]; }

private:
    // The steps of rebuild.
    void planChain(const SampleConfig& config, bool drawable, bool multisampled, bool intoTexture);
    void storageSize(const SampleConfig& config, bool drawable, bool exactSize, int32_t& w, int32_t& h);
    bool makeFramebuffers();
    bool makeTextures(int32_t w, int32_t h, bool exactSize);
    bool attachStorage(const bool* needs, bool intoTexture);
    bool allocateRenderbuffer(
        int32_t slot, int32_t width, int32_t height, int32_t colourSamples, int32_t coverageSamples, bool exactSize);
    bool buildDownsampleProgram();
    void drawDownsample(const SRECT& rect, const SRECT& scaled, int32_t textureIndex);
    GLuint textureOfIndex(int32_t index) const;

    GLDisplayContext& m_context;
    GLPlatformSurface* m_surface;
    uint8_t m_dirty = 1;
    uint8_t m_isScreen = 0;
    uint8_t m_textureKind = 0;
    uint8_t m_secondTexture = 0;
    GLuint m_externalTexture = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_visibleWidth = 0;
    int32_t m_visibleHeight = 0;
    int32_t m_storageWidth = 0;
    int32_t m_storageHeight = 0;
    float m_scale = 1.0f;
    int32_t m_requestedLevel = 0;
    int32_t m_builtLevel = 0;
    uint8_t m_requestedColourOnly = 1;
    uint8_t m_builtColourOnly = 1;
    uint8_t m_requestedDepthStencil = 0;
    uint8_t m_builtDepthStencil = 0;
    uint8_t m_pendingCopy = 0;
    SRECT m_copyRect { 0, 0, 0, 0 };
    int32_t m_framebufferCount = 0;
    int32_t m_textureCount = 0;
    int32_t m_framebufferTexture[3] = { -1, -1, -1 };
    GLuint m_framebuffers[3] = { 0, 0, 0 };
    GLuint m_textures[3] = { 0, 0, 0 };
    int32_t m_textureWidth[3] = { 0, 0, 0 };
    int32_t m_textureHeight[3] = { 0, 0, 0 };
    Renderbuffer m_renderbuffers[7];
    int32_t m_stepCount = 0;
    Step m_steps[2] {};
    GLenum m_textureFilter = GL_NEAREST;
    GLuint m_program = 0;
    GLuint m_vertexShader = 0;
    GLuint m_fragmentShader = 0;
    GLint m_posLocation = -1;
    GLint m_texLocation = -1;
    GLint m_imgLocation = -1;
    uint8_t m_attaching = 0;
    // The first framebuffer draws into renderbuffer slot 0, or beside the external texture into slot 6.
    bool m_firstIsRenderbuffer = false;
    bool m_useBesideSlot = false;
};

} // namespace tapestry
