/*
 * Answers the root controller's questions about its window from the descriptor and the runtime's
 * current player, and holds the status bar, bounds and transform as plain values. An animated turn
 * stores the new transform and leaves a run-loop timer to report the end. Layout requests go to
 * the relayout callback given at construction, repaints to the player. The player is looked up on
 * each call, so these methods also work while there is none.
 */
#include "platform/ios/app/HostRotationWindow.h"

#include "platform/host/runloop/RunLoop.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/CTSensorSources.h"
#include "platform/ios/runtime/ORBRuntime.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tapestry {

HostRotationWindow::HostRotationWindow(RunLoop& loop, ORBRuntime& runtime, CTAppDescriptor& descriptor,
    CTStageView* stageView, std::function<void()> relayout)
    : m_loop(loop)
    , m_runtime(runtime)
    , m_descriptor(descriptor)
    , m_stageView(stageView)
    , m_relayout(std::move(relayout))
    , m_bounds { 0, 0, descriptor.device().widthPoints, descriptor.device().heightPoints }
    , m_statusBarHidden(descriptor.wantsFullScreen())
{
    // The view starts with the same state as m_statusBarHidden; setStatusBarHidden() changes both
    // together.
    if (m_stageView)
        m_stageView->setFullScreen(m_statusBarHidden);
}

HostRotationWindow::~HostRotationWindow()
{
    // Pending actions capture this, so they are cancelled here; their done callbacks are then
    // never called.
    for (uint64_t timer : m_timers)
        m_loop.cancelTimer(timer);
}

bool HostRotationWindow::isPadDevice() { return m_descriptor.isPadDevice(); }

bool HostRotationWindow::hasDefaultOrientation() { return m_descriptor.hasDefaultOrientation(); }

int32_t HostRotationWindow::contentApiVersion()
{
    // Without a player the version reads as 0.
    CTPlayer* player = m_runtime.player();
    return player ? player->apiVersion() : 0;
}

int32_t HostRotationWindow::systemMajorVersion() { return std::atoi(m_descriptor.device().systemVersion.c_str()); }

void HostRotationWindow::setStatusBarHidden(bool hidden)
{
    m_statusBarHidden = hidden;
    if (m_stageView)
        m_stageView->setFullScreen(hidden);
}

HostRotationWindow::Rect HostRotationWindow::statusBarFrame()
{
    if (m_statusBarHidden)
        return {};
    return { 0, 0, m_bounds.width, kStatusBarHeight };
}

void HostRotationWindow::animateViewTransform(
    const DoubleMatrix& transform, double seconds, std::function<void(bool)> done)
{
    // The end state is stored at once, so viewTransform() returns it while the timer still runs. A
    // duration of 0.4 seconds gives a 400 ms timer.
    m_transform = transform;
    int32_t ms = static_cast<int32_t>(std::lround(seconds * 1000));
    // The action needs its own timer's id, known only after addTimer returns; the shared cell is
    // filled then.
    auto id = std::make_shared<uint64_t>(0);
    *id = m_loop.addTimer(ms, 0, [this, id, done = std::move(done)] {
        // Dropped before done runs, so m_timers holds pending timers only, even if done starts
        // another animation.
        std::erase(m_timers, *id);
        done(true);
    });
    m_timers.push_back(*id);
}

void HostRotationWindow::post(std::function<void()> task) { m_loop.post(std::move(task)); }

View* HostRotationWindow::playerView()
{
    CTPlayer* player = m_runtime.player();
    return player ? player->view() : nullptr;
}

void HostRotationWindow::updateLayout(bool)
{
    if (m_relayout)
        m_relayout();
}

void HostRotationWindow::invalidateStage()
{
    if (CTPlayer* player = m_runtime.player())
        player->invalidateWindow();
}

void HostRotationWindow::updateFullScreenRect()
{
    if (m_relayout)
        m_relayout();
}

void HostRotationWindow::postNotification(const char* name)
{
    // Counts every call, even one with a null name; only the did-rotate name reaches the
    // accelerometer source.
    ++m_notifications;
    if (name && std::strcmp(name, CTStandaloneViewController::kDidRotateNotification) == 0)
        CTAccelerometerEventSource::stageDidRotate();
}

void HostRotationWindow::setWindowSize(double width, double height)
{
    m_bounds.width = width;
    m_bounds.height = height;
}

} // namespace tapestry
