#pragma once

#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/gpu/GLRenderTextureTarget.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/gpu/GLTextureBuffer.h"

#include <memory>

namespace tapestry {

// The GPU engine: the GPU display-list renderer draws straight into the screen framebuffer; its screen
// buffer is a render texture flagged as the screen, and bitmaps get render textures when they fit.
class GLGPUDisplayContext final : public GLDisplayContext {
public:
    GLGPUDisplayContext(std::unique_ptr<GLPlatformSurface> surface, GLDisplayHost* host, int32_t width, int32_t height);
    ~GLGPUDisplayContext() override;

    int32_t renderKind() const override { return 2; }
    // The GPU engine's own query, which nothing here asks; it answers true.
    virtual bool engineQuery() const { return true; }
    PixelBuffer* getScreenBuffer() override { return m_screenTexture.get(); }
    bool resize(int32_t width, int32_t height, int32_t fullWidth, int32_t fullHeight) override;
    PixelBuffer* createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t flags) override;
    // The display-list renderer of this display, made and initialised on the first request; none
    // while initialising fails (the next request tries again).
    GPURenderer* acquireGPURenderer() override;
    bool hasGPURenderer() const override { return m_renderer != nullptr; }
    GPURenderer* currentGPURenderer() const override { return m_renderer.get(); }
    GLRenderer* renderer() const { return m_renderer.get(); }
    // Composites the video layer into the frame the renderer is drawing (its pending clears first,
    // its GL state reset after).
    void drawLayers() override;
    void teardown() override;
    void beginPresent() override { }
    void drawPresent() override { }
    // Ready: the GL context is made current first when the screen texture has a size.
    bool prepareRender(int32_t factor) override;

    // The shared scratch texture, grown to at least width x height; false when GL refused it.
    bool ensureScratchTexture(int32_t width, int32_t height);
    GLuint scratchTexture() const { return m_scratchTexture; }
    int32_t scratchWidth() const { return m_scratchWidth; }
    int32_t scratchHeight() const { return m_scratchHeight; }

private:
    GLuint m_scratchTexture = 0;
    float m_scratchScale[2] = { 0, 0 };
    int32_t m_scratchWidth = 0;
    int32_t m_scratchHeight = 0;
    std::unique_ptr<GLRenderTextureTarget> m_screenTexture;
    std::unique_ptr<GLRenderer> m_renderer;
};

// The CPU engine: the software rasterizer draws into the CPU copy of a staging texture; a present
// uploads it and draws it over the screen, whole or over the dirty rectangles only.
class GLCPUDisplayContext final : public GLDisplayContext {
public:
    GLCPUDisplayContext(std::unique_ptr<GLPlatformSurface> surface, GLDisplayHost* host, int32_t width, int32_t height);
    ~GLCPUDisplayContext() override;

    int32_t renderKind() const override { return 1; }
    PixelBuffer* getScreenBuffer() override { return m_stagingTexture.get(); }
    bool resize(int32_t width, int32_t height, int32_t fullWidth, int32_t fullHeight) override;
    PixelBuffer* createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t flags) override;
    // The context made current first.
    displaygl::GLVideoTexture* createVideoTexture(int32_t width, int32_t height, uint32_t flags) override;
    bool isRetainedBacking() const override { return true; }
    bool initialize() override;
    void teardown() override;
    void beginPresent() override;
    void beginWholePresent() override;
    void drawPresent() override;
    // The stage blended over the screen.
    void drawPresentOverLayers() override;

    // Draws the source rectangle of the staging texture (texture pixels) onto the destination (screen
    // pixels).
    void drawScreenQuad(const SRECT& source, const SRECT& destination);
    // The blit program type of the screen quad.
    int32_t screenQuadType() const;
    // The number of quads the last present drew.
    int32_t quadsDrawn() const { return m_quadsDrawn; }

private:
    // What the present draws: the whole stage quad, or the dirty rectangles one to one.
    void planPresent();

    std::unique_ptr<GLStagingTexture> m_stagingTexture;
    std::vector<SRECT> m_plan;
    bool m_planWhole = false;
    SRECT m_planScreen { 0, 0, 0, 0 };
    SRECT m_planStage { 0, 0, 0, 0 };
    bool m_layersBelow = false;
    bool m_wholeWanted = false;
    int32_t m_quadsDrawn = 0;
};

} // namespace tapestry
