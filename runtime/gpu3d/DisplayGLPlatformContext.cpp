#include "runtime/gpu3d/DisplayGLPlatformContext.h"

#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/gpu/GLPlatformSurface.h"

#include <cstring>

namespace tapestry {

DisplayGLPlatformContext::DisplayGLPlatformContext(GLDisplayContext& display)
    : m_display(display)
{
}

bool DisplayGLPlatformContext::makeCurrent(bool)
{
    return m_device && m_display.platformSurface() && m_display.platformSurface()->makeCurrent();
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
    if (m_shared && m_display.platformSurface())
        m_display.platformSurface()->releaseCurrent();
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

bool DisplayGLPlatformContext::contextLost() { return !m_display.platformSurface(); }

} // namespace tapestry
