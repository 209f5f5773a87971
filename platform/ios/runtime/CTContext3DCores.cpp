/*
 * Answers requests for a 3-D core by asking m_view for the current view on each call, so no view
 * pointer is kept between calls. A null view still reaches the back end, which is told that there
 * is none.
 */
#include "platform/ios/runtime/CTContext3DCores.h"

#include "runtime/gpu3d/DisplayGLPlatformContext.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/stage/View.h"

#include <utility>

namespace tapestry {

CTContext3DCores::CTContext3DCores(std::function<View*()> view, bool glOffered, DevicePreparer prepare)
    : m_view(std::move(view))
    , m_glOffered(glOffered)
    , m_prepare(std::move(prepare))
{
}

bool CTContext3DCores::allowsHardware()
{
    View* view = m_view ? m_view() : nullptr;
    return view && view->presentsInHardware();
}

int32_t CTContext3DCores::viewRenderMode()
{
    View* view = m_view ? m_view() : nullptr;
    return view ? view->renderMode() : CorePlayer::RenderAuto;
}

Context3DCoreFactory::Answer CTContext3DCores::createCore(
    int32_t renderMode, int32_t profile, int32_t index, std::unique_ptr<Context3DState>& core)
{
    View* view = m_view ? m_view() : nullptr;
    // Tested before the display, so a request for another slot is refused at once instead of being
    // retried while the view has no display.
    if (index != 0)
        return kNone;
    // The display comes with the view's first paint.
    if (view && !view->displayContext() && m_glOffered)
        return kRetryLater;
    bool failed = false;
    std::unique_ptr<GLContext3D> made
        = createContext3DBackEnd(view != nullptr, view ? view->displayContext() : nullptr, renderMode, profile, failed);
    if (!made)
        return kNone;
    // The preparer must run before the move below, which leaves made empty.
    if (m_prepare)
        m_prepare(*made);
    core = std::move(made);
    return kCore;
}

} // namespace tapestry
