#pragma once

#include "runtime/render/gpu/DisplayContext.h"
#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/gpu/GLPlatformSurface.h"
#include "runtime/render/gpu/GPUResource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class GLBlitProgram;
class GLBlitProgramHolder;
class GLDisplayContext;

class GLFramebuffer;
class GLStage3DPlane;
class GLStage3DImageLayer;
class Stage3DImage;

// What a GL display context asks of the player and the view it shows: failure reports, telemetry,
// the stage's colour and layout, the rasterizer's supersampling and the dirty rectangles of the frame.
class GLDisplayHost {
public:
    virtual ~GLDisplayHost() = default;
    // The player's GPU failure notification (the context reports once per host).
    virtual void gpuFailure() { }
    // The player is shutting down: GPU resources then forget their GL names without deleting them.
    virtual bool playerShuttingDown() { return false; }
    // The player drops, and later restores, its objects that depend on the GPU.
    virtual void dropGpuObjects() { }
    virtual void restoreGpuObjects() { }
    // Telemetry: spans and string metrics, only while telemetry is active.
    virtual bool telemetryActive() { return false; }
    virtual void openSpan(const char*) { }
    virtual void closeSpan(const char*) { }
    virtual void stringMetric(const char*, const std::string&) { }
    // The stage colour (0xRRGGBB) when there is a display list, and the view's mode (5: transparent).
    virtual bool stageColour(int32_t&) { return false; }
    virtual int32_t viewMode() { return 0; }
    // The player asks for depth and stencil buffers.
    virtual bool wantsDepthStencil() { return false; }
    // The rasterizer's supersampling factor (1, 2 or 4).
    virtual int32_t supersampleFactor() { return 1; }
    // Where the stage image lies in the screen buffer (screen) and where it goes on the screen (stage);
    // false when there is no stage.
    virtual bool stageRects(SRECT& screen, SRECT& stage)
    {
        (void)screen;
        (void)stage;
        return false;
    }
    // The dirty rectangles of the frame being presented (pixels); empty when the whole stage changed.
    virtual std::vector<SRECT> dirtyRects() { return {}; }
    // The rectangles (pixels) of the view's stage videos when the first of them has an active plane
    // and the display list lets the screen show the planes through holes; false otherwise.
    virtual bool stageVideoHoles(std::vector<SRECT>& rects)
    {
        (void)rects;
        return false;
    }
    // Adds the rectangle (pixels) to the display list's dirty region; checkStage asks the player's
    // stage check first (nothing is added when it fails).
    virtual void invalidateRect(const SRECT&, bool checkStage) { (void)checkStage; }
    // Whether the view shows a stage video.
    virtual bool hasStageVideo() { return false; }
    // Whether the 3-D content of a Stage3D plane is presented by the plane itself for the value (the
    // depth-and-stencil wish the back end configured).
    virtual bool stage3DPresentsItself(int32_t value)
    {
        (void)value;
        return true;
    }
    // The display's GL is being torn down: the view's first Stage3D context is disposed and made again.
    virtual void disposeStage3DContext() { }
};

// A telemetry span of the host, opened only while telemetry is active.
class GLHostSpan {
public:
    GLHostSpan(GLDisplayHost* host, const char* name)
        : m_host(host && host->telemetryActive() ? host : nullptr)
        , m_name(name)
    {
        if (m_host)
            m_host->openSpan(m_name);
    }
    ~GLHostSpan()
    {
        if (m_host)
            m_host->closeSpan(m_name);
    }
    GLHostSpan(const GLHostSpan&) = delete;
    GLHostSpan& operator=(const GLHostSpan&) = delete;

private:
    GLDisplayHost* m_host;
    const char* m_name;
};

// A video layer composited with a GL display (below the stage): the plane's picture drawn as a
// textured quad of the plane blit.
class GLVideoLayer {
public:
    virtual ~GLVideoLayer() = default;
    // A new picture arrived since the layer was last drawn.
    virtual bool changed() const = 0;
    // Where the picture lies on the screen (pixels).
    virtual SRECT rect() const = 0;
    // Draws the picture into the bound framebuffer; false when nothing was drawn.
    virtual bool drawLayerTexture(GLDisplayContext& context) = 0;
};

// The abstract OpenGL ES 2 display context of the two GL render engines: it owns the GL context
// through its platform surface, chooses the drawable configuration for the antialiasing level, caches
// the framebuffer binding, viewport and scissor, pools offscreen framebuffers, brings GL up and down
// (releasing and restoring its GPU resources), resets GL after a foreign lock holder, and presents.
class GLDisplayContext : public DisplayContext, public GPUResourceList {
public:
    enum DirtyBits : uint8_t { kDirtyBinding = 0x01, kDirtyScale = 0x02, kDirtyViewport = 0x04, kDirtyScissor = 0x08 };
    static constexpr int32_t kEmptyScissorX = 0x7ffffff;
    static bool sameRect(const SRECT& a, const SRECT& b)
    {
        return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
    }

    // Takes the surface (null when the platform could not make one) and initialises it.
    GLDisplayContext(
        Kind kind, std::unique_ptr<GLPlatformSurface> surface, GLDisplayHost* host, int32_t width, int32_t height);
    ~GLDisplayContext() override;

    // ---- DisplayContext ----
    bool initialise() override { return initialize(); }
    bool hasSurface() override { return m_surface != nullptr; }
    bool surfaceValid() override;
    int32_t surfaceWidth() override { return m_width; }
    int32_t surfaceHeight() override { return m_height; }
    bool needsResize(int32_t width, int32_t height, int32_t fullWidth, int32_t fullHeight) override;
    bool isRetainedBacking() const override { return m_retainedBacking; }
    void setRetainedBacking(bool on) override { m_retainedBacking = on; }
    PixelBuffer* createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t flags) override;
    // With flags 0x1000 and a size: a video texture registered with this context, its planes and
    // textures allocated (power-of-two planes when the surface asks for them); else null.
    displaygl::GLVideoTexture* createVideoTexture(int32_t width, int32_t height, uint32_t flags) override;
    // A GL video plane registered with this context.
    displaygl::GLVideoPlane* createVideoPlane(displaygl::GLPlaneSite* site) override;
    int32_t isHardwareAccelerated() const override { return 1; }
    // The screen read back into a CPU buffer when the screen buffer is a render texture, else a view
    // over the screen buffer itself.
    PixelBuffer* snapshotScreen() override;
    bool describe(std::string& text) override;
    void present(int32_t flags) override;
    bool bracketsFrames() override { return true; }

    // ---- What the GL contexts add ----
    GLPlatformSurface* platformSurface() const { return m_surface.get(); }
    GLPlatformSurface* glSurface() const override { return m_surface.get(); }
    GLDisplayHost* host() const { return m_host; }
    virtual void clearScreen();
    bool setAntialiasQuality(int32_t quality, bool recreate);
    virtual void teardown();
    virtual bool initialize();
    bool makeCurrent() { return m_surface && m_surface->makeCurrent(); }
    // Whether the player is shutting down (its GPU resources then only forget their GL names).
    bool playerShuttingDown() const { return m_host && m_host->playerShuttingDown(); }
    // Whether a GPU resource may delete its GL objects now: the player is not shutting down and the
    // GL context can be made current.
    bool mayDeleteGL() { return !playerShuttingDown() && makeCurrent(); }
    virtual void beginPresent() = 0;
    // A present's start that plans the whole stage, whatever changed in it (what lies under the stage
    // was drawn again everywhere).
    virtual void beginWholePresent() { beginPresent(); }
    virtual void drawPresent() = 0;
    // Draws the stage over what the layers below it put on the screen (the 3-D plane's image).
    virtual void drawPresentOverLayers() { drawPresent(); }
    const float* screenProjection() const { return m_projection; }
    GLBlitProgram& blitProgram();

    // The cache of binding, viewport and scissor.
    void bindFramebuffer(GLuint name);
    void invalidateFramebuffer(GLuint name);
    void setViewport(const SRECT& rect, float scale);
    void setScissor(const SRECT* rect);
    void setScissorScale(int32_t baseWidth, int32_t baseHeight, bool on);
    void setViewportSize(int32_t width, int32_t height, float scale);
    void markDirty(uint8_t bits) { m_dirty |= bits; }
    uint8_t dirtyBits() const { return m_dirty; }
    void clearBuffers(
        float red, float green, float blue, float alpha, bool depthOn, float depth, bool stencilOn, int32_t stencil);

    // The framebuffer pool: the pooled one of least wasted area (a new one when none), sized and set up.
    GLFramebuffer* acquireFramebuffer(bool colourOnly, int32_t width, int32_t height);
    void returnFramebuffer(GLFramebuffer* framebuffer);
    const std::vector<GLFramebuffer*>& framebufferPool() const { return m_pool; }

    bool bindScreen(bool setSize, const SRECT* rect, bool setViewport);
    void resetGLState();
    // Drains GL errors: the first one read (0 when none); GL_OUT_OF_MEMORY reports a GPU failure.
    GLenum checkGLError();
    bool glErrorFree();

    // Configuration choice.
    int32_t chooseConfig(const DrawableConfig* records, int32_t count, int32_t level, bool offscreen) const;
    bool selectConfigs();
    bool activateConfig();
    bool recreateSurface(bool rechoose, bool full);
    bool applySurfaceChange(int32_t width, int32_t height);
    void updateSize();

    // State read by tests and the engines.
    int32_t antialiasLevel() const { return m_antialiasLevel; }
    int32_t activeLevel() const { return m_activeLevel; }
    int32_t surfaceSlot() const { return m_surfaceSlot; }
    int32_t configIndex(int32_t entry) const { return m_configIndex[entry]; }
    bool usingOffscreenTarget() const { return m_usingOffscreenTarget; }
    GLFramebuffer* screenTarget() const { return m_screenTarget.get(); }
    const SurfaceSettings& settings() const { return m_settings; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    void setDepthStencilWanted(bool on) { m_depthStencilWanted = on; }
    bool depthStencilWanted() const;
    const SRECT& viewport() const { return m_viewport; }
    // The scissor as last set: whether it is on, its rectangle, and whether it lets nothing through.
    bool scissorOn() const { return m_scissorOn; }
    const SRECT& scissorRect() const { return m_scissor; }
    bool scissorEmpty() const { return m_scissorEmpty; }
    // While set, the Stage3D plane presents the frames: the context's own present shows the stage over
    // the plane's last 3-D image, or does nothing while the plane draws a new one.
    bool presentSuspended() const { return m_presentSuspended; }
    void setPresentSuspended(bool on) { m_presentSuspended = on; }

    // ---- Compositing layers ----
    // Stores the video layer of slot index (0; null clears it); the count follows. True.
    bool setVideoLayer(GLVideoLayer* layer, int32_t index) override;
    GLVideoLayer* videoLayer() const { return m_videoLayer; }
    int32_t videoLayerCount() const { return m_videoLayerCount; }
    int32_t stage3DLayerCount() const { return m_stage3DLayerCount; }
    // The Stage3D plane of this display (one at most: a new one replaces the old).
    void registerStage3DLayer(GLStage3DPlane* plane);
    void unregisterStage3DLayer(GLStage3DPlane* plane);
    GLStage3DPlane* stage3DPlane() const { return m_stage3DLayer; }
    // The Stage3D plane, unless flag is set.
    void* stage3DLayer(bool flag) override;
    // The view's first Stage3D layer as this display composes its copy of the back buffer (over the
    // video layer, under the stage); null forgets it.
    void setStage3DImage(std::shared_ptr<Stage3DImage> image);
    GLStage3DImageLayer* stage3DImageLayer() const { return m_stage3DImage.get(); }
    bool stage3DImageComposes() const;
    // A video layer with a new picture, or a 3-D plane that presented since it was composited.
    bool hasCompositingLayers() override;
    // With a GPU renderer, the video layer's rectangle and the 3-D plane's viewport (at the
    // rasterizer's scale) go to the display list's dirty region.
    void invalidateCompositingLayers() override;
    // Draws the video layer; true when it drew, or when a 3-D plane (which draws itself) is there.
    bool drawCompositingLayers() override;
    // Whether a frame has layers to composite: a video layer, or a 3D layer while presents are not
    // suspended.
    bool hasLayersToComposite() const
    {
        return m_videoLayerCount > 0 || (!m_presentSuspended && m_stage3DLayerCount > 0) || stage3DImageComposes();
    }

protected:
    void reportGpuFailure();
    // Clears the stage videos' rectangles to transparent black (the CPU engine over a stage that
    // covers the screen), inside the clear's clip when one is set.
    void punchStageVideoHoles();
    // While set, the screen clear is scissored to this rectangle (pixels from the top): the screen
    // keeps what lies outside it, holes included.
    const SRECT* m_clearClip = nullptr;
    bool initialized() const { return m_initialized; }

    std::unique_ptr<GLPlatformSurface> m_surface;
    GLDisplayHost* m_host;
    SurfaceSettings m_settings;
    int32_t m_width;
    int32_t m_height;
    float m_projection[4] = { 0, 0, -1.0f, 1.0f };

private:
    std::unique_ptr<GLFramebuffer> m_screenTarget;
    bool m_useOffscreenTarget = false;
    bool m_usingOffscreenTarget = false;
    int32_t m_surfaceSlot = -1;
    int32_t m_configIndex[5] = { -1, -1, -1, -1, -1 };
    DrawableConfig m_config[5] {};
    bool m_copyPending = false;
    SRECT m_copyRect { 0, 0, 0, 0 };
    int32_t m_antialiasLevel = 0;
    int32_t m_activeLevel = 0;
    bool m_retainedBacking = false;
    int32_t m_scissorBaseWidth = 0;
    int32_t m_scissorBaseHeight = 0;
    bool m_scaleScissor = false;
    uint8_t m_dirty = kDirtyBinding | kDirtyScale | kDirtyViewport | kDirtyScissor;
    GLuint m_boundFramebuffer = 0;
    float m_viewportScale = 1.0f;
    SRECT m_viewport { 0, 0, 0, 0 };
    SRECT m_scissor { 0, 0, 0, 0 };
    bool m_scissorOn = false;
    bool m_scissorEmpty = false;
    std::vector<GLFramebuffer*> m_pool;
    std::unique_ptr<GLBlitProgramHolder> m_blitPrograms;
    bool m_presentSuspended = false;
    GLVideoLayer* m_videoLayer = nullptr;
    int32_t m_videoLayerCount = 0;
    int32_t m_stage3DLayerCount = 0;
    GLStage3DPlane* m_stage3DLayer = nullptr;
    std::unique_ptr<GLStage3DImageLayer> m_stage3DImage;
    bool m_depthStencilWanted = false;
    bool m_initialized = false;
    bool m_failureReported = false;
};

} // namespace tapestry
