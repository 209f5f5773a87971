#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/foundation/platform/PlatformEvent.h"
#include "runtime/foundation/platform/TSafeThread.h"

#include <atomic>
#include <cstdint>
#include <deque>

namespace tbgc {
class GC;
}

namespace tapestry {

// What the action thread asks of its player: the stopped state (a script held by the debugger, which
// also pauses the script time-out clock), the debugger's connection, one turn of its messages and the
// report that execution continues, and the player's collector (every blocking wait runs outside it).
class DoActionsPlayer {
public:
    virtual void setStopped(bool stopped) = 0;
    virtual bool isStopped() = 0;
    virtual bool isDebuggerConnected() = 0;
    // Sleeps 1 ms, then handles the debugger's queued messages.
    virtual void serviceDebuggerMessage() = 0;
    // Tells the debugger that execution continues.
    virtual void reportDebuggerContinue() = 0;
    virtual tbgc::GC* collector() { return nullptr; }

protected:
    ~DoActionsPlayer() = default;
};

// The second thread on which a debugged player runs its queued actions, so that a stop inside them
// holds that thread while the player's own thread keeps serving the debugger. Commands go through a
// queue that both threads take from: 1026 runs the actions (a: the run argument), 1027 answers a stop
// (a: the answer, non-zero to continue; b: the token of the stop it answers), 1028 quits. Not
// threaded, everything runs on the caller's thread. The platform starts the thread and names the
// current thread; the thread's command loop belongs to the subclass.
class DoActionsManager {
public:
    static constexpr int32_t kRunActions = 1026;
    static constexpr int32_t kResume = 1027;
    static constexpr int32_t kQuit = 1028;
    static constexpr int32_t kStopTimeoutMs = 2000;
    static constexpr int32_t kPollMs = 2;

    struct Command {
        int32_t code = 0;
        int32_t a = 0;
        int32_t b = 0;
    };

    explicit DoActionsManager(DoActionsPlayer* player);
    // Stops a running thread (quit, wait for its exit) and frees what is queued.
    virtual ~DoActionsManager();
    DoActionsManager(const DoActionsManager&) = delete;
    DoActionsManager& operator=(const DoActionsManager&) = delete;

    void post(int32_t code, int32_t a, int32_t b);
    // Has the thread run the player's queued actions and waits until it is done (or stopped inside them).
    void runActions(int32_t argument);
    // Answers the stop waiting with the token (not threaded: leaves the stopped state).
    void resume(int32_t token, int32_t answer);
    // Answers the debugger stop (token 0) with continue.
    void resumeDefault();
    // Holds the player's thread stopped until the stop with the token is answered (whether to continue)
    // or the manager quits (false). Token 0 is a debugger stop: its end is reported to the debugger.
    bool waitWhileStopped(int32_t token);
    // Not threaded: handles the debugger's messages while the player is stopped and a debugger is
    // connected.
    virtual void serviceWhileStopped();
    bool isRunningOnOwnThread();
    bool isThreaded() const { return m_threaded.load(); }
    void setThreaded(bool threaded) { m_threaded.store(threaded); }
    // A 1026 command is running on the thread.
    bool isRunningCommand() const { return m_running.load(); }
    // Quits the thread and waits for it.
    void stopThread();
    // Starts the thread (platform).
    virtual bool startThread() = 0;
    // The calling thread's identity (platform).
    virtual uint64_t currentThread() = 0;
    size_t queuedCommands();

protected:
    // After a command the caller waited for; nothing here.
    virtual void afterCommand() { }
    // The thread's side: the oldest command, when there is one.
    bool popCommand(Command& out);
    // The thread records its identity when it starts.
    void setThreadIdentity(uint64_t identity) { m_threadIdentity.store(identity); }
    void signalDone() { m_done.signal(); }
    void signalExited() { m_exited.signal(); }
    void setRunningCommand(bool running) { m_running.store(running); }
    TSafeThread& thread() { return m_thread; }
    DoActionsPlayer* player() const { return m_player; }
    // Runs the blocking function outside the player's collector when this thread holds it.
    void outsideCollector(void (*function)(void*), void* argument);

private:
    DoActionsPlayer* m_player;
    std::deque<Command> m_queue;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_threaded { true };
    TSafeThread m_thread;
    PlatformEvent m_exited;
    PlatformEvent m_done;
    PlatformCriticalSection m_queueLock;
    std::atomic<uint64_t> m_threadIdentity { 0 };
};

} // namespace tapestry
