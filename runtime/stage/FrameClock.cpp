/*
 * Keeps listeners in a list ordered by subscription and calls them in turn on each tick. Numbers
 * count up from 1 and are not handed out again, so an old one cannot reach a newer listener.
 */
#include "runtime/stage/FrameClock.h"

#include <algorithm>

namespace tapestry {

FrameClock::Subscription FrameClock::subscribe(std::function<void()> listener)
{
    const Subscription subscription = m_next++;
    m_listeners.push_back({ subscription, std::move(listener) });
    return subscription;
}

void FrameClock::unsubscribe(Subscription subscription)
{
    std::erase_if(m_listeners, [subscription](const Listener& each) { return each.subscription == subscription; });
}

void FrameClock::tick()
{
    ++m_ticks;
    // Numbers are collected first because a listener may change m_listeners, which would
    // invalidate iterators. One subscribed during this tick waits for the next.
    std::vector<Subscription> order;
    order.reserve(m_listeners.size());
    for (const Listener& each : m_listeners)
        order.push_back(each.subscription);
    for (Subscription subscription : order) {
        auto found = std::find_if(m_listeners.begin(), m_listeners.end(),
            [subscription](const Listener& each) { return each.subscription == subscription; });
        if (found == m_listeners.end())
            continue;
        // A copy: the listener may unsubscribe itself while it runs.
        std::function<void()> listener = found->listener;
        listener();
    }
}

} // namespace tapestry
