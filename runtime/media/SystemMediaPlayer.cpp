/*
 * Holds one factory for the whole process and makes players through it; with none set, creation
 * answers null.
 */
#include "runtime/media/SystemMediaPlayer.h"

#include <atomic>

namespace tapestry {

namespace {

std::atomic<SystemMediaPlayerFactory> g_systemMediaPlayerFactory { nullptr };

} // namespace

void setSystemMediaPlayerFactory(SystemMediaPlayerFactory factory) { g_systemMediaPlayerFactory.store(factory); }

std::unique_ptr<SystemMediaPlayer> createSystemMediaPlayer(const SystemMediaItem& item)
{
    // Loading once makes the test and the call use the same pointer.
    SystemMediaPlayerFactory factory = g_systemMediaPlayerFactory.load();
    return factory ? factory(item) : nullptr;
}

} // namespace tapestry
