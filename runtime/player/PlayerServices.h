#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tapestry {

// Neighbours of the player that other subsystems own. Each does nothing until its owner supplies
// the real object.

// The player's timers: the frame tick runs the fast pass on every tick that runs no frame and the
// frame pass after every frame.
class IntervalMgr {
public:
    virtual ~IntervalMgr() = default;
    virtual void runFastPass() { }
    virtual void runFramePass() { }
};

// The script-side broadcasts the tick and activation send while the player's VM core exists.
class PlayerBroadcasts {
public:
    virtual ~PlayerBroadcasts() = default;
    virtual void broadcastEnterFrame() { }
    virtual void broadcastActivation(bool /*active*/) { }
    // "throttle" with the announced rate, or "resume" with the root movie's frame rate.
    virtual void broadcastThrottle(const char* /*type*/, double /*frameRate*/) { }
};

// The process-wide sound output as the tick paces streaming sound with it.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    virtual bool isRunning() const { return false; }
    virtual void setMixClock(double /*nowMs*/) { }
    virtual void startPendingChannels() { }
    virtual void closeWhenIdle() { }
    virtual void removeStoppedChannels() { }
    // Whether the output mixes in software on the frame tick; then the tick runs one mixing step
    // (mixPolled), which mixes the samples due since the last step.
    virtual bool mixesOnTick() const { return false; }
    virtual void mixPolled() { }
};

// The application descriptor as the platform player's runtime object answers it.
class ApplicationDescriptorSource {
public:
    virtual ~ApplicationDescriptorSource() = default;
    // A value of the descriptor's "initialWindow" object ("renderMode", "depthAndStencil").
    virtual std::optional<std::string> initialWindowValue(const char* key) const = 0;
};

// The remote debugger's agent: made by the primary player and shared by the later ones.
class PlayerDebuggerAgent {
public:
    virtual ~PlayerDebuggerAgent() = default;
};

} // namespace tapestry
