#include "runtime/stage/ViewDisplay.h"

#include "runtime/stage/Stage.h"
#include "runtime/stage/View.h"

namespace tapestry {

void ViewDisplay::repaint() { m_view.paint(); }

void ViewDisplay::resizeToView(int32_t kind)
{
    if (m_stage)
        m_stage->resizeToView(kind);
}

} // namespace tapestry
