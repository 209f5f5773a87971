#pragma once

#include <cstdint>
#include <vector>

namespace tbgc {
class GCRoot;
}

namespace tapestry {

class CorePlayer;
class SObject;

// The rebuild of a timeline's children after a backward seek: begin saves and empties the parent's
// children, the timeline replays its frames silently into the empty chain, and merge keeps each old
// object that the rebuilt one describes again (so its own state survives), puts back the objects
// script code added, and removes the rest. Slot 0 serves movies with a display list of their own,
// slot 1 the player's main display list; each keeps a stack of parents under rebuild. Main thread
// only.
class TimelineRebuild {
public:
    explicit TimelineRebuild(CorePlayer* player);
    ~TimelineRebuild();
    TimelineRebuild(const TimelineRebuild&) = delete;
    TimelineRebuild& operator=(const TimelineRebuild&) = delete;

    void beginRebuild(SObject* parent, int32_t slot);
    void mergeRebuild(int32_t slot);
    // The parent at the top of the slot's stack, or null.
    SObject* topParent(int32_t slot) const;
    bool rebuilding() const { return m_rebuilding; }
    // An edit text was created under the parent of the running rebuild.
    void setTextFieldCreated(int32_t slot);

    // Whether the two placements are the same: equal matrices (compared in one form) and equal colour
    // transforms.
    static bool samePlacement(const SObject& a, const SObject& b);

private:
    struct Entry {
        SObject* parent;
        SObject* savedChildren;
        bool textFieldCreated;
    };
    // Points the collector's root at the saved chains after the stacks changed.
    void rootEntries();

    CorePlayer* m_player;
    std::vector<Entry> m_stacks[2];
    tbgc::GCRoot* m_roots[2] = {};
    bool m_rebuilding = false;
};

} // namespace tapestry
