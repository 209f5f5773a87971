#pragma once

#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace tapestry {

class GLBlitProgram;

// A double-buffered pair of RGBA textures: a producer fills the back slot rectangle by rectangle and
// swaps it in with up to four pairs of source and destination rectangles, while the display draws
// the current slot, specifying its texture again from CPU memory when it changed. The slots and the
// rectangle lists are guarded by the set's lock; the draws run on the player thread.
class OverlayTextureSet {
public:
    static constexpr int32_t kMaxPairs = 4;

    OverlayTextureSet() = default;
    ~OverlayTextureSet();
    OverlayTextureSet(const OverlayTextureSet&) = delete;
    OverlayTextureSet& operator=(const OverlayTextureSet&) = delete;

    void setWantedSize(int32_t width, int32_t height);
    // The back slot at the wanted size (its buffer grown, and its texture made again, when the size
    // changed): the address of rect's first pixel and the row bytes. False when memory runs out.
    bool lockBackSlot(const SRECT& rect, uint8_t*& data, int32_t& rowBytes);
    // The back slot becomes current, changed, with count pairs (at most four are kept).
    void swap(int32_t count, const SRECT* sources, const SRECT* destinations);
    // Both slots forget their size and pixels and are made again on the next draw; no pairs.
    void clear();
    // Draws each pair of the current slot as a blended quad at its destination moved by the origin,
    // its texture coordinates the source over the slot's size (blit program type 1). Nothing
    // without pairs.
    void draw(float originX, float originY, GLBlitProgram& programs, const float projection[4]);

    int32_t pairCount() const { return m_count; }
    int32_t currentSlot() const { return m_current; }

private:
    struct Slot {
        GLuint texture = 0;
        bool recreate = true;
        bool changed = true;
        int32_t width = 0;
        int32_t height = 0;
        int32_t rowBytes = 0;
        size_t capacity = 0;
        std::unique_ptr<uint8_t[]> buffer;
    };

    std::mutex m_lock;
    Slot m_slots[2];
    int32_t m_current = 0;
    SRECT m_sources[kMaxPairs] {};
    SRECT m_destinations[kMaxPairs] {};
    int32_t m_count = 0;
    int32_t m_wantedWidth = 0;
    int32_t m_wantedHeight = 0;
};

} // namespace tapestry
