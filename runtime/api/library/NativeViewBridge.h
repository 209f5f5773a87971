#pragma once

// The focus bridge that the stage sprites of native views (StageTextImpl, StageWebViewImpl) share:
// their settings, the device keys they pass on to the stage, keyboard navigation held, and the
// small pieces their listeners are made of.

#include <cstdint>

namespace tapestry {
class EventDispatcherObject;
class EventObject;
class KeyboardEventObject;
class SpriteObject;
} // namespace tapestry

namespace mvmplus {
class BaseObject;
class FunctionObject;
class MethodEnv;
} // namespace mvmplus

namespace mvmplus::api::compiled::viewbridge {

// The device keys the bridge passes on: BACK, MENU and SEARCH.
bool isPassedDeviceKey(uint32_t keyCode);

// `self`'s method `dispatchId`, bound to it, as a listener.
FunctionObject* boundMethod(BaseObject* self, uint32_t dispatchId);

// A null event: TypeError 1009.
void requireEvent(BaseObject* self, const void* event);

// Adds `listener` for `type` on `target` (no capture, a strong reference).
void listen(tapestry::EventDispatcherObject* target, const char* type, FunctionObject* listener, int32_t priority);

// A new sprite's settings: no focus rectangle, tab index -1, tab-enabled.
void setUpSprite(tapestry::SpriteObject* self);

// A device key pressed on the sprite goes to the stage and stops here (prevented when the stage
// prevents it, or when there is no stage); other keys are left alone.
void passKeyDown(tapestry::SpriteObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env);

// A device key released on the sprite goes to the stage, when there is one, and stops here.
void passKeyUp(tapestry::SpriteObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env);

// Keyboard navigation does not leave the sprite.
void holdKeyFocusChange(BaseObject* self, tapestry::EventObject* event);

} // namespace mvmplus::api::compiled::viewbridge
