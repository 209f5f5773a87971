#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

// A growable array of rectangles in a block of the system allocator, which the render pass collects
// regions into. Growth at least doubles it (16 at first); a size whose byte count would not fit in
// 32 bits stops the process with the collector's implementation-limit error.
class RectArray {
public:
    static constexpr uint32_t kMaxCapacity = 0x0fffffff;

    RectArray() = default;
    ~RectArray();
    RectArray(const RectArray&) = delete;
    RectArray& operator=(const RectArray&) = delete;

    void append(const SRECT& rect);
    // Room for n more: the new capacity is the largest of the need, 16 and twice the old capacity.
    // Answers 1.
    int reserveMore(uint32_t n);
    // Nothing when the capacity is already n or more; otherwise the items move to a new block.
    // Answers 1.
    int setCapacity(uint32_t n);
    void clear() { m_count = 0; }

    const SRECT* items() const { return m_items; }
    const SRECT& operator[](int32_t index) const { return m_items[index]; }
    SRECT& operator[](int32_t index) { return m_items[index]; }
    uint32_t capacity() const { return m_capacity; }
    int32_t count() const { return m_count; }

private:
    SRECT* m_items = nullptr;
    uint32_t m_capacity = 0;
    int32_t m_count = 0;
};

} // namespace tapestry
