/*
 * Passes the watcher's reports to onNetworkChanged; starting a running watcher changes nothing.
 */
#include "platform/ios/runtime/HostNetworkChangeMonitor.h"

namespace tapestry {

void HostNetworkChangeMonitor::start()
{
    if (m_watcher.isRunning())
        return;
    (void)m_watcher.start(m_loop, [this] { onNetworkChanged(); });
}

} // namespace tapestry
