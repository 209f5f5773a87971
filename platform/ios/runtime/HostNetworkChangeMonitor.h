#pragma once

#include "platform/host/net/NetworkChangeWatcher.h"
#include "runtime/player/NetworkChangeMonitor.h"

namespace tapestry {

class RunLoop;

// The player's network-change monitor over the system's route socket: each batch of link, address or
// route changes the watcher reports on the run loop is the player's network-change notice.
class HostNetworkChangeMonitor final : public NetworkChangeMonitor {
public:
    HostNetworkChangeMonitor(CorePlayer* player, RunLoop& loop)
        : NetworkChangeMonitor(player)
        , m_loop(loop)
    {
    }
    ~HostNetworkChangeMonitor() override { stop(); }

    // Watching starts once; a socket that cannot be opened leaves the monitor idle.
    void start() override;
    void stop() override { m_watcher.stop(); }
    bool isRunning() const { return m_watcher.isRunning(); }

private:
    RunLoop& m_loop;
    NetworkChangeWatcher m_watcher;
};

} // namespace tapestry
