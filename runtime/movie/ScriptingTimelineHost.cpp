/*
 * Answers what a timeline asks of its surroundings by going from its thread or movie to the player
 * and handing the question on. Script work goes to the player's script host, imports and URL
 * checks go through the player and a security context, and video control walks the timeline's
 * display objects. The class keeps no state here, so the player and its parts are looked up again
 * on each call. A timeline without a player gets null, false, -1 or no action, so callers need no
 * check of their own.
 */
#include "runtime/movie/ScriptingTimelineHost.h"

#include "runtime/media/VideoDecoder.h"
#include "runtime/media/VideoStream.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerScriptHost.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/UrlPolicy.h"

#include <cstring>

namespace tapestry {

namespace {

// Null both for a thread without a player and for a player without a script host, so callers test
// one pointer for the two cases.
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
    // A node may have no video stream, and a stream may have no activity yet. Both are passed
    // over, so step is given a real activity.
    auto visit = [&step](SObject* node) {
        VideoStream* stream = node->videoStream();
        if (VideoActivity* activity = stream ? stream->videoActivity() : nullptr)
            step(*activity);
    };
    visit(root);
    // The walk goes one level deep: a video inside a child's own children is not reached.
    for (SObject* child = root->firstChild(); child; child = child->nextSibling())
        visit(child);
}

// The first layer movie of the player (its root movie, then the movies of its levels) that matches.
template <typename Match> ScriptPlayer* findLayerMovie(CorePlayer* player, Match match)
{
    if (!player)
        return nullptr;
    // A layer entry may be null or hold no script movie; neither reaches match, which can
    // therefore take a reference.
    auto matching = [&match](PlayerMovie* layer) {
        ScriptPlayer* movie = layer ? layer->scriptMovie() : nullptr;
        return movie && match(*movie) ? movie : nullptr;
    };
    // The root movie is tried before the levels, so it wins when a level movie matches as well.
    if (ScriptPlayer* movie = matching(player->rootMovie()))
        return movie;
    for (const std::unique_ptr<PlayerMovie>& layer : player->levelMovies()) {
        if (ScriptPlayer* movie = matching(layer.get()))
            return movie;
    }
    return nullptr;
}

} // namespace

uint32_t ScriptingTimelineHost::eventHandlerMask(ScriptThread& thread) { return thread.cachedEventMask(); }

SecurityContext* ScriptingTimelineHost::securityContextOf(ScriptThread& thread)
{
    CorePlayer* player = thread.player();
    ScriptPlayer* movie = thread.movie();
    if (!player || !movie)
        return nullptr;
    // A copy of a loaded movie runs in the context of the movie it copies.
    if (movie->copySource())
        movie = movie->copySource();
    // Contexts are compared by the identity of their movie, not by URL, so two movies loaded from
    // one address keep separate contexts. This is why a copy has to be replaced by its source
    // first.
    for (SecurityContext* context : player->securityContexts().contexts()) {
        if (context->getScriptPlayer() == movie)
            return context;
    }
    return nullptr;
}

bool ScriptingTimelineHost::checkNavigationUrl(ScriptThread& thread, const char* url)
{
    CorePlayer* player = thread.player();
    if (!player)
        return false;
    SecurityContext* context = securityContextOf(thread);
    if (!context)
        context = player->securityContexts().current();
    // The namespace qualifier is needed: the plain name would find this member function instead of
    // the free one. A result other than kNavigationAllowed counts as a refusal.
    return tapestry::checkNavigationUrl(url, context, *player, kOperationDisplay, false) == kNavigationAllowed;
}

ScriptPlayer* ScriptingTimelineHost::findLoadedMovie(ScriptThread& thread, const char* url)
{
    CorePlayer* player = thread.player();
    if (!player || !url)
        return nullptr;
    UrlResolution resolved;
    player->resolveURL(resolved, url, securityContextOf(thread));
    // When resolving gives no text, the URL is compared as it was passed in. The pointer may lead
    // into resolved, which therefore has to live until the search is over.
    const char* wanted = resolved.url() && *resolved.url() ? resolved.url() : url;
    return findLayerMovie(player, [wanted](ScriptPlayer& movie) {
        // The match is exact, including case and query text: "lib.swf?v=1" does not find a movie
        // loaded as "lib.swf".
        const char* own = movie.url().url();
        return own && std::strcmp(own, wanted) == 0;
    });
}

int32_t ScriptingTimelineHost::loadMovieForImport(
    ScriptThread& thread, const char* url, const char* baseUrl, ScriptPlayer*)
{
    CorePlayer* player = thread.player();
    if (!player)
        return -1;
    SecurityContext* context = securityContextOf(thread);
    if (!context)
        context = player->securityContexts().current();
    return player->loadMovieForImport(url, baseUrl, context);
}

ScriptPlayer* ScriptingTimelineHost::findMovieByLayer(ScriptThread& thread, int32_t layer)
{
    return findLayerMovie(thread.player(), [layer](ScriptPlayer& movie) { return movie.layerNumber() == layer; });
}

void ScriptingTimelineHost::setEmbeddedVideoPlaying(ScriptThread& thread, bool on)
{
    forEachEmbeddedVideoActivity(thread, [on](VideoActivity& activity) { activity.setState(on, false); });
}

void ScriptingTimelineHost::suspendEmbeddedVideo(ScriptThread& thread, bool resume)
{
    // The flag chooses the direction: true resumes and false pauses, despite the method's name.
    // Unlike setEmbeddedVideoPlaying, this leaves setState alone.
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
    // False covers both a missing script host and a block the host did not accept; the caller
    // cannot tell them apart.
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
    // Cleared before the lookup, so that the caller does not keep an old font when there is no
    // script host to ask.
    font = nullptr;
    PlayerScriptHost* scripts = movie.player() ? movie.player()->scriptHost() : nullptr;
    return scripts && scripts->findRegisteredFont(&movie, key, selector, font);
}

tbgc::RCObject* ScriptingTimelineHost::readPlaceMetadata(ScriptThread& thread, const uint8_t* data, int32_t length)
{
    PlayerScriptHost* scripts = scriptHostOf(thread);
    // Null may mean that there is no script host, so a caller must be ready to place the object
    // without metadata.
    return scripts ? scripts->readPlaceMetadata(thread.movie(), data, length) : nullptr;
}

void ScriptingTimelineHost::runQueuedScripts(ScriptThread& thread)
{
    if (PlayerScriptHost* scripts = scriptHostOf(thread))
        scripts->runPendingScripts();
}

void ScriptingTimelineHost::loadCompleted(ScriptPlayer& movie)
{
    if (PlayerScriptHost* scripts = scriptHostOf(movie))
        scripts->movieLoadCompleted(&movie);
}

void ScriptingTimelineHost::parkActions(ScriptThread& thread) { thread.parkActions(); }

} // namespace tapestry
