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
    // The activity of the video decoders of the timeline's root object and its direct children:
    // started or stopped with the timeline, paused and resumed with the player.
    void setEmbeddedVideoPlaying(ScriptThread& thread, bool on) override;
    void suspendEmbeddedVideo(ScriptThread& thread, bool resume) override;
};

} // namespace tapestry
