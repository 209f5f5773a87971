#pragma once

#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/telemetry/DebuggerSocket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tbgc {
class GC;
}

namespace tapestry {

class ASyncManager;
class PlayerDebugger;
class PlayerDebuggerAgent;

// The one connection to the debugger of a family of players. Its thread polls the socket every
// millisecond; every use of the socket, from any thread, is under the connection's mutex. The socket
// belongs to no player, so the players' network passes leave it to this thread.
class RemoteDebugger final : public DebuggerSocketListener {
public:
    explicit RemoteDebugger(PlayerDebuggerAgent* agent, ASyncManager* registry = nullptr);
    ~RemoteDebugger() override;
    RemoteDebugger(const RemoteDebugger&) = delete;
    RemoteDebugger& operator=(const RemoteDebugger&) = delete;

    // Starts the connection thread with a socket over the accepted descriptor (-1: an unconnected socket
    // for an outgoing connection) whose events go to the queue, and waits until the thread has published
    // it. An accepted socket queues a connect result of 0 at once. A socket of an earlier start is closed
    // first. Whether a socket now exists.
    bool startConnectionThread(DebuggerSocketEventQueue* queue, int descriptor);
    // Asks the socket to connect; its result arrives as a status event. False without a socket.
    bool connect(const std::string& host, int32_t port);
    // Writes one composed message for the isolate, preceded by an isolate-switch frame when the isolate
    // is not 0 and differs from the one of the last message written.
    void send(uint32_t isolateId, const unsigned char* bytes, int32_t count);
    void flush();
    // The socket's state (3 connected); 0 without a socket or after it closed.
    int32_t state();
    void setEventQueue(DebuggerSocketEventQueue* queue);
    // Closes the socket and ends the thread.
    void close();
    // One turn of the socket: output flushed, what arrived read and framed, the callbacks run.
    void pollSession();
    // The collector of the thread that uses the connection: its locks are taken without stalling it.
    void setCollector(tbgc::GC* collector) { m_collector = collector; }
    tbgc::GC* collector() const { return m_collector; }

    void socketClosed(DebuggerSocket& socket) override;
    void socketConnected(DebuggerSocket& socket) override;
    void selectIsolate(uint32_t isolateId) override;

private:
    static int connectionThread(void* self);
    void runConnection();
    void waitForPublished(std::unique_lock<std::recursive_mutex>& lock);

    PlayerDebuggerAgent* m_agent;
    ASyncManager* m_registry;
    std::unique_ptr<TSafeThread> m_thread;
    std::recursive_mutex m_mutex;
    std::condition_variable_any m_publishedCondition;
    std::unique_ptr<DebuggerSocket> m_socket;
    bool m_published = false;
    bool m_socketOpen = false;
    // What the starter hands the thread.
    DebuggerSocketEventQueue* m_startQueue = nullptr;
    int m_startDescriptor = -1;
    uint32_t m_lastIsolateSent = 0;
    tbgc::GC* m_collector = nullptr;
};

// The debugger agent of a family of players: made by the primordial player, shared by its workers and
// by every player's PlayerDebugger. Holds the connection, the isolates (ids from 1) and the options
// the debugger set, which a worker joining later applies to itself.
class PlayerDebuggerAgent {
public:
    explicit PlayerDebuggerAgent(ASyncManager* registry = nullptr);
    virtual ~PlayerDebuggerAgent();
    PlayerDebuggerAgent(const PlayerDebuggerAgent&) = delete;
    PlayerDebuggerAgent& operator=(const PlayerDebuggerAgent&) = delete;

    RemoteDebugger& remote() { return *m_remote; }

    // Registers the debugger under the next isolate id; the primordial player's becomes the primordial
    // isolate (and the active one while there is none).
    uint32_t addIsolate(PlayerDebugger* debugger, bool primordial);
    void removeIsolate(uint32_t isolateId);
    // When the id is known: its debugger becomes the active one and the socket's events go to its queue.
    bool setActiveIsolate(uint32_t isolateId);
    PlayerDebugger* activeDebugger();
    uint32_t activeIsolate();
    uint32_t primordialIsolate();
    std::vector<uint32_t> isolateIds();

    void storeOption(const std::string& name, const std::string& value);
    void applyStoredOptions(PlayerDebugger& debugger);

    // A debugger is attached to the family.
    bool isConnected() const { return m_connected.load(); }
    void setConnected(bool connected) { m_connected.store(connected); }
    // The debugger set concurrent_debugger: only then do worker isolates talk to it.
    bool isConcurrent() const { return m_concurrent.load(); }
    void setConcurrent(bool concurrent) { m_concurrent.store(concurrent); }

    // The process's count of running prompt loops (only player threads run them).
    static int32_t& promptLoops();

private:
    std::unique_ptr<RemoteDebugger> m_remote;
    std::recursive_mutex m_isolateMutex;
    std::map<uint32_t, PlayerDebugger*> m_isolates;
    uint32_t m_lastIsolateId = 0;
    uint32_t m_primordialIsolate = 0;
    uint32_t m_activeIsolate = 0;
    std::recursive_mutex m_optionMutex;
    std::vector<std::pair<std::string, std::string>> m_options;
    std::atomic<bool> m_connected { false };
    std::atomic<bool> m_concurrent { false };
};

} // namespace tapestry
