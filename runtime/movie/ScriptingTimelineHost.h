#pragma once

#include "runtime/movie/TimelineHost.h"

namespace tapestry {

// A timeline host whose movie's script blocks, symbol classes, placements by class name and
// placement metadata go to the script host of the player the timeline plays in; without one nothing
// is loaded and no binding succeeds. Its movie's security context is the player's context of that
// movie, and its imports bind to the player's layer movies (the root movie and the movies of its
// levels). The hosts of the stage's movie and of a Loader's content build on it.
class ScriptingTimelineHost : public TimelineHost {
public:
    bool loadBytecodeBlock(ScriptThread& thread, const uint8_t* data, int32_t length, bool runNow) override;
    bool bindSymbolClass(ScriptThread& thread, SCharacter* character, const char* className) override;
    SCharacter* characterOfClass(ScriptThread& thread, const char* className) override;
    bool findRegisteredFont(ScriptPlayer& movie, const char* key, int32_t selector, SCharacter*& font) override;
    tbgc::RCObject* readPlaceMetadata(ScriptThread& thread, const uint8_t* data, int32_t length) override;
    void runQueuedScripts(ScriptThread& thread) override;
    // Tells the script host, whose root LoaderInfo of the movie may send "complete".
    void loadCompleted(ScriptPlayer& movie) override;
    // The activity of the video decoders of the timeline's root object and its direct children:
    // started or stopped with the timeline, paused and resumed with the player.
    void setEmbeddedVideoPlaying(ScriptThread& thread, bool on) override;
    void suspendEmbeddedVideo(ScriptThread& thread, bool resume) override;

    // The events the timeline's older-model peer handles: the mask the model stored on it.
    uint32_t eventHandlerMask(ScriptThread& thread) override;
    // The player's security context whose movie is the timeline's movie, or null.
    SecurityContext* securityContextOf(ScriptThread& thread) override;
    // ---- Imports ----
    // The import's URL as a display load of the movie's context (or, without one, the running
    // code's); refused without a context.
    bool checkNavigationUrl(ScriptThread& thread, const char* url) override;
    // The layer movie whose URL is the import's URL resolved for the movie's context.
    ScriptPlayer* findLoadedMovie(ScriptThread& thread, const char* url) override;
    ScriptPlayer* findMovieByLayer(ScriptThread& thread, int32_t layer) override;
    // The timeline's queued actions wait in its parked lists while the import is pending.
    void parkActions(ScriptThread& thread) override;
    // The player's load of the library into its next free layer, under the movie's context (or, without
    // one, the running code's): the layer, or -1 when the player makes no library (nothing waits).
    // A target movie changes nothing here: a layer load carries no movie of its requester.
    int32_t loadMovieForImport(
        ScriptThread& thread, const char* url, const char* baseUrl, ScriptPlayer* target) override;
};

} // namespace tapestry
