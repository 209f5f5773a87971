#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tapestry {

class PixelBuffer;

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
    // while full screen), and the change; false when it failed.
    virtual bool needsResize(int32_t, int32_t, int32_t, int32_t) { return false; }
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
    // Held by a software render pass for its whole length, so that presenting code on other threads
    // does not read the pixels while they are written. isLocked tells whether it is held.
    void lock()
    {
        m_lock.lock();
        m_locked = true;
    }
    void unlock()
    {
        m_locked = false;
        m_lock.unlock();
    }
    bool isLocked() const { return m_locked.load(); }

protected:
    explicit DisplayContext(Kind kind)
        : m_kind(kind)
    {
    }

private:
    Kind m_kind;
    std::mutex m_lock;
    std::atomic<bool> m_locked { false };
};

} // namespace tapestry
