#pragma once

#include "runtime/movie/ActionList.h"
#include "runtime/movie/MovieRegistry.h"
#include "runtime/movie/PointerSList.h"

namespace tapestry {

class ScriptThread;

// The player's lists that hold timelines: its four action lists (frame, button and handler actions
// first, construction actions second), its timeline registry and its two plain timeline lists.
struct TimelineLists {
    static constexpr int32_t kActionListCount = 4;

    // Drops the timeline from all of them: its action records are neutralised, its registry entry
    // becomes a hole and it leaves both plain lists.
    void purgeMovieActions(ScriptThread* thread)
    {
        for (ActionList& list : actionLists)
            list.removeMovie(thread, false);
        registry.remove(thread);
        for (PointerSList& list : threadLists)
            list.remove(thread);
    }

    ActionList actionLists[kActionListCount];
    MovieRegistry registry;
    PointerSList threadLists[2];
};

} // namespace tapestry
