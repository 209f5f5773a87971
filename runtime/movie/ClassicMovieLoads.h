#pragma once

#include "runtime/player/LegacyRequests.h"
#include "runtime/player/MovieUnloadObserver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class CorePlayer;
class SObject;
class ScriptPlayer;

// The older model's side of the movies its scripts load into levels and clips: the receiving movies
// of those loads and the loader-listener record of a MovieClipLoader's load. A load into level n
// fills the movie of that level (made for the player's level list: its root is a movie root at
// depth n under the stage's root, stepped by the player; it shows where the movie that loaded it
// shows, so a level of a movie placed inside other content, as a course's movie is, draws in that
// movie's frame and moves with it, while its display properties read as its scripts set them); a load
// into a clip replaces what the clip shows, once the loaded movie's first frame is there, by the
// loaded movie's root as the clip's only child (the clip keeps its name, place and transform, and
// its own timeline stops). A loader's events go to its "broadcastMessage" with the target clip
// first: "onLoadStart", "onLoadProgress", "onLoadComplete" and "onLoadError" as the load stream
// reports them, and "onLoadInit" once, after the frame in which the completed movie has run its
// first frame (the record passes to the loaded movie with "onLoadComplete" and goes with it). A
// movie or image loaded into the holder of an image of a text field's text (an img tag's file)
// tells the field its size once its first frame is there, and the text lays out around it. A load
// flagged 0x800 keeps the caller's security context on the movie it fills (the movie runs in a copy
// of it). Level 0 is the caller's own: a movie placed inside other content (a course's movie under
// its Loader) is its own level 0, so a load into level 0 replaces that movie where it stands (it and
// every level and clip movie it loaded go first; the new movie's root takes its place, depth and
// matrix in the same holder) and an unload of level 0 takes it and its levels away; what holds it is
// never reset, and a replacement goes when its holder unloads the movie it held. A movie that is
// itself a level of the stage has the player's level 0: a load into it resets the player and fills
// the new root movie. Loads of other receiver kinds get no receiver here. Main thread only; the host
// outlives no player it serves (its owner tears it down first).
class ClassicMovieLoads final : public LegacyRequestHost, public MovieUnloadObserver {
public:
    explicit ClassicMovieLoads(CorePlayer& player);
    // Takes down every movie it loaded.
    ~ClassicMovieLoads() override;
    ClassicMovieLoads(const ClassicMovieLoads&) = delete;
    ClassicMovieLoads& operator=(const ClassicMovieLoads&) = delete;

    // The movies it loaded leave the display list and go (the level movies the player still lists
    // step nothing from now on).
    void tearDown();

    // ---- LegacyRequestHost ----
    // Whether the path names a clip of the main display list; unless kept, the clip gives up what it
    // shows first (the movie loaded into it, its children, its timeline's play): a load or an unload
    // into it begins.
    bool resolveTargetPath(const std::string& path, bool keep) override;
    std::unique_ptr<PlayerLoadReceiver> makeLoadReceiver(const LegacyLoad& load) override;
    // The listener of a load whose request carries a MovieClipLoader's record (it takes the record).
    std::unique_ptr<PlayerLoadListener> makeLoadListener(const LegacyLoad& load) override;
    std::unique_ptr<PlayerMovie> makeLevelMovie(int32_t level) override;
    // A load whose receiver was just made here: its stream asks that receiver about its URL changes,
    // which get the sandbox rules (a script URL fails the load, a local file needs a sandbox that
    // reads local files); the movie runs in a context of the domain its response came from.
    PlayerLoadHost* loadHost(const LegacyLoad& load) override;
    PlayerLoadSecurity loadSecurity(const LegacyLoad& load) override;
    // A denied load of a loader: "onLoadError" with the target, "IllegalRequest" and 0.
    void sendLoadError(const URLRequest& request) override;
    // Sends the "onLoadInit" of every loaded movie that has run its first frame since its load
    // completed, and tells a text field the size of an image file of its text loaded into the
    // image's holder.
    void afterMoviesStepped() override;
    // A level's root drawn in the frame of the movie that loaded it reads and takes its display
    // properties as its scripts placed it.
    bool withScriptPlacement(void* displayObject, const std::function<void()>& operation) override;
    bool unloadHostedLevelZero(SecurityContext* caller) override;

    // ---- MovieUnloadObserver ----
    // The holder of a movie placed inside other content unloaded it: a movie that replaced it there
    // goes too, with its levels.
    void movieUnloaded(ScriptPlayer* movie) override;

    // The movie loaded into the clip (a level's root counts as its level), or null.
    ScriptPlayer* movieLoadedInto(const SObject* clip) const;
    // The movie loaded into the level, or null.
    ScriptPlayer* movieOfLevel(int32_t level) const;

    class LoadedMovie;

private:
    class LevelMovie;
    class Listener;
    class Receiver;

    std::shared_ptr<LoadedMovie> makeLoadedMovie(int32_t level, SObject* clip, const LegacyLoad& load);
    std::shared_ptr<LoadedMovie> findLevel(int32_t level) const;
    // Replaces the content of the level's movie by a new, empty movie (a new load into the level).
    std::shared_ptr<LoadedMovie> resetLevel(int32_t level);
    void retire(const std::shared_ptr<LoadedMovie>& movie);
    void clearClip(SObject* clip);
    // The root of the caller's level 0 when that is a movie placed inside other content (a level's
    // movie counts as the movie it shows in); null for a movie that is a level of the stage.
    SObject* hostedLevelZero(SecurityContext* caller) const;
    // The movie of the hosted root goes, with the levels and clip movies it loaded; with replace, a
    // new movie takes its place (returned), else its place stays empty.
    std::shared_ptr<LoadedMovie> replaceHosted(SObject* hostedRoot, bool replace);
    // The levels shown in the movie's frame and the movies loaded into its clips go.
    void unloadLoadsOf(ScriptPlayer* movie, SObject* root);

    CorePlayer& m_player;
    std::vector<std::shared_ptr<LoadedMovie>> m_movies;
    // Hosted movies whose holder let them go, until the next frame.
    std::vector<std::shared_ptr<LoadedMovie>> m_leaving;
    // The movie the last receiver made fills, which its load's listener reports on.
    std::weak_ptr<LoadedMovie> m_lastReceiving;
    // The receiver made last, until its load's stream asked for its security (the receiver is the
    // stream's).
    Receiver* m_lastReceiver = nullptr;
    // Whether the host still exists, for the level movies the player keeps after it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tapestry
