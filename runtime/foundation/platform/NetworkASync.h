#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/platform/IntrusiveList.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace tapestry {

class ASyncManager;
class NetworkASync;
class NetworkSocket;
class ScriptPlayer;
class TelemetrySink;
class URLStreamProvider;

// One message from another thread to a target. The poster stamps the target's id into it; on the
// player's thread it runs only while its target is registered and not cancelled, and it is disposed
// either way.
class NetworkASyncMessageImpl {
public:
    virtual ~NetworkASyncMessageImpl() = default;
    // Does the message's work for the live target, on the player's thread.
    virtual void run(NetworkASync* target) = 0;
    // Ends the message's life (deletes it unless a subclass says otherwise).
    virtual void dispose() { delete this; }

    // The link in a player's queue.
    IntrusiveListNode<NetworkASyncMessageImpl> queueNode;
    int32_t targetId = 0;
};

using AsyncMessageList = IntrusiveList<NetworkASyncMessageImpl, &NetworkASyncMessageImpl::queueNode>;

class URLStreamCallback;
class URLStreamTransfer;

// What cross-thread messages need of a player: its queue, its clock and its closing state. The player
// core's CorePlayer implements it.
class ASyncPlayer {
public:
    // Appends to the player's queue and wakes its thread when the queue was empty. Any thread.
    virtual void enqueueAsyncMessage(NetworkASyncMessageImpl* message) = 0;
    // Disposes the queued messages, except those for live targets of other players.
    virtual void dropAsyncMessagesOfClosingPlayer() = 0;
    // Queues the start of a URL stream (a message for its provider, its target id set). A player that
    // starts its streams in a frame phase of its own keeps it for that phase; the others run it with
    // their other messages. Main thread.
    virtual void queueStreamStart(NetworkASyncMessageImpl* message) { enqueueAsyncMessage(message); }
    // Milliseconds since the player started.
    virtual int32_t getTimerMillis() = 0;
    // The player's own provider of a new URL stream's transfers (null: the in-process provider).
    virtual URLStreamTransfer* makeURLStreamTransfer(URLStreamCallback* /*client*/) { return nullptr; }
    // True while the player closes.
    virtual bool isClosing() = 0;
    // The folder that the player's "app:/" URLs name (the application bundle's root; empty: none).
    virtual std::string applicationFolder() { return {}; }
    // The file URL that a local URL is mapped to by the player's VM core (false: not mapped).
    virtual bool mappedLocalUrl(const std::string& /*url*/, std::string& /*fileUrl*/) { return false; }
    // The movie-file version that governs the player's behaviour (a player without movie: the latest).
    virtual int32_t contentVersion() { return kLatestContentVersion; }
    // The player's API level: 58 when made, lowered by the application movies it loads.
    virtual int32_t apiLevel() { return kInitialApiLevel; }
    // True while the player holds back its network service pass (enter-frame processing).
    virtual bool holdsNetworkService() { return false; }
    // Where the player's telemetry spans go (null when no session is attached).
    virtual TelemetrySink* telemetrySink() { return nullptr; }
    // A modal dialog runs on the player thread: the player's frame timer and script deadline wait
    // from the first begin to the last end.
    virtual void beginModalSection() { }
    virtual void endModalSection() { }
    // The player counts its running file transfer threads (raised when one has its file and buffers,
    // lowered when it ends). Any thread.
    virtual void fileTransferStarted() { }
    virtual void fileTransferEnded() { }
    // A file load thread was started: a paused player is resumed, so that its ticks take the data.
    // Main thread.
    virtual void resumeForFileTransfer() { }

    static constexpr int32_t kLatestContentVersion = 50;
    static constexpr int32_t kInitialApiLevel = 58;

protected:
    ~ASyncPlayer() = default;
};

// The client interface of a URL stream, as the registry sees it.
class URLStreamClient {
public:
    // The movie the load is for.
    virtual ScriptPlayer* movie() = 0;
    virtual bool isComplete() = 0;
    // Ends the load; may be called more than once.
    virtual void cancel() = 0;

protected:
    ~URLStreamClient() = default;
};

// The base of every object that receives results from other threads. Targets are made with new and
// registered with the process's ASyncManager under a unique id; the registry deletes them when they
// are finished (ASyncManager::reapFinished). Messages address targets by id, never by pointer.
class NetworkASync {
public:
    // Registers the target with the registry (the process's by default).
    explicit NetworkASync(ASyncPlayer* player, ASyncManager* registry = nullptr);
    virtual ~NetworkASync();
    NetworkASync(const NetworkASync&) = delete;
    NetworkASync& operator=(const NetworkASync&) = delete;

    // Idle and cancelled, unless a subclass decides otherwise.
    virtual bool isFinished();
    virtual void onCancel();
    // The URL stream provider this target is, or null.
    virtual URLStreamProvider* asURLStreamProvider();
    // The socket this target is, or null.
    virtual NetworkSocket* asSocket();
    // Makes blocked background work end (a socket closes itself).
    virtual void abort();
    // May block until the background work ends or remainingMs have passed.
    virtual void waitFinished(int32_t remainingMs, int32_t totalMs);

    void cancel();
    // Any thread. A cancelled target disposes the message at once; otherwise it goes to the queue of
    // player, or of the target's own player when player is null.
    void postMessage(NetworkASyncMessageImpl* message, ASyncPlayer* player = nullptr);
    // Under the registry lock: posts the message to the target with the id when it is registered and
    // not cancelled. False (the message stays with the caller) otherwise.
    static bool postMessageIfRegistered(ASyncManager& registry, NetworkASyncMessageImpl* message, int32_t id);

    int32_t id() const { return m_id; }
    bool isIdle() const { return m_idle.load(); }
    // Cleared by a subclass before it starts background work, set again when the work ends.
    void setIdle(bool idle) { m_idle.store(idle); }
    bool isCancelled() const { return m_cancelled.load(); }
    ASyncPlayer* player() const { return m_player.load(); }
    bool hasPlayer() const { return m_hasPlayer; }
    ScriptPlayer* movie() const;
    void setMovie(ScriptPlayer* movie);

private:
    friend class ASyncManager;
    friend NetworkASync* findNetworkASync(ASyncManager& registry, int32_t id);
    friend NetworkASync* findCancelledNetworkASync(ASyncManager& registry, int32_t id);

    // The movie is kept disguised (pointer XOR the top bit) so that scanning this object does not keep
    // it alive; kNoMovie means none.
    static constexpr uintptr_t kHiddenPointerMask = uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1);
    static constexpr uintptr_t kNoMovie = kHiddenPointerMask;

    std::atomic<bool> m_idle { true };
    std::atomic<bool> m_cancelled { false };
    int32_t m_id = 0;
    IntrusiveListNode<NetworkASync> m_registryNode; // under the registry lock
    std::atomic<ASyncPlayer*> m_player;
    bool m_hasPlayer;
    // The player whose shutdown is working on this target (under the registry lock).
    ASyncPlayer* m_shutdownPlayer = nullptr;
    std::atomic<uintptr_t> m_hiddenMovie { kNoMovie };
    ASyncManager* m_registry;
};

// A target that loads a URL stream. Its close operation, called with 0, cancels its stream client.
class URLStreamProvider : public NetworkASync {
public:
    using NetworkASync::NetworkASync;

    URLStreamProvider* asURLStreamProvider() override { return this; }
    virtual void close(int32_t reason);

    URLStreamClient* streamClient() const { return m_streamClient.load(); }
    void setStreamClient(URLStreamClient* client) { m_streamClient.store(client); }

private:
    std::atomic<URLStreamClient*> m_streamClient { nullptr };
};

// The first registered target with the id, or null when there is none or it is cancelled.
NetworkASync* findNetworkASync(ASyncManager& registry, int32_t id);
// The first registered target with the id that is cancelled, or null.
NetworkASync* findCancelledNetworkASync(ASyncManager& registry, int32_t id);

// The process-wide registry of message targets: gives ids, finds targets by id, cancels and reaps
// them, and stops and waits for a player's targets when the player shuts down.
class ASyncManager {
public:
    static constexpr int32_t kShutdownWaitMs = 60000;
    static constexpr int32_t kShutdownPollMs = 20;

    // The first registry made becomes the process's (ASyncManager::instance) until it is destroyed.
    ASyncManager();
    ~ASyncManager();
    ASyncManager(const ASyncManager&) = delete;
    ASyncManager& operator=(const ASyncManager&) = delete;

    static ASyncManager* instance();

    // Walks the targets of a player (every target for a null player) with the registry locked for as
    // long as it lives.
    class PlayerIteration {
    public:
        PlayerIteration(ASyncManager& registry, ASyncPlayer* player);
        PlayerIteration(const PlayerIteration&) = delete;
        PlayerIteration& operator=(const PlayerIteration&) = delete;
        NetworkASync* nextForPlayer();

    private:
        CriticalSectionGuard m_guard;
        NetworkASync* m_cursor;
        ASyncPlayer* m_player;
    };

    // Deletes the finished targets that are not bound to another player, and closes the URL streams of
    // targets whose player is closing.
    void reapFinished(ASyncPlayer* player);
    void cancelAll();
    // Cancels the URL streams loading for the movie and, with includeTagged, those of the targets that
    // work for it; with includeTagged, sockets that work for the movie are closed (state Closed, with
    // their close reported).
    void closeMovieStreams(ScriptPlayer* movie, bool includeTagged);
    void cancelUnfinishedStreams(ASyncPlayer* player);
    // Stops the player's targets and waits up to 60,000 ms (on the player's clock) for busy ones;
    // targets still busy afterwards stay registered without a player.
    void shutdownPlayer(ASyncPlayer* player);

    CriticalSection* lock() { return &m_lock; }
    int32_t lastId() const { return m_lastId; }

private:
    friend class NetworkASync;
    friend NetworkASync* findNetworkASync(ASyncManager& registry, int32_t id);
    friend NetworkASync* findCancelledNetworkASync(ASyncManager& registry, int32_t id);

    void add(NetworkASync* target);
    static void cancelForShutdown(NetworkASync* target);

    // Newest first.
    using TargetList = IntrusiveList<NetworkASync, &NetworkASync::m_registryNode>;
    TargetList m_targets;
    TMutex m_lock;
    int32_t m_lastId = 0;
};

} // namespace tapestry
