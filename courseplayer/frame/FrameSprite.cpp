// iosSprite: the frame's display base. A change queues one redraw for the control's next frame
// tick (only while it is on the stage; off the stage the redraw waits for its arrival, which redraws
// at once), reading a size redraws a dirty control first, suspended rendering holds every redraw
// back until it resumes, and every listener added through the registry can be removed at once.

#include "courseplayer/frame/FrameSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "generated/builtin/BuiltinLibrary/Ids/Object.h"
#include "generated/courseplayer/frame/Ids/iosFrame.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/DictionaryObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using tapestry::kit::A;

using tapestry::kit::storeAtom;
using tapestry::kit::storeObject;

// The method frame lives just for this lookup, while the returned pointer goes on being used after
// it is gone. The constructor fetches the pointer again after calls that can run other code, and
// most methods here look the slots up afresh at each use.
iosSpriteInstanceSlots* spriteSlots(BaseObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return kit::baseSlots<iosSpriteInstanceSlots>(&frame, self, ClassNumber::iosSprite);
}

// Binds a method of this sprite as a listener, handing boundMethod the sprite's own m_oOwnHandlers
// each time. The registry finds a listener by its atom, so an add and its later remove must arrive
// with the same function object. The constructor has to fill m_oOwnHandlers before the first call.
template <class L, uint32_t Min, uint32_t Max>
Atom handler(MethodEnv* env, BaseObject* self, const mvmplus::MethodRef<L, Min, Max>& name)
{
    return kit::boundMethod(env, self, spriteSlots(self, env)->m_oOwnHandlers, name);
}

// Goes through AddListener rather than straight to the platform, so the listener is counted and
// DestroyAllListeners can find it. The matching registryRemove needs the same target, type and
// method.
template <class L, uint32_t Min, uint32_t Max>
void registryAdd(
    MethodEnv* env, BaseObject* self, Atom target, const char* type, const mvmplus::MethodRef<L, Min, Max>& handlerName)
{
    kit::callWithFrame(env, Member::iosSprite_AddListener, self->toAtom(), target, kit::textAtom(env, type),
        handler(env, self, handlerName));
}

template <class L, uint32_t Min, uint32_t Max>
void registryRemove(
    MethodEnv* env, BaseObject* self, Atom target, const char* type, const mvmplus::MethodRef<L, Min, Max>& handlerName)
{
    kit::callWithFrame(env, Member::iosSprite_RemoveListener, self->toAtom(), target, kit::textAtom(env, type),
        handler(env, self, handlerName));
}

// The enter-frame subscription is made directly on the display object, not through the registry.
void listenFrame(MethodEnv* env, BaseObject* self, bool on)
{
    // This subscription is neither in m_dictListeners nor in m_nListenerCount, so
    // DestroyAllListeners does not reach it. HandleRemoveFromStage and Destroy therefore have to
    // switch it off themselves.
    tapestry::frame::toggleListener(
        env, self->toAtom(), on, "enterFrame", handler(env, self, Member::iosSprite_HandleEnterFrame));
}

// The callers test m_bDirty first, since Redraw itself does not look at it.
void redraw(MethodEnv* env, BaseObject* self) { kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom()); }

// Weak keys mean that an entry alone does not keep its target or listener alive.
Atom newWeakDictionary(MethodEnv* env)
{
    ClassClosure* cls = env->toplevel()->builtinClass(mvmplus::builtin::ClassNumber::Dictionary);
    // The first element is the receiver place, which the count of 1 leaves out; the single real
    // argument, true, asks for weak keys.
    Atom argv[2] = { cls->toAtom(), trueAtom };
    return cls->construct(1, argv);
}

// Takes a snapshot of the keys, so a caller may write to the object while it goes through them.
// Null, undefined and non-object values give an empty list, which lets the nested loops of
// DestroyAllListeners pass over entries that were set to null earlier.
std::vector<Atom> keysOf(Atom object)
{
    std::vector<Atom> keys;
    if (!atomIsObject(object) || atomIsNullOrUndefined(object))
        return keys;
    BaseObject* o = atomObject(object);
    // Index 0 both starts the walk and marks its end, so real entries have indexes from 1 up.
    for (int32_t index = o->nextNameIndex(0); index > 0; index = o->nextNameIndex(index))
        keys.push_back(o->nextName(index));
    return keys;
}

// Both tests are needed: an atom can have the object kind and still hold null. A missing
// dictionary entry reads as undefined and so counts as not set, as does one that was overwritten
// with null.
bool isSet(Atom value) { return atomIsObject(value) && !atomIsNullOrUndefined(value); }

} // namespace

void iosSprite_classInit(ClassClosure*, MethodEnv*) { }

// A new sprite starts dirty and off the stage with size 0 by 0, so its first size read or its
// arrival on the stage triggers a redraw. The slots get their values before the base constructor
// runs, so code reached from there already finds them set.
void iosSprite_constructor(
    tapestry::SpriteObject* self, tapestry::SpriteObject* frame, bool listenLayout, bool listenOptions, MethodEnv* env)
{
    iosSpriteInstanceSlots* f = spriteSlots(self, env);
    f->m_bDirty = true;
    f->m_bOnStage = false;
    f->m_bControlsDirty = true;
    f->m_bStringsDirty = true;
    f->m_nListenerCount = 0;
    f->m_bRenderSuspended = false;
    f->m_nFocusIndex = 0;
    f->m_bHasFocus = false;
    f->m_bFocusEnabled = false;
    f->m_bFocusSelf = true;
    f->m_nWidth = 0;
    f->m_nHeight = 0;
    kit::constructBase(env, self, {});
    f = spriteSlots(self, env);
    // The dictionary and the handler store must both exist before the first registryAdd:
    // AddListener reads m_dictListeners without a null test, and handler passes m_oOwnHandlers on.
    storeObject(self, &f->m_dictListeners, atomObject(newWeakDictionary(env)));
    storeAtom(self, &spriteSlots(self, env)->m_oOwnHandlers, kit::newPlainObject(env));
    storeObject(self, &spriteSlots(self, env)->m_oFrame, frame);
    // Without a frame the three manager slots are not filled, and listenLayout and listenOptions
    // have no effect.
    if (frame) {
        Atom controls = kit::get(env, Member::iosFrame_ControlManager, frame->toAtom());
        Atom options = kit::get(env, Member::iosFrame_OptionManager, frame->toAtom());
        Atom strings = kit::get(env, Member::iosFrame_StringManager, frame->toAtom());
        f = spriteSlots(self, env);
        // The value is tested first because atomObject is meant for atoms that really hold an
        // object; anything else is stored as null.
        storeObject(self, &f->m_oControlManager, isSet(controls) ? atomObject(controls) : nullptr);
        storeObject(self, &f->m_oOptionManager, isSet(options) ? atomObject(options) : nullptr);
        storeObject(self, &f->m_oStringManager, isSet(strings) ? atomObject(strings) : nullptr);
        if (listenLayout)
            registryAdd(env, self, controls, "ios_contol_layout_changed", Member::iosSprite_ControlLayoutChanged);
        if (listenOptions)
            registryAdd(env, self, options, "ios_options_changed", Member::iosSprite_OptionsChanged);
    }
    // Just the arrival is watched at first. HandleAddToStage and HandleRemoveFromStage then swap
    // the two listeners, so one of the pair is registered at a time.
    registryAdd(env, self, self->toAtom(), "addedToStage", Member::iosSprite_HandleAddToStage);
}

// ---- size ----

double iosSprite_width_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // If rendering is suspended, Redraw merely queues itself again and the stored width is
    // returned as it stands. The slot is read after the redraw, so a width written during it is
    // the one returned.
    if (spriteSlots(self, env)->m_bDirty)
        redraw(env, self);
    return spriteSlots(self, env)->m_nWidth;
}

void iosSprite_width_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    // An equal value queues nothing: setting 300 twice in a row marks the sprite dirty once. NaN
    // never equals itself, so setting NaN queues a redraw each time.
    if (spriteSlots(self, env)->m_nWidth == value)
        return;
    spriteSlots(self, env)->m_nWidth = value;
    kit::callWithFrame(env, Member::iosSprite_QueueRedraw, self->toAtom());
}

double iosSprite_height_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Works as the width getter does: one redraw clears the flag for both sizes, so reading width
    // and then height normally redraws once.
    if (spriteSlots(self, env)->m_bDirty)
        redraw(env, self);
    return spriteSlots(self, env)->m_nHeight;
}

void iosSprite_height_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    if (spriteSlots(self, env)->m_nHeight == value)
        return;
    spriteSlots(self, env)->m_nHeight = value;
    kit::callWithFrame(env, Member::iosSprite_QueueRedraw, self->toAtom());
}

// ---- redraw scheduling ----

void iosSprite_QueueRedraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    // The flag is set even off the stage, where no tick is subscribed; HandleAddToStage finds it
    // there later. On the stage, three calls between two ticks leave one subscription and so one
    // redraw.
    spriteSlots(self, env)->m_bDirty = true;
    // The platform keeps one subscription of one listener, so any number of calls make one redraw.
    if (spriteSlots(self, env)->m_bOnStage)
        listenFrame(env, self, true);
}

void iosSprite_ControlLayoutChanged(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    spriteSlots(self, env)->m_bControlsDirty = true;
    kit::callWithFrame(env, Member::iosSprite_QueueRedraw, self->toAtom());
}

void iosSprite_OptionsChanged(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // A changed option marks the controls dirty just as a changed layout does; there is no
    // separate flag for options.
    spriteSlots(self, env)->m_bControlsDirty = true;
    kit::callWithFrame(env, Member::iosSprite_QueueRedraw, self->toAtom());
}

bool iosSprite_Dirty_get(tapestry::SpriteObject* self, MethodEnv* env) { return spriteSlots(self, env)->m_bDirty; }

// Draws nothing itself: it settles the dirty state, and it is the one place here that clears the
// three flags.
void iosSprite_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSpriteInstanceSlots* f = spriteSlots(self, env);
    // The flags stay set and the tick is subscribed if the sprite is on the stage. This cannot
    // loop, because QueueRedraw does not call Redraw and HandleEnterFrame returns early while
    // suspended.
    if (f->m_bRenderSuspended) {
        kit::callWithFrame(env, Member::iosSprite_QueueRedraw, self->toAtom());
        return;
    }
    f->m_bDirty = false;
    f->m_bControlsDirty = false;
    f->m_bStringsDirty = false;
}

// Suspension is a flag and not a count, so a single ResumeRender ends it however many times this
// was called.
void iosSprite_SuspendRender(tapestry::SpriteObject* self, MethodEnv* env)
{
    spriteSlots(self, env)->m_bRenderSuspended = true;
}

void iosSprite_ResumeRender(tapestry::SpriteObject* self, MethodEnv* env)
{
    // The flag must fall before the redraw, or Redraw would queue itself again instead of clearing
    // the dirty state. A tick that is still subscribed finds the sprite clean and just
    // unsubscribes.
    spriteSlots(self, env)->m_bRenderSuspended = false;
    if (spriteSlots(self, env)->m_bDirty)
        redraw(env, self);
}

void iosSprite_HandleEnterFrame(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // While suspended the subscription stays, so the test repeats on every tick.
    if (spriteSlots(self, env)->m_bRenderSuspended)
        return;
    // A size read since the request may already have redrawn the sprite; then the tick has nothing
    // to do but end its subscription.
    if (spriteSlots(self, env)->m_bDirty)
        redraw(env, self);
    // Without this the handler would go on running on every frame.
    listenFrame(env, self, false);
}

bool iosSprite_OnStage_get(tapestry::SpriteObject* self, MethodEnv* env) { return spriteSlots(self, env)->m_bOnStage; }

void iosSprite_HandleRemoveFromStage(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // With the flag down first, a QueueRedraw from here on marks the sprite dirty without
    // subscribing. The dirty flag itself is kept, so a redraw still pending when the tick is
    // dropped happens on the next arrival.
    spriteSlots(self, env)->m_bOnStage = false;
    listenFrame(env, self, false);
    registryRemove(env, self, self->toAtom(), "removedFromStage", Member::iosSprite_HandleRemoveFromStage);
    registryAdd(env, self, self->toAtom(), "addedToStage", Member::iosSprite_HandleAddToStage);
}

void iosSprite_HandleAddToStage(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Must come before the redraw below: if rendering is suspended, Redraw calls QueueRedraw,
    // which subscribes to the tick only when this flag is already true.
    spriteSlots(self, env)->m_bOnStage = true;
    registryRemove(env, self, self->toAtom(), "addedToStage", Member::iosSprite_HandleAddToStage);
    registryAdd(env, self, self->toAtom(), "removedFromStage", Member::iosSprite_HandleRemoveFromStage);
    if (spriteSlots(self, env)->m_bDirty)
        redraw(env, self);
}

// ---- the focus contract: fixed answers ----

bool iosSprite_IsFocusEnabled(tapestry::SpriteObject* self, MethodEnv* env)
{
    // A sprite off the stage answers false even when m_bFocusEnabled is set.
    return spriteSlots(self, env)->m_bFocusEnabled && spriteSlots(self, env)->m_bOnStage;
}
bool iosSprite_HasFocus(tapestry::SpriteObject* self, MethodEnv* env) { return spriteSlots(self, env)->m_bHasFocus; }
BaseObject* iosSprite_GetFocusParent(tapestry::SpriteObject* self, MethodEnv* env)
{
    return spriteSlots(self, env)->m_oFocusParent;
}
void iosSprite_SetFocusParent(tapestry::SpriteObject* self, BaseObject* parent, MethodEnv* env)
{
    storeObject(self, &spriteSlots(self, env)->m_oFocusParent, parent);
}
void iosSprite_SetCurrentFocus(tapestry::SpriteObject*, BaseObject*, bool, MethodEnv*) { }
// Answers true without touching m_bHasFocus, so HasFocus keeps its earlier answer.
bool iosSprite_SetFocus(tapestry::SpriteObject*, bool, MethodEnv*) { return true; }
bool iosSprite_HasFocusChildren(tapestry::SpriteObject*, MethodEnv*) { return false; }
bool iosSprite_SetNextChildFocus(tapestry::SpriteObject*, bool, MethodEnv*) { return true; }
bool iosSprite_SetLastFocus(tapestry::SpriteObject*, bool, MethodEnv*) { return true; }
bool iosSprite_SetPreviousChildFocus(tapestry::SpriteObject*, bool, MethodEnv*) { return true; }

// ---- the listener registry: target -> listener -> type -> active ----

void iosSprite_AddListener(
    tapestry::SpriteObject* self, BaseObject* targetObject, String* type, FunctionObject* listener, MethodEnv* env)
{
    if (!targetObject)
        return;
    Atom target = targetObject->toAtom();
    // A null listener or type becomes a typed null atom, which still serves as a key in the
    // lookups below.
    Atom listenerAtom = listener ? listener->toAtom() : nullObjectAtom;
    Atom typeAtom = type ? stringAtom(type) : nullStringAtom;
    BaseObject* registry = spriteSlots(self, env)->m_dictListeners;
    Atom perTarget = registry->getAtomProperty(target);
    // Also true after DestroyAllListeners, which leaves null behind, so a target can be registered
    // again with a new dictionary.
    if (!isSet(perTarget)) {
        perTarget = newWeakDictionary(env);
        registry->setAtomProperty(target, perTarget);
    }
    Atom perListener = atomObject(perTarget)->getAtomProperty(listenerAtom);
    if (!isSet(perListener)) {
        perListener = kit::newPlainObject(env);
        atomObject(perTarget)->setAtomProperty(listenerAtom, perListener);
    }
    // A repeat is dropped before it is counted. Adding the same target, type and listener twice
    // gives a count of 1, and one RemoveListener undoes both.
    if (atomObject(perListener)->getAtomProperty(typeAtom) == trueAtom)
        return;
    atomObject(perListener)->setAtomProperty(typeAtom, trueAtom);
    spriteSlots(self, env)->m_nListenerCount += 1;
    // The arguments after the listener are no capture, priority 0 and no weak reference. The
    // platform thus holds the listener strongly, while the registry's weak keys do not.
    kit::call(env, api::Member::EventDispatcher_addEventListener, target, typeAtom, listenerAtom, falseAtom,
        intAtom(env->core(), 0), falseAtom);
}

void iosSprite_RemoveListener(
    tapestry::SpriteObject* self, BaseObject* targetObject, String* type, FunctionObject* listener, MethodEnv* env)
{
    if (!targetObject)
        return;
    Atom target = targetObject->toAtom();
    Atom listenerAtom = listener ? listener->toAtom() : nullObjectAtom;
    Atom typeAtom = type ? stringAtom(type) : nullStringAtom;
    Atom perTarget = spriteSlots(self, env)->m_dictListeners->getAtomProperty(target);
    if (!isSet(perTarget))
        return;
    Atom perListener = atomObject(perTarget)->getAtomProperty(listenerAtom);
    // An entry that is already false stops here, so removing twice lowers the count once.
    if (!isSet(perListener) || atomObject(perListener)->getAtomProperty(typeAtom) != trueAtom)
        return;
    spriteSlots(self, env)->m_nListenerCount -= 1;
    // The entry is switched to false, not deleted; AddListener compares with true and can switch
    // it on again.
    atomObject(perListener)->setAtomProperty(typeAtom, falseAtom);
    // The false for capture has to match the one used when adding, since the platform treats
    // capture and non-capture listeners as separate.
    kit::call(env, api::Member::EventDispatcher_removeEventListener, target, typeAtom, listenerAtom, falseAtom);
}

void iosSprite_DestroyAllListeners(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom registry = spriteSlots(self, env)->m_dictListeners->toAtom();
    std::vector<Atom> targets = keysOf(registry);
    // The first pass only unsubscribes and leaves the registry whole, because target, listener and
    // type are all needed for the platform call. Types already switched to false are skipped.
    for (Atom target : targets) {
        Atom perTarget = atomObject(registry)->getAtomProperty(target);
        for (Atom listener : keysOf(perTarget)) {
            Atom perListener = atomObject(perTarget)->getAtomProperty(listener);
            for (Atom type : keysOf(perListener))
                if (atomObject(perListener)->getAtomProperty(type) == trueAtom)
                    kit::call(env, api::Member::EventDispatcher_removeEventListener, target, type, listener, falseAtom);
        }
    }
    // Then every entry is dropped; the count keeps its value.
    for (Atom target : targets) {
        Atom perTarget = atomObject(registry)->getAtomProperty(target);
        // Keys are given null rather than deleted; isSet reads that as absent, so later adds build
        // new entries and later removes return at once.
        for (Atom listener : keysOf(perTarget))
            atomObject(perTarget)->setAtomProperty(listener, nullObjectAtom);
        atomObject(registry)->setAtomProperty(target, nullObjectAtom);
    }
}

void iosSprite_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Leaving the parent comes first: if the sprite is on the stage, the platform sends
    // removedFromStage during removeChild, and HandleRemoveFromStage registers the addedToStage
    // listener again. The removals further down then catch it.
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, self->toAtom());
    if (isSet(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, self->toAtom());
    // Index 0 is removed until none is left, as the remaining children move down: three children
    // take three rounds.
    while (mvmplus::atomToInt32(kit::get(env, api::Member::DisplayObjectContainer_numChildren, self->toAtom())) > 0)
        kit::call(env, api::Member::DisplayObjectContainer_removeChildAt, self->toAtom(), intAtom(env->core(), 0));
    listenFrame(env, self, false);
    // Only one of the two is active, depending on the stage state; RemoveListener ignores the
    // other.
    registryRemove(env, self, self->toAtom(), "addedToStage", Member::iosSprite_HandleAddToStage);
    registryRemove(env, self, self->toAtom(), "removedFromStage", Member::iosSprite_HandleRemoveFromStage);
    // A sprite listening to both managers has a count of 3 with its stage listener. One removal
    // above leaves 2, so the rest are dropped together here.
    if (spriteSlots(self, env)->m_nListenerCount > 0)
        kit::callWithFrame(env, Member::iosSprite_DestroyAllListeners, self->toAtom());
}

} // namespace mvmplus::courseplayer::compiled
