#include "runtime/stage/ViewDisplay.h"

#include "runtime/stage/View.h"

namespace tapestry {

void ViewDisplay::repaint() { m_view.paint(); }

} // namespace tapestry
