#pragma once

#include <cstdint>
#include <cstdlib>

namespace tbgc {

[[noreturn]] void abortTooLarge();

// The heap's list of collectors and of out-of-memory listeners. Removing an element other than
// the last leaves a null hole; holes are squeezed out (order kept) at the next add, removal or
// lookup while no iteration is live. While one is, an add reuses the first hole, so callbacks
// may add and remove elements during an iteration. The owner guards the list with its lock.
template <class T> class HeapList {
public:
    HeapList() = default;
    ~HeapList() { std::free(m_items); }
    HeapList(const HeapList&) = delete;
    HeapList& operator=(const HeapList&) = delete;

    // False when the element array could not be grown.
    bool add(T* item)
    {
        compactIfIdle();
        if (m_holes) {
            for (uint32_t i = 0; i < m_count; ++i) {
                if (!m_items[i]) {
                    m_items[i] = item;
                    return true;
                }
            }
            m_holes = false;
        }
        if (m_count == m_capacity && !grow())
            return false;
        m_items[m_count++] = item;
        return true;
    }

    void remove(T* item)
    {
        compactIfIdle();
        for (uint32_t i = 0; i < m_count; ++i) {
            if (m_items[i] != item)
                continue;
            if (i == m_count - 1) {
                --m_count;
            } else {
                m_items[i] = nullptr;
                m_holes = true;
            }
            break;
        }
        compactIfIdle();
    }

    bool contains(T* item)
    {
        compactIfIdle();
        for (uint32_t i = 0; i < m_count; ++i) {
            if (m_items[i] == item)
                return true;
        }
        return false;
    }

    // Slots, holes included; at() of a hole is null.
    uint32_t slotCount() const { return m_count; }
    T* at(uint32_t index) const { return index < m_count ? m_items[index] : nullptr; }
    uint32_t liveCount() const
    {
        uint32_t live = 0;
        for (uint32_t i = 0; i < m_count; ++i)
            live += m_items[i] != nullptr;
        return live;
    }

    void beginIteration() { ++m_iterators; }
    void endIteration() { --m_iterators; }

    // Where an interrupted walk resumes.
    uint32_t resumeIndex() const { return m_resumeIndex; }
    void setResumeIndex(uint32_t index) { m_resumeIndex = index; }

    void clear()
    {
        std::free(m_items);
        m_items = nullptr;
        m_count = m_capacity = m_iterators = m_resumeIndex = 0;
        m_holes = false;
    }

private:
    static constexpr uint32_t kGrowth = 4;

    bool grow()
    {
        uint64_t capacity = uint64_t(m_capacity) + kGrowth;
        if (capacity * sizeof(T*) > UINT32_MAX)
            abortTooLarge();
        T** items = static_cast<T**>(std::realloc(m_items, capacity * sizeof(T*)));
        if (!items)
            return false;
        m_items = items;
        m_capacity = static_cast<uint32_t>(capacity);
        return true;
    }

    void compactIfIdle()
    {
        if (!m_holes || m_iterators)
            return;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < m_count; ++i) {
            if (m_items[i])
                m_items[kept++] = m_items[i];
        }
        m_count = kept;
        m_holes = false;
        if (m_resumeIndex > m_count)
            m_resumeIndex = 0;
    }

    T** m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    uint32_t m_iterators = 0;
    bool m_holes = false;
    uint32_t m_resumeIndex = 0;
};

} // namespace tbgc
