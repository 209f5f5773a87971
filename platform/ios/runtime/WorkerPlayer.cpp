#include "platform/ios/runtime/WorkerPlayer.h"

#include "platform/ios/runtime/CTPlatformFactory.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/PlayerEntry.h"

namespace tapestry {

WorkerPlayer::WorkerPlayer(CTGlobals& globals, tbgc::GC* gc, CorePlayer* primaryPlayer)
    : CTPlayer(globals, gc, {}, {}, primaryPlayer)
{
}

WorkerPlayer::~WorkerPlayer() { m_window.reset(); }

void WorkerPlayer::tickFromDisplayLink()
{
    ++m_ticks;
    // A playing worker ticks as the platform player does (the frame tick, then its transfers and
    // network objects), taking its messages in the tick; before its movie plays, only the messages
    // are taken.
    if (isPlaying() && rootMovie()) {
        CTPlayer::tickFromDisplayLink();
        return;
    }
    PlayerEntry entry(this, false);
    entry.run([this] { processAsyncMessages(0); });
}

void WorkerPlayer::setUpWindow()
{
    // A worker's player shows no view.
    if (!m_window)
        m_window.reset(platformFactory().createWindow(this, nullptr, 0));
}

HeadlessWorkerPlatform::~HeadlessWorkerPlatform() { m_runLoop.stop(); }

CorePlayer* HeadlessWorkerPlatform::createPlayer(CorePlayer* parent, tbgc::GC* gc)
{
    CTGlobals* globals = parent ? parent->globals() : nullptr;
    if (!globals)
        return nullptr;
    CorePlayer* primary = parent->primaryPlayer() ? parent->primaryPlayer() : parent;
    auto* player = new WorkerPlayer(*globals, gc, primary);
    m_runLoop.setPlayer(player);
    return player;
}

void HeadlessWorkerPlatform::preparePlayer(CorePlayer* player)
{
    if (!player)
        return;
    player->installPlatformFactory(std::make_unique<WorkerPlatformFactory>());
    if (auto* worker = dynamic_cast<WorkerPlayer*>(player))
        worker->setUpWindow();
}

bool HeadlessWorkerPlatform::run(CorePlayer*) { return m_runLoop.run(); }

void HeadlessWorkerPlatform::deletePlayer(CorePlayer* player)
{
    m_runLoop.setPlayer(nullptr);
    delete player;
}

std::unique_ptr<WorkerPlatform> HeadlessWorkerPlatform::make() { return std::make_unique<HeadlessWorkerPlatform>(); }

} // namespace tapestry
