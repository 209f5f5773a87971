/*
 * Carries the script window's life over the host's platform window, from set-up and visibility to
 * a close in two stages. requestClose marks the close as pending and hands it to a
 * WindowIdleClose, which either shuts the player down or raises the closing event and calls
 * onClosed. The window and the queued task share that closer, so a task that outlives the window
 * finds a null window pointer and does nothing. setUp turns the host's answers into a plan,
 * connects the stage view to the player and the view, and passes the plan to the host.
 */
#include "platform/ios/runtime/CTWindow.h"

#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/view/CTStageView.h"
#include "platform/ios/view/IosViewClient.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LogMessage.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/stage/View.h"

namespace tapestry {

void WindowIdleClose::close()
{
    CTWindow* window = m_window;
    if (!window)
        return;
    CorePlayer* player = window->player();
    // Without a player there is no entry bracket to run in, so the events are dispatched directly.
    if (!player) {
        window->dispatchClosing(false);
        window->onClosed();
        return;
    }
    // The shutdown replaces the normal close: this path raises neither event itself.
    if (player->needsShutdown()) {
        player->shutdownNow();
        return;
    }
    PlayerEntry entry(player, false);
    entry.run([window] {
        window->dispatchClosing(false);
        window->onClosed();
    });
}

CTWindow::CTWindow(CorePlayer* player, View* view, CTWindowHost& host)
    : m_player(player)
    , m_view(view)
    , m_host(host)
    , m_closer(std::make_shared<WindowIdleClose>(this))
{
    if (player && player->isPrimary()) {
        logMessage(kLogPlayerInstances, "StartupTime1: %llu\n", static_cast<unsigned long long>(host.startupTime(1)));
        logMessage(kLogPlayerInstances, "StartupTime2: %llu\n", static_cast<unsigned long long>(host.startupTime(2)));
    }
}

CTWindow::~CTWindow()
{
    // A deferred close still queued finds no window.
    m_closer->setWindow(nullptr);
    m_closer.reset();
    m_closed = false;
    m_closePending = false;
}

void CTWindow::requestClose()
{
    // A repeated request is dropped while one is pending, so listeners do not hear the same close
    // twice.
    if (m_closed || m_closePending)
        return;
    m_closePending = true;
    if (m_host.inSystemInitiatedExitSequence()) {
        m_closer->close();
        return;
    }
    // The task captures the closer and not the window, which may be destroyed before the task
    // runs.
    std::shared_ptr<WindowIdleClose> closer = m_closer;
    m_host.postToNextTurn([closer] { closer->close(); });
}

void CTWindow::onClosed()
{
    // Set before the event goes out, so a close listener already sees the window closed and its
    // own requestClose returns at once.
    m_closed = true;
    dispatchClose();
    notifyClosed();
    if (m_player && m_player->gc())
        m_player->gc()->collect();
}

void CTWindow::activate()
{
    if (m_closed || m_flag)
        return;
    setVisible(true);
    m_host.makeKeyAndVisible();
}

void CTWindow::orderToFront()
{
    if (m_closed || m_flag)
        return;
    m_host.makeKeyAndVisible();
}

void CTWindow::getSizeInt(int32_t& width, int32_t& height) const
{
    double w = 0;
    double h = 0;
    getSize(w, h);
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
}

void CTWindow::setSize(int32_t width, int32_t height)
{
    if (m_host.platformWindowIsStageView())
        return;
    m_host.setWindowFrame(0, 0, width, height);
}

void CTWindow::getScreenBounds(int32_t& left, int32_t& right, int32_t& top, int32_t& bottom)
{
    double width = 0;
    double height = 0;
    left = top = 0;
    // Clears whatever the host may have written before it answered false.
    if (!m_host.keyWindowBounds(width, height))
        width = height = 0;
    right = static_cast<int32_t>(width);
    bottom = static_cast<int32_t>(height);
}

WindowSetUpPlan CTWindow::setUp(const WindowOptionsRecord* options)
{
    if (options)
        *this->options() = *options;
    WindowSetUpPlan plan;
    bool modernStoryboard = false;
    if (!m_host.requiresFullScreen()) {
        std::string name = m_host.launchStoryboardName();
        plan.storyboardLoaded = !name.empty() && m_host.loadStoryboard(name);
        // A storyboard found on system 7 counts as loaded but not as modern, so the root view
        // controller and the launch image are still installed.
        modernStoryboard = plan.storyboardLoaded && m_host.systemMajorVersion() >= 8;
    }
    if (modernStoryboard) {
        plan.endOrientationNotifications = true;
        plan.launchImage = LaunchImageSource::StoryboardView;
    }
    plan.installRootViewController = !modernStoryboard;
    plan.insertLaunchImageAtBottom = !modernStoryboard;
    CTStageView* stageView = m_host.stageView();
    // The platform player takes the stage view (the view has the player through the stage the
    // runtime opened for it).
    if (auto* player = dynamic_cast<CTPlayer*>(m_player); player && stageView)
        player->setStageView(stageView);
    if (m_view && stageView) {
        // A player that is not a CTPlayer, or none at all, gives the client an empty display
        // offer.
        auto* player = dynamic_cast<CTPlayer*>(m_player);
        m_view->setClient(
            std::make_unique<IosViewClient>(m_view, stageView, player ? player->glDisplays() : GLDisplayOffer {}));
    }
    // Comes last, so the host finds the player and the view already connected to the stage view.
    m_host.carryOutSetUp(*this, plan);
    return plan;
}

void CTWindow::setContentUrl(const std::string& url)
{
    if (m_player)
        m_player->setMovieUrl(url);
}

void CTWindow::show()
{
    // Once a close is pending, show and hide both leave the visibility as it is.
    if (!m_closePending)
        setVisible(true);
}

void CTWindow::hide()
{
    if (!m_closePending)
        setVisible(false);
}

} // namespace tapestry
