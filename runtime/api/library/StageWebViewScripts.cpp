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
#include "generated/vm/ErrorIds.h"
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

namespace {

// The device keys the bridge passes on: BACK, MENU and SEARCH.
bool isWebBridgeDeviceKey(uint32_t keyCode)
{
    return keyCode == 16777238 || keyCode == 16777234 || keyCode == 16777247;
}

FunctionObject* webBridgeBoundMethod(BaseObject* self, uint32_t dispatchId)
{
    MethodEnv* method = self->vtable()->requireMethodEnv(dispatchId);
    return reinterpret_cast<FunctionObject*>(MethodClosure::newMethodClosure(self->toplevel(), method, self->toAtom()));
}

void requireWebBridgeEvent(BaseObject* self, const void* event)
{
    if (!event)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
}

} // namespace

void StageWebView_constructor(tapestry::StageWebViewObject* self, bool useNative, MethodEnv* env)
{
    EventDispatcher_constructor(self, nullptr, env);
    native::StageWebView_init(self, useNative);
}

void StageWebView_classInit(tapestry::StageWebViewClass*, MethodEnv*) { }

void StageWebViewImpl_constructor(tapestry::StageWebViewImplObject* self, MethodEnv* env)
{
    Sprite_constructor(self, env);
    native::InteractiveObject_focusRect_set(self, falseAtom);
    native::InteractiveObject_tabIndex_set(self, -1);
    native::InteractiveObject_tabEnabled_set(self, true);
    MvmCore* core = self->core();
    auto listen = [&](const char* type, uint32_t dispatchId, int32_t priority) {
        native::EventDispatcher_addEventListener(
            self, core->internConstantString(type), webBridgeBoundMethod(self, dispatchId), false, priority, false);
    };
    listen("keyFocusChange", Dispatch::StageWebViewImpl_onKeyFocusChange, 0);
    listen("focusOut", Dispatch::StageWebViewImpl_onFocusOut, 0);
    listen("keyDown", Dispatch::StageWebViewImpl_onKeyDown, INT_MAX);
    listen("keyUp", Dispatch::StageWebViewImpl_onKeyUp, INT_MAX);
}

void StageWebViewImpl_classInit(tapestry::StageWebViewImplClass*, MethodEnv*) { }

void StageWebViewImpl_onKeyDown(
    tapestry::StageWebViewImplObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    requireWebBridgeEvent(self, event);
    if (!isWebBridgeDeviceKey(KeyboardEvent_keyCode_get(event, env)))
        return;
    tapestry::StageObject* stage = native::DisplayObject_stage_get(self);
    if (!stage) {
        native::Event_stopImmediatePropagation(event);
        native::Event_preventDefault(event);
        return;
    }
    const bool goesOn = EventDispatcher_dispatchEvent(stage, event, env);
    native::Event_stopImmediatePropagation(event);
    if (!goesOn)
        native::Event_preventDefault(event);
}

void StageWebViewImpl_onKeyUp(
    tapestry::StageWebViewImplObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    requireWebBridgeEvent(self, event);
    if (!isWebBridgeDeviceKey(KeyboardEvent_keyCode_get(event, env)))
        return;
    if (tapestry::StageObject* stage = native::DisplayObject_stage_get(self))
        EventDispatcher_dispatchEvent(stage, event, env);
    native::Event_stopImmediatePropagation(event);
}

void StageWebViewImpl_onKeyFocusChange(
    tapestry::StageWebViewImplObject* self, generated::FocusEventObject* event, MethodEnv*)
{
    requireWebBridgeEvent(self, event);
    native::Event_preventDefault(event);
}

void StageWebViewImpl_onFocusOut(
    tapestry::StageWebViewImplObject* self, generated::FocusEventObject* event, MethodEnv* env)
{
    requireWebBridgeEvent(self, event);
    tapestry::InteractiveObject* related = FocusEvent_relatedObject_get(event, env);
    if (related && native::DisplayObjectContainer_contains(self, related)) {
        if (tapestry::StageObject* stage = native::DisplayObject_stage_get(self))
            native::Stage_focus_set(stage, self);
        return;
    }
    native::StageWebViewImpl_onNativeFocusOut(self);
}

} // namespace mvmplus::api::compiled
