/*
 * Keeps video frame textures in a fixed array of slots and picks one as current by index and slot
 * count. Rendering the current frame uploads its first plane and draws it into the inherited
 * render texture, while two-plane YUV frames are left for direct sampling. The video plane adds an
 * overlay set and ties the frame textures to the life of the GL context.
 */
#include "runtime/render/gpu/GLTexturePlane.h"

#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/gpu/GLPlatformSurface.h"

#include <algorithm>

namespace tapestry::displaygl {

GLTexturePlane::GLTexturePlane(GLDisplayContext& context, GLPlaneSite* site)
    : m_context(context)
    , m_site(site)
{
}

GLTexturePlane::~GLTexturePlane()
{
    for (auto& slot : m_slots)
        slot.reset();
    TextureRenderTarget::releaseGL();
}

bool GLTexturePlane::createFrameTexture(int32_t index, int32_t width, int32_t height)
{
    if (index < 0 || index >= kSlots)
        return false;
    GLPlatformSurface* surface = m_context.platformSurface();
    // Without a platform surface the power-of-two argument is false. A texture already in the slot
    // is destroyed only after the new one is built.
    m_slots[index] = std::make_unique<VideoPlaneTexture>(width, height, surface && surface->powerOfTwo, &m_context);
    return true;
}

void GLTexturePlane::deleteFrameTexture(int32_t index)
{
    if (index >= 0 && index < kSlots)
        m_slots[index].reset();
}

// Lowering the count deletes nothing; slots past it stay filled but can't be current.
void GLTexturePlane::setSlotCount(int32_t count) { m_count = std::clamp(count, 0, kSlots); }

VideoPlaneTexture* GLTexturePlane::slot(int32_t index) const
{
    return index >= 0 && index < kSlots ? m_slots[index].get() : nullptr;
}

VideoPlaneTexture* GLTexturePlane::currentFrame() const
{
    // The index setter stores any value, so the range is checked here: with a count of 3, index 3
    // gives null even if that slot is filled.
    if (m_current < 0 || m_current >= m_count)
        return nullptr;
    return m_slots[m_current].get();
}

GLuint GLTexturePlane::currentTexture() const
{
    // This comes before the frame lookup, so an existing render texture is returned even without a
    // current frame.
    if (texture())
        return texture();
    VideoPlaneTexture* frame = currentFrame();
    return frame && frame->planes().count() > 0 ? frame->planes()[0].texture : 0;
}

GLenum GLTexturePlane::currentTextureTarget() const { return currentFrame() ? target() : 0; }

bool GLTexturePlane::renderCurrentFrame(const BlitColourMatrix* colourMatrix, float lumaOffset, bool& drawn)
{
    VideoPlaneTexture* frame = currentFrame();
    if (!frame)
        return false;
    const VideoFramePlanes& planes = frame->planes();
    if (planes.mode() == VideoFramePlanes::kYUV)
        return true;
    // Set before the upload, so it is true even when the call then fails; the earlier returns
    // leave the caller's value untouched.
    drawn = true;
    if (!frame->uploadPlane(0, 0))
        return false;
    frame->frameUploaded();
    setDirty();
    // Size of one texel: 1/1024 for an allocated width of 1024, where a 640-pixel frame spans
    // 0.625. The fallback avoids dividing by zero.
    const float scaleU = planes.allocatedWidth() > 0 ? 1.0f / float(planes.allocatedWidth()) : 1.0f;
    const float scaleV = planes.allocatedHeight() > 0 ? 1.0f / float(planes.allocatedHeight()) : 1.0f;
    return renderFrom(
        colourMatrix, lumaOffset, planes.frameWidth(), planes.frameHeight(), scaleU, scaleV, planes.mode(), m_context);
}

bool GLTexturePlane::frameReady() const
{
    VideoPlaneTexture* frame = currentFrame();
    return frame && frame->hasNewFrame();
}

int32_t GLTexturePlane::setPlacement(const SRECT& destination, const SRECT& source)
{
    m_changed = true;
    return m_site ? m_site->setPlacement(destination, source) : 0;
}

void GLTexturePlane::releaseFrameTextures(bool deleteThem)
{
    for (auto& slot : m_slots) {
        if (slot)
            slot->releaseTextures(deleteThem);
    }
}

GLVideoPlane::GLVideoPlane(GLDisplayContext& context, GLPlaneSite* site)
    : GLTexturePlane(context, site)
    , GPUResource(&context)
    , m_overlays(std::make_unique<OverlayTextureSet>())
{
}

void GLVideoPlane::releaseGL() { releaseFrameTextures(!context().playerShuttingDown()); }

GLVideoPlane::~GLVideoPlane()
{
    m_overlays.reset();
    if (owner())
        owner()->remove(this);
}

int32_t GLVideoPlane::setPlacement(const SRECT& destination, const SRECT& source)
{
    GLTexturePlane::setPlacement(destination, source);
    return 0;
}

void GLVideoPlane::draw(float originX, float originY)
{
    if (m_overlays)
        m_overlays->draw(originX, originY, context().blitProgram(), context().screenProjection());
}

} // namespace tapestry::displaygl
