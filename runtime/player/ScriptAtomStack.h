#pragma once

#include "runtime/classic/ScriptAtom.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tapestry {

// One of the player's script stacks (registers or values): atoms with a top index. Slots are
// reserved from the top and released back; released slots read as undefined.
class ScriptAtomStack {
public:
    // Reserves count slots (undefined) and gives the index of the first.
    int32_t reserve(int32_t count)
    {
        int32_t base = m_top;
        m_top += count;
        if (static_cast<std::size_t>(m_top) > m_slots.size())
            m_slots.resize(static_cast<std::size_t>(m_top));
        return base;
    }
    // Releases the top count slots; nothing when fewer are in use.
    void release(int32_t count)
    {
        if (count <= 0 || m_top < count)
            return;
        m_top -= count;
        for (int32_t i = m_top; i < m_top + count; ++i)
            m_slots[static_cast<std::size_t>(i)] = ScriptAtom();
    }
    int32_t top() const { return m_top; }
    ScriptAtom* at(int32_t index) { return &m_slots[static_cast<std::size_t>(index)]; }

private:
    std::vector<ScriptAtom> m_slots;
    int32_t m_top = 0;
};

} // namespace tapestry
