#pragma once

#include "runtime/render/gpu/DisplayVideoTexture.h"

#include <cstdint>
#include <mutex>

namespace tapestry {
class GLDisplayContext;
} // namespace tapestry

namespace tapestry::displaygl {

// The frame texture of a GL plane: the planes of a video frame (the luminance plane always without
// alpha), filled by the decoder under the frame lock and uploaded plane by plane by the renderer.
// The lock guards the planes between the two threads; it stays held from lockFrame to unlockFrame.
class VideoPlaneTexture {
public:
    // owner: the display context whose GL names the textures are (made current to delete them).
    VideoPlaneTexture(int32_t width, int32_t height, bool powerOfTwoSizes, GLDisplayContext* owner = nullptr);
    // Under the frame lock, with the owner's context current: the textures deleted, the planes freed.
    ~VideoPlaneTexture();
    VideoPlaneTexture(const VideoPlaneTexture&) = delete;
    VideoPlaneTexture& operator=(const VideoPlaneTexture&) = delete;

    // Nothing for the same size; otherwise the planes are made again at the new size and their
    // textures are to be made again.
    bool setSize(int32_t width, int32_t height);
    void lockFrame(int32_t value);
    void unlockFrame();
    int32_t frameLockValue() const { return m_lockValue; }
    // Copies a frame (see VideoFramePlanes) and marks it new; call under the frame lock.
    void copyYUV(const uint8_t* y, int32_t yStride, const uint8_t* u, int32_t uStride, const uint8_t* v,
        int32_t vStride, int32_t firstRow, int32_t rowCount);
    void copyRGB(const uint8_t* rows, int32_t stride, bool source24Bit);
    // The plane's texture on the unit: made from the plane's pixels when missing, its pixels given
    // again when a new frame is pending. 0 on a GL error or for a plane that does not exist.
    GLuint uploadPlane(int32_t unit, int32_t plane);
    // The frame pending since the last uploads is taken.
    void frameUploaded() { m_newFrame = false; }
    // Deletes the planes' textures (made again by the next uploads); the frame stays.
    // Deletes the textures, or only forgets their names when deleteThem is false.
    void releaseTextures(bool deleteThem = true);

    const VideoFramePlanes& planes() const { return m_frame; }
    // A copied frame waits to be uploaded.
    bool hasNewFrame() const { return m_newFrame; }

private:
    void deleteTextures(bool deleteThem = true);

    GLDisplayContext* m_owner;
    std::recursive_mutex m_lock;
    bool m_locked = false;
    int32_t m_lockValue = 0;
    VideoFramePlanes m_frame;
    bool m_created[2] = {};
    bool m_newFrame = false;
};

} // namespace tapestry::displaygl
