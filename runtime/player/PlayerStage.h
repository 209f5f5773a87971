#pragma once

#include <cstdint>
#include <memory>

namespace tapestry {

class CorePlayer;
class DisplayList;
class PlayerLoadReceiver;
class ScriptPlayer;
class SecurityContext;
class View;
struct LumenKey;

// What the player drives of a loaded movie and of the stage display list. The movie layer supplies
// the real objects; until then the player holds whatever its creator attaches.

// A movie's streaming sound as the frame tick sees it.
struct StreamSoundStatus {
    bool attached = false;
    bool playing = false;
    bool stopped = false;
    // The movie is flagged as muted.
    bool muted = false;
    // The channel has a format record (a damaged stream header leaves it without one).
    bool hasFormat = false;
    bool ended = false;
    // The channel's play position in movie frames.
    int32_t positionFrames = 0;
    // The stream's samples per frame in 44-kHz units.
    int32_t samplesPerFrame44k = 0;
};

class PlayerMovie {
public:
    virtual ~PlayerMovie() = default;

    // The file version; also the content version when this is the root movie.
    virtual int32_t getVersion() const = 0;
    virtual double frameRate() const = 0;
    // Milliseconds per frame.
    virtual double framePeriod() const = 0;
    // A script changed the rate: the period becomes 1000 / rate milliseconds.
    virtual void setFrameRate(double /*rate*/) { }
    virtual int32_t currentFrame() const = 0;
    // Runs one frame of the movie's timeline.
    virtual void stepFrame() = 0;
    // Fills the status of the movie's streaming sound; false when it has no sound channel.
    virtual bool streamSound(StreamSoundStatus&) const { return false; }
    // The movie's URL, or null.
    virtual const char* url() const { return nullptr; }
    // The stage size its frame rectangle gives, in whole pixels.
    virtual int32_t frameWidth() const { return 0; }
    virtual int32_t frameHeight() const { return 0; }
    // Whether the movie's scripts are bytecode of the script virtual machine.
    virtual bool runsBytecode() const { return false; }
    // Switches the movie's media (sounds, video, timers) on or off.
    virtual void setMediaActive(bool /*on*/) { }
    // Pauses the embedded videos of the movie's main timeline for the player's pause (their states
    // kept), or resumes them.
    virtual void suspendEmbeddedVideo(bool /*resume*/) { }
    // The older model's level the movie was loaded into (0 for the root movie).
    virtual int32_t level() const { return 0; }
    // Whether any of the movie's data has arrived.
    virtual bool hasData() const { return true; }
    // Drops the movie's content so that a new load can fill it.
    virtual void resetContent() { }
    // The movie as the player's unload observers know it, or null: they are told of it when a reset
    // of the player, a new load into its level or its level's unload drops it.
    virtual ScriptPlayer* scriptMovie() const { return nullptr; }
};

// Makes the movie that a layer load for an import fills: the library keeps its definitions in a
// layer of its own, where its timeline neither steps nor shows anything.
class LibraryMovieMaker {
public:
    virtual ~LibraryMovieMaker() = default;
    // The library at the resolved URL, loaded into the layer for the importing movie's context, and
    // the receiver of its bytes (a receiver that goes before the load ended fails the library);
    // null, with no receiver, when none can be made.
    virtual std::unique_ptr<PlayerMovie> makeLibraryMovie(CorePlayer& player, int32_t layer, const char* url,
        SecurityContext* importer, std::unique_ptr<PlayerLoadReceiver>& receiver)
        = 0;
};

class PlayerDisplay {
public:
    virtual ~PlayerDisplay() = default;

    // Whether the display has a window host whose client reports the window as hidden.
    virtual bool isWindowHidden() const { return false; }
    // Whether a window host shows the display.
    virtual bool hasWindowHost() const { return true; }
    // Whether the display list draws through a GPU renderer.
    virtual bool rendersOnGpu() const { return false; }
    // Repaints the window of the display.
    virtual void repaint() = 0;
    // The display list the display shows (its raster's supersample factor is the player's present
    // one), or null.
    virtual DisplayList* displayList() const { return nullptr; }
    // Drops what can be made again: the stage surfaces, the purgeable bitmap memory, the GPU's
    // resources.
    virtual void releaseCaches() { }
    // Trims the bitmap cache to nothing.
    virtual void trimBitmapCache() { }
    // Ages the bitmap cache by one frame: what went untouched for its maximum age is purged.
    virtual void ageBitmapCache() { }
    // A reset of the player's movies: the display list drops its frame lists, its focus and its
    // root's script object, and its window's stage videos and render objects.
    virtual void resetForNewMovies() { }
    // Whether the window host shows the player's view rectangle instead of its own.
    virtual bool usesViewRect() const { return false; }
    // Once a frame, before the movies step: the frame work of the window's input (the focused text
    // field's drag scrolling).
    virtual void frameTick() { }
    // Fits the stage to the window: kind 1 repaints at once, kind 2 invalidates, others neither.
    virtual void resizeToView(int32_t /*kind*/) { }
    // The window host's resize entry.
    virtual void resizeWindow() { }
    // The painted regions are outlined in the colour (ARGB) from now on; erase: the stage is
    // painted again in full, so outlines drawn before go.
    virtual void setRedrawRegionColor(uint32_t /*argb*/, bool /*erase*/) { }
    // The stage video planes the window's view offers (none without a view), and the view itself
    // for the layers above the stage that place video planes in it.
    virtual int32_t stageVideoPlaneCount() const { return 0; }
    virtual View* stageView() const { return nullptr; }
    // The view's record of the current key (null without a view).
    virtual const LumenKey* currentKey() const { return nullptr; }
};

} // namespace tapestry
