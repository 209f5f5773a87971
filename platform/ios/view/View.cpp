/*
 * Manages the lifetime of a player's display context and keeps the view's client, text-input state
 * and listeners. createOrResizeDisplay asks the client for permission and size, drops the old
 * context through releaseDisplay, and publishes the new one under the lock. releaseDisplay needs
 * the player, the display list and the client, so they must still be set when it runs. Context
 * pointer changes happen under the lock, while creation and deletion stay outside it.
 */
#include "platform/ios/view/View.h"

#include "platform/ios/PlatformHelpers.h"
#include "platform/ios/UString.h"
#include "platform/ios/view/DefaultViewClient.h"
#include "platform/ios/view/ViewClient.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/gpu/DisplayContext.h"

namespace tapestry {

namespace {

constexpr uint32_t kCompositionClauseCapacity = 128;

bool sameRect(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

} // namespace

View::View(CorePlayer* player, DisplayList* displayList)
    : m_player(player)
    , m_displayList(displayList)
    , m_client(std::make_unique<DefaultViewClient>(this))
{
    if (m_player)
        m_renderMode = m_player->getRenderMode();
}

View::~View()
{
    // Must come first: with the player or client already cleared, their release steps would be
    // skipped.
    releaseDisplay();
    m_player = nullptr;
    m_displayList = nullptr;
    m_client.reset();
    m_viewRect = SRECT::empty();
    m_compositionClauses.reset();
    m_compositionString.reset();
    m_rectValid = false;
    m_listeners.reset();
    m_cachedOrientations.reset();
}

void View::setClient(std::unique_ptr<ViewClient> client)
{
    m_client = std::move(client);
    m_cachedOrientations.reset();
}

const std::vector<std::string>& View::supportedOrientations()
{
    // The optional tells "not asked yet" from an empty answer, so a client without orientations is
    // not asked again.
    if (!m_cachedOrientations)
        m_cachedOrientations = m_client ? m_client->getSupportedOrientations() : std::vector<std::string>();
    return *m_cachedOrientations;
}

bool View::createOrResizeDisplay(bool immediate)
{
    // A client that cannot create a display now leaves an existing one in use; the same holds for
    // an empty size below.
    if (!m_client || !m_client->canCreateDisplay())
        return m_displayContext != nullptr;
    SRECT size = SRECT::empty();
    m_client->getClientSizeForDisplay(size);
    if (size.isEmpty() || size.xmax <= size.xmin || size.ymax <= size.ymin)
        return m_displayContext != nullptr;
    if (m_displayContext && (sameRect(size, m_viewRect) || !m_client->canResizeDisplay()))
        return true;

    // The old context goes before the new one is made, so a failed creation leaves the view
    // without a display.
    releaseDisplay();
    DisplayContext* context = m_client->createDisplayContext(nullptr, 0);
    if (!context)
        return false;
    {
        // Pointer and rectangle change together, so a painter holding the lock does not see a new
        // context with the old size.
        CriticalSectionGuard guard(&m_lock);
        m_displayContext = context;
        m_viewRect = size;
        m_rectValid = true;
    }
    if (m_displayList && immediate)
        m_displayList->invalidateAll();
    return true;
}

void View::releaseDisplay()
{
    if (m_displayContext && m_displayContext->hasGpuInterface())
        m_displayContext->releaseGpuResources();
    if (m_player)
        m_player->releaseRenderContext();
    DisplayContext* taken;
    {
        // Once the pointer is null under the lock, no painter that takes the lock can pick the
        // context up, and it can be deleted outside.
        CriticalSectionGuard guard(&m_lock);
        taken = m_displayContext;
        m_displayContext = nullptr;
        if (m_displayList)
            m_displayList->invalidateAll();
    }
    // The client is told while the context still exists.
    if (taken && m_client)
        m_client->displayReleased(taken);
    delete taken;
}

mvmplus::UnmanagedPointerList<void>& View::ensureCompositionClauses()
{
    if (!m_compositionClauses) {
        m_compositionClauses = std::make_unique<mvmplus::UnmanagedPointerList<void>>(
            m_player ? m_player->gc() : nullptr, kCompositionClauseCapacity);
    }
    return *m_compositionClauses;
}

void View::setCompositionString(std::unique_ptr<UString> text)
{
    m_compositionString = std::move(text);
}

void View::addListener(EventListener* listener)
{
    if (!m_listeners)
        m_listeners = std::make_unique<mvmplus::UnmanagedPointerList<EventListener>>();
    m_listeners->add(listener);
}

bool View::removeListener(EventListener* listener)
{
    if (!m_listeners)
        return false;
    // Qualified because the member function of the same name hides the free one.
    bool found = tapestry::removeListener(*m_listeners, listener);
    if (m_listeners->length() == 0) {
        m_listeners->destroy();
        m_listeners.reset();
    }
    return found;
}

} // namespace tapestry
