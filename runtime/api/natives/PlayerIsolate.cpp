#include "runtime/api/natives/PlayerIsolate.h"

#include "runtime/api/natives/WorkerClass.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/PrivilegeHook.h"
#include "runtime/player/ScriptTimeout.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/WorkerPlatform.h"
#include "runtime/services/FileObject.h"
#include "runtime/services/NativeApplicationObject.h"
#include "runtime/stage/StageTimelineHost.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/workers/Aggregate.h"
#include "runtime/vm/workers/SafepointManager.h"

#include <vector>

namespace tapestry {

namespace {

PlayerMvmCore* currentPlayerCore() { return dynamic_cast<PlayerMvmCore*>(mvmplus::MvmCore::currentCore()); }

// Runs one step of a worker's thread under an exception frame of its core: an error that escapes
// the step ends the worker in the exception state. False when the step did not finish.
template <class Step> bool workerStep(PlayerMvmCore* core, Aggregate* owner, Isolate* isolate, Step&& step)
{
    mvmplus::ExceptionFrame frame(core);
    try {
        step();
        frame.endTryFrame();
        return true;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        owner->setIsolateState(isolate, Isolate::kException);
        return false;
    }
}

// The stage of a worker's player: its display list, shown by no window and never painted. The
// player's frame tick steps the root movie on it, so the worker's frames, enter-frame events and
// timers go on as a player's with a screen do.
class WorkerStageDisplay final : public PlayerDisplay {
public:
    explicit WorkerStageDisplay(DisplayList& list)
        : m_list(list)
    {
    }
    bool hasWindowHost() const override { return false; }
    void repaint() override { }
    DisplayList* displayList() const override { return &m_list; }

private:
    DisplayList& m_list;
};

} // namespace

int32_t workerContentVersion(CorePlayer* player)
{
    if (!player)
        return ASyncPlayer::kLatestContentVersion;
    return player->rootMovieVersion() > 0 ? player->rootMovieVersion() : player->contentVersion();
}

void terminateCallingWorker(mvmplus::Toplevel* toplevel)
{
    PlayerMvmCore* core = toplevel ? dynamic_cast<PlayerMvmCore*>(toplevel->core()) : nullptr;
    PlayerIsolate* isolate = core ? PlayerIsolate::of(core) : nullptr;
    if (!isolate || !isolate->parentId() || core->player()->isPrimary())
        return;
    isolate->aggregate()->terminateIsolate(isolate->id(), toplevel);
}

IsolateMessageTarget::IsolateMessageTarget(CorePlayer* player, PlayerMvmCore* core, ASyncManager* registry)
    : NetworkASync(player, registry)
    , m_player(player)
    , m_core(core)
{
}

std::vector<mvmplus::Toplevel*> IsolateMessageTarget::liveToplevels() const
{
    std::vector<mvmplus::Toplevel*> live;
    if (!m_player || !m_core || m_player->isClosing() || m_player->abortRequested())
        return live;
    for (PlayerToplevel* toplevel : m_core->toplevels())
        live.push_back(toplevel);
    return live;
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
    // The worker's player is made under the parent's root player, which outlives every worker (a
    // worker's own player goes with its thread, perhaps before a worker it started runs).
    m_parentPlayer = player && player->primaryPlayer() ? player->primaryPlayer() : player;
    if (player) {
        m_contentVersion = workerContentVersion(player);
        if (player->rootSecurityContext)
            if (const char* rootUrl = player->rootSecurityContext->url().url())
                m_url = rootUrl;
        if (player->platformServices().workerPlatform)
            m_platform = player->platformServices().workerPlatform();
    }
    if (core) {
        m_api = core->apiLibrary();
        m_debugFlag = core->debuggingEnabled();
    }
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

void PlayerIsolate::setRootUrl(PlayerMvmCore* core)
{
    CorePlayer* player = core ? core->player() : nullptr;
    NativeApplicationObject* application = player ? player->platformServices().application : nullptr;
    FileObject* directory = application ? application->applicationDirectory() : nullptr;
    if (!directory || !directory->hasPath())
        return;
    m_rootUrl = directory->nativePath();
    m_rootUrlFlag = core->playerSettings().rootUrlFlag;
}

bool PlayerIsolate::isDone() const
{
    CorePlayer* player = m_player.load();
    return !player || player->isClosing() || player->abortRequested();
}

void PlayerIsolate::stop()
{
    if (m_platform)
        m_platform->stop();
    CorePlayer* player = m_player.load();
    if (!player || player->isClosing() || player->abortRequested())
        return;
    cancelMessageTarget();
    resumeTimeoutClock();
}

void PlayerIsolate::setTimeoutClock(ScriptTimeout* clock)
{
    SafepointAwareLocker locker(&m_timeoutLock);
    m_timeoutClock = clock;
}

void PlayerIsolate::resumeTimeoutClock()
{
    // Under the lock, so the core (and its clock) cannot go meanwhile.
    SafepointAwareLocker locker(&m_timeoutLock);
    if (m_timeoutClock)
        m_timeoutClock->resume();
}

void PlayerIsolate::cancelMessageTarget()
{
    // Under the registry's lock, so that the target is not reaped meanwhile and no message is posted
    // to it half-way.
    CriticalSectionGuard guard(m_asyncManager->lock());
    if (NetworkASync* target = findNetworkASync(*m_asyncManager, m_targetId.load()))
        target->cancel();
}

void PlayerIsolate::workerFailed()
{
    Aggregate* owner = aggregate();
    owner->setIsolateState(this, kException);
    m_player.store(nullptr);
    owner->isolateFinished(this);
}

void PlayerIsolate::doRun()
{
    // Without the platform's worker player, or a parent to make it under, the worker ends at once as
    // one whose script failed, so that nothing waits for it.
    CorePlayer* parent = m_parentPlayer;
    if (!m_platform || !parent || !parent->globals()) {
        workerFailed();
        return;
    }
    // The thread enters the runtime once for the whole run; a heap that is gone, or an out-of-memory
    // abort that ends the run early, ends the worker as failed.
    bool finished = false;
    tbgc::enterRuntime([&] { finished = runWorker(parent); });
    if (!finished)
        workerFailed();
}

bool PlayerIsolate::runWorker(CorePlayer* parent)
{
    auto* gc = new tbgc::GC(tbgc::GCHeap::instance(), tbgc::GCConfig());
    CorePlayer* player = nullptr;
    {
        tbgc::GCEnterScope scope(gc);
        player = m_platform->createPlayer(parent, gc);
        if (player && player->needsShutdown()) {
            m_platform->deletePlayer(player);
            player = nullptr;
        }
        scope.unlockWithoutEdgeWork();
    }
    if (!player) {
        delete gc;
        return false;
    }
    m_player.store(player);
    Aggregate* owner = aggregate();
    bool made = false;
    {
        PlayerEntry entry(player, false);
        entry.run([&] { made = makeWorkerCore(player); });
    }
    if (made) {
        if (state() <= kRunning)
            owner->setIsolateState(this, kRunning);
        PlayerEntry entry(player, false);
        entry.run([&] { feedMovie(player); });
    }
    if (made)
        runWorkerLoop(player);
    tearDownWorker(player, gc);
    return true;
}

bool PlayerIsolate::makeWorkerCore(CorePlayer* player)
{
    Aggregate* owner = aggregate();
    m_workerCore = std::make_unique<PlayerMvmCore>(player, m_debugFlag, m_api);
    PlayerMvmCore* core = m_workerCore.get();
    setTimeoutClock(core->scriptTimeout());
    return workerStep(core, owner, this, [&] {
        owner->attachCore(core, this);
        m_movie = std::make_unique<ScriptPlayer>(player);
        m_movie->setMainMovie(true);
        m_displayList = std::make_unique<DisplayList>(player, nullptr);
        m_timelineHost = std::make_unique<StageTimelineHost>(*m_displayList, *player);
        m_movie->setHost(m_timelineHost.get());
        // The worker's stage: the root movie plays on its display list, which the player's frame
        // tick steps.
        m_displayList->initRootMovie(m_movie.get());
        player->displayListManager().add(m_displayList.get());
        player->attachStage(
            std::make_unique<WorkerStageDisplay>(*m_displayList), std::make_unique<ScriptPlayerMovie>(*m_movie));
        player->setReadyToPlay(true);
        setUpSecurity(player);
        core->setPlayerSettings(PlayerMvmCore::PlayerSettings { m_rootUrlFlag });
        // The worker's privileges: the phone's rule, and with the worker's flag every privilege for
        // the application's own code (the worker's context when it kept the application sandbox).
        SecurityContext* own = m_securityContext && m_securityContext->getSandboxType() == kSandboxApplication
            ? m_securityContext
            : nullptr;
        m_privilegeHook = std::make_unique<PrivilegeHook>(m_rootUrlFlag != 0, own);
        core->setPrivilegeHook(m_privilegeHook.get());
        m_platform->preparePlayer(player);
        // The application object of the worker: no id of its own; its root directory only in the
        // application sandbox.
        m_application = std::make_unique<NativeApplicationObject>(std::string(), std::string());
        if (m_securityContext && m_securityContext->getSandboxType() == kSandboxApplication && !m_rootUrl.empty())
            m_application->setApplicationDirectory(std::make_unique<FileObject>(m_rootUrl));
        core->setName("[Worker]");
        player->platformServices().application = m_application.get();
        core->createPlayerToplevel();
    });
}

void PlayerIsolate::setUpSecurity(CorePlayer* player)
{
    // The worker's context comes from its player's table, for the parent's movie URL in the parent's
    // sandbox, and in the requested one when that is lower.
    const std::string url = m_url.empty() ? std::string("app:/[Worker]") : m_url;
    SecurityContextTable& table = player->securityContexts();
    SecurityContext* context
        = table.findOrCreateForSandbox(url.c_str(), m_contentVersion, m_parentSandbox, m_movie.get());
    if (context && m_requestedSandbox < context->getSandboxType())
        context = table.findOrCreateForSandbox(url.c_str(), m_contentVersion, m_requestedSandbox, m_movie.get());
    // The context stands for the worker's root movie (the application context of a fresh table has
    // no movie yet).
    if (context && !context->getScriptPlayer())
        context->setScriptPlayer(m_movie.get());
    m_securityContext = context;
    player->rootSecurityContext = m_securityContext;
    player->setRootUrl(url.c_str());
    m_movie->setUrl(url.c_str());
    // A movie without a version of its own takes the one in its header.
    if (player->rootMovieVersion() == 0 && codeLength() > 3)
        player->setRootMovieVersion(code()[3]);
}

void PlayerIsolate::feedMovie(CorePlayer* player)
{
    PlayerMvmCore* core = m_workerCore.get();
    workerStep(core, aggregate(), this, [&] {
        if (state() > kRunning)
            return;
        registerMessageTarget(player, core);
        // The movie's bytes are its complete data: its first frame (its code and its classes) plays
        // at once.
        const auto length = static_cast<int32_t>(codeLength());
        m_movie->setRequestFlags(ScriptPlayer::kRequestStartAtOnce);
        m_movie->setParentVersion(m_contentVersion);
        m_movie->setBytesTotal(length);
        if (length > 0)
            m_movie->pushData(code(), length, true);
        m_movie->streamEnd();
        m_movie->loadComplete(true, m_contentVersion);
        // The first frame's phase: the root's script object (the movie's document class) is made
        // now, before the run loop delivers the first message to it.
        core->executeQueuedActions();
    });
}

void PlayerIsolate::runWorkerLoop(CorePlayer* player)
{
    // Bytes the loader could not take as a movie end the worker without running it.
    if (state() > kRunning || player->abortRequested() || !m_movie->headerParsed() || m_movie->loadFailed()
        || m_movie->loadError() != 0)
        return;
    if (!m_platform->run(player))
        aggregate()->setIsolateState(this, kException);
}

void PlayerIsolate::tearDownWorker(CorePlayer* player, tbgc::GC* gc)
{
    Aggregate* owner = aggregate();
    m_securityContext = nullptr;
    owner->detachCore(this);
    m_player.store(nullptr);
    {
        tbgc::GCEnterScope scope(gc);
        cancelMessageTarget();
        if (m_displayList) {
            player->setReadyToPlay(false);
            player->attachStage(nullptr, nullptr);
            player->displayListManager().remove(m_displayList.get());
            m_displayList->initRootMovie(nullptr);
        }
        player->close();
        setTimeoutClock(nullptr);
        m_workerCore.reset();
        m_privilegeHook.reset();
        // The table's contexts go with the player; none keeps the movie.
        for (SecurityContext* context : player->securityContexts().contexts()) {
            if (context->getScriptPlayer() == m_movie.get())
                context->setScriptPlayer(nullptr);
        }
        player->rootSecurityContext = nullptr;
        m_movie.reset();
        m_timelineHost.reset();
        m_displayList.reset();
        player->platformServices().application = nullptr;
        m_application.reset();
        m_platform->deletePlayer(player);
        scope.unlockWithoutEdgeWork();
    }
    delete gc;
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

void PlayerIsolate::bindPrimordialCore(CorePlayer* player, PlayerMvmCore* core)
{
    Aggregate* owner = aggregate();
    if (targetId() < 0)
        registerMessageTarget(player, core);
    owner->setCore(core, this);
    owner->setIsolateState(this, kRunning);
    setTimeoutClock(core->scriptTimeout());
    // The aggregate and this isolate outlive the binding (unbindPrimordialCore takes it away first).
    if (ScriptTimeout* watchdog = core->scriptTimeout()) {
        watchdog->setInterruptFollowUp([owner, this] {
            owner->stopRunningIsolatesAtNextPoll();
            wakeWaiters();
        });
    }
}

void PlayerIsolate::unbindPrimordialCore(PlayerMvmCore* core)
{
    if (ScriptTimeout* watchdog = core ? core->scriptTimeout() : nullptr)
        watchdog->setInterruptFollowUp(nullptr);
    setTimeoutClock(nullptr);
    aggregate()->detachCore(this);
    aggregate()->isolateFinished(this);
}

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
