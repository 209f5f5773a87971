#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/render/raster/SRECT.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace tapestry::displaygl {
class GLPlaneSite;
class GLVideoPlane;
class GLVideoTexture;
} // namespace tapestry::displaygl

namespace tapestry {

class GLPlatformSurface;
class GLVideoLayer;
class GPURenderer;
class IGPUCompositing;
class PixelBuffer;
class DisplayContext;

// The lock around every sequence of GL calls of a display that another component could interleave
// with. It nests. Whoever takes it writes what it does with GL (the reason) and who it is (the
// holder), so that the next user can tell whether GL state was changed behind its back.
class DisplayGPULock {
public:
    enum Reason : int32_t {
        kStateUndefined = 0, // surface rebuild, teardown: nobody owns GL state
        kRender = 1, // the display list drawn into the current target
        kPresent = 4, // a frame is being presented
        kInitial = 9, // nobody has held it yet
        kDescribe = 14, // driver strings are being read
        kScratchTexture = 16, // the shared scratch texture is being replaced
        kUpdate = 20, // the view renders without presenting
    };
    // What the previous holder wrote.
    struct Previous {
        int32_t reason;
        const void* holder;
    };

    explicit DisplayGPULock(DisplayContext* context)
        : m_mutex(m_depth)
        , m_context(context)
    {
    }
    // Takes the lock and writes the reason and holder; answers what was there before. A level taken
    // inside the runtime is tracked (tracked answers whether): an out-of-memory abort releases it.
    Previous take(int32_t reason, const void* holder, bool* tracked = nullptr)
    {
        const bool isTracked = m_mutex.enter() != nullptr;
        if (tracked)
            *tracked = isTracked;
        ++m_depth;
        Previous previous { m_reason, m_holder };
        m_reason = reason;
        m_holder = holder;
        return previous;
    }
    void release()
    {
        m_mutex.leaveTracking();
        --m_depth;
        m_mutex.unlock();
    }
    // Writes back what a holder found (a holder that does not take over the GL state).
    void restore(const Previous& previous)
    {
        m_reason = previous.reason;
        m_holder = previous.holder;
    }
    bool isHeld() const { return m_depth.load() > 0; }
    int32_t reason() const { return m_reason; }
    const void* holder() const { return m_holder; }
    DisplayContext* context() const { return m_context; }
    // Changes whenever an abort released the lock's tracked levels.
    uint32_t abortGeneration() const { return m_mutex.abortGeneration(); }

private:
    // The runtime's recursive lock; the levels an abort releases leave the depth too.
    class Mutex final : public TMutex {
    public:
        explicit Mutex(std::atomic<int32_t>& depth)
            : m_depth(depth)
        {
        }
        void unwind() override
        {
            const auto levels = static_cast<int32_t>(trackedCount());
            TMutex::unwind();
            m_depth -= levels;
        }

    private:
        std::atomic<int32_t>& m_depth;
    };

    std::atomic<int32_t> m_depth { 0 };
    Mutex m_mutex;
    DisplayContext* m_context;
    int32_t m_reason = kInitial;
    const void* m_holder = nullptr;
};

// Holds a display's GPU lock for a scope.
class DisplayGPULockGuard {
public:
    DisplayGPULockGuard(DisplayGPULock& lock, int32_t reason, const void* holder)
        : m_lock(lock)
        , m_previous(lock.take(reason, holder, &m_tracked))
        , m_generation(lock.abortGeneration())
    {
    }
    // A level an out-of-memory abort already released is not released again.
    ~DisplayGPULockGuard()
    {
        if (m_tracked && m_lock.abortGeneration() != m_generation)
            return;
        m_lock.release();
    }
    DisplayGPULockGuard(const DisplayGPULockGuard&) = delete;
    DisplayGPULockGuard& operator=(const DisplayGPULockGuard&) = delete;
    const DisplayGPULock::Previous& previous() const { return m_previous; }

private:
    DisplayGPULock& m_lock;
    bool m_tracked = false;
    DisplayGPULock::Previous m_previous;
    uint32_t m_generation;
};

// The colour-space code of a video decoder's colour description: matrix kinds 0 BT.601, 1 BT.709,
// 2 SMP240M, 3 USFCC give 0 to 3, plus 16 for full range; any other kind gives 5 ("Unknown").
int32_t videoColorSpaceCode(int32_t matrixKind, bool fullRange);

// The display a player's view renders into: the screen surface of a window (CPU or GPU kind) or an
// offscreen area. A context is made by the view client, initialised once (a context that fails is
// deleted) and owned by the view from then on. Main thread only.
class DisplayContext {
public:
    enum class Kind : int32_t { CpuScreen = 0, GpuDirect = 1, GpuComposited = 2, Offscreen = 3 };

    virtual ~DisplayContext() = default;

    Kind kind() const { return m_kind; }
    // How a frame reaches the screen: 0 the software-drawn screen bitmap, 1 software drawing
    // composited through GL textures (the CPU engine), 2 the GPU renderer drawing straight into the
    // GL framebuffer (the GPU engine). The memory contexts answer by kind: a composited one 1, a
    // direct one 2, the others 0.
    virtual int32_t renderKind() const;

    // ---- What the window host asks ----
    // Rendering still under way that must end before the surface changes.
    class PendingRender {
    public:
        virtual ~PendingRender() = default;
        virtual void finish() = 0;
    };
    virtual PendingRender* getPendingRender() { return nullptr; }
    // The surface: whether there is one, whether it can be painted, its size in pixels.
    virtual bool hasSurface() { return false; }
    virtual bool surfaceValid() { return false; }
    virtual int32_t surfaceWidth() { return 0; }
    virtual int32_t surfaceHeight() { return 0; }
    // Whether the surface must change for a window of this size (full: the size of the whole screen
    // while full screen), and the change; false when it failed. A lost context always needs it;
    // otherwise the base answers whether the screen pixels differ in size.
    virtual bool needsResize(int32_t width, int32_t height, int32_t, int32_t);
    virtual bool resize(int32_t, int32_t, int32_t, int32_t) { return false; }
    virtual void resetViewport(int32_t, int32_t) { }
    // Brings the rectangle (pixels) of the painted stage to the screen surface, and shows the frame.
    virtual void paintRect(int32_t, int32_t, int32_t, int32_t) { }
    virtual void present(int32_t) { }
    virtual void presentWithoutPaint() { }
    virtual bool defersPainting() const { return false; }
    // Whether the next paint must redraw everything, and the request for it.
    virtual bool needsFullRedraw() { return false; }
    virtual void invalidateAll() { }
    // Hardware video planes the context offers (a negative count counts as 0).
    virtual int32_t videoPlaneCount() { return 0; }
    // The colour spaces video planes of this display take, one code a kind: kinds 0 to 8 give
    // BT.601, BT.601 full range, BT.709, BT.709 full range, SMP240M, SMP240M full range, USFCC, USFCC
    // full range and RGB; false for any other kind (the code left as it was).
    virtual bool videoPlaneColorSpace(int32_t kind, int32_t& code) const;
    // Whether frames are bracketed (presentation ends a bracket).
    virtual bool bracketsFrames() { return false; }
    virtual void endFrameBracket() { }
    // A surface for the flags; null when the context makes none.
    virtual void* createSurface(int32_t, int32_t, int32_t, int32_t) { return nullptr; }
    // Sets the context up; true when it can be drawn into.
    virtual bool initialise() = 0;
    // The pixels painted into, or null.
    virtual PixelBuffer* getScreenBuffer() { return nullptr; }
    // Whether the context exposes a GPU interface whose resources are released with the display.
    virtual bool hasGpuInterface() const { return false; }
    virtual void releaseGpuResources() { }

    // ---- What the stage's render driver asks ----
    // Asked by the display list before it redraws its dirty rectangles, with the supersample factor:
    // whether the context can be painted now; a context that is not ready leaves the whole stage dirty
    // for the next paint. The GPU engine makes its GL context current here.
    virtual bool prepareRender(int32_t /*factor*/) { return true; }
    // Called once at the end of every paint of the stage, whatever was painted.
    virtual void finishRender() { }
    // Whether the context composites the stage's content over layers below it (it then reads the
    // stage's content regions).
    virtual bool isCompositing() const { return false; }
    // The display lock: held by a software render pass for its whole length, and by the view around
    // display operations of a managed display, so that presenting code on other threads does not read
    // the pixels while they are written. It is the display's GPU lock: it nests, and the holder stores
    // the code of its operation (its reason; 9 when none was given). isLocked tells whether it is held.
    static constexpr int32_t kDefaultOperation = DisplayGPULock::kInitial;
    void lock(int32_t operation = kDefaultOperation) { m_lock.take(operation, nullptr); }
    void unlock() { m_lock.release(); }
    bool isLocked() const { return m_lock.isHeld(); }
    int32_t lockOperation() const { return m_lock.reason(); }
    DisplayGPULock& gpuLock() { return m_lock; }

    // ---- What the GL display contexts add ----
    // Whether the display list clears an area it redraws without the stage colour to transparent
    // black first (every display does).
    virtual bool clearsTransparent() const { return true; }
    // Whether the screen keeps its contents between presents; false makes every paint redraw all.
    virtual bool isRetainedBacking() const { return true; }
    virtual void setRetainedBacking(bool) { }
    // A pixel buffer of the display for the flags (0x100 asks for CPU pixels); null when none.
    virtual PixelBuffer* createPixelBuffer(int32_t, int32_t, uint32_t, uint32_t) { return nullptr; }
    // A texture of software-decoded video frames shown through the display list (flags 0x1000, and
    // the GL video texture's own flags), owned by the caller; null when the display makes none.
    virtual displaygl::GLVideoTexture* createVideoTexture(int32_t, int32_t, uint32_t) { return nullptr; }
    // The display's own plane for stage video, placed through the site (the view's plane), owned by
    // the caller; null when the display has none.
    virtual displaygl::GLVideoPlane* createVideoPlane(displaygl::GLPlaneSite*) { return nullptr; }
    // The GPU display-list renderer: made on first request by a context that has one.
    virtual GPURenderer* acquireGPURenderer() { return nullptr; }
    virtual bool hasGPURenderer() const { return false; }
    virtual GPURenderer* currentGPURenderer() const { return nullptr; }
    // A copy of what the screen shows, owned by the caller; null when there is none.
    virtual PixelBuffer* snapshotScreen() { return nullptr; }
    // Positive when the display is drawn by the GPU.
    virtual int32_t isHardwareAccelerated() const { return 0; }
    // Appends the driver description; false when it could not be read.
    virtual bool describe(std::string&) { return false; }
    // Asked before a present; told after it.
    virtual bool canPresent() { return true; }
    virtual void didPresent() { }
    // The video layer of slot index (null clears it); false when the display composites none.
    virtual bool setVideoLayer(GLVideoLayer*, int32_t) { return false; }
    // The display's 3D plane; null while the flag is set or when there is none (no display here
    // makes one).
    virtual void* stage3DLayer(bool) { return nullptr; }
    // Video decoders of the display, asked before the view's client: 0 and null let the client's
    // decoders be used, as every display here answers.
    virtual int32_t videoDecoderQuery(int32_t /*codec*/, int32_t /*flag*/) { return 0; }
    virtual void* createVideoDecoder(int32_t /*codec*/, bool /*hardware*/) { return nullptr; }
    virtual void* createSecondVideoDecoder(int32_t /*codec*/, bool /*hardware*/) { return nullptr; }
    // Queries and a hook nothing asks of a display here; kept with their answers (0, nothing).
    virtual int32_t layoutQuery() const { return 0; }
    virtual int32_t rendererQuery() const { return 0; }
    virtual int32_t snapshotQuery() const { return 0; }
    virtual int32_t decoderQuery() const { return 0; }
    virtual void compositingLayersDrawn() { }
    // Layers composited with the display (a video layer, a 3D plane). The display list's GPU pass
    // calls drawLayers once its frame has begun, before it draws the stage over them.
    virtual void drawLayers() { }
    virtual bool hasCompositingLayers() { return false; }
    virtual void invalidateCompositingLayers() { }
    virtual bool drawCompositingLayers() { return false; }
    // The GL platform surface of a display that draws through GL; null for the others.
    virtual GLPlatformSurface* glSurface() const { return nullptr; }
    // The display forces a resize whatever the sizes (forceResize), and its next resize rebuilds
    // (forceRecreate): the lost flags.
    bool forceResize() const { return m_lost; }
    bool forceRecreate() const { return m_lost2; }

    // ---- Context loss, letterbox and video planes ----
    // The GL context was lost and the display must be recreated. The view sets both flags when
    // isContextLost reports a loss and clears both after a successful resize.
    virtual bool isContextLost() { return false; }
    void setLost(bool lost, bool lost2)
    {
        m_lost = lost;
        m_lost2 = lost2;
    }
    bool isLost() const { return m_lost; }
    bool isLost2() const { return m_lost2; }
    // Whether the view takes the display lock around display operations and lays the stage out in
    // letterbox.
    virtual bool isManagedDisplay() const { return true; }
    // The stage rectangle (pixels; empty when none) placed in the window: full is the stage's own
    // rectangle, viewport where it lands, bars (room for two) the uncovered strips; answers the
    // number of bars written. An unmanaged display uses its whole screen pixels.
    int32_t computeStageRects(int32_t windowWidth, int32_t windowHeight, const SRECT& stageRect, SRECT& full,
        SRECT& viewport, SRECT* bars) const;
    // The colour-space code of video plane kinds 0 to 8 (0, 16, 1, 17, 2, 18, 3, 19, 6); false and
    // code unchanged for any other kind.
    virtual bool planeFormatCode(int32_t kind, int32_t& code) const;

    // The compositing target the next GPU fill, blit or text draw into a pixel buffer goes to, with
    // the rasterizer's supersampling factor of that drawing and an optional area (pixels).
    void setDrawTarget(IGPUCompositing* target, int32_t scale, const SRECT* clip)
    {
        m_drawTarget = target;
        m_drawTargetValue = scale;
        m_hasDrawClip = clip != nullptr;
        if (clip)
            m_drawClip = *clip;
    }
    IGPUCompositing* drawTarget() const { return m_drawTarget; }
    int32_t drawTargetValue() const { return m_drawTargetValue; }
    const SRECT* drawClip() const { return m_hasDrawClip ? &m_drawClip : nullptr; }
    // A second compositing slot with its own area and scale; the displays here only keep it (null).
    void setFirstCompositing(IGPUCompositing* target, int32_t scale, const SRECT* clip)
    {
        m_firstCompositing = target;
        m_firstScale = scale;
        m_hasFirstClip = clip != nullptr;
        if (clip)
            m_firstClip = *clip;
    }
    IGPUCompositing* firstCompositing() const { return m_firstCompositing; }
    int32_t firstCompositingScale() const { return m_firstScale; }
    const SRECT* firstCompositingClip() const { return m_hasFirstClip ? &m_firstClip : nullptr; }
    // A time the base keeps (-1); the displays do not read it.
    double lastTime() const { return m_lastTime; }

protected:
    explicit DisplayContext(Kind kind)
        : m_kind(kind)
    {
    }

private:
    Kind m_kind;
    DisplayGPULock m_lock { this };
    bool m_lost = false;
    bool m_lost2 = false;
    IGPUCompositing* m_drawTarget = nullptr;
    int32_t m_drawTargetValue = 0;
    SRECT m_drawClip = SRECT::empty();
    bool m_hasDrawClip = false;
    IGPUCompositing* m_firstCompositing = nullptr;
    int32_t m_firstScale = 0;
    SRECT m_firstClip = SRECT::empty();
    bool m_hasFirstClip = false;
    double m_lastTime = -1.0;
};

} // namespace tapestry
