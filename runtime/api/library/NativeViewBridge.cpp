#include "runtime/api/library/NativeViewBridge.h"

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/InteractiveObject.h"
#include "generated/api/ApiLibrary/KeyboardEvent.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

namespace mvmplus::api::compiled::viewbridge {

bool isPassedDeviceKey(uint32_t keyCode) { return keyCode == 16777238 || keyCode == 16777234 || keyCode == 16777247; }

FunctionObject* boundMethod(BaseObject* self, uint32_t dispatchId)
{
    MethodEnv* method = self->vtable()->requireMethodEnv(dispatchId);
    return reinterpret_cast<FunctionObject*>(MethodClosure::newMethodClosure(self->toplevel(), method, self->toAtom()));
}

void requireEvent(BaseObject* self, const void* event)
{
    if (!event)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
}

void listen(tapestry::EventDispatcherObject* target, const char* type, FunctionObject* listener, int32_t priority)
{
    native::EventDispatcher_addEventListener(
        target, target->core()->internConstantString(type), listener, false, priority, false);
}

void setUpSprite(tapestry::SpriteObject* self)
{
    native::InteractiveObject_focusRect_set(self, falseAtom);
    native::InteractiveObject_tabIndex_set(self, -1);
    native::InteractiveObject_tabEnabled_set(self, true);
}

void passKeyDown(tapestry::SpriteObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    requireEvent(self, event);
    if (!isPassedDeviceKey(KeyboardEvent_keyCode_get(event, env)))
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

void passKeyUp(tapestry::SpriteObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    requireEvent(self, event);
    if (!isPassedDeviceKey(KeyboardEvent_keyCode_get(event, env)))
        return;
    if (tapestry::StageObject* stage = native::DisplayObject_stage_get(self))
        EventDispatcher_dispatchEvent(stage, event, env);
    native::Event_stopImmediatePropagation(event);
}

void holdKeyFocusChange(BaseObject* self, tapestry::EventObject* event)
{
    requireEvent(self, event);
    native::Event_preventDefault(event);
}

} // namespace mvmplus::api::compiled::viewbridge
