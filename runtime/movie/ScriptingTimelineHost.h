#pragma once

#include "runtime/movie/TimelineHost.h"

namespace tapestry {

// A timeline host whose movie's script blocks, symbol classes, placements by class name and
// placement metadata go to the script host of the player the timeline plays in; without one nothing
// is loaded and no binding succeeds. The hosts of the stage's movie and of a Loader's content build
// on it.
class ScriptingTimelineHost : public TimelineHost {
public:
    bool loadBytecodeBlock(ScriptThread& thread, const uint8_t* data, int32_t length, bool runNow) override;
    bool bindSymbolClass(ScriptThread& thread, SCharacter* character, const char* className) override;
    SCharacter* characterOfClass(ScriptThread& thread, const char* className) override;
    bool findRegisteredFont(ScriptPlayer& movie, const char* key, int32_t selector, SCharacter*& font) override;
    tbgc::RCObject* readPlaceMetadata(ScriptThread& thread, const uint8_t* data, int32_t length) override;
    void runQueuedScripts(ScriptThread& thread) override;
};

} // namespace tapestry
