#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tapestry {

// The ticks of the display a stage is shown on. Whoever keeps the display's refresh (the shell's
// display link, a test) calls tick; each listener hears every tick from its subscription to its
// unsubscription, in the order they subscribed. Main thread only.
class FrameClock {
public:
    using Subscription = uint64_t;

    FrameClock() = default;
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    Subscription subscribe(std::function<void()> listener);
    // A listener may unsubscribe itself or another one while it hears a tick.
    void unsubscribe(Subscription subscription);
    // One tick: the listeners subscribed now, those still subscribed when their turn comes.
    void tick();
    uint64_t ticks() const { return m_ticks; }

private:
    struct Listener {
        Subscription subscription;
        std::function<void()> listener;
    };
    std::vector<Listener> m_listeners;
    Subscription m_next = 1;
    uint64_t m_ticks = 0;
};

} // namespace tapestry
