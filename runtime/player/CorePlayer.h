#pragma once

#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/player/SecurityContextTable.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace tapestry {

class CTGlobals;
class ScriptObject;

// A player's queue of messages from other threads, in the order of their appends; guarded by its
// player's queue lock.
struct MessageQueue {
    NetworkASyncMessageImpl* head = nullptr;
    NetworkASyncMessageImpl* tail = nullptr;
    // Set while a drain or a drop runs.
    bool draining = false;
};

// The player core's central object. So far it holds what cross-thread messages need (the queue,
// the player's clock and its closing state) and the content versions that select the version rules.
class CorePlayer final : public ASyncPlayer {
public:
    // A player of the runtime globals: takes a reference on them (the first initialises them) and
    // joins their live players; its messages are matched to targets in the globals' registry.
    explicit CorePlayer(CTGlobals& globals);
    // A player without globals; messages are matched to targets in the registry (the process's by
    // default).
    explicit CorePlayer(ASyncManager* registry = nullptr);
    // Disposes the messages still queued, then leaves the live players and drops its reference on the
    // globals (the last one tears them down).
    ~CorePlayer();
    CorePlayer(const CorePlayer&) = delete;
    CorePlayer& operator=(const CorePlayer&) = delete;

    // Any thread. Appends; the first message after the queue was empty wakes the main thread when its
    // target is registered.
    void enqueueAsyncMessage(NetworkASyncMessageImpl* message) override;
    // Main thread. Runs queued messages in order until the budget is spent (at least one runs); each
    // message runs inside an entry into the runtime when its target is registered and not cancelled,
    // and is disposed either way. A drain reached from inside a running message does nothing.
    void drainAsyncMessages(int32_t budgetMs);
    void processAsyncMessages(int32_t budgetMs) { drainAsyncMessages(budgetMs); }
    // Keeps only the messages for live targets of other players, in order; disposes the rest.
    void dropAsyncMessagesOfClosingPlayer() override;
    int32_t getTimerMillis() override;
    bool isClosing() override { return m_closing.load(); }
    void setClosing(bool closing) { m_closing.store(closing); }

    // The shell's wake-up of the main thread (the host run loop's), called from any thread.
    void setMainThreadWake(std::function<void()> wake) { m_wake = std::move(wake); }
    void wakeMainThreadForAsyncMessages();

    ASyncManager& registry() { return *m_registry; }
    CTGlobals* globals() const { return m_globals; }
    // The network service pass over the player's threaded sockets (the network timer and the frame
    // tick call it).
    void serviceNetworkObjects();

    // The content version that an attached object imposes (0 for none) and the version of the root
    // movie (the highest of the root movie and the movies it was loaded through), as the movie layer
    // sets them.
    void setContentVersionOverride(uint8_t version) { m_contentVersionOverride = version; }
    void setRootMovieVersion(int32_t version) { m_rootMovieVersion = version; }
    // Whether the version-8 content rules apply (float matrices among them): the override when it is
    // above 7, else a root movie of version 8 or later.
    bool usesVersion8Rules() const { return m_contentVersionOverride > 7 || m_rootMovieVersion >= 8; }

    // The player's security contexts (the current one is that of the script running now).
    SecurityContextTable& securityContexts() { return m_securityContexts; }
    // Whether the current security context may script the object (refusals reported when asked);
    // the player's own code, with no current context, may script anything.
    bool canScriptAccess(const ScriptObject* object, bool report = true);

private:
    NetworkASyncMessageImpl* takeAll();
    bool hasRegisteredTargets();

    CTGlobals* m_globals = nullptr;
    ASyncManager* m_registry;
    TMutex m_queueLock;
    MessageQueue m_queue;
    int32_t m_startMs;
    std::atomic<bool> m_closing { false };
    std::function<void()> m_wake;
    SecurityContextTable m_securityContexts;
    uint8_t m_contentVersionOverride = 0;
    int32_t m_rootMovieVersion = 0;
};

} // namespace tapestry
