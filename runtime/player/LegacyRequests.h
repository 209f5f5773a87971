#pragma once

#include "runtime/net/PlayerLoadStream.h"
#include "runtime/player/MovieClipLoadRecord.h"
#include "runtime/player/PlayerStage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tapestry {

class SecurityContext;
struct URLRequest;

// One load of the older scripting model handed to the platform's URL stream: the resolved URL, the
// target (a level number, or a target path or object), the body, headers and flags of the request.
struct LegacyLoad {
    std::string url;
    // The level loaded into, or -1 when the target is a clip or an object.
    int32_t level = -1;
    std::string targetPath;
    const void* targetObject = nullptr;
    std::string data;
    std::string headers;
    uint32_t flags = 0;
    SecurityContext* context = nullptr;
    int32_t contentVersion = 0;
    // The request's MovieClipLoader record, when a loader listens: the load's listener takes it over
    // (release); left in the request, it goes with the request. Null for loads without a request.
    OwnedLoadRecord* loadRecord = nullptr;
    static constexpr const char* kUserAgent
        = "Mozilla/5.0 (iOS; U; en) AppleWebKit/533.19.4 (KHTML, like Gecko) VexorORB/23.0";
};

// What the player's URL request queue and its loads ask of the older scripting model and of the URL
// streams. Each operation does nothing and answers "no" until the owner supplies the real one.
class LegacyRequestHost {
public:
    virtual ~LegacyRequestHost() = default;
    // Calls the function by name, with the argument when given, on the clip that the request's target
    // reference names, in that clip's security context; true when script ran.
    virtual bool callAsFunction(const URLRequest&, const std::string& /*function*/, const std::string* /*argument*/)
    {
        return false;
    }
    // The security context of the movie of the display object that the request's target name names;
    // false when the name names none.
    virtual bool targetContext(const URLRequest&, SecurityContext*& /*context*/) { return false; }
    // The security context of the request's target object.
    virtual SecurityContext* objectContext(const URLRequest&) { return nullptr; }
    // A denied request of an XML or LoadVars object: its "onData" with undefined; false when the
    // target is not such an object.
    virtual bool sendDeniedData(const URLRequest&) { return false; }
    // A denied request with a loader: "onLoadError" on the loader's listener with the target clip (or
    // undefined), "IllegalRequest" and 0.
    virtual void sendLoadError(const URLRequest&) { }
    // The request's loader is no longer needed.
    virtual void releaseLoader(const URLRequest&) { }
    // Runs the queued actions of the older model (after a call that ran script).
    virtual void runActions() { }
    // Whether a target path resolves from the root to a clip (removing it first unless kept).
    virtual bool resolveTargetPath(const std::string& /*path*/, bool /*keep*/) { return false; }
    // An external call of the older model is running.
    virtual bool inExternalCall() { return false; }
    // Starts the load by other means than a URL stream of the player (a host that makes no receiver
    // for it); false when it could not start.
    virtual bool openLoadStream(const LegacyLoad&) { return false; }
    // The receiving movie of a load the player streams itself; none: openLoadStream is asked.
    virtual std::unique_ptr<PlayerLoadReceiver> makeLoadReceiver(const LegacyLoad&) { return nullptr; }
    // The loader-listener record of the load, when a loader listens.
    virtual std::unique_ptr<PlayerLoadListener> makeLoadListener(const LegacyLoad&) { return nullptr; }
    // What the load's stream asks of the player and the older model (null: every question answered
    // "no"), and the kind of check its URL changes get.
    virtual PlayerLoadHost* loadHost(const LegacyLoad&) { return nullptr; }
    virtual PlayerLoadSecurity loadSecurity(const LegacyLoad&) { return PlayerLoadSecurity::kNone; }
    // A new, empty movie for the level, for the player's level list (CorePlayer::getOrCreateLevel).
    virtual std::unique_ptr<PlayerMovie> makeLevelMovie(int32_t /*level*/) { return nullptr; }
    // An unload of level 0 asked by code of the caller's context, when the caller's level 0 is a movie
    // placed inside other content (the host's): that movie goes with every level it loaded, and its
    // place stays empty; false, with nothing done, for any other caller.
    virtual bool unloadHostedLevelZero(SecurityContext* /*caller*/) { return false; }
    // The frame's movies stepped (the root, the levels, the sound loaders): what waits for a loaded
    // movie's first frame happens now.
    virtual void afterMoviesStepped() { }
    // Runs the operation on a display property of the node with the node placed as its scripts
    // placed it, when the node shows under a frame of the host's (a level's root drawn where the
    // movie that loaded it shows); false, without running it, for any other node.
    virtual bool withScriptPlacement(void* /*displayObject*/, const std::function<void()>& /*operation*/)
    {
        return false;
    }
};

} // namespace tapestry
