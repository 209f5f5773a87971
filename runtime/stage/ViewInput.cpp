#include "runtime/player/InputEventData.h"
#include "runtime/stage/View.h"

namespace tapestry {

int32_t View::onTouch(const TouchEventData&) { return 0; }

int32_t View::onGesture(const GestureEventData&) { return 0; }

} // namespace tapestry
