#pragma once

#include "runtime/media/ColorConverter.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tapestry {

class BackgroundThreadManager;
class BitmapBits;
class SoftwareVideoPlane;

// One frame of a software video plane: a 32-bit bitmap of the frame's size that decoded frames are
// copied or converted (from YUV) into. Every operation holds the owning plane's lock.
class VideoFrameBuffer {
public:
    explicit VideoFrameBuffer(SoftwareVideoPlane& plane);
    ~VideoFrameBuffer();
    VideoFrameBuffer(const VideoFrameBuffer&) = delete;
    VideoFrameBuffer& operator=(const VideoFrameBuffer&) = delete;

    // Only when the size changes: a bitmap the plane is showing passes to the plane (never freed
    // under the renderer), any other is freed; a non-zero size gets a new locked 32-bit bitmap.
    // False when the bitmap cannot be allocated (the buffer is then empty).
    bool resize(int32_t width, int32_t height);
    // A YUV frame waits for conversion (the planes must live until it is converted).
    void setYuvPending(const YuvPlanes& planes);
    void clearYuvPending();
    // Converts rows [firstRow, firstRow + rowCount) of the pending YUV frame; from 64 rows on, in
    // equal bands over up to 15 idle workers of the pool and this thread (the last band, with the
    // remainder). Answers how the rows were split (1 band when nothing or all ran here).
    yuv::BandPlan convertRows(int32_t firstRow, int32_t rowCount, BackgroundThreadManager* pool);
    // Copies a frame of width x height pixels of 32 bits (or 24, widened to 4 bytes a pixel).
    void copyPixels(const uint8_t* source, int32_t sourceStride, bool is24Bit);
    // When a conversion finished since the last publish, tells the bitmap its pixels changed.
    void publish();

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    BitmapBits* bitmap() const { return m_bitmap; }
    bool yuvPending() const { return m_yuvPending; }
    // The matrix code the last conversion used (-1 before the first).
    int32_t matrix() const { return m_converter ? m_converter->matrix() : -1; }

private:
    SoftwareVideoPlane& m_plane;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_yuvPending = false;
    bool m_converted = false;
    YuvPlanes m_source;
    std::unique_ptr<ColorConverter> m_converter;
    BitmapBits* m_bitmap = nullptr;
};

// The video plane a view makes when its display has no hardware planes: frames are written into
// frame buffers whose bitmaps the renderer draws. Not built yet: the writer side (write buffers and
// regions).
class SoftwareVideoPlane {
public:
    static constexpr int32_t kFrameBuffers = 24;

    // The pool converts large frames in bands; null converts on the calling thread alone.
    explicit SoftwareVideoPlane(BackgroundThreadManager* pool = nullptr);
    // Deletes every frame buffer and the bitmaps the plane took over.
    ~SoftwareVideoPlane();
    SoftwareVideoPlane(const SoftwareVideoPlane&) = delete;
    SoftwareVideoPlane& operator=(const SoftwareVideoPlane&) = delete;

    std::recursive_mutex& lock() { return m_lock; }
    BackgroundThreadManager* pool() const { return m_pool; }

    // The source's range flag and blue-difference coefficient, which choose the conversion matrix.
    void setColorSource(bool rangeFlag, double colorCoefficient);
    bool rangeFlag() const { return m_rangeFlag; }
    double colorCoefficient() const { return m_colorCoefficient; }

    // Renderer side: frame buffers by slot (0 to 23), the slot shown, and its bitmap.
    VideoFrameBuffer* createFrameBuffer(int32_t index, int32_t width, int32_t height);
    void releaseFrameBuffer(int32_t index);
    void setCurrentIndex(int32_t index) { m_currentIndex = index; }
    // The bitmap of the current slot (its pending conversion published first), remembered as the
    // shown bitmap; null without one. A bitmap the plane took over earlier is freed now.
    BitmapBits* getFrameBitmap();
    BitmapBits* shownBitmap() const { return m_shownBitmap; }

    // A frame buffer gives up the bitmap being shown: the plane keeps it until it shows another.
    void adoptShownBitmap();

private:
    std::recursive_mutex m_lock;
    BackgroundThreadManager* m_pool;
    std::array<std::unique_ptr<VideoFrameBuffer>, kFrameBuffers> m_frameBuffers;
    int32_t m_currentIndex = 0;
    BitmapBits* m_shownBitmap = nullptr;
    bool m_shownOwned = false;
    bool m_rangeFlag = false;
    double m_colorCoefficient = 0;
};

} // namespace tapestry
