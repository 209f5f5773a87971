#pragma once

#include <cstdint>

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
    // Sets the context up; true when it can be drawn into.
    virtual bool initialise() = 0;
    // The pixels painted into, or null.
    virtual PixelBuffer* screenPixels() { return nullptr; }
    // Whether the context exposes a GPU interface whose resources are released with the display.
    virtual bool hasGpuInterface() const { return false; }
    virtual void releaseGpuResources() { }

protected:
    explicit DisplayContext(Kind kind)
        : m_kind(kind)
    {
    }

private:
    Kind m_kind;
};

} // namespace tapestry
