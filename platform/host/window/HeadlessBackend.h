#pragma once

#include "platform/host/window/HostBackend.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class VirtualClock;

// The backend of tests and of runs without a display: windows without pixels, input from a script,
// and (by default) the runtime's virtual clock, so that a run takes no wall time: an idle loop moves
// time on to its next timer.
class HeadlessBackend final : public HostBackend {
public:
    // With virtualClock, the backend installs a virtual clock for its lifetime (one at a time in a
    // process); make it before anything reads or schedules on the clock.
    explicit HeadlessBackend(RunLoop& loop, bool virtualClock = true);
    ~HeadlessBackend() override;

    // Queues an input for atMs milliseconds after the run starts (in the order given for equal times).
    // Once the run has started, the time counts from now.
    void script(int32_t atMs, const HostInput& input);

    // Windows without a display show no pixels (showPixels fails with kShowsNoPixels); what the
    // application asked to show is counted, with the changed rectangles of the last time.
    Status showPixels(int32_t window, const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes,
        const HostRect* changed, int32_t changedCount) override;
    int32_t showRequests() const { return m_showRequests; }
    const std::vector<HostRect>& lastChangedRects() const { return m_lastChanged; }

private:
    Status createWindow(int32_t window, const HostWindowOptions& options) override;
    void destroyWindow(int32_t window) override;
    void willRun() override;
    void schedule(int32_t atMs, const HostInput& input);

    std::unique_ptr<VirtualClock> m_clock;
    std::vector<std::pair<int32_t, HostInput>> m_script;
    bool m_running = false;
    int32_t m_showRequests = 0;
    std::vector<HostRect> m_lastChanged;
};

} // namespace tapestry
