// The scripted halves of StageWebView and of its stage sprite StageWebViewImpl: the constructor that
// makes the native view, and the sprite's focus bridge (device keys passed on to the stage, keyboard
// navigation held, focus given back or handed to the native view).

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/FocusEvent.h"
#include "generated/api/ApiLibrary/Ids/StageWebViewImpl.h"
#include "generated/api/ApiLibrary/InteractiveObject.h"
#include "generated/api/ApiLibrary/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Objects/FocusEvent.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/api/ApiLibrary/Stage.h"
#include "generated/api/ApiLibrary/StageWebView.h"
#include "generated/api/ApiLibrary/StageWebViewImpl.h"
#include "runtime/api/library/NativeViewBridge.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/api/natives/StageWebViewObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

#include <climits>

namespace mvmplus::api::compiled {

// Sets up the web view object and the sprite that stands for it on the stage. The view's
// constructor readies the dispatcher and then initialises the native side, while the sprite's
// constructor registers four bound handlers on itself. Key events and keyboard focus changes go
// straight to shared helpers. Only the loss of focus is decided here, by whether the newly focused
// object lies inside the sprite.
void StageWebView_constructor(tapestry::StageWebViewObject* self, bool useNative, MethodEnv* env)
{
    EventDispatcher_constructor(self, nullptr, env);
    native::StageWebView_init(self, useNative);
}

void StageWebView_classInit(tapestry::StageWebViewClass*, MethodEnv*) { }

void StageWebViewImpl_constructor(tapestry::StageWebViewImplObject* self, MethodEnv* env)
{
    Sprite_constructor(self, env);
    viewbridge::setUpSprite(self);
    // Binds each handler to this sprite, so the handlers get it as self and need no captured scope
    // value.
    auto listen = [&](const char* type, uint32_t dispatchId, int32_t priority) {
        viewbridge::listen(self, type, viewbridge::boundMethod(self, dispatchId), priority);
    };
    listen("keyFocusChange", Dispatch::StageWebViewImpl_onKeyFocusChange, 0);
    listen("focusOut", Dispatch::StageWebViewImpl_onFocusOut, 0);
    // Key handlers take the highest priority, ahead of other listeners on the sprite; the focus
    // handlers above stay at 0.
    listen("keyDown", Dispatch::StageWebViewImpl_onKeyDown, INT_MAX);
    listen("keyUp", Dispatch::StageWebViewImpl_onKeyUp, INT_MAX);
}

void StageWebViewImpl_classInit(tapestry::StageWebViewImplClass*, MethodEnv*) { }

void StageWebViewImpl_onKeyDown(
    tapestry::StageWebViewImplObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    viewbridge::passKeyDown(self, event, env);
}

void StageWebViewImpl_onKeyUp(
    tapestry::StageWebViewImplObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    viewbridge::passKeyUp(self, event, env);
}

void StageWebViewImpl_onKeyFocusChange(
    tapestry::StageWebViewImplObject* self, generated::FocusEventObject* event, MethodEnv*)
{
    viewbridge::holdKeyFocusChange(self, event);
}

void StageWebViewImpl_onFocusOut(
    tapestry::StageWebViewImplObject* self, generated::FocusEventObject* event, MethodEnv* env)
{
    viewbridge::requireEvent(self, event);
    tapestry::InteractiveObject* related = FocusEvent_relatedObject_get(event, env);
    // An object inside the sprite counts as still being in the view, and so does the sprite
    // itself, which contains reports as its own.
    if (related && native::DisplayObjectContainer_contains(self, related)) {
        // Focus goes back to the sprite itself. Without a stage there is nowhere to set it, but
        // the loss is still not reported.
        if (tapestry::StageObject* stage = native::DisplayObject_stage_get(self))
            native::Stage_focus_set(stage, self);
        return;
    }
    // Reached when focus went to an object outside the sprite or to none at all, as a null related
    // object skips the branch above.
    native::StageWebViewImpl_onNativeFocusOut(self);
}

} // namespace mvmplus::api::compiled
