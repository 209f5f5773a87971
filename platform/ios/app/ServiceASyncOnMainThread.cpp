/*
 * Lets another thread have the player's queued messages processed by a task on the given run loop.
 * The task holds the player by a bare pointer, so the player must outlive it.
 */
#include "platform/ios/app/ServiceASyncOnMainThread.h"

#include "platform/host/runloop/RunLoop.h"
#include "runtime/player/CorePlayer.h"

namespace tapestry {

std::shared_ptr<ServiceASyncOnMainThread> ServiceASyncOnMainThread::create(CorePlayer* player)
{
    if (!player)
        return nullptr;
    return std::make_shared<ServiceASyncOnMainThread>(player);
}

void ServiceASyncOnMainThread::service(RunLoop& mainLoop)
{
    // Needs an object already owned by a shared_ptr, as create() returns; otherwise this throws.
    std::shared_ptr<ServiceASyncOnMainThread> self = shared_from_this();
    mainLoop.post([self] { self->doService(); });
}

void ServiceASyncOnMainThread::doService() { m_corePlayer->processAsyncMessages(kBudgetMs); }

} // namespace tapestry
