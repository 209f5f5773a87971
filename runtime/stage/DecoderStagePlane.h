#pragma once

#include "runtime/media/CoreCamera.h"
#include "runtime/media/VideoDecoder.h"
#include "runtime/stage/SoftwareVideoPlane.h"
#include "runtime/stage/SystemVideoPlane.h"

#include <cstdint>

namespace tapestry {

class BackgroundThreadManager;
class View;

// The stage plane a view makes for a video decoder that shows its frames on a stage video: the
// decoder's YUV frames are converted into a ring of two frame buffers of the software plane and the
// current one is shown by a view plane, placed by the stage video's layout and composed under the
// stage. A camera's 32-bit frames are copied into the current buffer as they are (opaque). The
// plane shows once it has a frame and until it is hidden or goes.
class DecoderStagePlane : public DecoderVideoPlane, public CameraTextureTarget {
public:
    static constexpr int32_t kRingSize = 2;

    // The pool converts large frames in bands (null: on the calling thread alone).
    DecoderStagePlane(View* view, BackgroundThreadManager* pool);
    // Leaves the view's planes.
    ~DecoderStagePlane() override;
    DecoderStagePlane(const DecoderStagePlane&) = delete;
    DecoderStagePlane& operator=(const DecoderStagePlane&) = delete;

    int32_t width() const override { return m_width; }
    int32_t height() const override { return m_height; }
    bool initialise(int32_t width, int32_t height) override { return resize(width, height); }
    // Every buffer of the ring takes the size (false for a side of 0 or less, or without pixels);
    // the view plane takes it as its frame and video size.
    bool resize(int32_t width, int32_t height) override;
    void setColorConversion(const float* matrix, int32_t lumaOffset, int32_t code) override;
    // The type and range of the conversion given last (code 6, RGB, or none yet: type 6).
    void colorSpace(int32_t& type, bool& fullRange) const override;
    bool nextBuffer() override;
    // The frame converted into the current buffer, which the view plane then shows.
    bool uploadFrame(const YuvPlanes& frame, int32_t rows) override;
    // A camera frame (rows from firstRow, each the stride from the one before) into the current
    // buffer as far as both reach, which the view plane then shows: 1, or 0 without pixels.
    int32_t uploadWithStride(const uint8_t* firstRow, int32_t width, int32_t height, int32_t stride) override;
    // Ready once a frame was uploaded at the current size.
    bool markedReady() const override { return m_viewPlane.picture() != nullptr; }

    // The view plane the stage video lays out and the view composes.
    SystemVideoPlane& viewPlane() { return m_viewPlane; }
    const SystemVideoPlane& viewPlane() const { return m_viewPlane; }
    // The plane stops showing (its stage video no longer shows it) or shows again when it has a frame.
    void setShown(bool shown);
    int32_t currentBuffer() const { return m_current; }

private:
    SoftwareVideoPlane m_frames;
    SystemVideoPlane m_viewPlane;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_current = 0;
    int32_t m_code = 6;
    bool m_shown = true;
};

} // namespace tapestry
