/*
 * Holds the pixels of a video frame's planes and a GL texture for each. A successful copy sets the
 * new-frame flag; uploadPlane makes a missing texture from the current pixels and refreshes an
 * existing one while the flag is set. The flag falls in frameUploaded, which therefore belongs
 * after the uploads of all planes. A new size or a switch to RGB drops the textures along with the
 * old planes. The lock is recursive, so the thread that holds it through lockFrame can still call
 * the copying methods.
 */
#include "runtime/render/gpu/VideoPlaneTexture.h"

#include "runtime/render/gpu/GLDisplayContext.h"

namespace tapestry::displaygl {

VideoPlaneTexture::VideoPlaneTexture(int32_t width, int32_t height, bool powerOfTwoSizes, GLDisplayContext* owner)
    : m_owner(owner)
    , m_frame(width, height, false, powerOfTwoSizes)
{
    m_frame.allocate();
}

VideoPlaneTexture::~VideoPlaneTexture()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_owner)
        m_owner->makeCurrent();
    deleteTextures();
    m_frame.free();
}

void VideoPlaneTexture::deleteTextures(bool deleteThem)
{
    for (int32_t i = 0; i < 2; ++i) {
        if (m_frame[i].texture && deleteThem)
            gl().DeleteTextures(1, &m_frame[i].texture);
        m_frame[i].texture = 0;
        m_created[i] = false;
    }
}

void VideoPlaneTexture::releaseTextures(bool deleteThem)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    deleteTextures(deleteThem);
}

bool VideoPlaneTexture::setSize(int32_t width, int32_t height)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // While there are no planes yet, even an unchanged size goes on to allocate them.
    if (width == m_frame.frameWidth() && height == m_frame.frameHeight() && m_frame.count() > 0)
        return true;
    deleteTextures();
    m_frame.setFrameSize(width, height);
    return m_frame.allocate();
}

void VideoPlaneTexture::lockFrame(int32_t value)
{
    m_lock.lock();
    m_locked = true;
    m_lockValue = value;
}

void VideoPlaneTexture::unlockFrame()
{
    if (!m_locked)
        return;
    // Both fields are reset before the mutex is let go, so that they cannot overwrite what the
    // next thread to lock sets.
    m_locked = false;
    m_lockValue = 0;
    m_lock.unlock();
}

void VideoPlaneTexture::copyYUV(const uint8_t* y, int32_t yStride, const uint8_t* u, int32_t uStride, const uint8_t* v,
    int32_t vStride, int32_t firstRow, int32_t rowCount)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_frame.copyYUV(y, yStride, u, uStride, v, vStride, nullptr, 0, firstRow, rowCount))
        m_newFrame = true;
}

void VideoPlaneTexture::copyRGB(const uint8_t* rows, int32_t stride, bool source24Bit)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Only the first RGB frame after another mode remakes the planes; if that fails, no new frame
    // is marked.
    if (m_frame.mode() != VideoFramePlanes::kRGBA) {
        deleteTextures();
        m_frame.setMode(VideoFramePlanes::kRGBA);
        if (!m_frame.allocate())
            return;
    }
    if (m_frame.copyRGB(rows, stride, source24Bit))
        m_newFrame = true;
}

GLuint VideoPlaneTexture::uploadPlane(int32_t unit, int32_t plane)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (plane < 0 || plane >= m_frame.count())
        return 0;
    VideoPlane& p = m_frame[plane];
    gl().ActiveTexture(GLenum(GL_TEXTURE0 + unit));
    if (!m_created[plane]) {
        gl().GenTextures(1, &p.texture);
        gl().BindTexture(GL_TEXTURE_2D, p.texture);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // By default GL takes rows to start at multiples of 4 bytes: a 6-byte row would be read as
        // 8, and each following row would start too late.
        gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl().TexImage2D(GL_TEXTURE_2D, 0, GLint(p.format), p.width, p.height, 0, p.format, GL_UNSIGNED_BYTE, p.data);
        if (gl().GetError() != GL_NO_ERROR || p.texture == 0)
            return 0;
        m_created[plane] = true;
        return p.texture;
    }
    gl().BindTexture(GL_TEXTURE_2D, p.texture);
    // The flag is read but not cleared here, as the other plane may still need the same frame. The
    // texture keeps its storage and only its pixels are replaced.
    if (m_newFrame) {
        gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p.width, p.height, p.format, GL_UNSIGNED_BYTE, p.data);
    }
    return p.texture;
}

} // namespace tapestry::displaygl
