/*
 * Turns raw input into lifecycle events, window changes and touch, key or text calls, and runs the
 * loop until termination. Input enters through deliver, which updates the state and then tells the
 * delegate, or hands the input to the receiver of an open window. Delegates and receivers may call
 * back in, so tables and state are updated before a call, and the state is tested again where
 * another step follows. run launches the application once before looping; terminate sets the state
 * that ends the loop.
 */
#include "platform/host/window/HostBackend.h"

#include "platform/host/window/HostDelegate.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

HostBackend::HostBackend(RunLoop& loop)
    : m_loop(loop)
{
}

HostBackend::~HostBackend() { stopDisplayLink(); }

Result<int32_t> HostBackend::openWindow(const HostWindowOptions& options)
{
    if (terminated())
        return Error { "the application has ended" };
    int32_t window = m_lastWindow + 1;
    // The id is taken only once creation succeeds: if window 1 fails, the next attempt is 1 again.
    // Ids of closed windows are not reused.
    TAPESTRY_TRY(createWindow(window, options));
    m_lastWindow = window;
    m_windows.emplace(window, options);
    return window;
}

void HostBackend::closeWindow(int32_t window)
{
    auto found = m_windows.find(window);
    if (found == m_windows.end())
        return;
    // The records go before the calls out, so a nested close of the same window finds nothing and
    // the delegate's flag counts only the other windows.
    m_windows.erase(found);
    m_touches.erase(window);
    m_receivers.erase(window);
    destroyWindow(window);
    if (m_delegate)
        m_delegate->windowClosed(window, !m_windows.empty());
}

const HostWindowOptions* HostBackend::windowOptions(int32_t window) const
{
    auto found = m_windows.find(window);
    return found == m_windows.end() ? nullptr : &found->second;
}

void HostBackend::resign()
{
    if (m_state != State::Active)
        return;
    // The touches that are down end as cancelled, before the application hears that it resigns.
    auto touches = std::move(m_touches);
    // A moved-from map has no guaranteed content; emptied, it makes touchesDown read 0 as the
    // cancellations go out, and receivers can change it without disturbing this loop.
    m_touches.clear();
    for (auto& [window, down] : touches) {
        for (auto& [id, touch] : down) {
            touch.phase = HostTouch::Phase::Cancelled;
            if (HostInputReceiver* receiver = isWindowOpen(window) ? inputReceiver(window) : nullptr)
                receiver->touch(touch, touchesDown(window));
        }
    }
    // A receiver may have ended the application or already caused the resignation.
    if (m_state != State::Active)
        return;
    m_state = State::Inactive;
    emit(LifecycleEvent::ResignActive);
}

void HostBackend::deliverTouch(int32_t window, const HostTouch& touch)
{
    std::map<int64_t, HostTouch>& down = m_touches[window];
    auto found = down.find(touch.id);
    switch (touch.phase) {
    case HostTouch::Phase::Began:
        if (found != down.end())
            return;
        down.emplace(touch.id, touch);
        break;
    case HostTouch::Phase::Moved:
    case HostTouch::Phase::Stationary:
        if (found == down.end())
            return;
        found->second = touch;
        break;
    case HostTouch::Phase::Ended:
    case HostTouch::Phase::Cancelled:
        if (found == down.end())
            return;
        down.erase(found);
        break;
    }
    // The count includes this event: 1 for a first begin, 0 for the last end. It is read before
    // the call, as a receiver that closes the window destroys the map behind down.
    if (HostInputReceiver* receiver = inputReceiver(window))
        receiver->touch(touch, static_cast<int32_t>(down.size()));
}

// The pointer is not owned: a receiver must stay alive until it is replaced, cleared with null or
// its window closes.
void HostBackend::setInputReceiver(int32_t window, HostInputReceiver* receiver)
{
    if (!receiver)
        m_receivers.erase(window);
    else if (isWindowOpen(window))
        m_receivers[window] = receiver;
}

HostInputReceiver* HostBackend::inputReceiver(int32_t window) const
{
    auto found = m_receivers.find(window);
    return found == m_receivers.end() ? nullptr : found->second;
}

int32_t HostBackend::touchesDown(int32_t window) const
{
    auto found = m_touches.find(window);
    return found == m_touches.end() ? 0 : static_cast<int32_t>(found->second.size());
}

void HostBackend::emit(LifecycleEvent event)
{
    if (m_delegate)
        m_delegate->lifecycle(event);
}

void HostBackend::run()
{
    if (m_state == State::NotLaunched) {
        m_state = State::Inactive;
        emit(LifecycleEvent::DidFinishLaunching);
        // Skipped if the delegate terminated the application, or it became active, during the
        // launch event.
        if (m_state == State::Inactive) {
            m_state = State::Active;
            emit(LifecycleEvent::BecomeActive);
        }
    }
    if (!terminated()) {
        willRun();
        while (!terminated())
            m_loop.runOnce(-1);
    }
    stopDisplayLink();
    didRun();
}

void HostBackend::terminate()
{
    if (terminated())
        return;
    // Set before the event so that a nested terminate returns early and the delegate hears it
    // once.
    m_state = State::Terminated;
    emit(LifecycleEvent::Terminate);
    stopDisplayLink();
    m_loop.wake();
}

void HostBackend::startDisplayLink(double intervalMs, std::function<void()> tick)
{
    stopDisplayLink();
    if (terminated())
        return;
    // Whole milliseconds, at least 1: 16.67 becomes 17, and 0.3 rounds to 0 and is raised to 1.
    double rounded = std::lround(intervalMs);
    int32_t interval = static_cast<int32_t>(std::clamp(rounded, 1.0, 1000000.0));
    m_displayLink = m_loop.addTimer(interval, interval, [this, tick = std::move(tick)] {
        displayLinkWillTick();
        tick();
    });
    displayLinkChanged();
}

void HostBackend::stopDisplayLink()
{
    if (m_displayLink) {
        m_loop.cancelTimer(m_displayLink);
        m_displayLink = 0;
        displayLinkChanged();
    }
}

void HostBackend::deliver(const HostInput& input)
{
    if (terminated() || m_state == State::NotLaunched)
        return;
    using Kind = HostInput::Kind;
    switch (input.kind) {
    case Kind::FocusGained:
        // Only Inactive leads to Active here; a background application waits for Restored.
        if (m_state == State::Inactive) {
            m_state = State::Active;
            emit(LifecycleEvent::BecomeActive);
        }
        return;
    case Kind::FocusLost:
        resign();
        return;
    case Kind::Minimised:
        resign();
        // A second Minimised in the background does nothing, and neither does one whose
        // resignation ended the application.
        if (m_state == State::Inactive) {
            m_state = State::Background;
            emit(LifecycleEvent::EnterBackground);
        }
        return;
    case Kind::Restored:
        if (m_state == State::Background) {
            m_state = State::Inactive;
            emit(LifecycleEvent::EnterForeground);
            if (m_state == State::Inactive) {
                m_state = State::Active;
                emit(LifecycleEvent::BecomeActive);
            }
        }
        return;
    case Kind::Quit:
        terminate();
        return;
    case Kind::CloseWindow:
        closeWindow(input.window);
        return;
    case Kind::MemoryWarning:
        emit(LifecycleEvent::MemoryWarning);
        return;
    case Kind::DeviceOrientation:
        if (m_delegate)
            m_delegate->deviceOrientationChanged(input.orientation);
        return;
    default:
        break;
    }
    auto window = m_windows.find(input.window);
    if (window == m_windows.end())
        return;
    // Handled ahead of the background test, so the stored size stays current while minimised.
    if (input.kind == Kind::Resized) {
        window->second.widthPoints = input.width;
        window->second.heightPoints = input.height;
        if (m_delegate)
            m_delegate->windowResized(input.window, input.width, input.height);
        return;
    }
    if (m_state == State::Background)
        return;
    if (input.kind == Kind::Touch) {
        deliverTouch(input.window, input.touch);
        return;
    }
    HostInputReceiver* receiver = inputReceiver(input.window);
    if (receiver && input.kind == Kind::Key)
        receiver->key(input.key);
    else if (receiver && input.kind == Kind::Text)
        receiver->text(input.text);
}

} // namespace tapestry
