#pragma once

#include <cstdint>
#include <memory>

namespace tapestry {

class CorePlayer;
class RunLoop;

// Drains the messages other threads queued for a player that does not play: service() (any thread)
// schedules the drain on the main run loop, which keeps the object alive until it has run; the drain
// has a budget of one hour and enters the player for each message itself.
class ServiceASyncOnMainThread : public std::enable_shared_from_this<ServiceASyncOnMainThread> {
public:
    static constexpr int32_t kBudgetMs = 3600000;

    // Null for a null player.
    static std::shared_ptr<ServiceASyncOnMainThread> create(CorePlayer* player);
    void service(RunLoop& mainLoop);
    void doService();

    explicit ServiceASyncOnMainThread(CorePlayer* player)
        : m_corePlayer(player)
    {
    }

private:
    CorePlayer* m_corePlayer;
};

} // namespace tapestry
