#pragma once

#include "runtime/gpu3d/GLContext3D.h"

namespace tapestry {

class DisplayContext;
class GLDisplayContext;

// The GL back end's platform over a GL display context: the display's GL context and its lock,
// its GL version and extensions. Off-screen: presents answer no, so the frame is read back.
class DisplayGLPlatformContext final : public GLPlatformContext {
public:
    explicit DisplayGLPlatformContext(GLDisplayContext& display);
    bool makeCurrent(bool changed) override;
    bool hasExtension(const char* name) override;
    GLOwnerLock& ownerLock() override;
    int32_t glesMajorVersion() override;
    bool needsPowerOfTwo() override;
    bool registerDevice(GLContext3D* device) override;
    void unregisterDevice(GLContext3D* device) override;
    bool contextLost() override;
    void release() override;
    void shareAcrossThreads(bool on) override;
    void holdOnThisThread(bool hold) override;

private:
    GLDisplayContext& m_display;
    GLContext3D* m_device = nullptr;
    bool m_shared = false;
};

// The platform player's Context3D back end. Without a view: failed is set and there is none.
// Otherwise, for the render modes auto (0), opengl (2) and opengles2 (4) on a view whose display
// renders on the GPU (a GL display with its GL context), a GL back end on that display with the
// profile, owning its platform; the caller probes it (initialise). Any other mode, or a display
// without a GPU, gives none without setting failed.
std::unique_ptr<GLContext3D> createContext3DBackEnd(
    bool hasView, DisplayContext* display, int32_t renderMode, int32_t profile, bool& failed);

} // namespace tapestry
