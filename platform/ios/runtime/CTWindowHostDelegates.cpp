/*
 * Holds the stage view's orientation settings and passes display requests on to the owning view.
 */
#include "platform/ios/runtime/CTWindowHostDelegates.h"

#include "runtime/stage/View.h"

namespace tapestry {

CTStageDelegate::CTStageDelegate(bool hasDefaultOrientation, bool autoOrients)
    : m_hasDefaultOrientation(hasDefaultOrientation)
    , m_autoOrients(autoOrients)
{
    setFlagB(true);
}

CTStageDelegate::~CTStageDelegate() = default;

void CTStageDelegate::requestDisplay()
{
    // Without an owner the request is simply dropped.
    if (View* view = owner())
        view->createOrResizeDisplay(true);
}

} // namespace tapestry
