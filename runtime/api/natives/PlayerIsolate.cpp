#include "runtime/api/natives/PlayerIsolate.h"

#include "runtime/api/natives/WorkerClass.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/workers/Aggregate.h"
#include "runtime/vm/workers/SafepointManager.h"

#include <vector>

namespace tapestry {

namespace {

PlayerMvmCore* currentPlayerCore() { return dynamic_cast<PlayerMvmCore*>(mvmplus::MvmCore::currentCore()); }

} // namespace

int32_t workerContentVersion(CorePlayer* player)
{
    if (!player)
        return ASyncPlayer::kLatestContentVersion;
    return player->rootMovieVersion() > 0 ? player->rootMovieVersion() : player->contentVersion();
}

IsolateMessageTarget::IsolateMessageTarget(CorePlayer* player, PlayerMvmCore* core, ASyncManager* registry)
    : NetworkASync(player, registry)
    , m_player(player)
    , m_core(core)
{
}

mvmplus::Toplevel* IsolateMessageTarget::liveToplevel() const
{
    if (!m_player || !m_core || m_player->isClosing() || m_player->abortRequested())
        return nullptr;
    std::vector<PlayerToplevel*> toplevels = m_core->toplevels();
    return toplevels.empty() ? nullptr : toplevels.front();
}

PlayerIsolate::PlayerIsolate(int32_t id, int32_t parentId, Aggregate* aggregate)
    : Isolate(id, parentId, aggregate)
    , m_asyncManager(ASyncManager::instance())
{
    PlayerMvmCore* core = currentPlayerCore();
    CorePlayer* player = core ? core->player() : nullptr;
    m_player.store(player);
    if (player)
        m_asyncManager = &player->registry();
    if (!parentId) {
        m_parentPlayer = player;
        if (player)
            registerMessageTarget(player, core);
        return;
    }
    m_parentPlayer = player;
    if (player)
        m_contentVersion = workerContentVersion(player);
    if (auto* parent = dynamic_cast<PlayerIsolate*>(aggregate->getIsolate(parentId))) {
        m_rootUrl = parent->m_rootUrl;
        m_rootUrlFlag = parent->m_rootUrlFlag;
        m_debugFlag = parent->m_debugFlag;
    }
    if (core) {
        if (auto* toplevel = dynamic_cast<PlayerToplevel*>(mvmplus::MvmCore::currentToplevel())) {
            if (SecurityContext* context = toplevel->currentSecurityContext())
                m_parentSandbox = context->getSandboxType();
        }
    }
}

PlayerIsolate::~PlayerIsolate()
{
    SafepointAwareLocker locker(&m_listenerLock);
    m_stateListeners.clear();
}

Isolate* PlayerIsolate::create(int32_t id, int32_t parentId, Aggregate* aggregate)
{
    return new PlayerIsolate(id, parentId, aggregate);
}

PlayerIsolate* PlayerIsolate::of(mvmplus::MvmCore* core) { return dynamic_cast<PlayerIsolate*>(Isolate::of(core)); }

void PlayerIsolate::setRootUrl(const std::string& url, uint8_t flag)
{
    m_rootUrl = url;
    m_rootUrlFlag = flag;
}

bool PlayerIsolate::isDone() const
{
    CorePlayer* player = m_player.load();
    return !player || player->isClosing() || player->abortRequested();
}

void PlayerIsolate::stop()
{
    CorePlayer* player = m_player.load();
    if (!player || player->isClosing() || player->abortRequested())
        return;
    if (NetworkASync* target = findNetworkASync(*m_asyncManager, m_targetId.load()))
        target->cancel();
}

void PlayerIsolate::doRun()
{
    // No worker player can be made in this runtime: the worker ends at once, as one whose script
    // failed, so that nothing waits for it.
    Aggregate* owner = aggregate();
    owner->setIsolateState(this, kException);
    m_player.store(nullptr);
    owner->isolateFinished(this);
}

void PlayerIsolate::onStateChanged(int32_t state)
{
    if (state != kRunning && state != kTerminated && state != kException)
        return;
    SafepointAwareLocker locker(&m_listenerLock);
    for (const auto& [listenerId, listened] : m_stateListeners) {
        NetworkASyncMessageImpl* message = newWorkerStateMessage(this, state);
        if (!NetworkASync::postMessageIfRegistered(*m_asyncManager, message, listenerId))
            message->dispose();
        (void)listened;
    }
}

void PlayerIsolate::setRequestedSandbox(bool giveAppPrivileges) { m_requestedSandbox = giveAppPrivileges ? 5 : 2; }

void PlayerIsolate::registerMessageTarget(CorePlayer* player, PlayerMvmCore* core)
{
    if (!m_player.load())
        m_player.store(player);
    auto* target = new IsolateMessageTarget(player, core, m_asyncManager);
    m_targetId.store(target->id());
}

bool PlayerIsolate::postToPlayer(NetworkASyncMessageImpl* message)
{
    if (NetworkASync::postMessageIfRegistered(*m_asyncManager, message, m_targetId.load()))
        return true;
    message->dispose();
    return false;
}

void PlayerIsolate::addStateListener(int32_t listenerTargetId)
{
    SafepointAwareLocker locker(&m_listenerLock);
    m_stateListeners[listenerTargetId] = this;
}

void PlayerIsolate::removeStateListener(int32_t listenerTargetId)
{
    SafepointAwareLocker locker(&m_listenerLock);
    m_stateListeners.erase(listenerTargetId);
}

size_t PlayerIsolate::stateListenerCount()
{
    SafepointAwareLocker locker(&m_listenerLock);
    return m_stateListeners.size();
}

} // namespace tapestry
