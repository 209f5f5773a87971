#pragma once

#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/gpu/GPUResource.h"

#include <cstdint>
#include <memory>

// The display contexts' texture of software-decoded video. The 3-D API has a class of the same
// name in namespace tapestry (runtime/gpu3d); this one lives apart.
namespace tapestry::displaygl {

// One CPU plane of a video frame and its texture.
struct VideoPlane {
    GLuint texture = 0;
    int32_t width = 0;
    int32_t height = 0;
    GLenum format = 0;
    int32_t rowBytes = 0;
    std::unique_ptr<uint8_t[]> buffer;
    // The first 32-byte boundary in buffer: row 0.
    uint8_t* data = nullptr;

    uint8_t* row(int32_t y) const { return data + static_cast<ptrdiff_t>(y) * rowBytes; }
};

// The CPU planes of a video frame: two YUV planes (luminance, interleaved chroma at half size) or
// one RGBA plane, sized to the frame rounded up to powers of two when asked and then to multiples of
// 32, each buffer filled with 127 and its rows starting on a 32-byte boundary.
class VideoFramePlanes {
public:
    enum Mode : int32_t { kRGBA = 1, kYUV = 3 };

    VideoFramePlanes(int32_t frameWidth, int32_t frameHeight, bool alphaLuminance, bool powerOfTwoSizes);

    // Nothing when the planes exist; false (every plane freed) when memory runs out.
    bool allocate();
    void free();
    // Frees the planes and takes the mode (allocate makes them again).
    void setMode(Mode mode);
    void setFrameSize(int32_t width, int32_t height);
    // Copies frame rows of the Y, U and V planes (and an alpha plane into a luminance plane that
    // carries alpha): each luminance row gets its last pixel once more, an odd frame's last row is
    // repeated below it, and chroma rows follow for every two luminance rows. Rows outside the frame
    // are ignored. False when nothing was copied.
    bool copyYUV(const uint8_t* y, int32_t yStride, const uint8_t* u, int32_t uStride, const uint8_t* v,
        int32_t vStride, const uint8_t* a, int32_t aStride, int32_t firstRow, int32_t rowCount);
    // Copies the frame's rows of 32-bit pixels, or of 24-bit ones made opaque 32-bit pixels.
    bool copyRGB(const uint8_t* rows, int32_t stride, bool source24Bit);

    Mode mode() const { return m_mode; }
    int32_t count() const { return m_count; }
    VideoPlane& operator[](int32_t i) { return m_planes[i]; }
    const VideoPlane& operator[](int32_t i) const { return m_planes[i]; }
    int32_t frameWidth() const { return m_frameWidth; }
    int32_t frameHeight() const { return m_frameHeight; }
    int32_t allocatedWidth() const { return m_allocatedWidth; }
    int32_t allocatedHeight() const { return m_allocatedHeight; }

private:
    int32_t m_frameWidth;
    int32_t m_frameHeight;
    bool m_alphaLuminance;
    bool m_powerOfTwo;
    Mode m_mode = kYUV;
    VideoPlane m_planes[2];
    int32_t m_count = 0;
    int32_t m_allocatedWidth = 0;
    int32_t m_allocatedHeight = 0;
};

// A decoded video frame shown through the display list: two YUV planes (luminance, interleaved
// chroma at half size) or one RGBA plane, kept in CPU memory, uploaded when a new frame arrived and
// bound for the blit programs (type 9 for YUV, 1 for RGBA). Plane sizes are the frame's, rounded up
// to powers of two when the platform surface asks for it and then to multiples of 32. A GPU resource
// of its context: losing the context forgets the textures, and the frame is specified again from
// CPU memory. Player thread only.
class GLVideoTexture final : public GPUResource {
public:
    enum Mode : int32_t { kRGBA = 1, kYUV = 3 };
    // The luminance plane carries an alpha channel.
    static constexpr uint32_t kAlphaFlag = 0x8000;

    GLVideoTexture(
        GPUResourceList* context, int32_t frameWidth, int32_t frameHeight, uint32_t flags, bool powerOfTwoSizes);
    ~GLVideoTexture() override;

    // The planes, then their textures; false (with every plane freed) when either fails.
    bool allocate();
    // 1 for RGBA, 9 for YUV, 3 otherwise.
    int32_t programType() const;
    // Creates the textures when missing and uploads a pending frame; false without a frame.
    bool prepareForDrawing();
    // Binds plane i to unit firstUnit + i, the last first; the next bind filters linearly in mode
    // 2, else nearest.
    bool bind(int32_t firstUnit, int32_t filterMode);
    // Deletes the textures, or only forgets their names.
    void releaseTextures(bool deleteThem);
    // Switches to one RGBA plane (the old textures forgotten) and allocates again.
    bool switchToRGBA();
    // Copies frame rows of the Y, U and V planes (and an alpha plane with the alpha flag): each
    // luminance row gets its last pixel once more, an odd frame's last row is repeated below it,
    // and chroma rows follow for every two luminance rows. Rows outside the frame are ignored.
    void copyYUV(const uint8_t* y, int32_t yStride, const uint8_t* u, int32_t uStride, const uint8_t* v,
        int32_t vStride, const uint8_t* a, int32_t aStride, int32_t firstRow, int32_t rowCount);
    // Copies the frame's rows of 32-bit pixels, or of 24-bit ones made opaque 32-bit pixels.
    void copyRGB(const uint8_t* rows, int32_t stride, bool source24Bit);

    void textureScale(float& x, float& y) const;
    int32_t allocatedWidth() const { return m_frame.allocatedWidth(); }
    int32_t allocatedHeight() const { return m_frame.allocatedHeight(); }
    uint32_t capabilityFlags() const { return 64 + ((m_flags & kAlphaFlag) ? 20 : 8); }
    int64_t memorySize() const { return int64_t { m_frame.frameWidth() } * m_frame.frameHeight() * 3 / 2; }
    Mode mode() const { return Mode(m_frame.mode()); }
    int32_t planeCount() const { return m_frame.count(); }
    const VideoPlane& plane(int32_t i) const { return m_frame[i]; }
    bool frameReady() const { return m_frameReady; }

    void releaseGL() override;
    bool restoreGL() override { return allocate(); }

private:
    bool createTextures();
    bool upload();
    void frameCopied();

    uint32_t m_flags;
    VideoFramePlanes m_frame;
    GLenum m_filter = GL_LINEAR;
    bool m_texturesCreated = false;
    bool m_frameReady = false;
    bool m_uploadPending = false;
    bool m_dirty = true;
};

} // namespace tapestry::displaygl
