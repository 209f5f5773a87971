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

DisplayGLPlatformContext::DisplayGLPlatformContext(GLDisplayContext& display)
    : m_display(display)
{
}

bool DisplayGLPlatformContext::makeCurrent(bool)
{
    if (!m_device || !m_display.platformSurface())
        return false;
    if (t_holds && t_current)
        return true;
    const bool made = m_display.platformSurface()->makeCurrent();
    t_current = made && t_holds;
    return made;
}

bool DisplayGLPlatformContext::hasExtension(const char* name)
{
    const GLubyte* text = gl().GetString(GL_EXTENSIONS);
    if (!text || !name || !*name)
        return false;
    const auto* extensions = reinterpret_cast<const char*>(text);
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name)) {
        const bool starts = at == extensions || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == 0;
        if (starts && ends)
            return true;
    }
    return false;
}

GLOwnerLock& DisplayGLPlatformContext::ownerLock() { return m_display.gpuLock(); }

int32_t DisplayGLPlatformContext::glesMajorVersion()
{
    const GLPlatformSurface* surface = m_display.platformSurface();
    return surface && surface->glMajor >= 3 ? 3 : 2;
}

bool DisplayGLPlatformContext::needsPowerOfTwo()
{
    const GLPlatformSurface* surface = m_display.platformSurface();
    return surface && surface->powerOfTwo;
}

bool DisplayGLPlatformContext::registerDevice(GLContext3D* device)
{
    m_device = device;
    return true;
}

void DisplayGLPlatformContext::unregisterDevice(GLContext3D* device)
{
    if (m_device == device)
        m_device = nullptr;
}

void DisplayGLPlatformContext::release()
{
    if (m_shared && !t_holds && m_display.platformSurface())
        m_display.platformSurface()->releaseCurrent();
}

void DisplayGLPlatformContext::holdOnThisThread(bool hold)
{
    t_holds = hold;
    if (!hold && t_current && m_display.platformSurface())
        m_display.platformSurface()->releaseCurrent();
    if (!hold)
        t_current = false;
}

void DisplayGLPlatformContext::shareAcrossThreads(bool on)
{
    m_shared = on;
    if (!m_display.platformSurface())
        return;
    if (on)
        m_display.platformSurface()->releaseCurrent();
    else
        m_display.platformSurface()->makeCurrent();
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
    auto platform = std::make_unique<DisplayGLPlatformContext>(*glDisplay);
    auto device = std::make_unique<GLContext3D>(platform.get(), profile);
    device->adoptPlatform(std::move(platform));
    return device;
}

bool DisplayGLPlatformContext::contextLost() { return !m_display.platformSurface(); }

} // namespace tapestry
