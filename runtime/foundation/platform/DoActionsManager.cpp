/*
 * Passes commands between threads through a mutex-guarded queue and makes the sender wait on an
 * event until its command has been dealt with. While the player is stopped, waitWhileStopped takes
 * commands from that queue itself until a matching resume or a quit arrives; without a thread it
 * services debugger messages in place. Shutdown queues a quit, waits for the exit event and only
 * then stops the thread.
 */
#include "runtime/foundation/platform/DoActionsManager.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/platform/Clock.h"

namespace tapestry {

DoActionsManager::DoActionsManager(DoActionsPlayer* player)
    : m_player(player)
    , m_thread(kThreadRoleDebuggerEvents)
    , m_exited(this)
    , m_done(this)
{
    m_queueLock.init();
}

DoActionsManager::~DoActionsManager()
{
    // The thread has to end before the queue and mutex it uses are torn down.
    if (m_thread.isRunning())
        stopThread();
    m_queueLock.lock();
    m_queue.clear();
    m_queueLock.unlock();
    m_queueLock.destroyMutex();
}

void DoActionsManager::post(int32_t code, int32_t a, int32_t b)
{
    m_queueLock.lock();
    m_queue.push_back({ code, a, b });
    m_queueLock.unlock();
}

// Does not wait for a command: on an empty queue it returns false and leaves out unchanged.
bool DoActionsManager::popCommand(Command& out)
{
    m_queueLock.lock();
    const bool taken = !m_queue.empty();
    if (taken) {
        out = m_queue.front();
        m_queue.pop_front();
    }
    m_queueLock.unlock();
    return taken;
}

size_t DoActionsManager::queuedCommands()
{
    m_queueLock.lock();
    const size_t count = m_queue.size();
    m_queueLock.unlock();
    return count;
}

void DoActionsManager::outsideCollector(void (*function)(void*), void* argument)
{
    // The work passed here may block for long, so a thread holding the collector runs it through
    // runUnlocked; otherwise the thread it waits for could be kept from the collector.
    tbgc::GC* collector = m_player ? m_player->collector() : nullptr;
    if (collector && collector->heldByCurrentThread())
        collector->runUnlocked(function, argument);
    else
        function(argument);
}

namespace {

// Carries the arguments through the void pointer, since a lambda used as a plain function pointer
// cannot capture.
struct PostAndWait {
    DoActionsManager* manager;
    DoActionsManager::Command command;
    PlatformEvent* done;
};

} // namespace

void DoActionsManager::runActions(int32_t argument)
{
    PostAndWait work { this, { kRunActions, argument, 0 }, &m_done };
    outsideCollector(
        [](void* data) {
            auto* w = static_cast<PostAndWait*>(data);
            w->manager->post(w->command.code, w->command.a, w->command.b);
            w->done->wait(PlatformEvent::kWaitForever);
        },
        &work);
    afterCommand();
}

void DoActionsManager::resume(int32_t token, int32_t answer)
{
    if (!isThreaded()) {
        // Clearing the flag ends the loop in serviceWhileStopped, which tests it between messages;
        // token and answer play no part here.
        if (m_player)
            m_player->setStopped(false);
        return;
    }
    // The answer travels in a and the token in b, where waitWhileStopped reads them.
    PostAndWait work { this, { kResume, answer, token }, &m_done };
    outsideCollector(
        [](void* data) {
            auto* w = static_cast<PostAndWait*>(data);
            w->manager->post(w->command.code, w->command.a, w->command.b);
            w->done->wait(PlatformEvent::kWaitForever);
        },
        &work);
}

void DoActionsManager::resumeDefault()
{
    if (!isThreaded()) {
        if (m_player)
            m_player->setStopped(false);
        return;
    }
    // Token 0 with answer 1 makes waitWhileStopped(0) report the continue and return true.
    resume(0, 1);
    afterCommand();
}

bool DoActionsManager::waitWhileStopped(int32_t token)
{
    if (m_player)
        m_player->setStopped(true);
    if (!isThreaded()) {
        serviceWhileStopped();
        if (token == 0 && m_player)
            m_player->reportDebuggerContinue();
        return true;
    }
    for (;;) {
        struct Take {
            DoActionsManager* manager;
            Command command;
        } take { this, {} };
        outsideCollector(
            [](void* data) {
                auto* t = static_cast<Take*>(data);
                t->manager->signalDone();
                while (!t->manager->popCommand(t->command))
                    sleepMs(kPollMs);
            },
            &take);
        if (take.command.code == kQuit) {
            // Taking the quit removed it from the queue; it is put back so that a later popCommand
            // finds it too.
            post(kQuit, 0, 0);
            return false;
        }
        // Waiting with token 5, a resume whose b is 3 is consumed and the wait goes on; one whose
        // b is 5 ends it, with a as the result.
        if (take.command.code == kResume && take.command.b == token) {
            if (token == 0 && m_player)
                m_player->reportDebuggerContinue();
            return take.command.a != 0;
        }
    }
}

void DoActionsManager::serviceWhileStopped()
{
    while (m_player && m_player->isStopped()) {
        if (!m_player->isDebuggerConnected())
            return;
        m_player->serviceDebuggerMessage();
    }
}

bool DoActionsManager::isRunningOnOwnThread()
{
    const uint64_t identity = m_threadIdentity.load();
    // An identity of 0 means none is recorded, so it matches no thread.
    return isThreaded() && identity != 0 && identity == currentThread();
}

void DoActionsManager::stopThread()
{
    post(kQuit, 0, 0);
    // The command stays empty because the quit is already queued; only the event is used.
    PostAndWait work { this, {}, &m_exited };
    outsideCollector(
        [](void* data) { static_cast<PostAndWait*>(data)->done->wait(PlatformEvent::kWaitForever); }, &work);
    m_thread.stop(kStopTimeoutMs);
}

} // namespace tapestry
