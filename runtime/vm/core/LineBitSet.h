#pragma once

#include <cstdint>

namespace mvmplus {

// A set of line numbers: 128 lines in four inline words, moving to a fixed-allocator array (doubled
// as needed) when a larger line is added. Lives inside a collected object whose destructor runs (it owns the array).
class LineBitSet {
public:
    LineBitSet() = default;
    ~LineBitSet();
    LineBitSet(const LineBitSet&) = delete;
    LineBitSet& operator=(const LineBitSet&) = delete;

    // Lines from kMaxLine on are never kept: a line number read from a block cannot make the set
    // reserve more than 2 MB.
    static constexpr int32_t kMaxLine = 1 << 24;

    bool contains(int32_t line) const;
    // Negative lines and lines from kMaxLine on are not kept.
    void add(int32_t line);
    // Whether the line was in the set.
    bool remove(int32_t line);
    // The number of words that hold the set.
    uint32_t wordCount() const { return m_wordCount; }

private:
    static constexpr uint32_t kInlineWords = 4;
    uint32_t* words() { return m_heapWords ? m_heapWords : m_inline; }
    const uint32_t* words() const { return m_heapWords ? m_heapWords : m_inline; }

    uint32_t m_inline[kInlineWords] = {};
    uint32_t* m_heapWords = nullptr;
    uint32_t m_wordCount = kInlineWords;
};

} // namespace mvmplus
