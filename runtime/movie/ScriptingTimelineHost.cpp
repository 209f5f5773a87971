#include "runtime/movie/ScriptingTimelineHost.h"

#include "runtime/media/VideoDecoder.h"
#include "runtime/media/VideoStream.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerScriptHost.h"

namespace tapestry {

namespace {

PlayerScriptHost* scriptHostOf(ScriptThread& thread)
{
    CorePlayer* player = thread.player();
    return player ? player->scriptHost() : nullptr;
}

// Calls step with the activity of each video decoder of the timeline's root object and its direct
// children.
template <typename Step> void forEachEmbeddedVideoActivity(ScriptThread& thread, Step step)
{
    SObject* root = thread.rootObject();
    if (!root)
        return;
    auto visit = [&step](SObject* node) {
        VideoStream* stream = node->videoStream();
        if (VideoActivity* activity = stream ? stream->videoActivity() : nullptr)
            step(*activity);
    };
    visit(root);
    for (SObject* child = root->firstChild(); child; child = child->nextSibling())
        visit(child);
}

} // namespace

void ScriptingTimelineHost::setEmbeddedVideoPlaying(ScriptThread& thread, bool on)
{
    forEachEmbeddedVideoActivity(thread, [on](VideoActivity& activity) { activity.setState(on, false); });
}

void ScriptingTimelineHost::suspendEmbeddedVideo(ScriptThread& thread, bool resume)
{
    forEachEmbeddedVideoActivity(thread, [resume](VideoActivity& activity) {
        if (resume)
            activity.resume();
        else
            activity.pause();
    });
}

bool ScriptingTimelineHost::loadBytecodeBlock(ScriptThread& thread, const uint8_t* data, int32_t length, bool runNow)
{
    PlayerScriptHost* scripts = scriptHostOf(thread);
    return scripts && scripts->loadScriptBlock(thread.movie(), data, length, runNow);
}

bool ScriptingTimelineHost::bindSymbolClass(ScriptThread& thread, SCharacter* character, const char* className)
{
    PlayerScriptHost* scripts = scriptHostOf(thread);
    return scripts && scripts->bindSymbolClass(thread.movie(), character, className);
}

SCharacter* ScriptingTimelineHost::characterOfClass(ScriptThread& thread, const char* className)
{
    PlayerScriptHost* scripts = scriptHostOf(thread);
    return scripts ? scripts->characterOfClass(thread.movie(), className) : nullptr;
}

bool ScriptingTimelineHost::findRegisteredFont(
    ScriptPlayer& movie, const char* key, int32_t selector, SCharacter*& font)
{
    font = nullptr;
    PlayerScriptHost* scripts = movie.player() ? movie.player()->scriptHost() : nullptr;
    return scripts && scripts->findRegisteredFont(&movie, key, selector, font);
}

tbgc::RCObject* ScriptingTimelineHost::readPlaceMetadata(ScriptThread& thread, const uint8_t* data, int32_t length)
{
    PlayerScriptHost* scripts = scriptHostOf(thread);
    return scripts ? scripts->readPlaceMetadata(thread.movie(), data, length) : nullptr;
}

void ScriptingTimelineHost::runQueuedScripts(ScriptThread& thread)
{
    if (PlayerScriptHost* scripts = scriptHostOf(thread))
        scripts->runPendingScripts();
}

} // namespace tapestry
