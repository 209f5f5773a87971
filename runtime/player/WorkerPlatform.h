#pragma once

#include <memory>

namespace tbgc {
class GC;
}

namespace tapestry {

class CorePlayer;

// What the platform gives a background worker: the player its script runs in (made on the worker's
// own thread, headless) and the run loop that keeps that thread alive and ticks the player. One per
// worker, made with the worker on its parent's thread; `stop` may come from any thread, before,
// during or after `run`.
class WorkerPlatform {
public:
    virtual ~WorkerPlatform() = default;

    // On the worker's thread: a new player of the parent's globals on the given heap, secondary to
    // the parent's primary player; null when none can be made.
    virtual CorePlayer* createPlayer(CorePlayer* parent, tbgc::GC* gc) = 0;
    // Sets up the display side of the worker's player (its platform factory, its headless window)
    // once the player's VM core exists.
    virtual void preparePlayer(CorePlayer* player) = 0;
    // Runs the loop that ticks the player until `stop`; false when no loop could be made.
    virtual bool run(CorePlayer* player) = 0;
    virtual void stop() = 0;
    // Closes and deletes a player that `createPlayer` made.
    virtual void deletePlayer(CorePlayer* player) = 0;
};

using WorkerPlatformMaker = std::unique_ptr<WorkerPlatform> (*)();

} // namespace tapestry
