#pragma once

#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/NetworkASync.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tapestry {

// A player whose main thread is the test's: messages wait in a list until the test drains them.
class QueuePlayer final : public ASyncPlayer {
public:
    explicit QueuePlayer(ASyncManager& registry)
        : m_registry(registry)
    {
    }
    void enqueueAsyncMessage(NetworkASyncMessageImpl* message) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.push_back(message);
    }
    void dropAsyncMessagesOfClosingPlayer() override { drain(false); }
    int32_t getTimerMillis() override { return getTimerMs(); }
    bool isClosing() override { return false; }
    URLStreamTransfer* makeURLStreamTransfer(URLStreamCallback* client) override
    {
        return transfers ? transfers(this, client) : nullptr;
    }
    // The provider of the player's transfers (none: the in-process one).
    std::function<URLStreamTransfer*(ASyncPlayer* player, URLStreamCallback* client)> transfers;

    // Runs (or, with run false, drops) the queued messages; a message runs only while its target is
    // registered.
    void drain(bool run = true)
    {
        std::vector<NetworkASyncMessageImpl*> messages;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            messages.swap(m_messages);
        }
        for (NetworkASyncMessageImpl* message : messages) {
            NetworkASync* target = run ? findNetworkASync(m_registry, message->targetId) : nullptr;
            if (target)
                message->run(target);
            message->dispose();
        }
    }

    size_t pending()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages.size();
    }

private:
    ASyncManager& m_registry;
    std::mutex m_lock;
    std::vector<NetworkASyncMessageImpl*> m_messages;
};

// Polls done for up to five seconds of real time.
inline bool waitUntil(const std::function<bool()>& done)
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

} // namespace tapestry
