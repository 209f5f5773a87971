/*
 * Carries the debugger connection shared by a family of players and routes its events to the
 * active isolate. The starter leaves a queue and a descriptor in members; the connection thread
 * builds the socket from them, publishes it and then services it in short turns, between which
 * other threads use it under m_mutex. Activating or removing an isolate redirects the socket's
 * queue. The connection's lock comes before the isolate lock, so the agent releases its own before
 * calling the connection.
 */
#include "runtime/telemetry/DebuggerConnection.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/telemetry/PlayerDebugger.h"

#include <strings.h>
#include <thread>
#include <unistd.h>

namespace tapestry {

RemoteDebugger::RemoteDebugger(PlayerDebuggerAgent* agent, ASyncManager* registry)
    : m_agent(agent)
    , m_registry(registry)
{
}

RemoteDebugger::~RemoteDebugger() { close(); }

int RemoteDebugger::connectionThread(void* self)
{
    static_cast<RemoteDebugger*>(self)->runConnection();
    return 0;
}

void RemoteDebugger::runConnection()
{
    // The mutex is already held when this returns, which is why the next line adopts it instead of
    // locking again.
    lockWithoutStalling(m_mutex, m_collector);
    std::unique_lock<std::recursive_mutex> lock(m_mutex, std::adopt_lock);
    const int descriptor = m_startDescriptor;
    if (descriptor < 0)
        m_socket = std::make_unique<DebuggerSocket>(nullptr, this, m_registry);
    else
        m_socket = std::make_unique<DebuggerSocket>(nullptr, this, descriptor, m_registry);
    m_socket->setCollector(m_collector);
    m_socket->setAgentQueue(m_startQueue);
    m_socketOpen = true;
    // An accepted descriptor is connected from the start, so the result is reported by hand. The
    // queue must be set by then, or the event would have nowhere to go.
    if (descriptor >= 0)
        m_socket->onConnect(false);
    // Set last, so that a starter woken by it finds the socket complete, with its collector and
    // queue.
    m_published = true;
    m_publishedCondition.notify_all();
    DebuggerSocket* socket = m_socket.get();
    lock.unlock();
    while (!m_thread->isStopRequested()) {
        {
            StallFreeLock<std::recursive_mutex> guard(m_mutex, m_collector);
            if (socket->isCancelled())
                break;
            socket->service();
        }
        // The guard's scope has ended, so other threads can take the mutex during the sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The caller must hold the mutex exactly once: the wait releases a single level of the recursive
// mutex, and with a second one held the connection thread could never lock it to publish.
void RemoteDebugger::waitForPublished(std::unique_lock<std::recursive_mutex>& lock)
{
    // A thread that holds the collector waits outside it, so that a collection can run meanwhile.
    if (m_collector && m_collector->heldByCurrentThread()) {
        struct Wait {
            RemoteDebugger* self;
            std::unique_lock<std::recursive_mutex>* lock;
        } wait { this, &lock };
        m_collector->runUnlocked(
            [](void* argument) {
                auto* w = static_cast<Wait*>(argument);
                w->self->m_publishedCondition.wait(*w->lock, [w] { return w->self->m_published; });
            },
            &wait);
        return;
    }
    m_publishedCondition.wait(lock, [this] { return m_published; });
}

// Takes over the descriptor: when the thread fails to start it is closed here, so the caller must
// not close it again.
bool RemoteDebugger::startConnectionThread(DebuggerSocketEventQueue* queue, int descriptor)
{
    close();
    lockWithoutStalling(m_mutex, m_collector);
    std::unique_lock<std::recursive_mutex> lock(m_mutex, std::adopt_lock);
    if (!m_thread)
        m_thread = std::make_unique<TSafeThread>(kThreadRoleDebuggerSocket);
    m_startQueue = queue;
    m_startDescriptor = descriptor;
    // Cleared before the thread starts, so the wait below can only be ended by this start.
    // Resetting the last isolate makes the new connection get a switch frame before its first
    // message for a nonzero isolate.
    m_published = false;
    m_lastIsolateSent = 0;
    if (!m_thread->start(connectionThread, this, 0, "DebuggerSocket", nullptr)) {
        if (descriptor >= 0)
            ::close(descriptor);
        return false;
    }
    waitForPublished(lock);
    return m_socket != nullptr;
}

bool RemoteDebugger::connect(const std::string& host, int32_t port)
{
    StallFreeLock<std::recursive_mutex> lock(m_mutex, m_collector);
    if (!m_socket || !m_socketOpen)
        return false;
    return m_socket->connectToHost(host.c_str(), port);
}

void RemoteDebugger::send(uint32_t isolateId, const unsigned char* bytes, int32_t count)
{
    StallFreeLock<std::recursive_mutex> lock(m_mutex, m_collector);
    if (!m_socket || !m_socketOpen || count <= 0)
        return;
    // Messages for isolates 1, 1, 2, 0, 2 get a switch frame before the first and the third only,
    // because 0 leaves the remembered isolate alone. One lock covers both writes, so no other
    // sender's message can come between the switch and its message.
    if (isolateId != 0 && isolateId != m_lastIsolateSent) {
        DataRecorder body;
        body.putInt(isolateId);
        DataRecorder frame;
        putFrame(frame, uint32_t(DebuggerMessage::IsolateSwitch), body.data(), body.length());
        m_socket->writeBytes(frame.data(), uint32_t(frame.length()));
        m_lastIsolateSent = isolateId;
    }
    m_socket->writeBytes(bytes, uint32_t(count));
}

void RemoteDebugger::flush()
{
    StallFreeLock<std::recursive_mutex> lock(m_mutex, m_collector);
    if (m_socket && m_socketOpen)
        m_socket->flush();
}

int32_t RemoteDebugger::state()
{
    StallFreeLock<std::recursive_mutex> lock(m_mutex, m_collector);
    return m_socket && m_socketOpen ? m_socket->state() : 0;
}

void RemoteDebugger::setEventQueue(DebuggerSocketEventQueue* queue)
{
    StallFreeLock<std::recursive_mutex> lock(m_mutex, m_collector);
    if (m_socket && m_socketOpen)
        m_socket->setAgentQueue(queue);
}

void RemoteDebugger::pollSession()
{
    StallFreeLock<std::recursive_mutex> lock(m_mutex, m_collector);
    if (m_socket && m_socketOpen)
        m_socket->service();
}

// Works in two locked phases with the thread's stop between them. The socket object stays in
// m_socket until the stop call returns, because the thread's loop uses it through a plain pointer.
void RemoteDebugger::close()
{
    std::unique_ptr<DebuggerSocket> socket;
    {
        StallFreeLock<std::recursive_mutex> lock(m_mutex, m_collector);
        if (m_socket) {
            // What is still buffered goes out before the close (the exit message of a detach).
            if (m_socketOpen && m_socket->state() == NetworkSocket::Connected)
                m_socket->flush();
            // Detached first, so that nothing the close causes is posted to the agent's queue.
            m_socket->setAgentQueue(nullptr);
            m_socket->close();
        }
        m_socketOpen = false;
    }
    // Called with the mutex released, since the thread needs it to finish its turn and reach the
    // stop check.
    if (m_thread)
        m_thread->stop(TSafeThread::kDestroyStopTimeoutMs);
    StallFreeLock<std::recursive_mutex> lock(m_mutex, m_collector);
    // The local was declared before the lock, so the socket is destroyed after the mutex is
    // released.
    socket = std::move(m_socket);
    m_published = false;
}

// Can arrive from inside service() on a thread that already holds the mutex, which is therefore
// recursive. The socket is only marked closed, not destroyed, as it is still running this call.
void RemoteDebugger::socketClosed(DebuggerSocket& socket)
{
    StallFreeLock<std::recursive_mutex> lock(m_mutex, m_collector);
    if (&socket == m_socket.get())
        m_socketOpen = false;
}

void RemoteDebugger::socketConnected(DebuggerSocket&) { }

void RemoteDebugger::selectIsolate(uint32_t isolateId)
{
    if (m_agent)
        m_agent->setActiveIsolate(isolateId);
}

PlayerDebuggerAgent::PlayerDebuggerAgent(ASyncManager* registry)
    : m_remote(std::make_unique<RemoteDebugger>(this, registry))
{
}

// m_remote is declared first and so destroyed last. Without this close its thread could still
// reach setActiveIsolate after the isolate map and mutex are gone.
PlayerDebuggerAgent::~PlayerDebuggerAgent() { m_remote->close(); }

int32_t& PlayerDebuggerAgent::promptLoops()
{
    static int32_t count = 0;
    return count;
}

uint32_t PlayerDebuggerAgent::addIsolate(PlayerDebugger* debugger, bool primordial)
{
    StallFreeLock<std::recursive_mutex> lock(m_isolateMutex, m_remote->collector());
    // Counting up before use makes the first id 1, which leaves 0 free to mean no isolate. Ids are
    // not reused after a removal.
    const uint32_t id = ++m_lastIsolateId;
    m_isolates[id] = debugger;
    if (primordial)
        m_primordialIsolate = id;
    if (!m_activeIsolate)
        m_activeIsolate = id;
    return id;
}

void PlayerDebuggerAgent::removeIsolate(uint32_t isolateId)
{
    DebuggerSocketEventQueue* queue = nullptr;
    {
        StallFreeLock<std::recursive_mutex> lock(m_isolateMutex, m_remote->collector());
        m_isolates.erase(isolateId);
        // The entry is erased first, so removing an active primordial isolate leaves 0 active.
        // With primordial 1 and active 2, removing 2 makes 1 active again.
        if (m_activeIsolate == isolateId)
            m_activeIsolate = m_isolates.count(m_primordialIsolate) ? m_primordialIsolate : 0;
        if (m_primordialIsolate == isolateId)
            m_primordialIsolate = 0;
        // An active id of 0 is never in the map, so the queue stays null and the socket is
        // detached.
        auto active = m_isolates.find(m_activeIsolate);
        if (active != m_isolates.end())
            queue = &active->second->eventQueue();
    }
    // The socket posts to the active debugger's queue from here on, never to the removed one's,
    // which goes with its debugger (outside the isolate lock, as in setActiveIsolate).
    m_remote->setEventQueue(queue);
}

bool PlayerDebuggerAgent::setActiveIsolate(uint32_t isolateId)
{
    PlayerDebugger* debugger = nullptr;
    {
        StallFreeLock<std::recursive_mutex> lock(m_isolateMutex, m_remote->collector());
        auto found = m_isolates.find(isolateId);
        if (found == m_isolates.end())
            return false;
        debugger = found->second;
        m_activeIsolate = isolateId;
    }
    // Outside the isolate lock: the socket thread takes the connection's lock before this one.
    m_remote->setEventQueue(&debugger->eventQueue());
    return true;
}

PlayerDebugger* PlayerDebuggerAgent::activeDebugger()
{
    StallFreeLock<std::recursive_mutex> lock(m_isolateMutex, m_remote->collector());
    auto found = m_isolates.find(m_activeIsolate);
    return found == m_isolates.end() ? nullptr : found->second;
}

uint32_t PlayerDebuggerAgent::activeIsolate()
{
    StallFreeLock<std::recursive_mutex> lock(m_isolateMutex, m_remote->collector());
    return m_activeIsolate;
}

uint32_t PlayerDebuggerAgent::primordialIsolate()
{
    StallFreeLock<std::recursive_mutex> lock(m_isolateMutex, m_remote->collector());
    return m_primordialIsolate;
}

std::vector<uint32_t> PlayerDebuggerAgent::isolateIds()
{
    StallFreeLock<std::recursive_mutex> lock(m_isolateMutex, m_remote->collector());
    std::vector<uint32_t> ids;
    for (const auto& entry : m_isolates)
        ids.push_back(entry.first);
    return ids;
}

void PlayerDebuggerAgent::storeOption(const std::string& name, const std::string& value)
{
    StallFreeLock<std::recursive_mutex> lock(m_optionMutex, m_remote->collector());
    for (auto& option : m_options) {
        // Names match without regard to case: storing "Trace" and then "trace" leaves one entry,
        // with the first spelling and the second value.
        if (strcasecmp(option.first.c_str(), name.c_str()) == 0) {
            option.second = value;
            return;
        }
    }
    m_options.emplace_back(name, value);
}

void PlayerDebuggerAgent::applyStoredOptions(PlayerDebugger& debugger)
{
    std::vector<std::pair<std::string, std::string>> options;
    {
        StallFreeLock<std::recursive_mutex> lock(m_optionMutex, m_remote->collector());
        // Copied so that applyOption runs without the option lock, and a storeOption reached from
        // it cannot disturb the loop.
        options = m_options;
    }
    for (const auto& option : options)
        debugger.applyOption(option.first, option.second);
}

} // namespace tapestry
