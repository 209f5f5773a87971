#include "runtime/movie/DisplayList.h"
#include "runtime/player/InputEventData.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/stage/View.h"

namespace tapestry {

namespace {

// One step of the display list's button tracking for the object under the point (pixels).
int32_t trackButtonAt(DisplayList* list, int32_t x, int32_t y, bool buttonDown)
{
    if (!list)
        return 0;
    SObject* target = list->findPointerTarget(SPOINT { x, y }, 0);
    return list->updateButtonTracking(target, buttonDown, false) ? 1 : 0;
}

} // namespace

int32_t View::onMouseMove(int32_t x, int32_t y, int32_t, int32_t)
{
    if (playerClosingOrQuitting())
        return 0;
    return trackButtonAt(m_displayList, x, y, m_trackingButtonDown);
}

int32_t View::onMouseDown(int32_t x, int32_t y, int32_t)
{
    if (playerClosingOrQuitting())
        return 0;
    m_trackingButtonDown = true;
    return trackButtonAt(m_displayList, x, y, true);
}

int32_t View::onMouseUp(int32_t x, int32_t y, int32_t)
{
    if (playerClosingOrQuitting())
        return 0;
    m_trackingButtonDown = false;
    return trackButtonAt(m_displayList, x, y, false);
}

int32_t View::onDoubleClick(int32_t, int32_t, int32_t) { return 0; }

int32_t View::onTouch(const TouchEventData&) { return 0; }

int32_t View::onGesture(const GestureEventData&) { return 0; }

} // namespace tapestry
