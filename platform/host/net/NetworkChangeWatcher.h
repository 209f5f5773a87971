#pragma once

#include "platform/host/runloop/RunLoop.h"
#include "runtime/platform/Result.h"

#include <cstddef>
#include <functional>

namespace tapestry {

// Watches the system's network configuration over a netlink route socket (links, addresses and
// routes of IPv4 and IPv6) and calls its task on the run loop once for each batch of changes that
// arrives. The player's network-change monitor is built over it.
class NetworkChangeWatcher {
public:
    using Task = std::function<void()>;

    NetworkChangeWatcher() = default;
    ~NetworkChangeWatcher();
    NetworkChangeWatcher(const NetworkChangeWatcher&) = delete;
    NetworkChangeWatcher& operator=(const NetworkChangeWatcher&) = delete;

    // Opens the socket and watches it on the loop (the loop must outlive the watcher or its stop).
    Status start(RunLoop& loop, Task onChange);
    void stop();
    bool isRunning() const { return m_fd != -1; }
    int descriptor() const { return m_fd; }

    // Reads what the socket holds without waiting; true when a change of a link, an address or a
    // route was among it.
    bool drain();

    // Whether a buffer of netlink messages reports a change of a link, an address or a route.
    // Truncated or malformed messages end the walk.
    static bool holdsChange(const void* bytes, size_t length);

private:
    int m_fd = -1;
    RunLoop* m_loop = nullptr;
    RunLoop::WatchId m_watch {};
    Task m_task;
};

} // namespace tapestry
