#pragma once

#include "runtime/gpu3d/GLContext3D.h"
#include "runtime/render/gpu/GLStage3DPlane.h"
#include "runtime/render/gpu/GPUResource.h"

#include <memory>

namespace tapestry {

class DisplayContext;
class GLDisplayContext;

// The GL back end's platform over a GL display context: the display's GL context and its lock,
// its GL version and extensions. Without a plane it is off-screen: presents answer no, so the frame
// is read back. With the display's Stage3D plane (a CPU-composited display) the back buffer is the
// screen framebuffer inside the plane's viewport, and a present clears around the viewport and
// shows the stage over the 3-D image. It is a resource of the display: once the display's GL is torn
// down (or the display is gone) the context is lost for good and touches the display no more.
class DisplayGLPlatformContext final : public GLPlatformContext, public Stage3DPlaneBackEnd, public GPUResource {
public:
    explicit DisplayGLPlatformContext(GLDisplayContext& display, std::unique_ptr<GLStage3DPlane> plane = nullptr);
    ~DisplayGLPlatformContext() override;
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
    GLenum textureTarget() override;
    bool isOnScreen() override { return m_plane != nullptr; }
    // The plane's configuration; its viewport keeps its origin and takes the back buffer's size.
    bool configureOnScreenBackBuffer(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil) override;
    bool bindOnScreenBackBuffer() override;
    // The plane's viewport becomes the rectangle and its source the back buffer's size.
    void placeOnScreen(const SRECT& pixels, int32_t sourceWidth, int32_t sourceHeight) override;
    bool present(GLRenderTarget* backBuffer) override;
    int32_t viewportX() override;
    int32_t viewportY() override;
    int32_t viewportWidth() override;
    int32_t viewportHeight() override;

    // The start of a frame on the plane (the display's frame start under the 3-D image); false
    // without a plane.
    bool beginFrame() override;
    GLStage3DPlane* plane() const { return m_plane.get(); }

    // ---- Stage3DPlaneBackEnd ----
    int32_t backBufferWidth() const override;
    int32_t backBufferHeight() const override;

    // ---- GPUResource: the display's GL goes ----
    void releaseGL() override { m_lost = true; }
    bool restoreGL() override { return false; }
    // The display's GL was torn down or the display is gone.
    bool displayGone() const { return m_lost || !owner(); }

private:
    // The platform surface of a display still there.
    GLPlatformSurface* surface() const;
    bool m_lost = false;
    // The lock guards take once the display's is gone.
    GLOwnerLock m_ownLock { nullptr };
    GLDisplayContext& m_display;
    std::unique_ptr<GLStage3DPlane> m_plane;
    GLContext3D* m_device = nullptr;
    bool m_shared = false;
};

// The platform player's Context3D back end. Without a view: failed is set and there is none.
// Otherwise, for the render modes auto (0), opengl (2) and opengles2 (4) on a view whose display
// renders on the GPU (a GL display with its GL context), a GL back end on that display with the
// profile, owning its platform; the caller probes it (initialise). On a CPU-composited display the
// platform draws through a Stage3D plane made for the display. Any other mode, or a display
// without a GPU, gives none without setting failed.
std::unique_ptr<GLContext3D> createContext3DBackEnd(
    bool hasView, DisplayContext* display, int32_t renderMode, int32_t profile, bool& failed);

} // namespace tapestry
