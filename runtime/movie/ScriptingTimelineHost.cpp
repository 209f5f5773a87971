#include "runtime/movie/ScriptingTimelineHost.h"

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

} // namespace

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
