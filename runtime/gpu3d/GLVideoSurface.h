#pragma once

#include "runtime/gpu3d/GpuResources.h"
#include "runtime/render/gpu/GLApi.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace tapestry {

class GLContext3D;

// The video surface of a GL video texture: it keeps the last picture delivered to it in CPU memory
// and converts it into an RGBA GL texture when asked. A 32-bit picture is uploaded as it is; a YUV
// picture's planes are uploaded as luminance textures and drawn through a conversion program with
// the texture's colour parameters into the RGBA texture. Pictures may be delivered from any
// thread; conversion runs with the device's GL context current.
class GLVideoSurface final : public VideoFrameSink {
public:
    explicit GLVideoSurface(GLContext3D* device);
    // Deletes the GL objects it made.
    ~GLVideoSurface() override;
    GLVideoSurface(const GLVideoSurface&) = delete;
    GLVideoSurface& operator=(const GLVideoSurface&) = delete;

    bool resize(int32_t width, int32_t height) override;
    bool deliverBgra(const uint8_t* rows, int32_t rowBytes, int32_t width, int32_t height) override;
    bool deliverYuv(const uint8_t* y, int32_t yStride, const uint8_t* u, int32_t uStride, const uint8_t* v,
        int32_t vStride, int32_t width, int32_t height) override;

    // Converts the picture delivered since the last conversion; changed is set when GL state was
    // touched. False when there was nothing to convert or GL failed.
    bool convert(const VideoColourParameters& colour, bool& changed);
    // A converted picture exists (its texture is currentTexture).
    bool hasCurrentTexture() const { return m_converted != 0 && m_hasConverted; }
    GLuint currentTexture() const { return m_hasConverted ? m_converted : 0; }
    GLenum textureTarget() const { return GL_TEXTURE_2D; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    // How many pictures were converted.
    int32_t conversions() const { return m_conversions; }

private:
    enum class Pending { None, Bgra, Yuv };
    bool convertBgra(bool& changed);
    bool convertYuv(const VideoColourParameters& colour, bool& changed);
    bool ensureTexture(GLuint& name, GLenum format, int32_t width, int32_t height);
    bool ensureProgram();
    void deleteObjects();

    GLContext3D* m_device;
    std::mutex m_frameLock;
    Pending m_pending = Pending::None;
    int32_t m_width = 0;
    int32_t m_height = 0;
    // The pending picture: 32-bit rows top-down, or the three planes packed.
    std::vector<uint8_t> m_pixels;
    std::vector<uint8_t> m_planes[3];
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;

    GLuint m_converted = 0;
    int32_t m_convertedWidth = 0;
    int32_t m_convertedHeight = 0;
    bool m_hasConverted = false;
    GLuint m_planeTextures[3] = {};
    int32_t m_planeSizes[3][2] = {};
    GLuint m_framebuffer = 0;
    GLuint m_program = 0;
    GLint m_matrixLocation = -1;
    GLint m_blackLocation = -1;
    int32_t m_conversions = 0;
};

} // namespace tapestry
