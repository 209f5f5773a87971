#pragma once

#include <cstdint>

namespace tapestry {

// The frames of a video as the bitmap painters read them (the pixels of a format 6 store). Rows are
// read into per-slot scratch buffers (slot: the raster's worker index, -1 for the painting thread).
class VideoFrameSource {
public:
    virtual ~VideoFrameSource() = default;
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
};

} // namespace tapestry
