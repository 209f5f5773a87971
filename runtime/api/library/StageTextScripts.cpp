// The scripted halves of StageText, StageTextInitOptions and the stage sprite StageTextImpl: the
// constructors, and the sprite's focus bridge (device keys passed on to the stage, keyboard
// navigation held, the soft-keyboard and focus events handed to the native text, the full-screen
// listener, and the relay of another dispatcher's events to the stage text).

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/FocusEvent.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/FocusEvent.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/SoftKeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/StageTextImpl.h"
#include "generated/api/ApiLibrary/Ids/StageTextInitOptions.h"
#include "generated/api/ApiLibrary/InteractiveObject.h"
#include "generated/api/ApiLibrary/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Objects/FocusEvent.h"
#include "generated/api/ApiLibrary/SoftKeyboardEvent.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/api/ApiLibrary/StageText.h"
#include "generated/api/ApiLibrary/StageTextImpl.h"
#include "generated/api/ApiLibrary/StageTextInitOptions.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/library/NativeViewBridge.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/api/natives/StageTextObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/support/AotFunctions.h"

#include <climits>

namespace mvmplus::api::compiled {

namespace {

// The value a handler's function expression was made with (the innermost scope value).
Atom stageTextCapturedValue(MethodEnv* env)
{
    ScopeChain* scope = env->scope();
    // The value wanted is the last one, so it is found however many outer values the chain holds:
    // with three values it is index 2. A missing or empty chain gives the null atom, which the
    // callers treat as nothing to do.
    return scope && scope->size() > 0 ? scope->value(scope->size() - 1) : nullObjectAtom;
}

// The stage text a relay was made with, with its event checked; null when there is none.
tapestry::StageTextObject* relayedStageText(MethodEnv* env, const void* event)
{
    // A captured value that is not a stage text ends as null here, and each relay then returns
    // without touching the event.
    tapestry::StageTextObject* stageText = tapestry::StageTextObject::fromAtom(stageTextCapturedValue(env));
    if (stageText)
        viewbridge::requireEvent(stageText, event);
    return stageText;
}

// The function expression `methodId` made with `captured` as its one scope value.
FunctionObject* stageTextRelay(MethodEnv* env, uint32_t methodId, BaseObject* captured)
{
    // Types and values run in parallel, one type for each value, and the count passed below must
    // match them. The captured object is used at once and so must not be null: addMyListeners
    // passes its own sprite, and addListenersForASImpl tests the stage text first.
    Traits* scopeTypes[1] = { captured->traits() };
    const Atom values[1] = { captured->toAtom() };
    return aotNewFunction(env, methodId, scopeTypes, 0, 1, values);
}

// Dispatches the copy on the stage text and stops the incoming event; the dispatch's answer.
bool relayToStageText(tapestry::StageTextObject* stageText, tapestry::EventObject* event, Atom copy, MethodEnv* env)
{
    // The caller has already built the copy from the incoming event, so stopping that event
    // afterwards cannot alter what the stage text's listeners see. The answer is false when one of
    // them prevented the copy's default.
    const bool goesOn = EventDispatcher_dispatchEvent(stageText, tapestry::EventObject::fromAtom(copy), env);
    // Runs whatever the answer was. Listeners of the source that come after the relay no longer
    // hear the event; those that ran before it already have.
    native::Event_stopImmediatePropagation(event);
    return goesOn;
}

Atom stageTextKeyCopy(tapestry::StageTextObject* stageText, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    // Values are matched by position, so their order must follow the KeyboardEvent constructor.
    // Bubbling is always off in the copy, while cancelable is carried over, so a listener can
    // prevent the copy's default just when the incoming event would have allowed it. The last two
    // flags are not read from the event and are passed as false.
    return events::constructApi(stageText, ClassNumber::KeyboardEvent,
        { stringAtom(native::Event_type_get(event)), falseAtom, booleanAtom(native::Event_cancelable_get(event)),
            uintAtom(stageText->core(), native::KeyboardEvent_charCode_get(event)),
            uintAtom(stageText->core(), KeyboardEvent_keyCode_get(event, env)),
            uintAtom(stageText->core(), KeyboardEvent_keyLocation_get(event, env)),
            booleanAtom(native::KeyboardEvent_ctrlKey_get(event)), booleanAtom(native::KeyboardEvent_altKey_get(event)),
            booleanAtom(native::KeyboardEvent_shiftKey_get(event)), falseAtom, falseAtom });
}

} // namespace

// ---- StageText and its options ----

void StageText_constructor(
    tapestry::StageTextObject* self, tapestry::StageTextInitOptionsObject* initOptions, MethodEnv* env)
{
    // Without options a default object is made with multiline false, so the native initialiser
    // below always has an object to read.
    if (!initOptions) {
        initOptions = static_cast<tapestry::StageTextInitOptionsObject*>(
            atomObject(events::constructApi(self, ClassNumber::StageTextInitOptions, { falseAtom })));
    }
    // The dispatcher part is set up before the native text is initialised, so the object can
    // already take listeners by then.
    EventDispatcher_constructor(self, nullptr, env);
    native::StageText_init(self, initOptions);
}

void StageText_classInit(tapestry::StageTextClass*, MethodEnv*) { }

void StageTextInitOptions_constructor(tapestry::StageTextInitOptionsObject* self, bool multiline, MethodEnv*)
{
    // Goes through the native setter, so a value given at construction and one assigned later are
    // stored in the same way.
    native::StageTextInitOptions_multiline_set(self, multiline);
}

void StageTextInitOptions_classInit(tapestry::StageTextInitOptionsClass*, MethodEnv*) { }

// ---- the bridge ----

void StageTextImpl_constructor(tapestry::StageTextImplObject* self, MethodEnv* env)
{
    // The sprite has to be constructed first, since the set-up and the registrations that follow
    // all work on it.
    Sprite_constructor(self, env);
    viewbridge::setUpSprite(self);
    viewbridge::listen(
        self, "keyFocusChange", viewbridge::boundMethod(self, Dispatch::StageTextImpl_onKeyFocusChange), 0);
    // INT_MAX is the highest priority a listener can have, so the key handlers run ahead of
    // listeners added to this sprite with a lower one. The focus handlers use the ordinary 0.
    viewbridge::listen(self, "keyDown", viewbridge::boundMethod(self, Dispatch::StageTextImpl_onKeyDown), INT_MAX);
    viewbridge::listen(self, "keyUp", viewbridge::boundMethod(self, Dispatch::StageTextImpl_onKeyUp), INT_MAX);
    // Adds the remaining listeners, those for losing focus and for the soft keyboard. They come
    // last, but they belong to other event types, so the priorities above are not affected.
    StageTextImpl_addMyListeners(self, env);
}

void StageTextImpl_classInit(tapestry::StageTextImplClass*, MethodEnv*) { }

void StageTextImpl_addMyListeners(tapestry::StageTextImplObject* self, MethodEnv* env)
{
    // A bound method is used so that the listener can be taken off again: addListenersForASImpl
    // names the same sprite and dispatch id to remove it.
    viewbridge::listen(self, "focusOut", viewbridge::boundMethod(self, Dispatch::StageTextImpl_focusOutHandler), 0);
    // Makes a new function object on each call, with this sprite as its scope value. No reference
    // to it is kept here, so unlike the focus listener these cannot be named later for removal.
    auto handler = [&](uint32_t methodId) { return stageTextRelay(env, methodId, self); };
    viewbridge::listen(
        self, "softKeyboardActivate", handler(MethodId::StageTextImpl_addMyListeners_onSoftKeyboardActivate), 0);
    viewbridge::listen(
        self, "softKeyboardActivating", handler(MethodId::StageTextImpl_addMyListeners_onSoftKeyboardActivating), 0);
    viewbridge::listen(
        self, "softKeyboardDeactivate", handler(MethodId::StageTextImpl_addMyListeners_onSoftKeyboardDeactivate), 0);
}

namespace {

// The bridge a soft-keyboard handler of addMyListeners was made on, with its event checked and
// stopped; null when there is none.
tapestry::StageTextImplObject* softKeyboardBridge(MethodEnv* env, tapestry::EventObject* event)
{
    Atom captured = stageTextCapturedValue(env);
    // The atom is tested before it is turned into a pointer, and the cast gives null both for no
    // object and for an object of another class, so one test below covers every case.
    auto* bridge
        = dynamic_cast<tapestry::StageTextImplObject*>(atomIsObject(captured) ? atomObject(captured) : nullptr);
    if (!bridge)
        return nullptr;
    // The check has to precede the next line, which already uses the event.
    viewbridge::requireEvent(bridge, event);
    native::Event_stopImmediatePropagation(event);
    return bridge;
}

} // namespace

// The unnamed first argument is not used. The function is not bound to the sprite, so the bridge
// comes from the scope value that addMyListeners stored.
void StageTextImpl_addMyListeners_onSoftKeyboardActivate(Atom, tapestry::SoftKeyboardEventObject* event, MethodEnv* env)
{
    tapestry::StageTextImplObject* bridge = softKeyboardBridge(env, event);
    if (!bridge)
        return;
    native::StageTextImpl_onNativeSoftKeyboardActivate(bridge);
}

void StageTextImpl_addMyListeners_onSoftKeyboardActivating(
    Atom, tapestry::SoftKeyboardEventObject* event, MethodEnv* env)
{
    tapestry::StageTextImplObject* bridge = softKeyboardBridge(env, event);
    if (!bridge)
        return;
    // The native's answer decides: true cancels the event's default action, false leaves it. The
    // event has been stopped in either case by softKeyboardBridge.
    if (native::StageTextImpl_onNativeSoftKeyboardActivating(bridge))
        native::Event_preventDefault(event);
}

void StageTextImpl_addMyListeners_onSoftKeyboardDeactivate(
    Atom, tapestry::SoftKeyboardEventObject* event, MethodEnv* env)
{
    tapestry::StageTextImplObject* bridge = softKeyboardBridge(env, event);
    if (!bridge)
        return;
    // The only one of the three handlers to pass something from the event: the native is also told
    // what triggered the closing.
    native::StageTextImpl_onNativeSoftKeyboardDeactivate(bridge, SoftKeyboardEvent_triggerType_get(event, env));
}

void StageTextImpl_focusOutHandler(tapestry::StageTextImplObject* self, generated::FocusEventObject* event, MethodEnv*)
{
    viewbridge::requireEvent(self, event);
    // Listeners after this one do not hear that the sprite lost focus; the native text is told in
    // their place.
    native::Event_stopImmediatePropagation(event);
    native::StageTextImpl_onNativeFocusOut(self);
}

void StageTextImpl_onKeyDown(tapestry::StageTextImplObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    viewbridge::passKeyDown(self, event, env);
}

void StageTextImpl_onKeyUp(tapestry::StageTextImplObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    viewbridge::passKeyUp(self, event, env);
}

void StageTextImpl_onKeyFocusChange(tapestry::StageTextImplObject* self, generated::FocusEventObject* event, MethodEnv*)
{
    viewbridge::holdKeyFocusChange(self, event);
}

void StageTextImpl_addFullScreenListeners(tapestry::StageTextImplObject* self, MethodEnv*)
{
    tapestry::StageObject* stage = native::DisplayObject_stage_get(self);
    // The stage is null while the sprite is not on the display list, so this must be called after
    // the sprite has been added; otherwise it raises and registers nothing.
    if (!stage)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    viewbridge::listen(
        stage, "fullScreen", viewbridge::boundMethod(self, Dispatch::StageTextImpl_onFullScreenEvent), 0);
}

void StageTextImpl_removeFullScreenListeners(tapestry::StageTextImplObject* self, MethodEnv*)
{
    // The listener sits on the stage, not on the sprite, so removal also has to happen while the
    // sprite is still on the display list. Once it has been taken off there is no stage to reach
    // and the call raises.
    tapestry::StageObject* stage = native::DisplayObject_stage_get(self);
    if (!stage)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // Type, sprite and dispatch id must be the ones used when adding, or no registration matches.
    // The final false says that the listener is not a capture listener.
    native::EventDispatcher_removeEventListener(stage, self->core()->internConstantString("fullScreen"),
        viewbridge::boundMethod(self, Dispatch::StageTextImpl_onFullScreenEvent), false);
}

void StageTextImpl_onFullScreenEvent(tapestry::StageTextImplObject* self, tapestry::EventObject*, MethodEnv*)
{
    // The event is neither read nor stopped, so other listeners for it on the stage still run.
    native::StageTextImpl_onNativeDisplayStateChangeForStage(self);
}

// ---- the relay ----

void StageTextImpl_addListenersForASImpl(tapestry::StageTextImplObject* self, tapestry::StageTextObject* stageText,
    tapestry::EventDispatcherObject* source, MethodEnv* env)
{
    // From here on focus changes come from the source, so the sprite's own handler is taken off;
    // left in place, it would go on telling the native text about focus. This happens before the
    // null test, so a call that raises below has already dropped the handler.
    native::EventDispatcher_removeEventListener(self, self->core()->internConstantString("focusOut"),
        viewbridge::boundMethod(self, Dispatch::StageTextImpl_focusOutHandler), false);
    // Both are needed: the listeners are added to the source, and each relay takes the traits of
    // the stage text as it is made.
    if (!source || !stageText)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // One function serves four focus events, because the relay reads the type from the event it
    // receives. The soft-keyboard relay below is shared by three types in the same way.
    FunctionObject* focus
        = stageTextRelay(env, MethodId::StageTextImpl_addListenersForASImpl_relayFocusEvent, stageText);
    FunctionObject* softKeyboard
        = stageTextRelay(env, MethodId::StageTextImpl_addListenersForASImpl_relaySoftKeyboardEvent, stageText);
    viewbridge::listen(source, "focusOut", focus, 0);
    viewbridge::listen(source, "focusIn", focus, 0);
    viewbridge::listen(source, "keyFocusChange", focus, 0);
    viewbridge::listen(source, "mouseFocusChange", focus, 0);
    viewbridge::listen(source, "change",
        stageTextRelay(env, MethodId::StageTextImpl_addListenersForASImpl_relayChangeEvent, stageText), 0);
    viewbridge::listen(source, "keyDown",
        stageTextRelay(env, MethodId::StageTextImpl_addListenersForASImpl_relayKeyDown, stageText), 0);
    viewbridge::listen(
        source, "keyUp", stageTextRelay(env, MethodId::StageTextImpl_addListenersForASImpl_relayKeyUp, stageText), 0);
    viewbridge::listen(source, "softKeyboardActivate", softKeyboard, 0);
    viewbridge::listen(source, "softKeyboardActivating", softKeyboard, 0);
    viewbridge::listen(source, "softKeyboardDeactivate", softKeyboard, 0);
}

void StageTextImpl_addListenersForASImpl_relayFocusEvent(Atom, generated::FocusEventObject* event, MethodEnv* env)
{
    tapestry::StageTextObject* stageText = relayedStageText(env, event);
    if (!stageText)
        return;
    tapestry::InteractiveObject* related = FocusEvent_relatedObject_get(event, env);
    // Built by position like the key copy: not bubbling, cancelable as before, then the related
    // object or null. The direction is always "none" and is not taken from the incoming event.
    Atom copy = events::constructApi(stageText, ClassNumber::FocusEvent,
        { stringAtom(native::Event_type_get(event)), falseAtom, booleanAtom(native::Event_cancelable_get(event)),
            related ? related->toAtom() : nullObjectAtom, booleanAtom(FocusEvent_shiftKey_get(event, env)),
            uintAtom(stageText->core(), FocusEvent_keyCode_get(event, env)),
            stringAtom(stageText->core()->internConstantString("none")) });
    // The answer is dropped, so a listener that cancels the copy does not cancel the source's own
    // event; only the keyDown and softKeyboardActivating relays carry that back.
    relayToStageText(stageText, event, copy, env);
}

void StageTextImpl_addListenersForASImpl_relayChangeEvent(Atom, tapestry::EventObject* event, MethodEnv* env)
{
    tapestry::StageTextObject* stageText = relayedStageText(env, event);
    if (!stageText)
        return;
    Atom copy = events::constructApi(stageText, ClassNumber::Event,
        { stringAtom(native::Event_type_get(event)), falseAtom, booleanAtom(native::Event_cancelable_get(event)) });
    relayToStageText(stageText, event, copy, env);
}

void StageTextImpl_addListenersForASImpl_relayKeyDown(Atom, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    tapestry::StageTextObject* stageText = relayedStageText(env, event);
    if (!stageText)
        return;
    // The edit shortcuts stay with the source.
    const uint32_t keyCode = KeyboardEvent_keyCode_get(event, env);
    // The codes are the letters A, C, V and X. Ctrl with C (67) returns here before any copy is
    // made, so the event is not stopped and the stage text never hears it. The keyUp relay has no
    // such test, so the release of that key is still passed on.
    if (native::KeyboardEvent_ctrlKey_get(event) && (keyCode == 65 || keyCode == 67 || keyCode == 86 || keyCode == 88))
        return;
    // When a listener on the stage text prevents the copy's default, the same is done to the
    // source's event, so that the refusal also holds for the source.
    if (!relayToStageText(stageText, event, stageTextKeyCopy(stageText, event, env), env))
        native::Event_preventDefault(event);
}

void StageTextImpl_addListenersForASImpl_relayKeyUp(Atom, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    tapestry::StageTextObject* stageText = relayedStageText(env, event);
    if (!stageText)
        return;
    relayToStageText(stageText, event, stageTextKeyCopy(stageText, event, env), env);
}

void StageTextImpl_addListenersForASImpl_relaySoftKeyboardEvent(
    Atom, tapestry::SoftKeyboardEventObject* event, MethodEnv* env)
{
    tapestry::StageTextObject* stageText = relayedStageText(env, event);
    if (!stageText)
        return;
    tapestry::InteractiveObject* related = SoftKeyboardEvent_relatedObject_get(event, env);
    String* type = native::Event_type_get(event);
    Atom copy = events::constructApi(stageText, ClassNumber::SoftKeyboardEvent,
        { stringAtom(type), falseAtom, booleanAtom(native::Event_cancelable_get(event)),
            related ? related->toAtom() : nullObjectAtom,
            events::stringOrNull(SoftKeyboardEvent_triggerType_get(event, env)) });
    // The answer is kept because the next step needs both it and the type: the function serves
    // three event types, but only one of them hands a refusal back.
    const bool goesOn = relayToStageText(stageText, event, copy, env);
    // For example a cancelled copy of softKeyboardActivating also cancels the source's event,
    // while a cancelled softKeyboardDeactivate leaves it alone. The type is tested for null before
    // it is compared.
    if (!goesOn && type && type->equalsLatin1("softKeyboardActivating"))
        native::Event_preventDefault(event);
}

} // namespace mvmplus::api::compiled
