#pragma once

#include "runtime/movie/ActionContext.h"
#include "runtime/movie/ActionList.h"
#include "runtime/movie/MovieRegistry.h"
#include "runtime/movie/PointerSList.h"

namespace tapestry {

class ScriptThread;

// The player's lists that hold timelines: its four action lists (frame, button and handler actions
// first, construction actions second), its nested action contexts, its timeline registry and its two
// plain timeline lists.
struct TimelineLists {
    static constexpr int32_t kActionListCount = 4;

    // Drops the timeline from all of them: its action records are neutralised, the contexts running
    // for it forget it, its registry entry becomes a hole and it leaves both plain lists.
    void purgeMovieActions(ScriptThread* thread)
    {
        for (ActionList& list : actionLists)
            list.removeMovie(thread, false);
        contexts.forgetThread(thread);
        registry.remove(thread);
        for (PointerSList& list : threadLists)
            list.remove(thread);
    }

    ActionList actionLists[kActionListCount];
    ActionContexts contexts;
    MovieRegistry registry;
    PointerSList threadLists[2];
};

} // namespace tapestry
