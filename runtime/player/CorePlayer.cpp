#include "runtime/player/CorePlayer.h"

#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/ThreadedSocket.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/platform/VmPlatform.h"

namespace tapestry {

CorePlayer::CorePlayer(CTGlobals& globals)
    : m_globals(&globals)
    , m_registry(nullptr)
    , m_startMs(getTimerMs())
{
    globals.acquire();
    m_registry = &globals.asyncManager();
    globals.registerPlayer(this);
}

CorePlayer::CorePlayer(ASyncManager* registry)
    : m_registry(registry ? registry : ASyncManager::instance())
    , m_startMs(getTimerMs())
{
    if (!m_registry)
        mvmplus::fatalStop("a player was made without a message registry");
}

CorePlayer::~CorePlayer()
{
    NetworkASyncMessageImpl* message = takeAll();
    while (message) {
        NetworkASyncMessageImpl* next = message->next;
        message->dispose();
        message = next;
    }
    if (m_globals) {
        m_globals->unregisterPlayer(this);
        m_globals->release();
    }
}

int32_t CorePlayer::getTimerMillis()
{
    return static_cast<int32_t>(static_cast<uint32_t>(getTimerMs()) - static_cast<uint32_t>(m_startMs));
}

void CorePlayer::wakeMainThreadForAsyncMessages()
{
    if (m_wake)
        m_wake();
}

void CorePlayer::enqueueAsyncMessage(NetworkASyncMessageImpl* message)
{
    message->next = nullptr;
    {
        CriticalSectionGuard guard(&m_queueLock);
        if (m_queue.head) {
            // The main thread was woken for an earlier message.
            m_queue.tail->next = message;
            m_queue.tail = message;
            return;
        }
        m_queue.head = m_queue.tail = message;
    }
    // A message for a target that is gone wakes nobody; the next drain disposes it.
    if (findNetworkASync(*m_registry, message->targetId))
        wakeMainThreadForAsyncMessages();
}

NetworkASyncMessageImpl* CorePlayer::takeAll()
{
    CriticalSectionGuard guard(&m_queueLock);
    NetworkASyncMessageImpl* list = m_queue.head;
    m_queue.head = m_queue.tail = nullptr;
    return list;
}

bool CorePlayer::hasRegisteredTargets()
{
    ASyncManager::PlayerIteration iteration(*m_registry, this);
    return iteration.nextForPlayer();
}

void CorePlayer::drainAsyncMessages(int32_t budgetMs)
{
    int32_t start = getTimerMillis();
    int32_t elapsed = 0;
    bool first = true;
    for (;;) {
        NetworkASyncMessageImpl* message = nullptr;
        bool budgetSpent = false;
        {
            CriticalSectionGuard guard(&m_queueLock);
            // A drain further up the stack is running.
            if (first && m_queue.draining)
                return;
            m_queue.draining = true;
            if (!m_queue.head) {
                m_queue.draining = false;
                return;
            }
            if (elapsed > budgetMs) {
                budgetSpent = true;
                m_queue.draining = false;
            } else {
                message = m_queue.head;
                m_queue.head = message->next;
                if (!m_queue.head)
                    m_queue.tail = nullptr;
            }
        }
        if (budgetSpent) {
            // Messages are left: come back soon while the player has targets.
            if (hasRegisteredTargets())
                wakeMainThreadForAsyncMessages();
            return;
        }
        message->next = nullptr;
        bool completed = true;
        if (NetworkASync* target = findNetworkASync(*m_registry, message->targetId))
            completed = tbgc::enterRuntime([&] { message->run(target); });
        message->dispose();
        if (!completed) {
            // The heap is gone or aborted the message: the drain ends, and the next one may start.
            CriticalSectionGuard guard(&m_queueLock);
            m_queue.draining = false;
            return;
        }
        elapsed = getTimerMillis() - start;
        first = false;
    }
}

void CorePlayer::dropAsyncMessagesOfClosingPlayer()
{
    {
        CriticalSectionGuard guard(&m_queueLock);
        m_queue.draining = true;
    }
    // Targets are looked up without the queue lock held, so that the registry's lock is never taken
    // inside it.
    NetworkASyncMessageImpl* keptHead = nullptr;
    NetworkASyncMessageImpl* keptTail = nullptr;
    NetworkASyncMessageImpl* message = takeAll();
    while (message) {
        NetworkASyncMessageImpl* next = message->next;
        message->next = nullptr;
        NetworkASync* target = findNetworkASync(*m_registry, message->targetId);
        if (target && target->player() != this && !target->isFinished()) {
            (keptTail ? keptTail->next : keptHead) = message;
            keptTail = message;
        } else {
            message->dispose();
        }
        message = next;
    }
    CriticalSectionGuard guard(&m_queueLock);
    // The kept messages go before any that arrived meanwhile.
    if (keptHead) {
        keptTail->next = m_queue.head;
        if (!m_queue.head)
            m_queue.tail = keptTail;
        m_queue.head = keptHead;
    }
    m_queue.draining = false;
}

void CorePlayer::serviceNetworkObjects() { tapestry::serviceNetworkObjects(*m_registry, this); }

bool CorePlayer::canScriptAccess(const ScriptObject* object, bool report)
{
    SecurityContext* current = m_securityContexts.current();
    if (!current)
        return true;
    return object && current->canAccess(object->getSecurityContext(), report);
}

} // namespace tapestry
