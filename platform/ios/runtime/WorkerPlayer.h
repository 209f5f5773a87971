#pragma once

#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/WorkerRunLoopHost.h"
#include "platform/ios/runtime/WorkerWindow.h"
#include "runtime/player/WorkerPlatform.h"

#include <memory>

namespace tapestry {

// The player of a background worker: a platform player secondary to the parent's primary player,
// without a screen. Its tick takes the messages that reached it (channel and worker-state events,
// finished loads) and runs what they carry.
class WorkerPlayer final : public CTPlayer {
public:
    WorkerPlayer(CTGlobals& globals, tbgc::GC* gc, CorePlayer* primaryPlayer);
    ~WorkerPlayer() override;

    void tickFromDisplayLink() override;
    // A worker has no screen: no touch modes, touch points or touch screen (its platform factory
    // gives it a cursor that cannot change).
    uint32_t getSupportedTouchModes() override { return 0; }
    int32_t getMaxTouchPoints() override { return 0; }
    int32_t touchScreenType() override { return 0; }
    bool isTouchScreen() override { return false; }
    // The headless window its platform factory made, once the player was prepared.
    WorkerWindow* workerWindow() const { return dynamic_cast<WorkerWindow*>(m_window.get()); }
    // Makes the player's window through its platform factory (once).
    void setUpWindow();
    int32_t ticks() const { return m_ticks; }

private:
    std::unique_ptr<Window> m_window;
    int32_t m_ticks = 0;
};

// The platform of one background worker: its player (made on the worker's thread) and the run loop
// host that ticks it. The runtime reaches it through the player's platform services.
class HeadlessWorkerPlatform final : public WorkerPlatform {
public:
    HeadlessWorkerPlatform() = default;
    ~HeadlessWorkerPlatform() override;

    CorePlayer* createPlayer(CorePlayer* parent, tbgc::GC* gc) override;
    void preparePlayer(CorePlayer* player) override;
    bool run(CorePlayer* player) override;
    void stop() override { m_runLoop.stop(); }
    void deletePlayer(CorePlayer* player) override;

    WorkerRunLoopHost& runLoop() { return m_runLoop; }

    // The maker that a player's platform services hold (PlayerPlatformServices::workerPlatform).
    static std::unique_ptr<WorkerPlatform> make();

private:
    WorkerRunLoopHost m_runLoop;
};

} // namespace tapestry
