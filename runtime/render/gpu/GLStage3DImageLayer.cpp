/*
 * Composites a Stage3DImage beneath the stage from a texture of its own. draw() passes the layer
 * to the blit program as a plane, and the plane overrides supply its placement, texture and
 * bookkeeping. Two serials taken from the image are kept apart: the uploaded one lets
 * bindTexture() skip pixels it already holds, the drawn one lets changed() tell whether a redraw
 * is due.
 */
#include "runtime/render/gpu/GLStage3DImageLayer.h"

#include "runtime/render/bitmaps/Stage3DImage.h"
#include "runtime/render/gpu/GLDisplayContext.h"

#include <cstring>
#include <vector>

namespace tapestry {

GLStage3DImageLayer::GLStage3DImageLayer(std::shared_ptr<Stage3DImage> image)
    : m_image(std::move(image))
{
}

GLStage3DImageLayer::~GLStage3DImageLayer() = default;

bool GLStage3DImageLayer::composes() const { return m_image && m_image->composes(); }

// m_drawnSerial starts at 0, which proves nothing before the first draw, so m_drawnOnce is tested
// as well.
bool GLStage3DImageLayer::changed() const { return composes() && (!m_drawnOnce || m_image->serial() != m_drawnSerial); }

void GLStage3DImageLayer::releaseGL(bool deleteNames)
{
    // Without deleteNames no GL call is made, which suits a context that is gone. Either way the
    // next bindTexture() creates and fills a new texture.
    if (m_texture && deleteNames)
        gl().DeleteTextures(1, &m_texture);
    m_texture = 0;
    m_width = m_height = 0;
    m_uploaded = false;
}

bool GLStage3DImageLayer::draw(GLDisplayContext& context)
{
    if (!composes())
        return false;
    // The image lies under the stage: it must not leave depth the stage's drawing tests against.
    gl().DepthMask(GL_FALSE);
    const bool drew = context.blitProgram().drawPlane(*this, context.screenProjection());
    gl().DepthMask(GL_TRUE);
    return drew;
}

void GLStage3DImageLayer::rectangles(float destination[4], float source[4])
{
    // Uses m_image unchecked; draw() has tested composes() first. A rectangle of x 10 to 110 and y
    // 20 to 70 gives destination 10, 110, 20, 70 and source 0, 100, 0, 50.
    const SRECT& at = m_image->rect();
    destination[0] = static_cast<float>(at.xmin);
    destination[1] = static_cast<float>(at.xmax);
    destination[2] = static_cast<float>(at.ymin);
    destination[3] = static_cast<float>(at.ymax);
    // One to one from the copy's top-left corner.
    source[0] = 0;
    source[1] = static_cast<float>(at.xmax - at.xmin);
    source[2] = 0;
    source[3] = static_cast<float>(at.ymax - at.ymin);
}

int32_t GLStage3DImageLayer::prepareFrame(const float destination[4])
{
    if (destination[0] >= destination[1] || destination[2] >= destination[3])
        return 0;
    return composes() ? 1 : 0;
}

bool GLStage3DImageLayer::bindTexture(int32_t& type, float& scaleU, float& scaleV)
{
    FillBitmap* bitmap = composes() ? m_image->bitmap() : nullptr;
    if (!bitmap || bitmap->width() < 1 || bitmap->height() < 1)
        return false;
    const int32_t width = bitmap->width();
    const int32_t height = bitmap->height();
    gl().ActiveTexture(GL_TEXTURE0);
    // A new texture name has no storage yet, so the upload is forced.
    if (!m_texture) {
        gl().GenTextures(1, &m_texture);
        m_uploaded = false;
    }
    gl().BindTexture(GL_TEXTURE_2D, m_texture);
    if (!m_uploaded || m_uploadedSerial != m_image->serial() || m_width != width || m_height != height) {
        bitmap->lockBits(0);
        const uint8_t* pixels = bitmap->getPixels();
        const int32_t rowBytes = bitmap->rowBytes();
        // This also refuses a negative row stride. The lock must be released on this path too.
        if (!pixels || rowBytes < width * 4) {
            bitmap->unlockBits();
            return false;
        }
        std::vector<uint8_t> packed;
        // GL is told no row length, so padded rows are packed first: at width 3 with 16-byte rows,
        // 12 bytes of each are kept.
        if (rowBytes != width * 4) {
            packed.resize(static_cast<size_t>(width) * height * 4);
            for (int32_t y = 0; y < height; ++y)
                std::memcpy(packed.data() + static_cast<size_t>(y) * width * 4,
                    pixels + static_cast<ptrdiff_t>(y) * rowBytes, static_cast<size_t>(width) * 4);
            pixels = packed.data();
        }
        gl().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        bitmap->unlockBits();
        // The default minifying filter expects mipmaps, and none are uploaded; without this the
        // texture would be incomplete.
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        m_width = width;
        m_height = height;
        m_uploadedSerial = m_image->serial();
        m_uploaded = true;
    }
    // The copy's words are blue-first in memory: the red-blue swapping program.
    type = 1;
    // Reciprocals turn pixels into texture coordinates: at width 200, pixel 100 becomes 0.5.
    scaleU = 1.0f / static_cast<float>(width);
    scaleV = 1.0f / static_cast<float>(height);
    return true;
}

void GLStage3DImageLayer::drawn(const float[4])
{
    m_drawnSerial = m_image->serial();
    m_drawnOnce = true;
}

} // namespace tapestry
