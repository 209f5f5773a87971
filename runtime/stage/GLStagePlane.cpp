/*
 * Brings the stage plane's picture to the screen as the GL display's video layer. takePicture
 * copies a new picture into slot 0 of the GL plane; drawLayerTexture later passes this object to
 * the blit program, whose questions about rectangles, readiness and texture are answered by the
 * BlitPlane methods. The texture upload waits until bindTexture. Placement and visibility are read
 * from the stage plane at each use, so no copy of them is kept here.
 */
#include "runtime/stage/GLStagePlane.h"

#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/gpu/VideoPlaneTexture.h"
#include "runtime/stage/SystemVideoPlane.h"

namespace tapestry {

GLStagePlane::GLStagePlane(GLDisplayContext& context, SystemVideoPlane& plane)
    : m_context(context)
    , m_plane(plane)
    , m_glPlane(context.createVideoPlane(&plane))
{
    m_context.setVideoLayer(this, 0);
}

GLStagePlane::~GLStagePlane()
{
    // Another layer may have taken the place since, and it must not be removed.
    if (m_context.videoLayer() == this)
        m_context.setVideoLayer(nullptr, 0);
    // The frame textures go while the display's GL context is current.
    m_context.makeCurrent();
    m_glPlane.reset();
}

bool GLStagePlane::takePicture()
{
    // The serial alone cannot tell the first picture, as that one may carry 0, the value
    // m_pictureSerial starts with.
    if (!m_glPlane || (m_pictureTaken && m_plane.pictureSerial() == m_pictureSerial))
        return false;
    m_pictureTaken = true;
    m_pictureSerial = m_plane.pictureSerial();
    // Set before the picture is looked at, so losing the picture also counts as a change, even
    // though the result is then false.
    m_changed = true;
    const uint32_t* pixels = m_plane.picture();
    const int32_t width = m_plane.pictureWidth();
    const int32_t height = m_plane.pictureHeight();
    if (!pixels || width < 1 || height < 1) {
        m_glPlane->setSlotCount(0);
        return false;
    }
    displaygl::VideoPlaneTexture* frame = m_glPlane->slot(0);
    if (!frame) {
        m_glPlane->createFrameTexture(0, width, height);
        frame = m_glPlane->slot(0);
    } else if (!frame->setSize(width, height)) {
        m_glPlane->setSlotCount(0);
        return false;
    }
    m_glPlane->setSlotCount(1);
    m_glPlane->setCurrentIndex(0);
    frame->lockFrame(1);
    // The stage plane's rows are packed 32-bit words, so the stride is four times the width: 1280
    // bytes for 320 pixels.
    frame->copyRGB(reinterpret_cast<const uint8_t*>(pixels), width * 4, false);
    frame->unlockFrame();
    return frame->hasNewFrame();
}

bool GLStagePlane::isShowingFrame() const { return m_plane.shown() && m_plane.isShowingFrame(); }

SRECT GLStagePlane::shownRect() const { return m_plane.shownRect(); }

bool GLStagePlane::drawLayerTexture(GLDisplayContext& context)
{
    if (!isShowingFrame() || !m_glPlane || !m_glPlane->currentFrame())
        return false;
    // The picture lies under the stage: it must not leave depth the stage's drawing tests against.
    gl().DepthMask(GL_FALSE);
    // The result is held so that depth writing comes back on whether or not the blit succeeded.
    const bool drew = context.blitProgram().drawPlane(*this, context.screenProjection());
    gl().DepthMask(GL_TRUE);
    return drew;
}

void GLStagePlane::rectangles(float destination[4], float source[4])
{
    const SRECT& d = m_plane.destRect();
    const SRECT& s = m_plane.sourceRect();
    // The order is xmin, xmax, ymin, ymax, which prepareFrame relies on when it compares entries 0
    // with 1 and 2 with 3.
    destination[0] = static_cast<float>(d.xmin);
    destination[1] = static_cast<float>(d.xmax);
    destination[2] = static_cast<float>(d.ymin);
    destination[3] = static_cast<float>(d.ymax);
    source[0] = static_cast<float>(s.xmin);
    source[1] = static_cast<float>(s.xmax);
    source[2] = static_cast<float>(s.ymin);
    source[3] = static_cast<float>(s.ymax);
}

int32_t GLStagePlane::prepareFrame(const float destination[4])
{
    // An empty or inverted destination has nothing to draw: { 10, 10, 0, 50 } gives 0.
    if (destination[0] >= destination[1] || destination[2] >= destination[3])
        return 0;
    return m_glPlane && m_glPlane->currentFrame() ? 1 : 0;
}

bool GLStagePlane::bindTexture(int32_t& type, float& scaleU, float& scaleV)
{
    displaygl::VideoPlaneTexture* frame = m_glPlane ? m_glPlane->currentFrame() : nullptr;
    if (!frame || frame->planes().mode() != displaygl::VideoFramePlanes::kRGBA || !frame->uploadPlane(0, 0))
        return false;
    frame->frameUploaded();
    // The picture's words are blue-first in memory: the red-blue swapping program.
    type = 1;
    const displaygl::VideoFramePlanes& planes = frame->planes();
    // The scale divides by the allocated size, which may exceed the picture's: with 1024 columns
    // allocated, pixel 640 lands at 0.625. A size of 0 gives 1 and avoids dividing by zero.
    scaleU = planes.allocatedWidth() > 0 ? 1.0f / static_cast<float>(planes.allocatedWidth()) : 1.0f;
    scaleV = planes.allocatedHeight() > 0 ? 1.0f / static_cast<float>(planes.allocatedHeight()) : 1.0f;
    return true;
}

void GLStagePlane::drawn(const float[4])
{
    if (m_glPlane)
        m_glPlane->clearChanged();
}

} // namespace tapestry
