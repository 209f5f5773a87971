// qxSprite: the engine sprite. Integer logical and raw positions beside the stored transform, a
// logical size, the alpha rule (a layer blend between 0 and 1; a full alpha nudged by 0.01 one frame
// after the blend goes back to normal), deferred redraw on the next frame while on the stage, the
// registry of every listener the sprite adds (so that Destroy can remove them all), the transform
// wrapper that takes the children (text layers stay on the sprite), and the destroy protocol.

#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
#include "generated/api/ApiLibrary/InteractiveObject.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "generated/builtin/BuiltinLibrary/Ids/Object.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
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

namespace kit = tapestry::kit;

namespace {

using namespace tapestry::engine;

// Position, rotation, scale and alpha setters keep a copy in the instance slots and pass the value
// on to the platform, while width and height live in the slots alone. A size change goes to
// QueueRedraw, which waits for the next enterFrame or, off the stage, for addedToStage; both paths
// end in Redraw. The sprite's own handlers come from one table per sprite, so adding and removing
// a listener name the same function. The constructor has to create that table and the listener
// registry before the first listener is added. Destroy unwraps the children first and drops the
// listeners last.
qxSpriteInstanceSlots* fields(BaseObject* self, MethodEnv* env) { return spriteFields(self, env); }

// ToInt32 of a number: the fraction dropped toward zero, wrapped to 32 bits.
int32_t toInt(double value) { return doubleToInt32(value); }

// The true argument asks for weak keys: an entry does not keep its dispatcher or listener alive.
Atom newWeakDictionary(MethodEnv* env) { return kit::construct(env, builtin::Type::Dictionary, trueAtom); }

// The sprite's own handler, bound once per sprite.
template <class Method> Atom ownHandler(MethodEnv* env, BaseObject* self, const Method& method)
{
    // The bound function is kept in m_oOwnHandlers and found there again. Listeners are matched by
    // function identity, so a freshly bound one would never match the one that was added, and
    // removal would do nothing.
    return kit::boundMethod(env, self, fields(self, env)->m_oOwnHandlers, method);
}

void addListener(MethodEnv* env, BaseObject* self, Atom dispatcher, const char* type, Atom listener)
{
    // Goes through AddListener and not straight to the dispatcher, so the sprite's own listeners
    // are recorded and counted like those of its callers. The priority is 0.
    kit::callWithFrame(env, Member::qxSprite_AddListener, self->toAtom(), dispatcher, kit::textAtom(env, type),
        listener, intAtom(env->core(), 0));
}

void removeListener(MethodEnv* env, BaseObject* self, Atom dispatcher, const char* type, Atom listener)
{
    kit::callWithFrame(
        env, Member::qxSprite_RemoveListener, self->toAtom(), dispatcher, kit::textAtom(env, type), listener);
}

bool isTextLayer(MethodEnv* env, Atom child) { return kit::isA(env, child, Type::qxTextLayer); }

tapestry::DisplayObject* asDisplay(Atom value)
{
    // The cast is unchecked: a value that is not nothing must already be a display object.
    return isNothing(value) ? nullptr : static_cast<tapestry::DisplayObject*>(atomObject(value));
}

// The platform's own child list of the sprite (never the wrapper's).
int32_t baseCount(tapestry::SpriteObject* self)
{
    // While the sprite is wrapped this counts the wrapper as one child, beside any text layers.
    return mvmplus::api::native::DisplayObjectContainer_numChildren_get(self);
}

void redraw(MethodEnv* env, BaseObject* self) { kit::callWithFrame(env, Member::qxSprite_Redraw, self->toAtom()); }

} // namespace

void qxSprite_classInit(ClassClosure* self, MethodEnv*)
{
    // Radians per degree, pi / 180 cut to eight decimals: 180 times this is 3.1415922.
    kit::classSlots<qxSpriteClassSlots>(self)->DEGREE_MULTIPLIER = 0.01745329;
}

void qxSprite_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    // The plain fields are set before the base constructor runs, so anything it calls on this
    // sprite finds them filled in.
    qxSpriteInstanceSlots* f = fields(self, env);
    f->m_bRemoveRedrawListener = true;
    f->m_bFrameListening = false;
    f->m_bOnStage = false;
    // A new sprite starts dirty, so its first arrival on the stage draws it even if nobody queued
    // a redraw.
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
    // False although the alpha is already 1, so the first time alpha is set to 1 the nudge is
    // still queued.
    f->m_bBlendModeNormal = false;
    qxSpriteBase_constructor(self, env);
    f = fields(self, env);
    // The registry and the handler table must both exist before the addListener calls below:
    // AddListener reads the first and ownHandler the second.
    kit::storeObject(self, &f->m_dictListeners, atomObject(newWeakDictionary(env)));
    f = fields(self, env);
    kit::storeAtom(self, &f->m_oOwnHandlers, kit::newPlainObject(env));
    // The sprite itself takes no mouse events until someone enables them; its children are not
    // affected by this setting.
    mvmplus::api::native::InteractiveObject_mouseEnabled_set(self, false);
    // These two go through the registry as well, so m_nListenerCount is 2 once construction ends.
    // Destroy takes them off by name before it looks at the count.
    addListener(env, self, self->toAtom(), "addedToStage", ownHandler(env, self, Member::qxSprite_HandleAddToStage));
    addListener(
        env, self, self->toAtom(), "removedFromStage", ownHandler(env, self, Member::qxSprite_HandleRemoveFromStage));
}

String* qxSprite_toString(tapestry::SpriteObject*, MethodEnv* env)
{
    return env->core()->internConstantString("qxsprite:unknown");
}

void qxSprite_addEventListener(tapestry::SpriteObject* self, String* type, FunctionObject* listener, bool useCapture,
    int32_t priority, bool useWeakReference, MethodEnv* env)
{
    std::string name = type ? tapestry::engine::utf8(type) : std::string();
    // Only these four event types, matched exactly, bring the stored hand cursor choice to the
    // platform. Other types, and a null type, leave the cursor alone.
    if (name == "click" || name == "doubleClick" || name == "mouseDown" || name == "mouseUp")
        mvmplus::api::native::Sprite_useHandCursor_set(self, fields(self, env)->m_bUseHandCursor);
    // Nothing is written to the registry here. A listener added by calling this directly is
    // unknown to RemoveListener and DestroyAllListeners, and its owner has to remove it.
    mvmplus::api::native::EventDispatcher_addEventListener(
        self, type, listener, useCapture, priority, useWeakReference);
}

void qxSprite_x_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    // Both integer positions follow x, with the fraction dropped toward zero, while the platform
    // gets the full value: 10.7 stores 10 and -3.9 stores -3.
    f->m_nXPos = f->m_nRawXPos = toInt(value);
    kit::setSuper(env, api::Member::DisplayObject_x, self, numberAtom(env->core(), value));
}

void qxSprite_y_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    f->m_nYPos = f->m_nRawYPos = toInt(value);
    kit::setSuper(env, api::Member::DisplayObject_y, self, numberAtom(env->core(), value));
}

void qxSprite_rotation_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    // Rotation_get answers from this copy, so the angle comes back exactly as it was given.
    fields(self, env)->m_nRotation = value;
    kit::setSuper(env, api::Member::DisplayObject_rotation, self, numberAtom(env->core(), value));
}

void qxSprite_scaleX_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    // Kept as a factor, where 1 is natural size. width_get multiplies by it and ScaleX_get turns
    // it into a percentage.
    fields(self, env)->m_nXScale = value;
    kit::setSuper(env, api::Member::DisplayObject_scaleX, self, numberAtom(env->core(), value));
}

void qxSprite_scaleY_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    fields(self, env)->m_nYScale = value;
    kit::setSuper(env, api::Member::DisplayObject_scaleY, self, numberAtom(env->core(), value));
}

// Between 0 and 1 the sprite draws through a layer; at full alpha the blend goes back to normal and,
// the first time, the platform alpha is nudged to alpha + 0.01 on the next frame.
void qxSprite_alpha_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    // Both ends are excluded, so 0 and anything below it take the normal blend, as 1 and above do.
    if (value > 0 && value < 1) {
        mvmplus::api::native::DisplayObject_blendMode_set(self, env->core()->internConstantString("layer"));
        fields(self, env)->m_bBlendModeNormal = false;
    } else {
        // The flag has to be tested before it is set below. Setting 0.5 and then 1 queues the
        // nudge; a second 1 does not. The sequence 0.5, 0, 1 does not queue it either, since 0 has
        // already set the flag.
        if (value >= 1 && !fields(self, env)->m_bBlendModeNormal)
            addListener(env, self, self->toAtom(), "enterFrame", ownHandler(env, self, Member::qxSprite_FixAlpha));
        mvmplus::api::native::DisplayObject_blendMode_set(self, env->core()->internConstantString("normal"));
        fields(self, env)->m_bBlendModeNormal = true;
    }
    // The stored alpha never includes the nudge, so FixAlpha always adds 0.01 to the value that
    // was asked for and the additions cannot pile up.
    fields(self, env)->m_nAlpha = value;
    mvmplus::api::native::DisplayObject_alpha_set(self, value);
}

void qxSprite_FixAlpha(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Removing the listener first makes this run once for each time it is queued. The registry
    // ignores a second add of the same handler, so two requests before one frame still give one
    // call.
    removeListener(env, self, self->toAtom(), "enterFrame", ownHandler(env, self, Member::qxSprite_FixAlpha));
    // The alpha is read now, not when the nudge was queued, so a value set in between is the one
    // that counts.
    mvmplus::api::native::DisplayObject_alpha_set(self, fields(self, env)->m_nAlpha + 0.01);
}

double qxSprite_width_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // With m_bCalcSizeOnRedraw set, the stored size is only current after a redraw, so a dirty
    // sprite is drawn at once and not on the next frame. The slots are read after that, because
    // the redraw may change them.
    if (fields(self, env)->m_bDirty && fields(self, env)->m_bCalcSizeOnRedraw)
        redraw(env, self);
    qxSpriteInstanceSlots* f = fields(self, env);
    // Logical width times scale: 200 at scale 0.5 gives 100. A negative scale gives a negative
    // width.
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
    // The value is the logical width, before scaling: setting 100 on a sprite with scale 2 reads
    // back as 200. The comparison uses the value before truncation, so 100.5 differs from a stored
    // 100 and queues a redraw every time it is set.
    if (static_cast<double>(fields(self, env)->m_nWidth) != value) {
        fields(self, env)->m_nWidth = toInt(value);
        kit::callWithFrame(env, Member::qxSprite_QueueRedraw, self->toAtom());
    }
}

void qxSprite_height_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    // Works as the width setter does: logical units, fraction dropped, and a redraw queued only
    // when the given value differs from the stored one.
    if (static_cast<double>(fields(self, env)->m_nHeight) != value) {
        fields(self, env)->m_nHeight = toInt(value);
        kit::callWithFrame(env, Member::qxSprite_QueueRedraw, self->toAtom());
    }
}

// ---- child list: redirected to the transform wrapper while wrapped (text layers excepted) ----

tapestry::DisplayObject* qxSprite_addChild(tapestry::SpriteObject* self, tapestry::DisplayObject* child, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    // A text layer always goes into the sprite's own list. A null child is not a text layer, so
    // while wrapped it is passed to the wrapper.
    if (f->m_bTransformWrapped && !(child && isTextLayer(env, child->toAtom())))
        return asDisplay(kit::callWithFrame(env, api::Member::DisplayObjectContainer_addChild,
            f->m_spTransformWrapper->toAtom(), child ? child->toAtom() : nullObjectAtom));
    return asDisplay(kit::callSuper(
        env, api::Member::DisplayObjectContainer_addChild, self, child ? child->toAtom() : nullObjectAtom));
}

tapestry::DisplayObject* qxSprite_addChildAt(
    tapestry::SpriteObject* self, tapestry::DisplayObject* child, int32_t index, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    Atom childAtom = child ? child->toAtom() : nullObjectAtom;
    Atom at = intAtom(env->core(), index);
    // The index counts in whichever list the child lands in. For a text layer on a wrapped sprite
    // that is the sprite's own list, where the wrapper takes up one position.
    if (f->m_bTransformWrapped && !(child && isTextLayer(env, childAtom)))
        return asDisplay(kit::callWithFrame(
            env, api::Member::DisplayObjectContainer_addChildAt, f->m_spTransformWrapper->toAtom(), childAtom, at));
    return asDisplay(kit::callSuper(env, api::Member::DisplayObjectContainer_addChildAt, self, childAtom, at));
}

tapestry::DisplayObject* qxSprite_removeChild(
    tapestry::SpriteObject* self, tapestry::DisplayObject* child, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    Atom childAtom = child ? child->toAtom() : nullObjectAtom;
    // The same test as in addChild, so a child is looked for in the list that addChild put it in.
    if (f->m_bTransformWrapped && !(child && isTextLayer(env, childAtom)))
        return asDisplay(kit::callWithFrame(
            env, api::Member::DisplayObjectContainer_removeChild, f->m_spTransformWrapper->toAtom(), childAtom));
    return asDisplay(kit::callSuper(env, api::Member::DisplayObjectContainer_removeChild, self, childAtom));
}

tapestry::DisplayObject* qxSprite_removeChildAt(tapestry::SpriteObject* self, int32_t index, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    Atom at = intAtom(env->core(), index);
    // An index alone cannot say whether a text layer is meant, so while wrapped it always counts
    // in the wrapper and text layers cannot be reached this way.
    if (f->m_bTransformWrapped)
        return asDisplay(kit::callWithFrame(
            env, api::Member::DisplayObjectContainer_removeChildAt, f->m_spTransformWrapper->toAtom(), at));
    return asDisplay(kit::callSuper(env, api::Member::DisplayObjectContainer_removeChildAt, self, at));
}

tapestry::DisplayObject* qxSprite_getChildAt(tapestry::SpriteObject* self, int32_t index, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    Atom at = intAtom(env->core(), index);
    // Must choose the same list as removeChildAt and numChildren, or loops that combine the three
    // would go out of range.
    if (f->m_bTransformWrapped)
        return asDisplay(kit::callWithFrame(
            env, api::Member::DisplayObjectContainer_getChildAt, f->m_spTransformWrapper->toAtom(), at));
    return asDisplay(kit::callSuper(env, api::Member::DisplayObjectContainer_getChildAt, self, at));
}

int32_t qxSprite_numChildren_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    // Three shapes and one text layer, once wrapped, count as 3 here, while NumUnwrappedChildren
    // gives 2: the text layer and the wrapper.
    if (f->m_bTransformWrapped)
        return atomToInt32(
            kit::getWithFrame(env, api::Member::DisplayObjectContainer_numChildren, f->m_spTransformWrapper->toAtom()));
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
    // Without a dispatcher nothing is recorded or counted.
    if (!dispatcherObject)
        return;
    Atom dispatcher = dispatcherObject->toAtom();
    Atom listenerAtom = listener ? listener->toAtom() : nullObjectAtom;
    Atom typeAtom = type ? stringAtom(type) : nullStringAtom;
    BaseObject* registry = fields(self, env)->m_dictListeners;
    Atom perDispatcher = registry->getAtomProperty(dispatcher);
    // Tables are made on first use. A slot that DestroyAllListeners has nulled counts as missing
    // and is built again.
    if (isNothing(perDispatcher)) {
        perDispatcher = newWeakDictionary(env);
        registry->setAtomProperty(dispatcher, perDispatcher);
    }
    Atom perListener = atomObject(perDispatcher)->getAtomProperty(listenerAtom);
    if (isNothing(perListener)) {
        perListener = kit::newPlainObject(env);
        atomObject(perDispatcher)->setAtomProperty(listenerAtom, perListener);
    }
    Atom entry = atomObject(perListener)->getAtomProperty(typeAtom);
    // The entry outlives a RemoveListener, with Created set back to false, so adding the same
    // listener again reuses it.
    if (isNothing(entry)) {
        entry = kit::newPlainObject(env);
        kit::setDynamicProperty(env, entry, "Created", falseAtom);
        atomObject(perListener)->setAtomProperty(typeAtom, entry);
    }
    // The same dispatcher, listener and type are registered once only. A repeat is dropped even if
    // it asks for another priority, and the first priority stays.
    if (atomToBoolean(kit::dynamicProperty(env, entry, "Created")))
        return;
    // Mark and count change before the dispatcher is called, so a nested request for the same
    // listener during that call stops at the check above.
    kit::setDynamicProperty(env, entry, "Created", trueAtom);
    fields(self, env)->m_nListenerCount += 1;
    // Registered for the non-capture phase and with a strong reference, so the dispatcher keeps
    // the listener alive although the registry's keys are weak.
    kit::callWithFrame(env, api::Member::IEventDispatcher_addEventListener, dispatcher, typeAtom, listenerAtom,
        falseAtom, intAtom(env->core(), priority), falseAtom);
}

// Undoes only what AddListener recorded. An unknown combination, or one already removed, returns
// before the dispatcher or the count is touched, so each add lowers the count at most once.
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
    if (isNothing(entry) || !atomToBoolean(kit::dynamicProperty(env, entry, "Created")))
        return;
    fields(self, env)->m_nListenerCount -= 1;
    // Only the mark is cleared; the tables stay in place for a later add.
    kit::setDynamicProperty(env, entry, "Created", falseAtom);
    // The capture argument must be false as in AddListener, since the platform treats capture and
    // non-capture registrations as different listeners.
    kit::callWithFrame(
        env, api::Member::IEventDispatcher_removeEventListener, dispatcher, typeAtom, listenerAtom, falseAtom);
}

namespace {

// The keys of a table, in a script Array: the walk below calls out to script, which may collect,
// and the weakly held dispatchers must stay alive (and their atoms valid) until the walk is done.
Atom keysOf(MethodEnv* env, Atom object)
{
    Atom keys = kit::newArray(env);
    if (isNothing(object))
        return keys;
    BaseObject* o = atomObject(object);
    // The walk starts by passing 0, and an answer of 0 means there are no more names, so 0 is
    // never the index of a key.
    for (int32_t index = o->nextNameIndex(0); index > 0; index = o->nextNameIndex(index))
        kit::push(env, keys, o->nextName(index));
    return keys;
}

template <class Body> void eachKey(MethodEnv* env, Atom object, Body&& body)
{
    // The body runs over a snapshot, so it may write to the table it is walking. Keys added
    // meanwhile are not visited.
    Atom keys = keysOf(env, object);
    uint32_t count = kit::lengthOf(env, keys);
    for (uint32_t i = 0; i < count; ++i)
        body(kit::itemOf(env, keys, i));
}

} // namespace

void qxSprite_DestroyAllListeners(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom registry = fields(self, env)->m_dictListeners->toAtom();
    // Walks the three levels of the registry from the outside in. It calls the dispatchers
    // directly and not through RemoveListener, so m_nListenerCount keeps its value.
    eachKey(env, registry, [&](Atom dispatcher) {
        if (isNothing(dispatcher))
            return;
        Atom perDispatcher = atomObject(registry)->getAtomProperty(dispatcher);
        eachKey(env, perDispatcher, [&](Atom listener) {
            Atom perListener = atomObject(perDispatcher)->getAtomProperty(listener);
            eachKey(env, perListener, [&](Atom type) {
                Atom entry = atomObject(perListener)->getAtomProperty(type);
                // Entries whose listener was removed earlier are still in the table with Created
                // false, and need no call to the dispatcher.
                if (!isNothing(entry) && atomToBoolean(kit::dynamicProperty(env, entry, "Created")))
                    kit::callWithFrame(
                        env, api::Member::IEventDispatcher_removeEventListener, dispatcher, type, listener, falseAtom);
                // The slot is nulled at each level once its contents are done with, so later
                // lookups see it as missing.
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
    // Without a parent nothing happens at all: the stage flag and the animation mask stay as they
    // are.
    Atom parent = kit::getWithFrame(env, api::Member::DisplayObject_parent, self->toAtom());
    if (isNothing(parent))
        return;
    // Cleared before the removal, so a QueueRedraw made while the parent lets go only marks the
    // sprite dirty and starts no frame listener.
    fields(self, env)->m_bOnStage = false;
    kit::callWithFrame(env, api::Member::DisplayObjectContainer_removeChild, parent, self->toAtom());
    kit::callWithFrame(env, Member::qxSprite_RemoveAnimationMask, self->toAtom());
}

bool qxSprite_OnStage_get(tapestry::SpriteObject* self, MethodEnv* env) { return fields(self, env)->m_bOnStage; }
// Changes the flag alone. A pending redraw is neither run nor scheduled by it; that is left to
// HandleAddToStage and QueueRedraw.
void qxSprite_OnStage_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    fields(self, env)->m_bOnStage = value;
}

double qxSprite_XPos_get(tapestry::SpriteObject* self, MethodEnv* env) { return fields(self, env)->m_nXPos; }
// Changes only the stored integer; the sprite does not move, and the raw position stays as it was.
// The next time x is set, both are overwritten. YPos and the two raw positions work the same way.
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
// A percentage, unlike the scaleX setter, which takes a factor: a factor of 0.5 reads as 50.
double qxSprite_ScaleX_get(tapestry::SpriteObject* self, MethodEnv* env) { return fields(self, env)->m_nXScale * 100; }
double qxSprite_ScaleY_get(tapestry::SpriteObject* self, MethodEnv* env) { return fields(self, env)->m_nYScale * 100; }
double qxSprite_Rotation_get(tapestry::SpriteObject* self, MethodEnv* env) { return fields(self, env)->m_nRotation; }

void qxSprite_QueueRedraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    qxSpriteInstanceSlots* f = fields(self, env);
    // Tells a HandleEnterFrame that is running right now that more drawing was asked for, so it
    // must keep its listener.
    f->m_bRemoveRedrawListener = false;
    f->m_bDirty = true;
    // Several requests before one frame share one listener and one redraw. Off the stage only the
    // dirty mark remains, and HandleAddToStage picks it up on arrival.
    if (f->m_bOnStage && !f->m_bFrameListening) {
        f->m_bFrameListening = true;
        addListener(env, self, self->toAtom(), "enterFrame", ownHandler(env, self, Member::qxSprite_HandleEnterFrame));
    }
}

// Draws nothing itself and only clears the dirty mark. A redraw that replaces this one has to
// clear the mark too, because the size getters and the stage handlers test it to decide whether to
// draw again.
void qxSprite_Redraw(tapestry::SpriteObject* self, MethodEnv* env) { fields(self, env)->m_bDirty = false; }

void qxSprite_HandleEnterFrame(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Set before the redraw so that a QueueRedraw made during it can turn the flag back to false.
    // The order matters: setting it afterwards would wipe out that request.
    fields(self, env)->m_bRemoveRedrawListener = true;
    if (fields(self, env)->m_bDirty) {
        redraw(env, self);
        // The redraw asked for another one, so the listener stays and the next frame comes back
        // here. When a pass ends with no new request, the code below takes the listener off.
        if (!fields(self, env)->m_bRemoveRedrawListener)
            return;
    }
    if (fields(self, env)->m_bFrameListening) {
        removeListener(
            env, self, self->toAtom(), "enterFrame", ownHandler(env, self, Member::qxSprite_HandleEnterFrame));
        fields(self, env)->m_bFrameListening = false;
    }
}

void qxSprite_HandleRemoveFromStage(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    fields(self, env)->m_bOnStage = false;
    // The frame listener goes but m_bDirty stays, so a redraw still pending is made when the
    // sprite returns to the stage.
    if (fields(self, env)->m_bFrameListening) {
        removeListener(
            env, self, self->toAtom(), "enterFrame", ownHandler(env, self, Member::qxSprite_HandleEnterFrame));
        fields(self, env)->m_bFrameListening = false;
    }
}

void qxSprite_HandleAddToStage(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Set before the redraw, so a QueueRedraw made while drawing can already start its frame
    // listener.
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
    // Stored as well as applied, because addEventListener applies the stored choice again whenever
    // a click or mouse button listener is added.
    fields(self, env)->m_bUseHandCursor = value;
    mvmplus::api::native::Sprite_useHandCursor_set(self, value);
}

// ---- transform wrapper ----

void qxSprite_WrapForTransform(tapestry::SpriteObject* self, bool wrap, MethodEnv* env)
{
    // Asking for the present state does nothing, so a second wrap cannot put one wrapper inside
    // another.
    if (wrap == fields(self, env)->m_bTransformWrapped)
        return;
    if (wrap) {
        if (!fields(self, env)->m_spTransformWrapper) {
            Atom wrapper = kit::construct(env, api::Type::Sprite);
            kit::storeObject(self, &fields(self, env)->m_spTransformWrapper, atomObject(wrapper));
        }
        auto* wrapper = static_cast<tapestry::SpriteObject*>(fields(self, env)->m_spTransformWrapper);
        // Goes from the top child down and inserts each at the front, which keeps the order. With
        // A, T, B, C, where T is a text layer, C, B and A move in turn: the wrapper ends with A,
        // B, C and the sprite with T. Moving a child takes it out of the old list, and going
        // downward keeps the remaining indices right.
        for (int32_t index = baseCount(self) - 1; index >= 0; --index) {
            Atom child = kit::callSuper(
                env, api::Member::DisplayObjectContainer_getChildAt, self, intAtom(env->core(), index));
            if (!isTextLayer(env, child))
                kit::callWithFrame(env, api::Member::DisplayObjectContainer_addChildAt, wrapper->toAtom(), child,
                    intAtom(env->core(), 0));
        }
        // The wrapper lands on top of the text layers that stayed behind. It goes in through the
        // platform's own addChild, since the sprite's version sends children to the wrapper once
        // the flag is set.
        kit::callSuper(env, api::Member::DisplayObjectContainer_addChild, self, wrapper->toAtom());
        fields(self, env)->m_bTransformWrapped = true;
        return;
    }
    auto* wrapper = static_cast<tapestry::SpriteObject*>(fields(self, env)->m_spTransformWrapper);
    if (wrapper) {
        // Adding a child to the sprite takes it out of the wrapper, so child 0 is a new one each
        // time and the count falls to 0. From T, wrapper(A, B, C) the sprite ends with T, A, B, C
        // once the wrapper is gone.
        while (mvmplus::api::native::DisplayObjectContainer_numChildren_get(wrapper) > 0) {
            Atom child = kit::callWithFrame(
                env, api::Member::DisplayObjectContainer_getChildAt, wrapper->toAtom(), intAtom(env->core(), 0));
            // The flag is still true here, so the sprite's own addChild would send the child back
            // to the wrapper and the loop would never end.
            kit::callSuper(env, api::Member::DisplayObjectContainer_addChild, self, child);
        }
        // The platform's removeChild throws for an object that is not a child, so a wrapper
        // without a parent is skipped.
        if (mvmplus::api::native::DisplayObject_parent_get(wrapper))
            kit::callSuper(env, api::Member::DisplayObjectContainer_removeChild, self, wrapper->toAtom());
    }
    // The wrapper is let go on every unwrap; the next wrap builds a new one, and TransformWrapper
    // gives null until then.
    kit::storeObject(self, &fields(self, env)->m_spTransformWrapper, nullptr);
    fields(self, env)->m_bTransformWrapped = false;
}

tapestry::SpriteObject* qxSprite_TransformWrapper_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return static_cast<tapestry::SpriteObject*>(fields(self, env)->m_spTransformWrapper);
}

// ---- destroy protocol ----

void qxSprite_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Makes a second call do nothing, including one that comes back here while the children or the
    // parent are being dealt with below.
    if (fields(self, env)->m_bObjectDestroyed)
        return;
    MvmCore* core = env->core();
    {
        ExceptionFrame guard(core);
        try {
            // Unwrapping comes first so that the loop below sees every child. While wrapped,
            // numChildren and getChildAt would show only the wrapper's children and leave out the
            // text layers.
            kit::callWithFrame(env, Member::qxSprite_WrapForTransform, self->toAtom(), falseAtom);
            kit::callWithFrame(env, Member::qxSprite_RemoveAnimationMask, self->toAtom());
            fields(self, env)->m_bObjectDestroyed = true;
            // Runs from the last child to the first, since each step takes a child out: with three
            // children the indices are 2, 1, 0, and the lower ones stay valid.
            for (int32_t index = atomToInt32(kit::getWithFrame(env, Member::qxSprite_numChildren, self->toAtom())) - 1;
                 index >= 0; --index) {
                Atom child = kit::callWithFrame(env, Member::qxSprite_getChildAt, self->toAtom(), intAtom(core, index));
                // A child of this class is destroyed in turn and takes itself out of this sprite
                // at the end of its own Destroy. Other children are only removed.
                if (kit::isA(env, child, Type::qxSprite))
                    kit::callWithFrame(env, Member::qxSprite_Destroy, child);
                else
                    kit::callWithFrame(env, Member::qxSprite_removeChildAt, self->toAtom(), intAtom(core, index));
            }
            Atom parent = kit::getWithFrame(env, api::Member::DisplayObject_parent, self->toAtom());
            if (!isNothing(parent))
                kit::callWithFrame(env, api::Member::DisplayObjectContainer_removeChild, parent, self->toAtom());
            guard.endTryFrame();
        } catch (Exception*) {
            // A script exception ends the steps above where they stand and is not passed on. The
            // trace gives the stage flag, and the listener clean-up below still runs.
            guard.beginCatchFrame();
            std::string line
                = std::string("WARNING: Object already removed: ") + (fields(self, env)->m_bOnStage ? "true" : "false");
            debugTrace(env, line.c_str());
        }
    }
    // Done after the sprite has left its parent, so HandleRemoveFromStage can still run during
    // that removal and stop a waiting frame listener.
    removeListener(env, self, self->toAtom(), "addedToStage", ownHandler(env, self, Member::qxSprite_HandleAddToStage));
    removeListener(
        env, self, self->toAtom(), "removedFromStage", ownHandler(env, self, Member::qxSprite_HandleRemoveFromStage));
    // With the two stage listeners gone, a count above 0 means that others remain. At 0 the walk
    // through the registry is skipped.
    if (fields(self, env)->m_nListenerCount > 0)
        kit::callWithFrame(env, Member::qxSprite_DestroyAllListeners, self->toAtom());
}

} // namespace mvmplus::courseplayer::compiled
