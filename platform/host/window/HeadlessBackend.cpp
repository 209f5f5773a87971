/*
 * Runs an application with no display: inputs scripted before the run wait in a list until willRun
 * turns them into run loop timers, later ones become timers at once, and each timer hands its
 * input to deliver().
 */
#include "platform/host/window/HeadlessBackend.h"

#include "runtime/foundation/platform/Clock.h"

namespace tapestry {

HeadlessBackend::HeadlessBackend(RunLoop& loop, bool virtualClock)
    : HostBackend(loop)
{
    if (virtualClock)
        m_clock = std::make_unique<VirtualClock>();
}

// The base destructor stops the link too, but only after m_clock is gone.
HeadlessBackend::~HeadlessBackend()
{
    // The loop's timers were due on this clock; none of them may outlive it.
    stopDisplayLink();
}

void HeadlessBackend::script(int32_t atMs, const HostInput& input)
{
    if (m_running)
        schedule(atMs, input);
    else
        m_script.emplace_back(atMs, input);
}

void HeadlessBackend::schedule(int32_t atMs, const HostInput& input)
{
    runLoop().addTimer(atMs < 0 ? 0 : atMs, 0, [this, input] { deliver(input); });
}

Status HeadlessBackend::createWindow(int32_t, const HostWindowOptions& options)
{
    // Written as a negated test so that a NaN size is refused too.
    if (!(options.widthPoints > 0 && options.heightPoints > 0))
        return Error { "a window needs a positive size" };
    return {};
}

void HeadlessBackend::destroyWindow(int32_t) { }

Status HeadlessBackend::showPixels(
    int32_t, const uint8_t*, int32_t, int32_t, int32_t, const HostRect* changed, int32_t changedCount)
{
    ++m_showRequests;
    // A null list or a count of zero or less leaves this empty.
    m_lastChanged.assign(changed, changed + (changed && changedCount > 0 ? changedCount : 0));
    return Error { kShowsNoPixels };
}

void HeadlessBackend::willRun()
{
    m_running = true;
    for (const auto& [atMs, input] : m_script)
        schedule(atMs, input);
    m_script.clear();
}

} // namespace tapestry
