#pragma once

#include "runtime/platform/IntrusiveList.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tapestry {

class ScriptThread;

// The player's registry of its timelines (movies and sprites). Each timeline records its index, so
// removal is O(1): it leaves a hole that running iterations skip. Holes are compacted when the last
// iteration ends and at least 30 % of the entries are holes.
class MovieRegistry {
public:
    // Walks the timelines from the last to the first, skipping holes; removals during the walk are
    // safe. Iterators over one registry may nest.
    class Iterator {
    public:
        explicit Iterator(MovieRegistry& registry);
        ~Iterator();
        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;

        ScriptThread* next();

    private:
        friend class MovieRegistry;
        MovieRegistry& m_registry;
        int32_t m_index;
        IntrusiveListNode<Iterator> m_node;
    };

    MovieRegistry() = default;
    MovieRegistry(const MovieRegistry&) = delete;
    MovieRegistry& operator=(const MovieRegistry&) = delete;

    // Appends the timeline (its index is the list length); returns the live count.
    int32_t add(ScriptThread* thread);
    // Leaves a hole at the timeline's index (the entry at index 0 is never removed).
    void remove(ScriptThread* thread);
    void clear();

    int32_t length() const { return static_cast<int32_t>(m_entries.size()); }
    int32_t liveCount() const { return m_live; }
    ScriptThread* at(int32_t index) const { return m_entries[static_cast<size_t>(index)]; }

private:
    void compact();

    std::vector<ScriptThread*> m_entries;
    int32_t m_live = 0;
    IntrusiveList<Iterator, &Iterator::m_node> m_iterators;
};

} // namespace tapestry
