#pragma once

#include "runtime/movie/TimelineHost.h"

namespace tapestry {

class DisplayList;

// The timeline host of the movie that plays on a stage: its main timeline's root object is the
// stage's root node, and its background colour tag colours the stage. Everything else is left to
// the timeline host's defaults. The display list outlives the host.
class StageTimelineHost final : public TimelineHost {
public:
    explicit StageTimelineHost(DisplayList& displayList)
        : m_displayList(displayList)
    {
    }

    bool createRootObject(ScriptThread& thread) override;
    void controlFromTag(ScriptThread& thread, int32_t code, bool seeking) override;

private:
    DisplayList& m_displayList;
};

} // namespace tapestry
