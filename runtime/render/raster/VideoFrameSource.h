#pragma once

#include <cstdint>

namespace tapestry {

// A decoded frame as its source keeps it: its size and its data block (null while it has none).
struct VideoFrameRecord {
    int32_t width = 0;
    int32_t height = 0;
    const void* data = nullptr;
};

// The frames of a video as the bitmap painters and the renderer's textures read them (the pixels of
// a format 6 store). Rows are read into per-slot scratch buffers (slot: the raster's worker index, -1
// for the painting thread).
class VideoFrameSource {
public:
    virtual ~VideoFrameSource() = default;
    // The current frame's size, 0 without one.
    int32_t frameWidth() const { return m_currentFrame ? m_currentFrame->width : 0; }
    int32_t frameHeight() const { return m_currentFrame ? m_currentFrame->height : 0; }
    // The current frame when it has a data block, else null.
    const VideoFrameRecord* currentFrame() const
    {
        return m_currentFrame && m_currentFrame->data ? m_currentFrame : nullptr;
    }
    // A store that takes the source as its pixel source holds a reference to it, given back when the
    // store takes another source or frees its pixels; a source without a count ignores both.
    virtual void addSourceRef() { }
    virtual void releaseSourceRef() { }
    // Frames that the software painters cannot read (a fill over them paints transparent).
    virtual bool softwareReadable() const { return true; }
    // The slot's scratch buffer of at least bytes bytes, reused when large enough; a new buffer
    // forgets the slot's cached segment. Null when memory runs out.
    virtual void* scratchRow(int32_t bytes, int32_t slot) = 0;
    // False when the slot's buffer holds the segment of this key with at least count pixels;
    // otherwise records key and count and answers true (the caller then reads the segment).
    virtual bool needsRow(int64_t key, int32_t count, int32_t slot) = 0;
    // count pixels of the current frame's row y from column x, 32-bit premultiplied or x555; false
    // when there is no frame.
    virtual bool readRow32(int32_t x, int32_t y, int32_t count, uint32_t* out) = 0;
    virtual bool readRow555(int32_t x, int32_t y, int32_t count, uint16_t* out) = 0;

protected:
    // The frame the source shows now (null for none); the source keeps it alive while it is set.
    void setCurrentFrame(const VideoFrameRecord* frame) { m_currentFrame = frame; }

private:
    const VideoFrameRecord* m_currentFrame = nullptr;
};

} // namespace tapestry
