/*
 * Keeps a registry of message targets, hands their messages to players, and takes the targets
 * down. A target registers itself when constructed and gets an id; messages carry that id, by
 * which the target can be looked up later. Cancelling only marks a target, and reapFinished
 * deletes it once it is idle too. The registry's lock guards the list and is taken again by nested
 * calls, such as a target's destructor during reaping, so it must be recursive.
 */
#include "runtime/foundation/platform/NetworkASync.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/NetworkSocket.h"
#include "runtime/platform/VmPlatform.h"

#include <vector>

namespace tapestry {

namespace {
std::atomic<ASyncManager*> s_instance { nullptr };
}

// ---- targets ----

NetworkASync::NetworkASync(ASyncPlayer* player, ASyncManager* registry)
    : m_player(player)
    , m_hasPlayer(player)
    , m_registry(registry ? registry : ASyncManager::instance())
{
    if (!m_registry)
        mvmplus::fatalStop("a message target was made without a message registry");
    m_registry->add(this);
}

NetworkASync::~NetworkASync()
{
    // Reaping unlinks a target before deleting it; an owner that deletes one directly must not leave
    // it in the list.
    if (!m_registry)
        return;
    CriticalSectionGuard guard(m_registry->lock());
    if (m_registryNode.isLinked())
        m_registry->m_targets.remove(this);
}

// Both are needed: an idle target that was not cancelled stays registered, and a cancelled one
// stays until its work has ended.
bool NetworkASync::isFinished() { return isIdle() && isCancelled(); }

void NetworkASync::onCancel() { }

URLStreamProvider* NetworkASync::asURLStreamProvider() { return nullptr; }

NetworkSocket* NetworkASync::asSocket() { return nullptr; }

void NetworkASync::abort() { }

void NetworkASync::waitFinished(int32_t, int32_t) { }

void NetworkASync::cancel()
{
    // The flag is set before the hook runs, so messages posted from onCancel or later are disposed
    // of.
    m_cancelled.store(true);
    onCancel();
}

void NetworkASync::postMessage(NetworkASyncMessageImpl* message, ASyncPlayer* player)
{
    // The message is given up in either case, disposed of here or queued, so the caller must not
    // use it afterwards. A player passed in takes precedence over the target's own.
    ASyncPlayer* destination = player ? player : m_player.load();
    if (isCancelled() || !destination) {
        message->dispose();
        return;
    }
    message->targetId = m_id;
    destination->enqueueAsyncMessage(message);
}

bool NetworkASync::postMessageIfRegistered(ASyncManager& registry, NetworkASyncMessageImpl* message, int32_t id)
{
    // The lock spans both the lookup and the post; otherwise reapFinished could delete the target
    // between them.
    CriticalSectionGuard guard(registry.lock());
    NetworkASync* target = findNetworkASync(registry, id);
    if (!target)
        return false;
    target->postMessage(message);
    return true;
}

ScriptPlayer* NetworkASync::movie() const
{
    uintptr_t hidden = m_hiddenMovie.load();
    return hidden == kNoMovie ? nullptr : reinterpret_cast<ScriptPlayer*>(hidden ^ kHiddenPointerMask);
}

void NetworkASync::setMovie(ScriptPlayer* movie)
{
    // Applying the same mask twice restores the pointer, which is how movie() reads it. Null is
    // stored as the mask itself and decodes to null again.
    m_hiddenMovie.store(reinterpret_cast<uintptr_t>(movie) ^ kHiddenPointerMask);
}

void URLStreamProvider::close(int32_t)
{
    if (URLStreamClient* client = streamClient())
        client->cancel();
}

NetworkASync* findNetworkASync(ASyncManager& registry, int32_t id)
{
    // The lock is released on return, so a caller that needs the target to stay alive must hold
    // the registry's lock itself, as postMessageIfRegistered does.
    CriticalSectionGuard guard(registry.lock());
    for (NetworkASync* target : registry.m_targets) {
        // A cancelled target counts as not found though it is still listed;
        // findCancelledNetworkASync is the lookup for those.
        if (target->m_id == id)
            return target->isCancelled() ? nullptr : target;
    }
    return nullptr;
}

NetworkASync* findCancelledNetworkASync(ASyncManager& registry, int32_t id)
{
    CriticalSectionGuard guard(registry.lock());
    for (NetworkASync* target : registry.m_targets) {
        if (target->m_id == id && target->isCancelled())
            return target;
    }
    return nullptr;
}

// ---- the registry ----

ASyncManager::ASyncManager()
{
    ASyncManager* none = nullptr;
    // The first registry becomes the shared instance and a later one leaves it in place. The
    // destructor likewise clears the slot only if it holds this registry.
    s_instance.compare_exchange_strong(none, this);
}

ASyncManager::~ASyncManager()
{
    ASyncManager* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
    // Targets still registered outlive the registry only as leaks; they must not reach it.
    CriticalSectionGuard guard(&m_lock);
    // With m_registry null, the target's destructor returns before it touches the lock or the
    // list.
    while (NetworkASync* target = m_targets.takeFirst())
        target->m_registry = nullptr;
}

ASyncManager* ASyncManager::instance() { return s_instance.load(); }

void ASyncManager::add(NetworkASync* target)
{
    CriticalSectionGuard guard(&m_lock);
    // The id is given under the lock, so two targets made at once get different ones. Insertion at
    // the front makes walks go from newest to oldest.
    target->m_id = ++m_lastId;
    m_targets.pushFront(target);
}

// The guard is a member, so the registry stays locked for as long as the iteration object lives.
ASyncManager::PlayerIteration::PlayerIteration(ASyncManager& registry, ASyncPlayer* player)
    : m_guard(registry.lock())
    , m_cursor(registry.m_targets.first())
    , m_player(player)
{
}

NetworkASync* ASyncManager::PlayerIteration::nextForPlayer()
{
    while (NetworkASync* target = m_cursor) {
        // The cursor moves on before the target is handed out, so the caller may remove that
        // target. A null m_player matches every target.
        m_cursor = TargetList::next(target);
        if (!m_player || target->player() == m_player)
            return target;
    }
    return nullptr;
}

void ASyncManager::reapFinished(ASyncPlayer* player)
{
    CriticalSectionGuard guard(&m_lock);
    NetworkASync* target = m_targets.first();
    while (target) {
        // The successor is read first because the target may be deleted below.
        NetworkASync* next = m_targets.next(target);
        ASyncPlayer* owner = target->player();
        // Only a target with a different, still present player is spared. One whose player was
        // cleared, or a call with a null player, passes this test.
        bool boundElsewhere = target->hasPlayer() && owner && player && owner != player;
        // A target that a shutdown still waits for is reaped after the shutdown.
        bool awaited = target->m_shutdownPlayer;
        if (!boundElsewhere && !awaited && target->isFinished()) {
            m_targets.remove(target);
            delete target;
        } else {
            // A target that cannot be reaped yet but whose player is closing has its stream
            // closed, so that a later pass can find it finished.
            if (owner && owner->isClosing()) {
                if (URLStreamProvider* provider = target->asURLStreamProvider())
                    provider->close(0);
            }
        }
        target = next;
    }
}

void ASyncManager::cancelAll()
{
    CriticalSectionGuard guard(&m_lock);
    for (NetworkASync* target : m_targets)
        target->cancel();
}

void ASyncManager::closeMovieStreams(ScriptPlayer* movie, bool includeTagged)
{
    struct Item {
        URLStreamProvider* provider;
        NetworkSocket* socket;
    };
    std::vector<Item> items;
    {
        CriticalSectionGuard guard(&m_lock);
        for (NetworkASync* target : m_targets) {
            URLStreamProvider* provider = target->asURLStreamProvider();
            URLStreamClient* client = provider ? provider->streamClient() : nullptr;
            // A target matched only by its own movie may have no provider, so the item can hold
            // null there.
            if ((client && client->movie() == movie) || (includeTagged && target->movie() == movie))
                items.push_back({ provider, target->asSocket() });
        }
    }
    // Cancelling and closing may block or call back, so they run with the registry unlocked.
    for (const Item& item : items) {
        if (URLStreamClient* client = item.provider ? item.provider->streamClient() : nullptr)
            client->cancel();
        else if (includeTagged && item.socket)
            item.socket->setState(NetworkSocket::Closed, false);
    }
}

void ASyncManager::cancelUnfinishedStreams(ASyncPlayer* player)
{
    CriticalSectionGuard guard(&m_lock);
    for (NetworkASync* target : m_targets) {
        if (target->player() != player)
            continue;
        URLStreamProvider* provider = target->asURLStreamProvider();
        URLStreamClient* client = provider ? provider->streamClient() : nullptr;
        if (client && !client->isComplete())
            client->cancel();
    }
}

void ASyncManager::cancelForShutdown(NetworkASync* target)
{
    // The stream's client is cancelled before the target that provides it.
    URLStreamProvider* provider = target->asURLStreamProvider();
    if (URLStreamClient* client = provider ? provider->streamClient() : nullptr)
        client->cancel();
    target->cancel();
}

void ASyncManager::shutdownPlayer(ASyncPlayer* player)
{
    // The player's targets, marked so that they stay the shutdown's (and are not reaped elsewhere)
    // after they lose their player. The calls below run without the lock: they may block.
    std::vector<NetworkASync*> targets;
    {
        CriticalSectionGuard guard(&m_lock);
        for (NetworkASync* target : m_targets) {
            if (target->player() == player) {
                target->m_shutdownPlayer = player;
                targets.push_back(target);
            }
        }
    }

    // This records whether any target had to be aborted. If none had, all are cancelled at once
    // below without waiting.
    bool busy = false;
    for (NetworkASync* target : targets) {
        if (!target->isIdle()) {
            target->abort();
            busy = true;
        }
    }
    player->dropAsyncMessagesOfClosingPlayer();

    if (!busy) {
        for (NetworkASync* target : targets) {
            if (!target->isCancelled())
                cancelForShutdown(target);
        }
    } else {
        // The deadline covers all targets together; the remaining time is worked out anew for each
        // pass, not for each target.
        int32_t deadline = player->getTimerMillis() + kShutdownWaitMs;
        for (int32_t remaining = kShutdownWaitMs; remaining >= 1; remaining = deadline - player->getTimerMillis()) {
            busy = false;
            for (NetworkASync* target : targets) {
                // This happens once per target, since cancelling sets the flag. Clearing the
                // player leaves later messages without a default destination.
                if (!target->isCancelled()) {
                    cancelForShutdown(target);
                    target->m_player.store(nullptr);
                }
                if (!target->isIdle()) {
                    target->waitFinished(remaining, kShutdownWaitMs);
                    busy = true;
                }
            }
            // A target that was waited for still counts as busy in that pass, so the loop ends
            // only after a pass that found all of them idle.
            if (!busy)
                break;
            sleepMs(kShutdownPollMs);
        }
    }

    CriticalSectionGuard guard(&m_lock);
    // The marks must go before reaping, which skips marked targets, and one lock covers both steps
    // so that no other reaping comes between. Targets still busy after the deadline stay
    // registered for a later pass.
    for (NetworkASync* target : targets)
        target->m_shutdownPlayer = nullptr;
    reapFinished(player);
}

} // namespace tapestry
