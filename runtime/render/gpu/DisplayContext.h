#pragma once

#include "runtime/render/raster/SRECT.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tapestry {

class IGPUCompositing;
class PixelBuffer;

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
    // Whether frames are bracketed (presentation ends a bracket).
    virtual bool bracketsFrames() { return false; }
    virtual void endFrameBracket() { }
    // A surface for the flags; null when the context makes none.
    virtual void* createSurface(int32_t, int32_t, int32_t, int32_t) { return nullptr; }
    // Sets the context up; true when it can be drawn into.
    virtual bool initialise() = 0;
    // The pixels painted into, or null.
    virtual PixelBuffer* screenPixels() { return nullptr; }
    // Whether the context exposes a GPU interface whose resources are released with the display.
    virtual bool hasGpuInterface() const { return false; }
    virtual void releaseGpuResources() { }

    // ---- What the stage's render driver asks ----
    // Whether the context can be painted at the supersample factor now; a context that is not ready
    // leaves the stage dirty for the next paint.
    virtual bool isReady(int32_t /*factor*/) { return true; }
    // Called once at the end of every paint of the stage, whatever was painted.
    virtual void endPaint() { }
    // Whether the context composites the stage's content over layers below it (it then reads the
    // stage's content regions).
    virtual bool isCompositing() const { return false; }
    // Whether an area painted without a background colour is filled with 0 first.
    virtual bool clearsWithoutBackground() const { return false; }
    // The display lock: held by a software render pass for its whole length, and by the view around
    // display operations of a managed display, so that presenting code on other threads does not read
    // the pixels while they are written. It nests; the holder stores the code of its operation (9
    // when none was given). isLocked tells whether it is held.
    static constexpr int32_t kDefaultOperation = 9;
    void lock(int32_t operation = kDefaultOperation)
    {
        m_lock.lock();
        ++m_lockDepth;
        m_operation = operation;
    }
    void unlock()
    {
        --m_lockDepth;
        m_lock.unlock();
    }
    bool isLocked() const { return m_lockDepth.load() > 0; }
    int32_t lockOperation() const { return m_operation; }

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
    int32_t computeLetterbox(int32_t windowWidth, int32_t windowHeight, const SRECT& stageRect, SRECT& full,
        SRECT& viewport, SRECT* bars) const;
    // The colour-space code of video plane kinds 0 to 8 (0, 16, 1, 17, 2, 18, 3, 19, 6); false and
    // code unchanged for any other kind.
    virtual bool videoPlaneColorSpace(int32_t kind, int32_t& code) const;

    // The compositing target the next GPU fill, blit or text draw into a pixel buffer goes to, with
    // the caller's value and an optional clip (pixels).
    void setDrawTarget(IGPUCompositing* target, int32_t value, const SRECT* clip)
    {
        m_drawTarget = target;
        m_drawTargetValue = value;
        m_hasDrawClip = clip != nullptr;
        if (clip)
            m_drawClip = *clip;
    }
    IGPUCompositing* drawTarget() const { return m_drawTarget; }
    int32_t drawTargetValue() const { return m_drawTargetValue; }
    const SRECT* drawClip() const { return m_hasDrawClip ? &m_drawClip : nullptr; }

protected:
    explicit DisplayContext(Kind kind)
        : m_kind(kind)
    {
    }

private:
    Kind m_kind;
    std::recursive_mutex m_lock;
    std::atomic<int32_t> m_lockDepth { 0 };
    int32_t m_operation = kDefaultOperation;
    bool m_lost = false;
    bool m_lost2 = false;
    IGPUCompositing* m_drawTarget = nullptr;
    int32_t m_drawTargetValue = 0;
    SRECT m_drawClip = SRECT::empty();
    bool m_hasDrawClip = false;
};

} // namespace tapestry
