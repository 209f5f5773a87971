#pragma once

#include "runtime/gpu3d/GLContext3D.h"

namespace tapestry {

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

private:
    GLDisplayContext& m_display;
    GLContext3D* m_device = nullptr;
    bool m_shared = false;
};

} // namespace tapestry
