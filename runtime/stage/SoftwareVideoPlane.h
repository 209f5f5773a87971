#pragma once

#include "runtime/media/ColorConverter.h"
#include "runtime/render/raster/SRECT.h"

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
    // The frame was cleared: with hardware planes turned off in the runtime's settings a marker is
    // painted (rows 1 to 4, four pixels of bytes ff 00 00 ff near each end of the row), and any
    // pending YUV frame is dropped.
    void markCleared();
    // The writer locks the buffer for the rectangle (pixels): its pending YUV frame is dropped and
    // the rectangle marked changed. The address of the rectangle's first pixel and the row bytes;
    // null when the buffer has no pixels or the rectangle does not lie inside it.
    uint8_t* lockPixels(const SRECT& rect, int32_t* rowBytes);
    // When a conversion finished since the last publish, tells the bitmap its pixels changed.
    void publish();

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    BitmapBits* bitmap() const { return m_bitmap; }
    bool yuvPending() const { return m_yuvPending; }
    bool cleared() const { return m_cleared; }
    // The matrix code the last conversion used (-1 before the first).
    int32_t matrix() const { return m_converter ? m_converter->matrix() : -1; }

private:
    SoftwareVideoPlane& m_plane;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_yuvPending = false;
    bool m_converted = false;
    bool m_cleared = false;
    YuvPlanes m_source;
    std::unique_ptr<ColorConverter> m_converter;
    BitmapBits* m_bitmap = nullptr;
};

// The video plane a view makes when its display has no hardware planes: frames are written into
// frame buffers whose bitmaps the renderer draws. The renderer side keeps 24 frame buffers and shows
// one; the writer side (the video decoder) writes into 4 write buffers at the plane's frame size and
// gives up to 4 pairs of source and destination regions.
class SoftwareVideoPlane {
public:
    static constexpr int32_t kFrameBuffers = 24;
    static constexpr int32_t kWriteBuffers = 4;
    static constexpr int32_t kMaxRegions = 4;

    // The pool converts large frames in bands; null converts on the calling thread alone.
    explicit SoftwareVideoPlane(BackgroundThreadManager* pool = nullptr);
    // Deletes every frame buffer and the bitmaps the plane took over.
    ~SoftwareVideoPlane();
    SoftwareVideoPlane(const SoftwareVideoPlane&) = delete;
    SoftwareVideoPlane& operator=(const SoftwareVideoPlane&) = delete;

    std::recursive_mutex& lock() { return m_lock; }
    BackgroundThreadManager* pool() const { return m_pool; }

    // The source's range flag and blue-difference coefficient, which choose the conversion matrix
    // (at video range).
    void setColorSource(bool rangeFlag, double colorCoefficient);
    bool rangeFlag() const { return m_rangeFlag; }
    double colorCoefficient() const { return m_colorCoefficient; }
    // The conversion given exactly instead, as the source converts its frames itself: the
    // converter's matrix code (0 BT.601, 1 BT.709, 2 SMPTE 240M, 3 FCC) and the range; a later
    // setColorSource chooses by coefficient again.
    void setConversion(int32_t matrix, bool fullRange);
    // The matrix code and range (0 or 1) the frames are converted with.
    int32_t conversionMatrix() const;
    int32_t conversionFullRange() const;

    // Renderer side: frame buffers by slot (0 to 23), the slot shown, and its bitmap.
    VideoFrameBuffer* createFrameBuffer(int32_t index, int32_t width, int32_t height);
    void releaseFrameBuffer(int32_t index);
    // The frame buffer of a slot (null: none, or a slot outside 0 to 23).
    VideoFrameBuffer* frameBuffer(int32_t index) const
    {
        return index >= 0 && index < kFrameBuffers ? m_frameBuffers[size_t(index)].get() : nullptr;
    }
    void setCurrentIndex(int32_t index) { m_currentIndex = index; }
    // The bitmap of the current slot (its pending conversion published first), remembered as the
    // shown bitmap; null without one. A bitmap the plane took over earlier is freed now.
    BitmapBits* getFrameBitmap();
    BitmapBits* shownBitmap() const { return m_shownBitmap; }

    // Writer side. The size of new write buffers (a write buffer takes it when it is next locked).
    void setFrameSize(int32_t width, int32_t height);
    // The write buffer in use (made when missing, resized to the frame size) locked for the
    // rectangle: the address of its first pixel and the row bytes, or null (no pixels, or a
    // rectangle outside the buffer).
    uint8_t* lockWriteBuffer(const SRECT& rect, int32_t* rowBytes);
    // The write buffer in use was cleared (see VideoFrameBuffer::markCleared).
    void clearCurrentFrame();
    // Up to 4 pairs of rectangles (more are cut to 4; a negative count is 0).
    void setRegions(int32_t count, const SRECT* sources, const SRECT* destinations);
    // The pairs given last, into arrays of kMaxRegions; their count.
    int32_t getRegions(SRECT* sources, SRECT* destinations) const;
    // Deletes the write buffers (a bitmap being handed out stays with the plane) and the regions.
    void releaseFrameBuffers();
    // The write buffer's bitmap (its pending conversion published first) while regions are given,
    // remembered as the writer's bitmap; null otherwise. A bitmap the plane took over is freed now.
    BitmapBits* currentFrameBitmap();
    BitmapBits* writerBitmap() const { return m_writerBitmap; }
    VideoFrameBuffer* writeBuffer() const { return m_writeBuffers[size_t(m_writeIndex)].get(); }

    // The runtime's settings turn hardware planes off: cleared frames carry a marker.
    void setHardwarePlanesDisabled(bool disabled) { m_hardwarePlanesDisabled = disabled; }
    bool hardwarePlanesDisabled() const { return m_hardwarePlanesDisabled; }

    // A frame buffer gives up its bitmap: when the bitmap is the one shown or the writer's, the plane
    // keeps it until it hands out another (true); otherwise the buffer frees it.
    bool takeOverBitmap(BitmapBits* bitmap);

private:
    mutable std::recursive_mutex m_lock;
    BackgroundThreadManager* m_pool;
    std::array<std::unique_ptr<VideoFrameBuffer>, kFrameBuffers> m_frameBuffers;
    int32_t m_currentIndex = 0;
    BitmapBits* m_shownBitmap = nullptr;
    bool m_shownOwned = false;
    std::array<std::unique_ptr<VideoFrameBuffer>, kWriteBuffers> m_writeBuffers;
    int32_t m_writeIndex = 0;
    int32_t m_regionCount = 0;
    std::array<SRECT, kMaxRegions> m_sourceRegions {};
    std::array<SRECT, kMaxRegions> m_destRegions {};
    int32_t m_width = 0;
    int32_t m_height = 0;
    BitmapBits* m_writerBitmap = nullptr;
    bool m_writerOwned = false;
    bool m_hardwarePlanesDisabled = false;
    bool m_rangeFlag = false;
    double m_colorCoefficient = 0;
    int32_t m_exactMatrix = -1;
    bool m_exactFullRange = false;
};

} // namespace tapestry
