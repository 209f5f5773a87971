/*
 * Links a video source's surface to the texture name that draws use. attachSurface makes the
 * surface, updateFrame consumes the frame mark and converts, and refreshTexture then publishes the
 * surface's target and name. The lock is recursive because refreshTexture calls hasFrame while
 * holding it.
 */
#include "runtime/gpu3d/GLVideoTexture.h"

#include "runtime/gpu3d/GLContext3D.h"

namespace tapestry {

GLVideoTexture::GLVideoTexture(GLContext3D* device, TextureUploader* uploader)
    : VideoTexture3D(device)
    , GLTextureState(device, GL_TEXTURE_2D)
    , m_uploader(uploader)
{
    markSamplerStale();
}

GLVideoTexture::~GLVideoTexture() { releaseGL(); }

void GLVideoTexture::releaseGL()
{
    std::lock_guard<std::recursive_mutex> hold(lock());
    // Must come before the surface is destroyed, since that deletes the name.
    if (device && currentName)
        device->forgetTexture(currentName);
    currentName = 0;
    target = GL_TEXTURE_2D;
    releaseBudget();
    m_surface.reset();
    m_format = 0;
}

void GLVideoTexture::detach()
{
    // releaseGL needs device, so it runs before the pointer is cleared. The destructor runs it
    // again and then finds nothing left to forget.
    releaseGL();
    device = nullptr;
    VideoTexture3D::detach();
}

bool GLVideoTexture::hasGLTexture() const
{
    return m_format >= 1 && m_format <= 15 && m_surface && m_surface->hasCurrentTexture();
}

bool GLVideoTexture::setSize(int32_t width, int32_t height)
{
    std::lock_guard<std::recursive_mutex> hold(lock());
    if ((width != m_width || height != m_height) && m_surface)
        m_surface->resize(width, height);
    m_width = width;
    m_height = height;
    return true;
}

VideoFrameSink* GLVideoTexture::surfaceInterface()
{
    std::lock_guard<std::recursive_mutex> hold(lock());
    return m_surface.get();
}

bool GLVideoTexture::attachSurface()
{
    std::lock_guard<std::recursive_mutex> hold(lock());
    if (!device)
        return false;
    if (!m_surface && device->platform()) {
        m_surface = std::make_unique<GLVideoSurface>(device);
        // A size set before the surface existed is passed on now, as setSize could not do it.
        if (m_width > 0 && m_height > 0)
            m_surface->resize(m_width, m_height);
        setFirstAvailableLevel(0);
    }
    return m_surface != nullptr;
}

void GLVideoTexture::releaseSurface()
{
    std::lock_guard<std::recursive_mutex> hold(lock());
    if (device && currentName)
        device->forgetTexture(currentName);
    currentName = 0;
    m_surface.reset();
}

bool GLVideoTexture::updateFrame(bool& changed)
{
    std::lock_guard<std::recursive_mutex> hold(lock());
    // No new announcement counts as success and leaves changed untouched.
    if (!m_frameAvailable.load())
        return true;
    if (!m_surface)
        return false;
    // Cleared before converting, so that a frame announced during the conversion keeps its mark
    // for the next call.
    m_frameAvailable.store(0);
    return m_surface->convert(colourParameters(), changed);
}

bool GLVideoTexture::hasFrame()
{
    std::lock_guard<std::recursive_mutex> hold(lock());
    return m_surface && m_surface->hasCurrentTexture();
}

void GLVideoTexture::refreshTexture()
{
    std::lock_guard<std::recursive_mutex> hold(lock());
    // When this returns early, currentName keeps its earlier value.
    if (!refreshing() || !hasFrame() || !m_surface)
        return;
    target = m_surface->textureTarget();
    currentName = m_surface->currentTexture();
}

bool GLVideoTexture::updateMovieFrame(bool& uploaded)
{
    std::lock_guard<std::recursive_mutex> hold(lock());
    uploaded = false;
    return false;
}

void GLVideoTexture::binding(uint32_t& boundTarget, uint32_t& boundName)
{
    std::lock_guard<std::recursive_mutex> hold(lock());
    boundTarget = TextureUploader::kTexture2D;
    boundName = 0;
}

} // namespace tapestry
