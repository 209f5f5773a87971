#pragma once

#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/workers/Isolate.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class CorePlayer;
class NativeApplicationObject;
class PlayerMvmCore;
class PrivilegeHook;
class DisplayList;
class ScriptPlayer;
class ScriptTimeout;
class SecurityContext;
class StageTimelineHost;
class WorkerPlatform;

// The content version that governs a player's workers: its root movie's, else the player's own.
int32_t workerContentVersion(CorePlayer* player);

// When the toplevel's code runs in a background worker, terminates that worker (which throws the
// termination error out of the calling script); elsewhere nothing.
void terminateCallingWorker(mvmplus::Toplevel* toplevel);

// The message target of an isolate's player: messages for the isolate's script objects (channel and
// worker-state events) reach the player's thread through it. Cancelling only marks it cancelled.
class IsolateMessageTarget final : public NetworkASync {
public:
    IsolateMessageTarget(CorePlayer* player, PlayerMvmCore* core, ASyncManager* registry);

    CorePlayer* corePlayer() const { return m_player; }
    PlayerMvmCore* core() const { return m_core; }
    // The toplevel the isolate's script objects live in (the first of the core's), or null when the
    // player closes or aborts.
    mvmplus::Toplevel* liveToplevel() const;
    // All the core's toplevels, none when the player closes or aborts.
    std::vector<mvmplus::Toplevel*> liveToplevels() const;
    // The object of the type registered for a shared native record in one of the core's toplevels
    // (the movie's own, where its script made it, or the first), or null when the player closes or
    // aborts.
    template <class T> T* sharedObjectFor(const void* record) const
    {
        for (mvmplus::Toplevel* toplevel : liveToplevels()) {
            if (T* object = dynamic_cast<T*>(toplevel->lookupSharedObject(record)))
                return object;
        }
        return nullptr;
    }

private:
    CorePlayer* m_player;
    PlayerMvmCore* m_core;
};

// The isolate class of this program: the primordial isolate and every worker are player isolates,
// each bound to a player. It keeps what a worker inherits from its parent, the listeners of its state
// changes (other isolates' message targets), and posts messages to its own player.
class PlayerIsolate : public Isolate {
public:
    // On the creating thread, whose current core is the parent's (or the primordial player's).
    PlayerIsolate(int32_t id, int32_t parentId, Aggregate* aggregate);
    ~PlayerIsolate() override;
    // The isolate factory of the aggregate (Aggregate::setIsolateFactory).
    static Isolate* create(int32_t id, int32_t parentId, Aggregate* aggregate);
    static PlayerIsolate* of(mvmplus::MvmCore* core);

    bool isDone() const override;
    void stop() override;
    void doRun() override;
    // States 4, 6 and 9 are posted to every listener whose message target still exists.
    void onStateChanged(int32_t state) override;
    // 5 (the application sandbox) with the privilege, else 2.
    virtual void setRequestedSandbox(bool giveAppPrivileges);

    // The primordial isolate takes the main player's core: its message target, the core bound to it
    // (running), and the core's script time-out watchdog, which from now on also asks the other
    // isolates to stop at their next safepoint poll and wakes this isolate's waits when it raises
    // the time-out. unbindPrimordialCore undoes it and ends the isolate (the worker runtime's
    // shutdown, after terminateAll).
    void bindPrimordialCore(CorePlayer* player, PlayerMvmCore* core);
    void unbindPrimordialCore(PlayerMvmCore* core);
    // Registers the message target of a player's core and keeps its id.
    void registerMessageTarget(CorePlayer* player, PlayerMvmCore* core);
    // Posts to this isolate's player; false (the message disposed) when its target is gone.
    bool postToPlayer(NetworkASyncMessageImpl* message);

    // The state listeners, by the message-target id of the listening isolate.
    void addStateListener(int32_t listenerTargetId);
    void removeStateListener(int32_t listenerTargetId);
    size_t stateListenerCount();

    int32_t targetId() const { return m_targetId.load(); }
    ASyncManager* asyncManager() const { return m_asyncManager; }
    CorePlayer* parentPlayer() const { return m_parentPlayer; }
    CorePlayer* player() const { return m_player.load(); }
    int32_t contentVersion() const { return m_contentVersion; }
    int32_t requestedSandbox() const { return m_requestedSandbox; }
    int32_t parentSandbox() const { return m_parentSandbox; }
    void setParentSandbox(int32_t sandbox) { m_parentSandbox = sandbox; }
    bool debugFlag() const { return m_debugFlag; }
    // The location of the application's root directory that workers inherit, and the flag kept
    // with it.
    const std::string& rootUrl() const { return m_rootUrl; }
    uint8_t rootUrlFlag() const { return m_rootUrlFlag; }
    // Once for the primordial isolate, by the application start-up right after the application
    // object received its root directory: the path of the File object that the core's application
    // object holds, and the root-directory flag of the core's player settings. Without an
    // application object or a directory the location stays as it was.
    void setRootUrl(PlayerMvmCore* core);
    // The URL of the parent's root movie, which the worker's movie is known by.
    const std::string& url() const { return m_url; }

    // What the worker's own thread made, while the worker runs (null before and after): its security
    // context, its VM core and its application object.
    SecurityContext* securityContext() const { return m_securityContext; }
    PlayerMvmCore* workerCore() const { return m_workerCore.get(); }
    NativeApplicationObject* application() const { return m_application.get(); }

private:
    // The steps of the worker's thread (doRun). runWorker answers false when no player could be
    // made; makeWorkerCore false when the worker cannot go on.
    bool runWorker(CorePlayer* parent);
    bool makeWorkerCore(CorePlayer* player);
    void setUpSecurity(CorePlayer* player);
    void feedMovie(CorePlayer* player);
    void runWorkerLoop(CorePlayer* player);
    void tearDownWorker(CorePlayer* player, tbgc::GC* gc);
    void workerFailed();
    void cancelMessageTarget();
    // The script-time-out clock of the isolate's player, while its core lives (stop resumes it from
    // any thread; the core's own thread sets and clears it).
    void setTimeoutClock(ScriptTimeout* clock);
    void resumeTimeoutClock();

    std::map<int32_t, AtomicRefCounted*> m_stateListeners; // under listenerLock
    TMutex m_listenerLock;
    ASyncManager* m_asyncManager = nullptr;
    std::atomic<int32_t> m_targetId { -1 };
    CorePlayer* m_parentPlayer = nullptr;
    std::atomic<CorePlayer*> m_player { nullptr };
    std::string m_rootUrl;
    uint8_t m_rootUrlFlag = 0;
    int32_t m_contentVersion = 0;
    int32_t m_requestedSandbox = 0;
    int32_t m_parentSandbox = 5;
    bool m_debugFlag = false;
    // A worker's: the platform's headless player and run loop, made with the isolate; the parent
    // core's API library, which the worker's core loads too.
    std::unique_ptr<WorkerPlatform> m_platform;
    std::string m_url;
    PlatformApiLibrary m_api;
    // Made and used on the worker's thread.
    std::unique_ptr<PlayerMvmCore> m_workerCore;
    // The privileges of the worker core's code (the core holds it, not owning it).
    std::unique_ptr<PrivilegeHook> m_privilegeHook;
    std::unique_ptr<NativeApplicationObject> m_application;
    std::unique_ptr<ScriptPlayer> m_movie;
    std::unique_ptr<DisplayList> m_displayList;
    std::unique_ptr<StageTimelineHost> m_timelineHost;
    SecurityContext* m_securityContext = nullptr;
    TMutex m_timeoutLock;
    ScriptTimeout* m_timeoutClock = nullptr; // under m_timeoutLock
};

} // namespace tapestry
