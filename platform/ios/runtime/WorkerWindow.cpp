/*
 * Gives a worker's player a window and a view client that need no screen. Building the window puts
 * a minimal delegate on the view; setUp, called later, installs the client, whose display and
 * offscreen contexts live in memory. With a null view both steps do nothing. The size given to
 * setSize or setBoundsRect stays in the window and is not passed to the client, which answers an
 * empty client size whatever was stored.
 */
#include "platform/ios/runtime/WorkerWindow.h"

#include "platform/ios/runtime/CTWindowHostDelegates.h"
#include "platform/ios/view/CTPlayerConfiguration.h"
#include "runtime/render/gpu/MemoryDisplayContext.h"
#include "runtime/stage/View.h"

#include <memory>

namespace tapestry {

namespace {

// Clamped at zero so that reversed edges give no negative size: span(4, 10) is 6, span(10, 4) is
// 0.
int32_t span(int32_t from, int32_t to) { return to > from ? to - from : 0; }

} // namespace

WorkerViewClient::WorkerViewClient(View* view, int32_t renderingEngineType)
    : ViewClient(view)
    , m_engineType(renderingEngineType >= 0 ? renderingEngineType : CTPlayerConfiguration::renderingEngineType())
{
}

DisplayContext* WorkerViewClient::createDisplayContext(
    int32_t, int32_t, int32_t width, int32_t height, int32_t, int32_t)
{
    // Null here means "no display for this engine"; a failed initialise below gives null as well,
    // so a caller cannot tell the two apart.
    if (m_engineType == CTPlayerConfiguration::EngineGpu || m_engineType == CTPlayerConfiguration::EngineDirect)
        return nullptr;
    auto context = std::make_unique<MemoryDisplayContext>(
        DisplayContext::Kind::CpuScreen, width, height, static_cast<uint32_t>(CTPlayerConfiguration::pixelFormat()));
    if (!context->initialise())
        return nullptr;
    // Ownership passes to the caller as a raw pointer; on the failure path above the unique_ptr
    // frees the context.
    return context.release();
}

DisplayContext* WorkerViewClient::createOffscreenContext(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    auto context = std::make_unique<MemoryDisplayContext>(DisplayContext::Kind::Offscreen, span(left, right),
        span(top, bottom), static_cast<uint32_t>(CTPlayerConfiguration::pixelFormat()));
    if (!context->initialise())
        return nullptr;
    return context.release();
}

void WorkerViewClient::getClientSize(SRECT& out)
{
    out = { SRECT::kEmpty, SRECT::kEmpty, SRECT::kEmpty, SRECT::kEmpty };
}

WorkerWindow::WorkerWindow(CorePlayer* player, View* view)
    : m_player(player)
    , m_view(view)
{
    if (m_view)
        m_view->setDelegate(std::make_unique<CTMinimalDelegate>());
}

WorkerWindow::~WorkerWindow()
{
    m_width = 0;
    m_height = 0;
}

void WorkerWindow::setSize(int32_t width, int32_t height)
{
    m_width = width;
    m_height = height;
}

void WorkerWindow::getScreenBounds(int32_t& left, int32_t& right, int32_t& top, int32_t& bottom) const
{
    left = 0;
    right = m_width;
    top = 0;
    bottom = m_height;
}

void WorkerWindow::setBoundsRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    // The position is dropped: (10, 110, 20, 70) is kept as 100 by 50, and getScreenBounds then
    // answers 0, 100, 0, 50.
    m_width = xmax - xmin;
    m_height = ymax - ymin;
}

void WorkerWindow::setUp(int32_t renderingEngineType)
{
    // A negative engine type is passed on as it is; the client's constructor replaces it with the
    // configured one, read at that moment.
    if (m_view)
        m_view->setClient(std::make_unique<WorkerViewClient>(m_view, renderingEngineType));
}

} // namespace tapestry
