/*
 * Opens and closes the bracket round a call into a player. The constructor's checks may leave it
 * closed, and only an open bracket is counted in the per-thread counters.
 */
#include "runtime/player/PlayerEntry.h"

#include "runtime/player/CorePlayer.h"

namespace tapestry {

namespace {

thread_local int32_t t_depth = 0;
thread_local int64_t t_opened = 0;

} // namespace

int32_t PlayerEntry::depth() { return t_depth; }

int64_t PlayerEntry::openedOnThread() { return t_opened; }

PlayerEntry::PlayerEntry(CorePlayer* player, bool needsStage)
{
    if (player && needsStage && !player->stageDisplay())
        return;
    if (player && player->needsShutdown()) {
        player->shutdownNow();
        return;
    }
    // The lock is held across both the heap check and the frame's construction, and each way out
    // releases it.
    tbgc::globalInitLock().lock();
    if (tbgc::heapUnavailable()) {
        tbgc::globalInitLock().unlock();
        return;
    }
    m_frame.emplace();
    tbgc::globalInitLock().unlock();
    m_context.emplace();
    if (player && player->gc())
        m_scope.create(player->gc());
    m_open = true;
    ++t_depth;
    // Unlike the depth, this count is not lowered by the destructor.
    ++t_opened;
}

PlayerEntry::~PlayerEntry()
{
    if (m_open)
        --t_depth;
    // After an abort the scope was unwound with the thread's frame; otherwise leave with the edge work.
    if (m_open && !m_aborted)
        m_scope.destroy();
}

} // namespace tapestry
