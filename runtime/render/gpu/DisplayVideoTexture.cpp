/*
 * Keeps a decoded video frame in CPU planes, two for YUV or one for RGBA, and mirrors them in GL
 * textures for drawing. allocate makes the planes and then a texture for each, and the copy calls
 * fill only planes that exist. A successful copy merely marks the frame as pending; the next bind
 * goes through prepareForDrawing, which makes missing textures and uploads before any plane is
 * bound. The texture names live in the planes, so freeing the planes drops the names too, and
 * textures to be deleted have to go first.
 */
#include "runtime/render/gpu/DisplayVideoTexture.h"

#include "runtime/render/gpu/GLDisplayContext.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace tapestry::displaygl {

namespace {

// Rounds a size up to a power of two when asked, then to a multiple of 32: 720 gives 736, or 1024
// with powers of two. Sizes below 1 count as 1, and the 64-bit arithmetic keeps the doubling and
// the + 31 from overflowing.
int32_t roundedSize(int32_t size, bool powerOfTwo)
{
    int64_t s = std::max(size, 1);
    if (powerOfTwo) {
        int64_t p = 1;
        while (p < s)
            p <<= 1;
        s = p;
    }
    return static_cast<int32_t>((s + 31) / 32 * 32);
}

int32_t bytesPerPixel(GLenum format)
{
    switch (format) {
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    default:
        return 4;
    }
}

// Empties GL's error queue and tells whether it held anything, so an error left by earlier calls
// counts as well. The 64 rounds bound the loop should GetError go on reporting errors.
bool glFailed()
{
    GLenum first = GL_NO_ERROR;
    for (int32_t guard = 0; guard < 64; ++guard) {
        const GLenum error = gl().GetError();
        if (error == GL_NO_ERROR)
            break;
        if (first == GL_NO_ERROR)
            first = error;
    }
    return first != GL_NO_ERROR;
}

} // namespace

VideoFramePlanes::VideoFramePlanes(int32_t frameWidth, int32_t frameHeight, bool alphaLuminance, bool powerOfTwoSizes)
    : m_frameWidth(std::max(frameWidth, 0))
    , m_frameHeight(std::max(frameHeight, 0))
    , m_alphaLuminance(alphaLuminance)
    , m_powerOfTwo(powerOfTwoSizes)
{
}

void VideoFramePlanes::setMode(Mode mode)
{
    free();
    m_mode = mode;
}

void VideoFramePlanes::setFrameSize(int32_t width, int32_t height)
{
    free();
    m_frameWidth = std::max(width, 0);
    m_frameHeight = std::max(height, 0);
}

bool VideoFramePlanes::allocate()
{
    if (m_count > 0)
        return true;
    if (m_frameWidth <= 0 || m_frameHeight <= 0)
        return false;
    m_allocatedWidth = roundedSize(m_frameWidth, m_powerOfTwo);
    m_allocatedHeight = roundedSize(m_frameHeight, m_powerOfTwo);
    int32_t count = 0;
    GLenum formats[2] = {};
    int32_t widths[2] = {}, heights[2] = {};
    if (m_mode == kYUV) {
        count = 2;
        formats[0] = m_alphaLuminance ? GL_LUMINANCE_ALPHA : GL_LUMINANCE;
        formats[1] = GL_LUMINANCE_ALPHA;
        widths[0] = m_allocatedWidth;
        heights[0] = m_allocatedHeight;
        widths[1] = m_allocatedWidth / 2;
        heights[1] = m_allocatedHeight / 2;
    } else if (m_mode == kRGBA) {
        count = 1;
        formats[0] = GL_RGBA;
        widths[0] = m_allocatedWidth;
        heights[0] = m_allocatedHeight;
    }
    for (int32_t i = 0; i < count; ++i) {
        VideoPlane& p = m_planes[i];
        p.width = widths[i];
        p.height = heights[i];
        p.format = formats[i];
        p.rowBytes = p.width * bytesPerPixel(p.format);
        // Aligning the start takes at most 31 bytes, which the extra 34 cover. An address 5 past a
        // boundary moves data on by 27 bytes, one on a boundary by 0. rowBytes is a multiple of 32
        // in each format, so the later rows are aligned too.
        const size_t bytes = size_t(p.rowBytes) * size_t(p.height) + 34;
        p.buffer.reset(new (std::nothrow) uint8_t[bytes]);
        if (!p.buffer) {
            free();
            return false;
        }
        std::memset(p.buffer.get(), 127, bytes);
        const auto address = reinterpret_cast<uintptr_t>(p.buffer.get());
        p.data = p.buffer.get() + ((32 - address % 32) % 32);
    }
    // Set last: until every buffer exists count() stays 0, and the copy and draw paths see a frame
    // without planes.
    m_count = count;
    return count > 0;
}

// Makes no GL call, and leaves the allocated sizes as they were until the next allocate.
void VideoFramePlanes::free()
{
    for (VideoPlane& p : m_planes)
        p = VideoPlane {};
    m_count = 0;
}

bool VideoFramePlanes::copyYUV(const uint8_t* y, int32_t yStride, const uint8_t* u, int32_t uStride, const uint8_t* v,
    int32_t vStride, const uint8_t* a, int32_t aStride, int32_t firstRow, int32_t rowCount)
{
    if (m_mode != kYUV || m_count < 2 || !y || !u || !v)
        return false;
    const int32_t first = std::max(firstRow, 0);
    // The end is worked out in 64 bits and cut at the frame: firstRow -2 with rowCount 10 leaves
    // rows 0 to 7. The source pointers stand for row 0 of the frame, not for the block's first
    // row.
    const int32_t last = std::min<int64_t>(int64_t { firstRow } + rowCount, m_frameHeight);
    if (first >= last)
        return false;
    VideoPlane& luma = m_planes[0];
    VideoPlane& chroma = m_planes[1];
    const bool withAlpha = luma.format == GL_LUMINANCE_ALPHA && a;
    const int32_t w = m_frameWidth;
    const int32_t pixel = bytesPerPixel(luma.format);
    for (int32_t r = first; r < last; ++r) {
        uint8_t* out = luma.row(r);
        const uint8_t* in = y + static_cast<ptrdiff_t>(r) * yStride;
        if (pixel == 2) {
            const uint8_t* alpha = withAlpha ? a + static_cast<ptrdiff_t>(r) * aStride : nullptr;
            for (int32_t x = 0; x < w; ++x) {
                out[2 * x] = in[x];
                out[2 * x + 1] = alpha ? alpha[x] : 255;
            }
        } else {
            std::memcpy(out, in, size_t(w));
        }
        // Linear filtering at the frame's right edge also reads the next texel, which would
        // otherwise mix in the 127 the buffer was filled with.
        if (w < luma.width)
            std::memcpy(out + w * pixel, out + (w - 1) * pixel, size_t(pixel));
    }
    if ((m_frameHeight & 1) && last == m_frameHeight && m_frameHeight < luma.height)
        std::memcpy(luma.row(m_frameHeight), luma.row(m_frameHeight - 1), size_t(luma.rowBytes));
    // Chroma rows are counted from the block: rows 16 to 31 fill chroma rows 8 to 15, and a single
    // row fills none in the loop below.
    const int32_t block = last - first;
    const int32_t pairs = (w + 1) / 2;
    // Plane row c from source chroma row from: U and V interleaved, the last pair once more.
    auto copyChromaRow = [&](int32_t c, int32_t from) {
        uint8_t* out = chroma.row(c);
        const uint8_t* us = u + static_cast<ptrdiff_t>(from) * uStride;
        const uint8_t* vs = v + static_cast<ptrdiff_t>(from) * vStride;
        for (int32_t x = 0; x < pairs; ++x) {
            out[2 * x] = us[x];
            out[2 * x + 1] = vs[x];
        }
        if (pairs < chroma.width)
            std::memcpy(out + 2 * pairs, out + 2 * (pairs - 1), 2);
    };
    const int32_t chromaFirst = first / 2;
    if (block >= 2) {
        for (int32_t c = chromaFirst; c < chromaFirst + block / 2 && c < chroma.height; ++c)
            copyChromaRow(c, c);
    }
    // An odd frame's last chroma row repeats the source row above it once the block reaches it,
    // also when the block is the frame's last row alone.
    const int32_t lastChroma = m_frameHeight / 2;
    // With 5 rows lastChroma is 2. The whole frame gives 0 + 5 / 2 = 2, so chroma row 2 repeats
    // source row 1; row 4 alone gives 4 / 2 + 0 = 2 as well, while rows 0 and 1 give 1 and leave
    // it.
    if ((m_frameHeight & 1) && chromaFirst + block / 2 == lastChroma && lastChroma > 0 && lastChroma < chroma.height)
        copyChromaRow(lastChroma, lastChroma - 1);
    return true;
}

bool VideoFramePlanes::copyRGB(const uint8_t* rows, int32_t stride, bool source24Bit)
{
    if (m_mode != kRGBA || m_count < 1 || !rows)
        return false;
    VideoPlane& p = m_planes[0];
    const int32_t w = m_frameWidth;
    for (int32_t r = 0; r < m_frameHeight; ++r) {
        const uint8_t* in = rows + static_cast<ptrdiff_t>(r) * stride;
        uint8_t* out = p.row(r);
        if (!source24Bit) {
            std::memcpy(out, in, size_t(w) * 4);
            continue;
        }
        for (int32_t x = 0; x < w; ++x) {
            out[4 * x] = in[3 * x];
            out[4 * x + 1] = in[3 * x + 1];
            out[4 * x + 2] = in[3 * x + 2];
            out[4 * x + 3] = 255;
        }
    }
    return true;
}

GLVideoTexture::GLVideoTexture(
    GPUResourceList* context, int32_t frameWidth, int32_t frameHeight, uint32_t flags, bool powerOfTwoSizes)
    : GPUResource(context)
    , m_flags(flags)
    , m_frame(frameWidth, frameHeight, (flags & kAlphaFlag) != 0, powerOfTwoSizes)
{
}

GLVideoTexture::~GLVideoTexture()
{
    // Comes before free, which would clear the names DeleteTextures needs.
    releaseTextures(true);
    m_frame.free();
}

int32_t GLVideoTexture::programType() const
{
    switch (m_frame.mode()) {
    case VideoFramePlanes::kRGBA:
        return 1;
    case VideoFramePlanes::kYUV:
        return 9;
    default:
        return 3;
    }
}

// Answers the size of one texel in texture coordinates, for turning pixel positions into them:
// with a 720 pixel frame in a 736 wide plane the right edge lies at 720 / 736, about 0.978. Zero
// before the first allocation.
void GLVideoTexture::textureScale(float& x, float& y) const
{
    x = m_frame.allocatedWidth() > 0 ? 1.0f / float(m_frame.allocatedWidth()) : 0.0f;
    y = m_frame.allocatedHeight() > 0 ? 1.0f / float(m_frame.allocatedHeight()) : 0.0f;
}

bool GLVideoTexture::allocate()
{
    // Planes that exist are kept, so a call from restoreGL only makes the textures again.
    if (!m_frame.allocate())
        return false;
    if (!createTextures()) {
        m_frame.free();
        return false;
    }
    return true;
}

bool GLVideoTexture::createTextures()
{
    if (m_texturesCreated)
        return true;
    for (int32_t i = 0; i < m_frame.count(); ++i) {
        VideoPlane& p = m_frame[i];
        gl().GenTextures(1, &p.texture);
        if (p.texture == 0)
            return false;
        gl().BindTexture(GL_TEXTURE_2D, p.texture);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(m_filter));
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(m_filter));
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl().TexImage2D(GL_TEXTURE_2D, 0, GLint(p.format), p.width, p.height, 0, p.format, GL_UNSIGNED_BYTE, nullptr);
        // TexImage2D with a null pointer leaves the contents undefined, so each row is set to 127,
        // like the CPU buffers, from a single row's worth of memory.
        const std::vector<uint8_t> grey(size_t(p.rowBytes), 127);
        for (int32_t y = 0; y < p.height; ++y)
            gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, y, p.width, 1, p.format, GL_UNSIGNED_BYTE, grey.data());
        if (glFailed()) {
            gl().BindTexture(GL_TEXTURE_2D, 0);
            return false;
        }
    }
    gl().BindTexture(GL_TEXTURE_2D, 0);
    m_texturesCreated = true;
    return true;
}

void GLVideoTexture::releaseTextures(bool deleteThem)
{
    for (int32_t i = 0; i < 2; ++i) {
        VideoPlane& p = m_frame[i];
        if (p.texture && deleteThem)
            gl().DeleteTextures(1, &p.texture);
        p.texture = 0;
    }
    m_texturesCreated = false;
}

void GLVideoTexture::releaseGL()
{
    // While the player shuts down the names are only forgotten.
    auto* context = dynamic_cast<GLDisplayContext*>(owner());
    releaseTextures(!context || !context->playerShuttingDown());
    m_dirty = true;
}

bool GLVideoTexture::upload()
{
    for (int32_t i = 0; i < m_frame.count(); ++i) {
        const VideoPlane& p = m_frame[i];
        gl().ActiveTexture(GLenum(GL_TEXTURE0 + i));
        gl().BindTexture(GL_TEXTURE_2D, p.texture);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The whole plane goes up with its padding, so the repeated edge pixels reach the texture.
        // Rows are exactly rowBytes apart, as GL expects with an unpack alignment of 1.
        gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p.width, p.height, p.format, GL_UNSIGNED_BYTE, p.data);
        if (glFailed())
            return false;
    }
    return true;
}

bool GLVideoTexture::prepareForDrawing()
{
    if (!m_frameReady || m_frame.count() == 0)
        return false;
    if (!createTextures())
        return false;
    if (m_uploadPending) {
        if (!upload())
            return false;
        // Cleared only after every plane went up; a failed upload is tried again at the next draw.
        m_uploadPending = false;
    }
    return true;
}

bool GLVideoTexture::bind(int32_t firstUnit, int32_t filterMode)
{
    if (!prepareForDrawing())
        return false;
    // Counting down leaves firstUnit as the active unit when the loop ends.
    for (int32_t i = m_frame.count() - 1; i >= 0; --i) {
        gl().ActiveTexture(GLenum(GL_TEXTURE0 + firstUnit + i));
        gl().BindTexture(GL_TEXTURE_2D, m_frame[i].texture);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(m_filter));
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(m_filter));
    }
    m_filter = filterMode == 2 ? GL_LINEAR : GL_NEAREST;
    return true;
}

bool GLVideoTexture::switchToRGBA()
{
    if (m_frame.mode() == VideoFramePlanes::kRGBA)
        return true;
    // Also clears m_texturesCreated; otherwise createTextures would return at once and the new
    // plane would have no texture. The old frame goes with its planes, and the RGBA plane holds
    // 127 until copyRGB fills it.
    releaseTextures(false);
    m_frame.setMode(VideoFramePlanes::kRGBA);
    return allocate();
}

// Runs only after a copy that changed the planes. The upload waits for the next draw, so a frame
// delivered in several blocks of rows goes to GL once if nothing is drawn in between.
void GLVideoTexture::frameCopied()
{
    m_dirty = false;
    m_frameReady = true;
    m_uploadPending = true;
}

void GLVideoTexture::copyYUV(const uint8_t* y, int32_t yStride, const uint8_t* u, int32_t uStride, const uint8_t* v,
    int32_t vStride, const uint8_t* a, int32_t aStride, int32_t firstRow, int32_t rowCount)
{
    if (m_frame.copyYUV(y, yStride, u, uStride, v, vStride, a, aStride, firstRow, rowCount))
        frameCopied();
}

void GLVideoTexture::copyRGB(const uint8_t* rows, int32_t stride, bool source24Bit)
{
    if (m_frame.copyRGB(rows, stride, source24Bit))
        frameCopied();
}

} // namespace tapestry::displaygl
