#pragma once

#include <cstdint>
#include <span>

namespace tapestry {

class IVideoPlane;

// A plane of a stage video as the view orders them for the display context: the plane, the stage
// video's depth and the entry's place in the view's list.
struct StageVideoPlaneRecord {
    IVideoPlane* plane = nullptr;
    int32_t depth = 0;
    int32_t entryIndex = 0;
};

// Orders the planes by depth, lowest first, and equal depths by their entry's place in the list, so
// that two stage videos at one depth keep their order: an exchange sort that stops after a pass
// without exchanges. Position i of the result is the display context's plane i.
void orderStageVideoPlanes(std::span<StageVideoPlaneRecord> records);

} // namespace tapestry
