#pragma once

#include <cstdint>

namespace tapestry {

// A fixed-size run of int32 words: four inline words while the capacity is at most 4, a heap block
// beyond. Resizing keeps the old words that still fit and zeroes the new ones.
class SmallIntVector {
public:
    static constexpr int32_t kInlineWords = 4;
    static constexpr int32_t kMaxWords = 0x3fffffff;

    SmallIntVector() = default;
    virtual ~SmallIntVector();
    SmallIntVector(const SmallIntVector&) = delete;
    SmallIntVector& operator=(const SmallIntVector&) = delete;

    // Counts above kMaxWords stop the process as an implementation limit; negative counts are 0.
    void resize(int32_t count);
    int32_t capacity() const { return m_capacity; }
    int32_t* data() { return m_heap ? m_heap : m_inline; }
    const int32_t* data() const { return m_heap ? m_heap : m_inline; }
    int32_t& operator[](int32_t index) { return data()[index]; }
    int32_t operator[](int32_t index) const { return data()[index]; }
    bool isInline() const { return m_heap == nullptr; }

private:
    int32_t m_capacity = 0;
    int32_t m_inline[kInlineWords] = {};
    int32_t* m_heap = nullptr;
};

} // namespace tapestry
