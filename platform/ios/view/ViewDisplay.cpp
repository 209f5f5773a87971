#include "platform/ios/view/ViewDisplay.h"

#include "platform/ios/view/View.h"

namespace tapestry {

void ViewDisplay::repaint() { m_view.paint(); }

} // namespace tapestry
