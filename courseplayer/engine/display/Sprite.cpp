// qxSprite: the engine sprite. Integer logical and raw positions beside the stored transform, a
// logical size, the alpha rule (a layer blend between 0 and 1; a full alpha nudged by 0.01 one frame
// after the blend goes back to normal), deferred redraw on the next frame while on the stage, the
// registry of every listener the sprite adds (so that Destroy can remove them all), the transform
// wrapper that takes the children (text layers stay on the sprite), and the destroy protocol.

#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/model/DataReading.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/InteractiveObject.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "generated/builtin/BuiltinLibrary/Ids/Object.h"
#include "generated/courseplayer/engine/qxSprite.h"
#include "generated/courseplayer/vector/Ids/qxTextLayer.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/DictionaryObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::engine;
namespace apiDispatch = mvmplus::api::Dispatch;

qxSpriteInstanceSlots* fields(BaseObject* self, MethodEnv* env) { return spriteFields(self, env); }

// ToInt32 of a number: the fraction dropped toward zero, wrapped to 32 bits.
int32_t toInt(double value) { return doubleToInt32(value); }

Atom str(MethodEnv* env, const char* text) { return textAtom(env, text); }

Atom newPlainObject(MethodEnv* env)
{
    ClassClosure* cls = env->toplevel()->builtinClass(mvmplus::builtin::ClassNumber::Object);
    Atom argv[1] = { cls->toAtom() };
    return cls->construct(0, argv);
}

Atom newWeakDictionary(MethodEnv* env)
{
    ClassClosure* cls = env->toplevel()->builtinClass(mvmplus::builtin::ClassNumber::Dictionary);
    Atom argv[2] = { cls->toAtom(), trueAtom };
    return cls->construct(1, argv);
}

// The sprite's own handler `name`, bound once per sprite.
Atom ownHandler(MethodEnv* env, BaseObject* self, const char* name)
{
    return tapestry::kit::boundMethod(env, self, fields(self, env)->m_oOwnHandlers, ClassNumber::qxSprite, name);
}

void addListener(MethodEnv* env, BaseObject* self, Atom dispatcher, const char* type, Atom listener)
{
    callVirtual(env, self->toAtom(), Dispatch::qxSprite_AddListener,
        { dispatcher, str(env, type), listener, intAtom(env->core(), 0) });
}

void removeListener(MethodEnv* env, BaseObject* self, Atom dispatcher, const char* type, Atom listener)
{
    callVirtual(env, self->toAtom(), Dispatch::qxSprite_RemoveListener, { dispatcher, str(env, type), listener });
}

bool isTextLayer(MethodEnv* env, Atom child) { return isCourseInstance(env, child, ClassNumber::qxTextLayer); }

tapestry::DisplayObject* asDisplay(Atom value)
{
    return isNothing(value) ? nullptr : static_cast<tapestry::DisplayObject*>(atomObject(value));
}

// The platform's own child list of the sprite (never the wrapper's).
int32_t baseCount(tapestry::SpriteObject* self)
{
    return mvmplus::api::native::DisplayObjectContainer_numChildren_get(self);
}

void redraw(MethodEnv* env, BaseObject* self) { callVirtual(env, self->toAtom(), Dispatch::qxSprite_Redraw); }

} // namespace

void qxSprite_classInit(ClassClosure* self, MethodEnv*)
{
    tapestry::model::classSlots<qxSpriteClassSlots>(self)->DEGREE_MULTIPLIER = 0.01745329;
}

void qxSprite_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    f->m_bRemoveRedrawListener = true;
    f->m_bFrameListening = false;
    f->m_bOnStage = false;
    f->m_bDirty = true;
    f->m_nWidth = 0;
    f->m_nHeight = 0;
    f->m_bCalcSizeOnRedraw = false;
    f->m_nXPos = f->m_nYPos = f->m_nRawXPos = f->m_nRawYPos = 0;
    f->m_nRotation = 0;
    f->m_nXScale = 1;
    f->m_nYScale = 1;
    f->m_nAlpha = 1;
    f->m_nRotateXPos = std::nan("");
    f->m_nRotateYPos = std::nan("");
    f->m_nListenerCount = 0;
    f->m_bUseHandCursor = true;
    f->m_bObjectDestroyed = false;
    f->m_bTransformWrapped = false;
    f->m_bBlendModeNormal = false;
    qxSpriteBase_constructor(self, env);
    f = fields(self, env);
    tapestry::model::storeObject(self, &f->m_dictListeners, atomObject(newWeakDictionary(env)));
    f = fields(self, env);
    tapestry::model::storeAtom(self, &f->m_oOwnHandlers, newPlainObject(env));
    mvmplus::api::native::InteractiveObject_mouseEnabled_set(self, false);
    addListener(env, self, self->toAtom(), "addedToStage", ownHandler(env, self, "HandleAddToStage"));
    addListener(env, self, self->toAtom(), "removedFromStage", ownHandler(env, self, "HandleRemoveFromStage"));
}

String* qxSprite_toString(tapestry::SpriteObject*, MethodEnv* env)
{
    return env->core()->internConstantString("qxsprite:unknown");
}

void qxSprite_addEventListener(tapestry::SpriteObject* self, String* type, FunctionObject* listener, bool useCapture,
    int32_t priority, bool useWeakReference, MethodEnv* env)
{
    std::string name = type ? tapestry::engine::utf8(type) : std::string();
    if (name == "click" || name == "doubleClick" || name == "mouseDown" || name == "mouseUp")
        mvmplus::api::native::Sprite_useHandCursor_set(self, fields(self, env)->m_bUseHandCursor);
    mvmplus::api::native::EventDispatcher_addEventListener(
        self, type, listener, useCapture, priority, useWeakReference);
}

void qxSprite_x_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    f->m_nXPos = f->m_nRawXPos = toInt(value);
    callBase(env, self, apiDispatch::DisplayObject_x_set, { numberAtom(env->core(), value) });
}

void qxSprite_y_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    f->m_nYPos = f->m_nRawYPos = toInt(value);
    callBase(env, self, apiDispatch::DisplayObject_y_set, { numberAtom(env->core(), value) });
}

void qxSprite_rotation_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    fields(self, env)->m_nRotation = value;
    callBase(env, self, apiDispatch::DisplayObject_rotation_set, { numberAtom(env->core(), value) });
}

void qxSprite_scaleX_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    fields(self, env)->m_nXScale = value;
    callBase(env, self, apiDispatch::DisplayObject_scaleX_set, { numberAtom(env->core(), value) });
}

void qxSprite_scaleY_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    fields(self, env)->m_nYScale = value;
    callBase(env, self, apiDispatch::DisplayObject_scaleY_set, { numberAtom(env->core(), value) });
}

// Between 0 and 1 the sprite draws through a layer; at full alpha the blend goes back to normal and,
// the first time, the platform alpha is nudged to alpha + 0.01 on the next frame.
void qxSprite_alpha_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    if (value > 0 && value < 1) {
        mvmplus::api::native::DisplayObject_blendMode_set(self, env->core()->internConstantString("layer"));
        fields(self, env)->m_bBlendModeNormal = false;
    } else {
        if (value >= 1 && !fields(self, env)->m_bBlendModeNormal)
            addListener(env, self, self->toAtom(), "enterFrame", ownHandler(env, self, "FixAlpha"));
        mvmplus::api::native::DisplayObject_blendMode_set(self, env->core()->internConstantString("normal"));
        fields(self, env)->m_bBlendModeNormal = true;
    }
    fields(self, env)->m_nAlpha = value;
    mvmplus::api::native::DisplayObject_alpha_set(self, value);
}

void qxSprite_FixAlpha(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    removeListener(env, self, self->toAtom(), "enterFrame", ownHandler(env, self, "FixAlpha"));
    mvmplus::api::native::DisplayObject_alpha_set(self, fields(self, env)->m_nAlpha + 0.01);
}

double qxSprite_width_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (fields(self, env)->m_bDirty && fields(self, env)->m_bCalcSizeOnRedraw)
        redraw(env, self);
    qxSpriteInstanceSlots* f = fields(self, env);
    return f->m_nWidth * f->m_nXScale;
}

double qxSprite_height_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (fields(self, env)->m_bDirty && fields(self, env)->m_bCalcSizeOnRedraw)
        redraw(env, self);
    qxSpriteInstanceSlots* f = fields(self, env);
    return f->m_nHeight * f->m_nYScale;
}

void qxSprite_width_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    if (static_cast<double>(fields(self, env)->m_nWidth) != value) {
        fields(self, env)->m_nWidth = toInt(value);
        callVirtual(env, self->toAtom(), Dispatch::qxSprite_QueueRedraw);
    }
}

void qxSprite_height_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    if (static_cast<double>(fields(self, env)->m_nHeight) != value) {
        fields(self, env)->m_nHeight = toInt(value);
        callVirtual(env, self->toAtom(), Dispatch::qxSprite_QueueRedraw);
    }
}

// ---- child list: redirected to the transform wrapper while wrapped (text layers excepted) ----

tapestry::DisplayObject* qxSprite_addChild(tapestry::SpriteObject* self, tapestry::DisplayObject* child, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    if (f->m_bTransformWrapped && !(child && isTextLayer(env, child->toAtom())))
        return asDisplay(callPublic(
            env, f->m_spTransformWrapper->toAtom(), "addChild", { child ? child->toAtom() : nullObjectAtom }));
    return asDisplay(callBase(
        env, self, apiDispatch::DisplayObjectContainer_addChild, { child ? child->toAtom() : nullObjectAtom }));
}

tapestry::DisplayObject* qxSprite_addChildAt(
    tapestry::SpriteObject* self, tapestry::DisplayObject* child, int32_t index, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    Atom childAtom = child ? child->toAtom() : nullObjectAtom;
    Atom at = intAtom(env->core(), index);
    if (f->m_bTransformWrapped && !(child && isTextLayer(env, childAtom)))
        return asDisplay(callPublic(env, f->m_spTransformWrapper->toAtom(), "addChildAt", { childAtom, at }));
    return asDisplay(callBase(env, self, apiDispatch::DisplayObjectContainer_addChildAt, { childAtom, at }));
}

tapestry::DisplayObject* qxSprite_removeChild(
    tapestry::SpriteObject* self, tapestry::DisplayObject* child, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    Atom childAtom = child ? child->toAtom() : nullObjectAtom;
    if (f->m_bTransformWrapped && !(child && isTextLayer(env, childAtom)))
        return asDisplay(callPublic(env, f->m_spTransformWrapper->toAtom(), "removeChild", { childAtom }));
    return asDisplay(callBase(env, self, apiDispatch::DisplayObjectContainer_removeChild, { childAtom }));
}

tapestry::DisplayObject* qxSprite_removeChildAt(tapestry::SpriteObject* self, int32_t index, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    Atom at = intAtom(env->core(), index);
    if (f->m_bTransformWrapped)
        return asDisplay(callPublic(env, f->m_spTransformWrapper->toAtom(), "removeChildAt", { at }));
    return asDisplay(callBase(env, self, apiDispatch::DisplayObjectContainer_removeChildAt, { at }));
}

tapestry::DisplayObject* qxSprite_getChildAt(tapestry::SpriteObject* self, int32_t index, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    Atom at = intAtom(env->core(), index);
    if (f->m_bTransformWrapped)
        return asDisplay(callPublic(env, f->m_spTransformWrapper->toAtom(), "getChildAt", { at }));
    return asDisplay(callBase(env, self, apiDispatch::DisplayObjectContainer_getChildAt, { at }));
}

int32_t qxSprite_numChildren_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    if (f->m_bTransformWrapped)
        return atomToInt32(getPublic(env, f->m_spTransformWrapper->toAtom(), "numChildren"));
    return baseCount(self);
}

int32_t qxSprite_NumUnwrappedChildren_get(tapestry::SpriteObject* self, MethodEnv*) { return baseCount(self); }

bool qxSprite_ObjectDestroyed_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return fields(self, env)->m_bObjectDestroyed;
}

// ---- the listener registry: dispatcher -> listener -> type -> { Created } ----

void qxSprite_AddListener(tapestry::SpriteObject* self, BaseObject* dispatcherObject, String* type,
    FunctionObject* listener, int32_t priority, MethodEnv* env)
{
    if (!dispatcherObject)
        return;
    Atom dispatcher = dispatcherObject->toAtom();
    Atom listenerAtom = listener ? listener->toAtom() : nullObjectAtom;
    Atom typeAtom = type ? stringAtom(type) : nullStringAtom;
    BaseObject* registry = fields(self, env)->m_dictListeners;
    Atom perDispatcher = registry->getAtomProperty(dispatcher);
    if (isNothing(perDispatcher)) {
        perDispatcher = newWeakDictionary(env);
        registry->setAtomProperty(dispatcher, perDispatcher);
    }
    Atom perListener = atomObject(perDispatcher)->getAtomProperty(listenerAtom);
    if (isNothing(perListener)) {
        perListener = newPlainObject(env);
        atomObject(perDispatcher)->setAtomProperty(listenerAtom, perListener);
    }
    Atom entry = atomObject(perListener)->getAtomProperty(typeAtom);
    if (isNothing(entry)) {
        entry = newPlainObject(env);
        setPublic(env, entry, "Created", falseAtom);
        atomObject(perListener)->setAtomProperty(typeAtom, entry);
    }
    if (atomToBoolean(getPublic(env, entry, "Created")))
        return;
    setPublic(env, entry, "Created", trueAtom);
    fields(self, env)->m_nListenerCount += 1;
    callPublic(env, dispatcher, "addEventListener",
        { typeAtom, listenerAtom, falseAtom, intAtom(env->core(), priority), falseAtom });
}

void qxSprite_RemoveListener(
    tapestry::SpriteObject* self, BaseObject* dispatcherObject, String* type, FunctionObject* listener, MethodEnv* env)
{
    if (!dispatcherObject)
        return;
    Atom dispatcher = dispatcherObject->toAtom();
    Atom listenerAtom = listener ? listener->toAtom() : nullObjectAtom;
    Atom typeAtom = type ? stringAtom(type) : nullStringAtom;
    Atom perDispatcher = fields(self, env)->m_dictListeners->getAtomProperty(dispatcher);
    if (isNothing(perDispatcher))
        return;
    Atom perListener = atomObject(perDispatcher)->getAtomProperty(listenerAtom);
    if (isNothing(perListener))
        return;
    Atom entry = atomObject(perListener)->getAtomProperty(typeAtom);
    if (isNothing(entry) || !atomToBoolean(getPublic(env, entry, "Created")))
        return;
    fields(self, env)->m_nListenerCount -= 1;
    setPublic(env, entry, "Created", falseAtom);
    callPublic(env, dispatcher, "removeEventListener", { typeAtom, listenerAtom, falseAtom });
}

namespace {

// The keys of a table, in a script Array: the walk below calls out to script, which may collect,
// and the weakly held dispatchers must stay alive (and their atoms valid) until the walk is done.
Atom keysOf(MethodEnv* env, Atom object)
{
    Atom keys = tapestry::triggers::newArray(env);
    if (isNothing(object))
        return keys;
    BaseObject* o = atomObject(object);
    for (int32_t index = o->nextNameIndex(0); index > 0; index = o->nextNameIndex(index))
        tapestry::triggers::push(env, keys, o->nextName(index));
    return keys;
}

template <class Body> void eachKey(MethodEnv* env, Atom object, Body&& body)
{
    Atom keys = keysOf(env, object);
    uint32_t count = tapestry::triggers::lengthOf(env, keys);
    for (uint32_t i = 0; i < count; ++i)
        body(tapestry::triggers::itemOf(env, keys, i));
}

} // namespace

void qxSprite_DestroyAllListeners(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom registry = fields(self, env)->m_dictListeners->toAtom();
    eachKey(env, registry, [&](Atom dispatcher) {
        if (isNothing(dispatcher))
            return;
        Atom perDispatcher = atomObject(registry)->getAtomProperty(dispatcher);
        eachKey(env, perDispatcher, [&](Atom listener) {
            Atom perListener = atomObject(perDispatcher)->getAtomProperty(listener);
            eachKey(env, perListener, [&](Atom type) {
                Atom entry = atomObject(perListener)->getAtomProperty(type);
                if (!isNothing(entry) && atomToBoolean(getPublic(env, entry, "Created")))
                    callPublic(env, dispatcher, "removeEventListener", { type, listener, falseAtom });
                atomObject(perListener)->setAtomProperty(type, nullObjectAtom);
            });
            if (!isNothing(perListener))
                atomObject(perDispatcher)->setAtomProperty(listener, nullObjectAtom);
        });
        if (!isNothing(perDispatcher))
            atomObject(registry)->setAtomProperty(dispatcher, nullObjectAtom);
    });
}

// ---- stage and deferred redraw ----

void qxSprite_RemoveFromStage(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom parent = getPublic(env, self->toAtom(), "parent");
    if (isNothing(parent))
        return;
    fields(self, env)->m_bOnStage = false;
    callPublic(env, parent, "removeChild", { self->toAtom() });
    callVirtual(env, self->toAtom(), Dispatch::qxSprite_RemoveAnimationMask);
}

bool qxSprite_OnStage_get(tapestry::SpriteObject* self, MethodEnv* env) { return fields(self, env)->m_bOnStage; }
void qxSprite_OnStage_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    fields(self, env)->m_bOnStage = value;
}

double qxSprite_XPos_get(tapestry::SpriteObject* self, MethodEnv* env) { return fields(self, env)->m_nXPos; }
void qxSprite_XPos_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    fields(self, env)->m_nXPos = toInt(value);
}
double qxSprite_YPos_get(tapestry::SpriteObject* self, MethodEnv* env) { return fields(self, env)->m_nYPos; }
void qxSprite_YPos_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    fields(self, env)->m_nYPos = toInt(value);
}
double qxSprite_RawXPos_get(tapestry::SpriteObject* self, MethodEnv* env) { return fields(self, env)->m_nRawXPos; }
void qxSprite_RawXPos_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    fields(self, env)->m_nRawXPos = toInt(value);
}
double qxSprite_RawYPos_get(tapestry::SpriteObject* self, MethodEnv* env) { return fields(self, env)->m_nRawYPos; }
void qxSprite_RawYPos_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    fields(self, env)->m_nRawYPos = toInt(value);
}
double qxSprite_ScaleX_get(tapestry::SpriteObject* self, MethodEnv* env) { return fields(self, env)->m_nXScale * 100; }
double qxSprite_ScaleY_get(tapestry::SpriteObject* self, MethodEnv* env) { return fields(self, env)->m_nYScale * 100; }
double qxSprite_Rotation_get(tapestry::SpriteObject* self, MethodEnv* env) { return fields(self, env)->m_nRotation; }

void qxSprite_QueueRedraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    f->m_bRemoveRedrawListener = false;
    f->m_bDirty = true;
    if (f->m_bOnStage && !f->m_bFrameListening) {
        f->m_bFrameListening = true;
        addListener(env, self, self->toAtom(), "enterFrame", ownHandler(env, self, "HandleEnterFrame"));
    }
}

void qxSprite_Redraw(tapestry::SpriteObject* self, MethodEnv* env) { fields(self, env)->m_bDirty = false; }

void qxSprite_HandleEnterFrame(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    fields(self, env)->m_bRemoveRedrawListener = true;
    if (fields(self, env)->m_bDirty) {
        redraw(env, self);
        if (!fields(self, env)->m_bRemoveRedrawListener)
            return;
    }
    if (fields(self, env)->m_bFrameListening) {
        removeListener(env, self, self->toAtom(), "enterFrame", ownHandler(env, self, "HandleEnterFrame"));
        fields(self, env)->m_bFrameListening = false;
    }
}

void qxSprite_HandleRemoveFromStage(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    fields(self, env)->m_bOnStage = false;
    if (fields(self, env)->m_bFrameListening) {
        removeListener(env, self, self->toAtom(), "enterFrame", ownHandler(env, self, "HandleEnterFrame"));
        fields(self, env)->m_bFrameListening = false;
    }
}

void qxSprite_HandleAddToStage(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    fields(self, env)->m_bOnStage = true;
    if (fields(self, env)->m_bDirty)
        redraw(env, self);
}

bool qxSprite_HandCursor_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return fields(self, env)->m_bUseHandCursor;
}
void qxSprite_HandCursor_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    fields(self, env)->m_bUseHandCursor = value;
    mvmplus::api::native::Sprite_useHandCursor_set(self, value);
}

// ---- transform wrapper ----

void qxSprite_WrapForTransform(tapestry::SpriteObject* self, bool wrap, MethodEnv* env)
{
    if (wrap == fields(self, env)->m_bTransformWrapped)
        return;
    if (wrap) {
        if (!fields(self, env)->m_spTransformWrapper) {
            ClassClosure* spriteClass = apiClass(env, mvmplus::api::ClassNumber::Sprite);
            Atom argv[1] = { spriteClass->toAtom() };
            Atom wrapper = spriteClass->construct(0, argv);
            tapestry::model::storeObject(self, &fields(self, env)->m_spTransformWrapper, atomObject(wrapper));
        }
        auto* wrapper = static_cast<tapestry::SpriteObject*>(fields(self, env)->m_spTransformWrapper);
        for (int32_t index = baseCount(self) - 1; index >= 0; --index) {
            Atom child
                = callBase(env, self, apiDispatch::DisplayObjectContainer_getChildAt, { intAtom(env->core(), index) });
            if (!isTextLayer(env, child))
                callPublic(env, wrapper->toAtom(), "addChildAt", { child, intAtom(env->core(), 0) });
        }
        callBase(env, self, apiDispatch::DisplayObjectContainer_addChild, { wrapper->toAtom() });
        fields(self, env)->m_bTransformWrapped = true;
        return;
    }
    auto* wrapper = static_cast<tapestry::SpriteObject*>(fields(self, env)->m_spTransformWrapper);
    if (wrapper) {
        while (mvmplus::api::native::DisplayObjectContainer_numChildren_get(wrapper) > 0) {
            Atom child = callPublic(env, wrapper->toAtom(), "getChildAt", { intAtom(env->core(), 0) });
            callBase(env, self, apiDispatch::DisplayObjectContainer_addChild, { child });
        }
        if (mvmplus::api::native::DisplayObject_parent_get(wrapper))
            callBase(env, self, apiDispatch::DisplayObjectContainer_removeChild, { wrapper->toAtom() });
    }
    tapestry::model::storeObject(self, &fields(self, env)->m_spTransformWrapper, nullptr);
    fields(self, env)->m_bTransformWrapped = false;
}

tapestry::SpriteObject* qxSprite_TransformWrapper_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return static_cast<tapestry::SpriteObject*>(fields(self, env)->m_spTransformWrapper);
}

// ---- destroy protocol ----

void qxSprite_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (fields(self, env)->m_bObjectDestroyed)
        return;
    MvmCore* core = env->core();
    {
        ExceptionFrame guard(core);
        try {
            callVirtual(env, self->toAtom(), Dispatch::qxSprite_WrapForTransform, { falseAtom });
            callVirtual(env, self->toAtom(), Dispatch::qxSprite_RemoveAnimationMask);
            fields(self, env)->m_bObjectDestroyed = true;
            for (int32_t index = atomToInt32(getPublic(env, self->toAtom(), "numChildren")) - 1; index >= 0; --index) {
                Atom child = callPublic(env, self->toAtom(), "getChildAt", { intAtom(core, index) });
                if (isCourseInstance(env, child, ClassNumber::qxSprite))
                    callVirtual(env, child, Dispatch::qxSprite_Destroy);
                else
                    callPublic(env, self->toAtom(), "removeChildAt", { intAtom(core, index) });
            }
            Atom parent = getPublic(env, self->toAtom(), "parent");
            if (!isNothing(parent))
                callPublic(env, parent, "removeChild", { self->toAtom() });
            guard.endTryFrame();
        } catch (Exception*) {
            guard.beginCatchFrame();
            std::string line
                = std::string("WARNING: Object already removed: ") + (fields(self, env)->m_bOnStage ? "true" : "false");
            debugTrace(env, line.c_str());
        }
    }
    removeListener(env, self, self->toAtom(), "addedToStage", ownHandler(env, self, "HandleAddToStage"));
    removeListener(env, self, self->toAtom(), "removedFromStage", ownHandler(env, self, "HandleRemoveFromStage"));
    if (fields(self, env)->m_nListenerCount > 0)
        callVirtual(env, self->toAtom(), Dispatch::qxSprite_DestroyAllListeners);
}

} // namespace mvmplus::courseplayer::compiled
