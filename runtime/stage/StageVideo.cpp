/*
 * Sorts video plane records in place by exchanging neighbours, with depth as the first key and
 * list place as the second.
 */
#include "runtime/stage/StageVideo.h"

#include <utility>

namespace tapestry {

namespace {

bool comesAfter(const StageVideoPlaneRecord& a, const StageVideoPlaneRecord& b)
{
    // Strict on both keys: if equal records counted as out of order, the sort would exchange them
    // forever.
    return a.depth > b.depth || (a.depth == b.depth && a.entryIndex > b.entryIndex);
}

} // namespace

void orderStageVideoPlanes(std::span<StageVideoPlaneRecord> records)
{
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        for (size_t i = 1; i < records.size(); ++i) {
            if (comesAfter(records[i - 1], records[i])) {
                std::swap(records[i - 1], records[i]);
                exchanged = true;
            }
        }
    }
}

} // namespace tapestry
