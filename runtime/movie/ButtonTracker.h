#pragma once

#include <cstdint>

namespace tapestry {

class SObject;
struct SCharacter;

// What a display list remembers of the button a pointer tracks: the button node, its state (1 idle, 2
// over, 3 down, 4 down with the pointer outside) and the node's parent key, character, depth and
// ratio, by which a button that the timeline re-creates in place inherits the tracking.
struct ButtonTracker {
    // The parent key of a tracker without a button.
    static constexpr int32_t kNoParent = static_cast<int32_t>(0x80000000u);

    // Cleared by the display list when the node is destroyed or removed.
    SObject* button = nullptr;
    int32_t state = 0;
    int32_t parentKey = kNoParent;
    SCharacter* character = nullptr;
    int16_t depth = 0;
    uint16_t ratio = 0;

    // No button; the state is kept.
    void clear()
    {
        button = nullptr;
        parentKey = kNoParent;
        character = nullptr;
        depth = 0;
        ratio = 0;
    }
    // The key of a parent node: its address minus 0x80000000, truncated to 32 bits.
    static int32_t keyOf(const SObject* parent)
    {
        if (!parent)
            return kNoParent;
        return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parent)) - 0x80000000u);
    }
};

} // namespace tapestry
