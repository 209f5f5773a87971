#pragma once

#include "runtime/rtmfp/RtmfpHost.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace tapestry::test {

// A host on its own thread (the connection thread): connect, then the loop.
class HostThread {
public:
    explicit HostThread(RtmfpConnectionSide* side)
        : host(side)
    {
    }
    ~HostThread()
    {
        host.close();
        if (thread.joinable())
            thread.join();
    }
    void start(const std::string& hostName, int32_t port, const std::string& url)
    {
        thread = std::thread([this, hostName, port, url] {
            int32_t ok = host.connect(hostName, port, url);
            connected.store(ok);
            started.store(true);
            if (ok)
                loopResult.store(host.runLoop());
        });
        while (!started.load())
            std::this_thread::yield();
    }
    // Runs on the loop's thread and waits.
    template <typename F> void onLoop(F function) { host.callOnIoThread(std::function<void()>(function)); }

    RtmfpHost host;
    std::thread thread;
    std::atomic<bool> started { false };
    std::atomic<int32_t> connected { -1 };
    std::atomic<int32_t> loopResult { 99 };
};

} // namespace tapestry::test
