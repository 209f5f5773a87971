#pragma once

#include <cstdint>

namespace tapestry {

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
    virtual int32_t currentFrame() const = 0;
    // Runs one frame of the movie's timeline.
    virtual void stepFrame() = 0;
    // Fills the status of the movie's streaming sound; false when it has no sound channel.
    virtual bool streamSound(StreamSoundStatus&) const { return false; }
    // The movie's URL, or null.
    virtual const char* url() const { return nullptr; }
    // Switches the movie's media (sounds, video, timers) on or off.
    virtual void setMediaActive(bool /*on*/) { }
};

class PlayerDisplay {
public:
    virtual ~PlayerDisplay() = default;

    // Whether the display has a window host whose client reports the window as hidden.
    virtual bool isWindowHidden() const { return false; }
    // Whether a window host shows the display.
    virtual bool hasWindowHost() const { return true; }
    // Repaints the window of the display.
    virtual void repaint() = 0;
    // Drops what can be made again: the stage surfaces, the purgeable bitmap memory, the GPU's
    // resources.
    virtual void releaseCaches() { }
};

} // namespace tapestry
