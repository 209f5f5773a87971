/*
 * Lends a display's GL context to a Stage3D device and hands on-screen work to a Stage3D plane
 * when there is one. The display is reached through surface(), which turns null once the display
 * is gone, so callers test it before use. makeCurrent, release and holdOnThisThread share two
 * thread-local flags: a holding thread makes the context current once, and later calls return
 * early. A device has to be registered before makeCurrent can succeed. The factory at the end
 * builds plane, platform and device in that order and gives the device its platform.
 */
#include "runtime/gpu3d/DisplayGLPlatformContext.h"

#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/gpu/GLPlatformSurface.h"

#include <cstring>

namespace tapestry {

namespace {
// Whether the calling thread keeps the context current across guards, and whether it has it now.
thread_local bool t_holds = false;
thread_local bool t_current = false;
} // namespace

DisplayGLPlatformContext::DisplayGLPlatformContext(GLDisplayContext& display, std::unique_ptr<GLStage3DPlane> plane)
    : GPUResource(&display)
    , m_display(display)
    , m_plane(std::move(plane))
{
}

GLPlatformSurface* DisplayGLPlatformContext::surface() const
{
    // m_display is a plain reference that may outlive its display, so displayGone() has to be
    // asked before it is touched.
    return displayGone() ? nullptr : m_display.platformSurface();
}

DisplayGLPlatformContext::~DisplayGLPlatformContext()
{
    if (m_plane)
        m_plane->release();
}

bool DisplayGLPlatformContext::makeCurrent(bool)
{
    if (!m_device || !surface())
        return false;
    if (t_holds && t_current)
        return true;
    const bool made = surface()->makeCurrent();
    // Remembered only for a holding thread. Other threads give the context up in release(), so
    // they must switch to it again each time.
    t_current = made && t_holds;
    return made;
}

bool DisplayGLPlatformContext::hasExtension(const char* name)
{
    return m_plane ? m_plane->hasExtension(name) : glHasExtension(name);
}

GLOwnerLock& DisplayGLPlatformContext::ownerLock() { return displayGone() ? m_ownLock : m_display.gpuLock(); }

int32_t DisplayGLPlatformContext::glesMajorVersion()
{
    const GLPlatformSurface* current = surface();
    return current && current->glMajor >= 3 ? 3 : 2;
}

bool DisplayGLPlatformContext::needsPowerOfTwo()
{
    if (m_plane)
        return m_plane->needsPowerOfTwo();
    const GLPlatformSurface* current = surface();
    return current && current->powerOfTwo;
}

bool DisplayGLPlatformContext::registerDevice(GLContext3D* device)
{
    m_device = device;
    return true;
}

void DisplayGLPlatformContext::unregisterDevice(GLContext3D* device)
{
    // A device that has already been replaced by a later registration must not clear the newer one
    // or release its plane.
    if (m_device != device)
        return;
    m_device = nullptr;
    if (m_plane)
        m_plane->release();
}

GLenum DisplayGLPlatformContext::textureTarget() { return m_plane ? m_plane->textureTarget() : GL_TEXTURE_2D; }

bool DisplayGLPlatformContext::configureOnScreenBackBuffer(
    int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil)
{
    if (!m_plane)
        return false;
    const SRECT& at = m_plane->viewport();
    // SRECT takes edges in the order xmin, xmax, ymin, ymax: an origin of 40 and a width of 300
    // give 40 and 340.
    m_plane->setViewport(SRECT { at.xmin, at.xmin + width, at.ymin, at.ymin + height });
    return m_plane->configure(antiAlias, depthAndStencil ? 1 : 0);
}

bool DisplayGLPlatformContext::bindOnScreenBackBuffer() { return m_plane && m_plane->bindScreen(); }

void DisplayGLPlatformContext::placeOnScreen(const SRECT& pixels, int32_t sourceWidth, int32_t sourceHeight)
{
    if (!m_plane)
        return;
    const bool shown = !pixels.isEmpty() && pixels.xmin < pixels.xmax && pixels.ymin < pixels.ymax;
    // An empty or inverted rectangle becomes a zero viewport, while the source size below is still
    // updated.
    m_plane->setViewport(shown ? pixels : SRECT { 0, 0, 0, 0 });
    m_plane->setSize(sourceWidth, sourceHeight);
}

bool DisplayGLPlatformContext::present(GLRenderTarget*)
{
    if (!m_plane)
        return false;
    m_plane->clearAround(false);
    return m_plane->present();
}

bool DisplayGLPlatformContext::beginFrame() { return m_plane && m_plane->beginFrame(this); }

int32_t DisplayGLPlatformContext::viewportX()
{
    return m_plane ? m_plane->viewportX() : GLPlatformContext::viewportX();
}
int32_t DisplayGLPlatformContext::viewportY()
{
    return m_plane ? m_plane->viewportY() : GLPlatformContext::viewportY();
}
int32_t DisplayGLPlatformContext::viewportWidth()
{
    return m_plane ? m_plane->viewportWidth() : GLPlatformContext::viewportWidth();
}
int32_t DisplayGLPlatformContext::viewportHeight()
{
    return m_plane ? m_plane->viewportHeight() : GLPlatformContext::viewportHeight();
}

int32_t DisplayGLPlatformContext::backBufferWidth() const { return m_device ? m_device->backBufferWidth() : 0; }
int32_t DisplayGLPlatformContext::backBufferHeight() const { return m_device ? m_device->backBufferHeight() : 0; }

void DisplayGLPlatformContext::release()
{
    if (m_shared && !t_holds && surface())
        surface()->releaseCurrent();
}

void DisplayGLPlatformContext::holdOnThisThread(bool hold)
{
    t_holds = hold;
    // Tested before t_current is cleared below. The flag is cleared even when the surface is gone,
    // so no stale value survives the hold.
    if (!hold && t_current && surface())
        surface()->releaseCurrent();
    if (!hold)
        t_current = false;
}

void DisplayGLPlatformContext::shareAcrossThreads(bool on)
{
    m_shared = on;
    if (!surface())
        return;
    // Sharing gives the context up here so that another thread can take it; ending the sharing
    // makes it current on the calling thread.
    if (on)
        surface()->releaseCurrent();
    else
        surface()->makeCurrent();
}

std::unique_ptr<GLContext3D> createContext3DBackEnd(
    bool hasView, DisplayContext* display, int32_t renderMode, int32_t profile, bool& failed)
{
    if (!hasView) {
        failed = true;
        return nullptr;
    }
    failed = false;
    auto* glDisplay = dynamic_cast<GLDisplayContext*>(display);
    if (!GLContext3D::renderModeHasBackEnd(renderMode) || !glDisplay || !glDisplay->platformSurface())
        return nullptr;
    std::unique_ptr<GLStage3DPlane> plane;
    if (glDisplay->renderKind() == 1)
        plane = std::make_unique<GLStage3DPlane>(*glDisplay, 0);
    auto platform = std::make_unique<DisplayGLPlatformContext>(*glDisplay, std::move(plane));
    // The device gets the raw pointer first, because the unique_ptr is empty once adoptPlatform
    // has taken it.
    auto device = std::make_unique<GLContext3D>(platform.get(), profile);
    device->adoptPlatform(std::move(platform));
    return device;
}

bool DisplayGLPlatformContext::contextLost() { return !surface() || (m_plane && m_plane->lost()); }

} // namespace tapestry
