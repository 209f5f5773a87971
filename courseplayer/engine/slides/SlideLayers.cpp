// The slide's layers: created once per display, the stack of shown layers kept in depth order
// with one top-most layer (which may hide base objects and hears "ontopmostlayer" and
// "endtopmostlayer"), the counts of pausing and modal layers, accessibility, and hiding,
// resetting and destroying all layers at once.

#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/animation/Ids/qxAnimationManager.h"
#include "generated/courseplayer/engine/Ids/qxISlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayerEvent.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/qxTimeline.h"
#include "generated/courseplayer/engine/Ids/qxTimelineManager.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxSlide.h"
#include "generated/courseplayer/engine/Slots/qxSlideBase.h"
#include "generated/courseplayer/engine/qxSlide.h"
#include "generated/courseplayer/model/Ids/qdActDisplay.h"
#include "generated/courseplayer/model/Ids/qdActShowSlideLayer.h"
#include "generated/courseplayer/model/Ids/qdNamedValueRef.h"
#include "generated/courseplayer/model/Ids/qdSlideLayerRef.h"
#include "generated/courseplayer/model/Slots/qdActDisplay.h"
#include "generated/courseplayer/model/Slots/qdActShowSlideLayer.h"
#include "generated/courseplayer/model/Slots/qdNamedValueRef.h"
#include "generated/courseplayer/model/Slots/qdSlideLayerRef.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace triggers = tapestry::triggers;

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

// Guards calls that only a layer answers, since the top-most value can also be the slide itself or
// null.
bool isLayer(MethodEnv* env, Atom value) { return kit::isInstanceOf(env, value, ClassNumber::qxSlideLayer); }
// A missing list counts as empty, so loops over the layer arrays need no check of their own before
// CreateSlideLayers has run or after dropLayers has cleared the fields.
uint32_t layerCount(MethodEnv* env, Atom list) { return present(list) ? kit::lengthOf(env, list) : 0; }
Atom layersSprite(MethodEnv* env, BaseObject* self) { return kit::A(slideFields(env, self)->m_spSlideLayers); }

// The window's timeline manager, or null when the slide is in no window.
Atom timelineManager(MethodEnv* env, BaseObject* self)
{
    Atom window = slideFields(env, self)->m_oSlideWindow;
    if (!present(window) || !kit::answers(env, Member::qxWindow_TimelineManager, window))
        return nullObjectAtom;
    return kit::get(env, Member::qxWindow_TimelineManager, window);
}

// Gives null both when there is no timeline manager and when the manager has no active slide, so
// comparing the result with a layer is enough.
Atom activeTimelineSlide(MethodEnv* env, BaseObject* self)
{
    Atom manager = timelineManager(env, self);
    return present(manager) ? kit::call(env, Member::qxTimelineManager_GetActiveTimelineSlide, manager)
                            : nullObjectAtom;
}

// Goes through the TopMostLayer property rather than the field, so that the setter's events and
// the hiding of base objects run. An absent value is turned into null first.
void setTopMost(MethodEnv* env, BaseObject* self, Atom layer)
{
    kit::set(env, Member::qxSlide_TopMostLayer, self->toAtom(), present(layer) ? layer : nullObjectAtom);
}

// The last entry of the active stack counts as the top one. With no layer shown the slide itself
// takes that place, so the top-most value is normally an object and not null.
Atom lastActiveOrSelf(MethodEnv* env, BaseObject* self)
{
    Atom active = kit::A(slideFields(env, self)->m_arrActiveLayers);
    uint32_t n = layerCount(env, active);
    return n > 0 ? kit::itemOf(env, active, n - 1) : self->toAtom();
}

// Compares by identity and gives the first match, or -1 when the item isn't there or the list is
// missing.
int32_t indexIn(MethodEnv* env, Atom list, Atom item)
{
    for (uint32_t i = 0; i < layerCount(env, list); ++i) {
        if (kit::itemOf(env, list, i) == item)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Changes the list in place. An item that isn't listed leaves it as it was, so callers needn't
// check first.
void removeFrom(MethodEnv* env, Atom list, Atom item)
{
    int32_t at = indexIn(env, list, item);
    if (at >= 0)
        kit::call(env, builtin::Member::Array_splice, list, kit::Ai(env, at), kit::Ai(env, 1));
}

// Sorts the array itself, lowest depth first, which leaves the deepest number at the end, where
// lastActiveOrSelf looks for the top layer.
void sortByDepth(MethodEnv* env, Atom list)
{
    kit::call(env, builtin::Member::Array_sortOn, list, kit::textAtom(env, "Depth"), kit::Ai(env, 16));
}

// Children of the slide registered by id that are stage objects leave or rejoin the tab order.
void setBaseTabOrder(MethodEnv* env, BaseObject* self, bool enabled)
{
    Atom children = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listChildren;
    if (!present(children))
        return;
    for (Atom key : kit::keysOf(env, children)) {
        Atom child = kit::dynamicProperty(env, children, atomToString(env->core(), key));
        // Only stage objects are touched; children of other kinds keep their state.
        if (kit::isInstanceOf(env, child, ClassNumber::qxStageObject))
            kit::set(env, Member::qxStageObject_TabEnabled, child, kit::A(enabled));
    }
}

} // namespace

// Builds the slide's own layers first, then the imported ones, into one list. The flag is set
// before the empty check, so a slide without layers is also handled just once, and its two arrays
// stay unset. dropLayers clears the flag, after which a new call builds everything again.
void qxSlide_CreateSlideLayers(SpriteObject* self, Atom own, Atom imported, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (slideFields(env, self)->m_bSlideLayersExist)
        return;
    slideFields(env, self)->m_bSlideLayersExist = true;
    uint32_t n = layerCount(env, own);
    uint32_t m = layerCount(env, imported);
    if (n == 0 && m == 0)
        return;
    kit::store(self, &slideFields(env, self)->m_arrSlideLayers, kit::newArray(env));
    kit::store(self, &slideFields(env, self)->m_arrActiveLayers, kit::newArray(env));
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    for (uint32_t i = 0; i < n; ++i) {
        // An own layer is tied to this slide in three steps: it gets the slide at construction, it
        // reports its hiding to OnHideSlideLayer, and it takes its place in the own list as Index.
        // The objects inside it are made only after that.
        Atom layer = kit::construct(env, Type::qxSlideLayer, handler, kit::itemOf(env, own, i), me, me);
        kit::call(env, api::Member::IEventDispatcher_addEventListener, layer, kit::textAtom(env, "hide_slidelayer"),
            handlerOf(env, self, Member::qxSlide_OnHideSlideLayer));
        kit::set(env, Member::qxSlideBase_Index, layer, kit::Ai(env, static_cast<int32_t>(i)));
        kit::call(env, Member::qxSlideBase_CreateSlideObjects, layer);
        kit::push(env, kit::A(slideFields(env, self)->m_arrSlideLayers), layer);
    }
    for (uint32_t i = 0; i < m; ++i) {
        // The handler doesn't change within the loop, so if it can't make shared layers for one
        // entry it can't for the rest, and the loop ends.
        if (!present(handler) || !kit::answers(env, Member::qxActionHandler_CreateSharedLayer, handler))
            break;
        // Imported layers are asked for by id. One that the handler can't supply is skipped, so
        // the list may hold fewer than n + m layers.
        Atom layer = kit::call(env, Member::qxActionHandler_CreateSharedLayer, handler,
            kit::fieldOf(env, kit::itemOf(env, imported, i), TAPESTRY_SLOT(qdSlideLayerRefInstanceSlots, id)), me);
        if (!present(layer))
            continue;
        kit::call(env, Member::qxSlideBase_CreateSlideObjects, layer);
        kit::push(env, kit::A(slideFields(env, self)->m_arrSlideLayers), layer);
    }
    // InitEvents waits for a second pass, when all the layers are in the list and have their
    // objects, own and imported alike.
    Atom layers = kit::A(slideFields(env, self)->m_arrSlideLayers);
    for (uint32_t i = 0; i < layerCount(env, layers); ++i)
        kit::call(env, Member::qxObjectSprite_InitEvents, kit::itemOf(env, layers, i));
}

namespace {

// Turns an action's object reference into a layer in two steps: the acting object evaluates the
// reference's type and value to a text, then looks that text up as a reference. Null comes back
// when the action, object or reference is missing, or when what was found is not a layer, and the
// show and hide actions then do nothing.
Atom layerOfAction(MethodEnv* env, Atom action, Atom object)
{
    if (!present(action) || !present(object))
        return nullObjectAtom;
    Atom ref = kit::fieldOf(env, action, TAPESTRY_SLOT(qdActDisplayInstanceSlots, objref));
    if (!present(ref))
        return nullObjectAtom;
    Atom text = kit::call(env, Member::qxObjectSprite_GetValue, object,
        kit::fieldOf(env, ref, TAPESTRY_SLOT(qdNamedValueRefInstanceSlots, type)),
        kit::fieldOf(env, ref, TAPESTRY_SLOT(qdNamedValueRefInstanceSlots, value)));
    Atom layer = kit::call(env, Member::qxObjectSprite_GetObjectByReference, object,
        kit::textAtom(env, present(text) ? kit::textOf(env, text) : u""), trueAtom);
    return isLayer(env, layer) ? layer : nullObjectAtom;
}

} // namespace

// Passes the action's animation settings on to the layer, which does the showing. The hideothers
// field is read from the show action's own slots, the other four from the display slots it shares
// with the hide action, so the action given here must be a show action.
void qxSlide_DoShowSlideLayer(SpriteObject*, Atom action, Atom object, Atom info, MethodEnv* env)
{
    Atom layer = layerOfAction(env, action, object);
    if (!present(layer))
        return;
    kit::call(env, Member::qxISlideLayer_ShowSlideLayer, layer,
        kit::fieldOf(env, action, TAPESTRY_SLOT(qdActDisplayInstanceSlots, animationid)),
        kit::fieldOf(env, action, TAPESTRY_SLOT(qdActDisplayInstanceSlots, duration)),
        kit::fieldOf(env, action, TAPESTRY_SLOT(qdActDisplayInstanceSlots, transition)),
        kit::fieldOf(env, action, TAPESTRY_SLOT(qdActDisplayInstanceSlots, direction)),
        kit::fieldOf(env, action, TAPESTRY_SLOT(qdActShowSlideLayerInstanceSlots, hideothers)), info);
}

void qxSlide_DoHideSlideLayer(SpriteObject*, Atom action, Atom object, Atom info, MethodEnv* env)
{
    Atom layer = layerOfAction(env, action, object);
    if (!present(layer))
        return;
    kit::call(env, Member::qxISlideLayer_HideSlideLayer, layer,
        kit::fieldOf(env, action, TAPESTRY_SLOT(qdActDisplayInstanceSlots, animationid)),
        kit::fieldOf(env, action, TAPESTRY_SLOT(qdActDisplayInstanceSlots, duration)),
        kit::fieldOf(env, action, TAPESTRY_SLOT(qdActDisplayInstanceSlots, transition)),
        kit::fieldOf(env, action, TAPESTRY_SLOT(qdActDisplayInstanceSlots, direction)), info);
}

// Finds the child index at which a layer of this depth belongs: just after the last layer whose
// depth is not greater. Children that aren't layers are passed over but still count in the index.
// With children [other object, depth 1, depth 4] and a layer of depth 2, the depth 1 child sets
// the result to 2, the depth 4 child ends the loop, and the layer goes between them. Of equal
// depths, the newcomer lands above. The loop relies on the layers in the container standing in
// rising depth order.
int32_t qxSlide_GetLayerPosition(SpriteObject*, Atom layer, tapestry::DisplayObjectContainer* container, MethodEnv* env)
{
    if (!container)
        return 0;
    Atom holder = container->toAtom();
    int32_t depth = atomToInt32(kit::get(env, Member::qxSlideLayer_Depth, layer));
    int32_t result = 0;
    int32_t n = atomToInt32(kit::get(env, api::Member::DisplayObjectContainer_numChildren, holder));
    for (int32_t i = 0; i < n; ++i) {
        Atom child = kit::call(env, api::Member::DisplayObjectContainer_getChildAt, holder, kit::Ai(env, i));
        if (!isLayer(env, child))
            continue;
        if (atomToInt32(kit::get(env, Member::qxSlideLayer_Depth, child)) > depth)
            break;
        result = i + 1;
    }
    return result;
}

void qxSlide_AddLayerToStage(SpriteObject* self, Atom layer, MethodEnv* env)
{
    Atom holder = layersSprite(env, self);
    int32_t position
        = qxSlide_GetLayerPosition(self, layer, kit::objectOf<tapestry::DisplayObjectContainer>(holder), env);
    Atom active = kit::A(slideFields(env, self)->m_arrActiveLayers);
    // The array is absent when the slide was built without layers or after dropLayers, so it is
    // made on demand here.
    if (!present(active)) {
        active = kit::newArray(env);
        kit::store(self, &slideFields(env, self)->m_arrActiveLayers, active);
    }
    kit::push(env, active, layer);
    // The position was worked out before the layer joined the holder, so the layer itself was not
    // among the children counted. The top-most layer is not changed here.
    kit::call(env, api::Member::DisplayObjectContainer_addChildAt, holder, layer, kit::Ai(env, position));
}

// Puts the layer above others of equal depth but never above a greater one, since its depth stays
// the same; BringLayerToFront is the call that changes the depth. The active stack and the
// top-most layer are updated too.
void qxSlide_MoveLayerToTop(SpriteObject* self, Atom layer, MethodEnv* env)
{
    Atom holder = layersSprite(env, self);
    // Taken out first, the layer is placed by the depths of the others.
    if (kit::get(env, api::Member::DisplayObject_parent, layer) == holder)
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, holder, layer);
    kit::call(env, api::Member::DisplayObjectContainer_addChildAt, holder, layer,
        kit::Ai(
            env, qxSlide_GetLayerPosition(self, layer, kit::objectOf<tapestry::DisplayObjectContainer>(holder), env)));
    Atom active = kit::A(slideFields(env, self)->m_arrActiveLayers);
    int32_t at = indexIn(env, active, layer);
    // A layer that is already last, or not listed at all, leaves the stack alone. In [A, B, C],
    // moving A gives [B, C, A].
    if (at >= 0 && static_cast<uint32_t>(at) + 1 < layerCount(env, active)) {
        kit::call(env, builtin::Member::Array_splice, active, kit::Ai(env, at), kit::Ai(env, 1));
        kit::push(env, active, layer);
    }
    setTopMost(env, self, layer);
}

namespace {

// Shared by bringing to front and sending to back. The layer gets a new depth whether or not it is
// on display; if it is hidden, that depth decides its place when it is next added to the stage.
void moveDepth(SpriteObject* self, Atom layer, MethodEnv* env, bool front)
{
    if (!present(layer))
        return;
    Atom holder = layersSprite(env, self);
    bool shown = present(kit::get(env, api::Member::DisplayObject_parent, layer));
    // The old place is given up before the depth changes, so the holder never has a child whose
    // depth disagrees with its position.
    if (shown)
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, holder, layer);
    // The member pointer picks which of the slide's two counters to use, so the steps below serve
    // both directions.
    int32_t qxSlideInstanceSlots::*counter
        = front ? &qxSlideInstanceSlots::m_nTopLayerDepth : &qxSlideInstanceSlots::m_nBottomLayerDepth;
    int32_t depth = slideFields(env, self)->*counter;
    kit::set(env, Member::qxSlideLayer_Depth, layer, kit::Ai(env, depth));
    // Each counter holds the next free depth on its side and moves outward after use. If the top
    // counter is 5, the layer gets 5 and the counter becomes 6, so the next layer brought to front
    // lies above this one. The bottom counter runs downward in the same way.
    slideFields(env, self)->*counter = front ? depth + 1 : depth - 1;
    if (!shown)
        return;
    if (front)
        kit::call(env, api::Member::DisplayObjectContainer_addChild, holder, layer);
    else
        kit::call(env, api::Member::DisplayObjectContainer_addChildAt, holder, layer, kit::Ai(env, 0));
    Atom active = kit::A(slideFields(env, self)->m_arrActiveLayers);
    if (present(active)) {
        // The stack is sorted again before its last entry is read, since the depth just given may
        // have moved this layer to either end.
        sortByDepth(env, active);
        setTopMost(env, self, lastActiveOrSelf(env, self));
    }
}

} // namespace

void qxSlide_BringLayerToFront(SpriteObject* self, Atom layer, MethodEnv* env) { moveDepth(self, layer, env, true); }
void qxSlide_SendLayerToBack(SpriteObject* self, Atom layer, MethodEnv* env) { moveDepth(self, layer, env, false); }

// Gives a layer back the depth in InitDepth, undoing earlier moves to front or back. The two depth
// counters are not turned back, so later moves still get fresh depths.
void qxSlide_DoResetLayerDepth(SpriteObject* self, Atom layer, MethodEnv* env)
{
    if (!present(layer)
        || atomToInt32(kit::get(env, Member::qxSlideLayer_Depth, layer))
            == atomToInt32(kit::get(env, Member::qxSlideLayer_InitDepth, layer)))
        return;
    Atom holder = layersSprite(env, self);
    bool shown = present(kit::get(env, api::Member::DisplayObject_parent, layer));
    if (shown)
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, holder, layer);
    kit::set(env, Member::qxSlideLayer_Depth, layer,
        kit::Ai(env, atomToInt32(kit::get(env, Member::qxSlideLayer_InitDepth, layer))));
    // By now the layer is out of the holder and has its initial depth, so the position comes from
    // the other layers alone. A layer at depth 7 with initial depth 2, beside layers of depth 1
    // and 4, returns at index 1, between them. A hidden layer only has its depth changed.
    if (shown)
        kit::call(env, api::Member::DisplayObjectContainer_addChildAt, holder, layer,
            kit::Ai(env,
                qxSlide_GetLayerPosition(self, layer, kit::objectOf<tapestry::DisplayObjectContainer>(holder), env)));
}

Atom qxSlide_TopMostLayer_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTopMostLayer;
}

// Hands the top-most role from one object to the next: the old one restores the base objects it
// hid and hears that its turn has ended, then the field changes, then the new one hides base
// objects and is told. Setting the same value again does nothing, so callers can set it freely
// without repeating the events.
void qxSlide_TopMostLayer_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    Atom next = present(value) ? value : nullObjectAtom;
    Atom old = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTopMostLayer;
    if (next == old)
        return;
    // A destroyed object gets neither the restore call nor the event; it is simply replaced.
    if (present(old) && !atomToBoolean(kit::get(env, Member::qxSprite_ObjectDestroyed, old))) {
        if (isLayer(env, old))
            kit::call(env, Member::qxSlideLayer_RestoreBaseObjects, old);
        dispatchAction(env, old, "endtopmostlayer", old);
    }
    // Stored between the two halves, so that code run for the old object still reads it as
    // top-most, while code run for the new one, such as ShouldActiveLayersHideObject, already
    // finds the new.
    kit::storeCoerced(self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTopMostLayer, next);
    if (present(next)) {
        if (isLayer(env, next))
            kit::call(env, Member::qxSlideLayer_HideBaseObjects, next);
        dispatchAction(env, next, "ontopmostlayer", next);
    }
}

// Only the top-most layer is asked; layers below it have no say. When the slide itself is on top,
// or nothing is, the answer is false.
bool qxSlide_ShouldActiveLayersHideObject(SpriteObject* self, Atom object, MethodEnv* env)
{
    Atom top = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTopMostLayer;
    return isLayer(env, top) && atomToBoolean(kit::call(env, Member::qxSlideLayer_ShouldHideObject, top, object));
}

// Runs when a layer sends "hide_slidelayer". If that layer held the active timeline, the slide
// takes it back, then the layer leaves the stack and a new top is chosen. With [A, B] and B
// hiding, B hears "endtopmostlayer", the stack becomes [A], and A hears "ontopmostlayer". If A
// hides next, the slide itself becomes top-most.
void qxSlide_OnHideSlideLayer(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom layer = kit::get(env, Member::qxSlideLayerEvent_SlideLayer, event->toAtom());
    if (!present(layer))
        return;
    Atom manager = timelineManager(env, self);
    if (present(manager) && kit::call(env, Member::qxTimelineManager_GetActiveTimelineSlide, manager) == layer)
        kit::call(env, Member::qxTimelineManager_SetActiveTimelineSlide, manager, self->toAtom());
    if (kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTopMostLayer == layer)
        setTopMost(env, self, nullObjectAtom);
    removeFrom(env, kit::A(slideFields(env, self)->m_arrActiveLayers), layer);
    setTopMost(env, self, lastActiveOrSelf(env, self));
}

// Hides the shown layers at once, without playing their exit animations, except for keepObject
// and, when keepTopMost is set, the layer on top at entry. Afterwards the stack, pause count and
// top-most layer are rebuilt from what was kept. A missing stack returns at once, but an empty one
// still passes through the recount below.
void qxSlide_HideAllSlideLayers(
    SpriteObject* self, tapestry::SpriteObject* keepObject, bool keepTopMost, MethodEnv* env)
{
    Atom keep = kit::A(keepObject);
    Atom me = self->toAtom();
    Atom active = kit::A(slideFields(env, self)->m_arrActiveLayers);
    if (!present(active))
        return;
    // The active timeline slide and the top layer are read before the loop, because hiding layers
    // changes both.
    Atom activeTimeline = activeTimelineSlide(env, self);
    Atom top = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTopMostLayer;
    bool keptFound = false;
    bool topFound = false;
    // A copy: hiding changes the stack as it goes.
    Atom shown = kit::call(env, builtin::Member::Array_slice, active);
    for (uint32_t i = 0; i < layerCount(env, shown); ++i) {
        Atom layer = kit::itemOf(env, shown, i);
        // This test comes first, so a layer that is both keepObject and the top one is noted only
        // once and can't enter the new stack twice.
        if (present(keep) && layer == keep) {
            keptFound = true;
            continue;
        }
        if (keepTopMost && layer == top) {
            topFound = true;
            continue;
        }
        // The layer gives up the top-most role before it is taken down, so it hears
        // "endtopmostlayer" ahead of "ontransitionout" and can restore the base objects while
        // still on stage.
        if (kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTopMostLayer == layer)
            setTopMost(env, self, nullObjectAtom);
        kit::call(env, Member::qxSlideLayer_CompleteAnimation, layer);
        // Resume data is built before the layer is paused, removed and perhaps reset, while its
        // state is still that of the shown layer.
        kit::call(env, Member::qxSlideLayer_BuildResumeData, layer);
        Atom animation = kit::get(env, Member::qxSlideBase_AnimationObject, layer);
        if (present(animation))
            kit::set(env, Member::qxAnimation_TransitionIn, animation, falseAtom);
        kit::call(env, Member::qxSlideLayer_ClearModalLayer, layer);
        dispatchAction(env, layer, "ontransitionout", layer);
        kit::call(env, Member::qxSlideBase_PauseSlideAnimations, layer, trueAtom, trueAtom);
        dispatchAction(env, layer, "ontransitionoutcomplete", layer);
        kit::call(env, Member::qxSlideLayer_RemoveFromStage, layer);
        // A layer with resume enabled keeps its state for the next showing; the others go back to
        // their start.
        if (!atomToBoolean(kit::get(env, Member::qxSlideBase_ResumeEnabled, layer)))
            kit::call(env, Member::qxSlideLayer_ResetSlideLayer, layer);
        kit::call(env, Member::qxSlideLayer_CloseLayerWebObjects, layer);
        Atom manager = timelineManager(env, self);
        if (present(manager) && activeTimeline == layer)
            kit::call(env, Member::qxTimelineManager_SetActiveTimelineSlide, manager, me);
    }
    // The new stack replaces whatever the loop left behind. The kept object goes in first and the
    // old top last, so when both stay, the old top remains the top-most layer.
    Atom next = kit::newArray(env);
    if (keptFound)
        kit::push(env, next, keep);
    if (topFound && present(top))
        kit::push(env, next, top);
    kit::store(self, &slideFields(env, self)->m_arrActiveLayers, next);
    // The count is taken afresh from the kept layers that pause the parent, not lowered one by
    // one. If one such layer stays, the count is 1 and the slide stays paused.
    int32_t pausing = 0;
    for (uint32_t i = 0; i < layerCount(env, next); ++i) {
        if (atomToBoolean(kit::get(env, Member::qxSlideLayer_PauseParent, kit::itemOf(env, next, i))))
            ++pausing;
    }
    slideFields(env, self)->m_nPauseCount = pausing;
    // With no pausing layer left the count is 0; DecrementPauseCount takes it to -1, sets it back
    // to 0 and runs its resume steps, which is the purpose of the call.
    if (pausing < 1)
        kit::call(env, Member::qxSlide_DecrementPauseCount, me);
    setTopMost(env, self, lastActiveOrSelf(env, self));
}

namespace {

// Takes every layer, shown or not, off display and destroys it, then clears both arrays and the
// flag so that CreateSlideLayers can build the layers anew.
void dropLayers(SpriteObject* self, MethodEnv* env, bool clearTop)
{
    Atom layers = kit::A(slideFields(env, self)->m_arrSlideLayers);
    for (uint32_t i = 0; i < layerCount(env, layers); ++i) {
        Atom layer = kit::itemOf(env, layers, i);
        if (!present(layer))
            continue;
        kit::call(env, Member::qxSlideLayer_KillSlideDisplay, layer);
        // The layer is detached from whichever parent holds it, before Destroy is called on it.
        Atom parent = kit::get(env, api::Member::DisplayObject_parent, layer);
        if (present(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, layer);
        kit::call(env, Member::qxSlideLayer_Destroy, layer);
    }
    kit::storeObject(self, &slideFields(env, self)->m_arrSlideLayers, nullptr);
    kit::storeObject(self, &slideFields(env, self)->m_arrActiveLayers, nullptr);
    // The field is cleared directly, so no events go to the layers just destroyed. When a reset
    // leaves the old value in place, the setter's check of ObjectDestroyed deals with it at the
    // next change.
    if (clearTop)
        kit::storeAtom(self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTopMostLayer, nullObjectAtom);
    slideFields(env, self)->m_bSlideLayersExist = false;
}

} // namespace

void qxSlide_DestroySlideLayers(SpriteObject* self, MethodEnv* env) { dropLayers(self, env, true); }
void qxSlide_ResetSlideLayers(SpriteObject* self, MethodEnv* env) { dropLayers(self, env, false); }

// Counts the pausing layers; only the step from 0 to 1 really pauses the slide, and later calls
// just add to the count. While the slide is still coming in, it also sets m_bPauseOnIn.
void qxSlide_IncrementPauseCount(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn)
        kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bPauseOnIn = true;
    int32_t count = slideFields(env, self)->m_nPauseCount;
    if (count == 0) {
        Atom timeline = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTimeline;
        bool playing = present(timeline) && !atomToBoolean(kit::get(env, Member::qxTimeline_IsSlidePaused, timeline));
        // Remembers whether to start playing again once the last pausing layer goes. This must be
        // read before the pause below, or the timeline would already look paused. A running
        // timeline gives true; one that was already paused on a slide fully in gives false, so it
        // stays paused afterwards.
        slideFields(env, self)->m_bSlideLayerResume
            = playing || !kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn;
        if (present(timeline))
            kit::call(env, Member::qxTimeline_PauseAnimation, timeline, trueAtom);
        Atom manager = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oActionAnimationManager;
        if (present(manager))
            kit::call(env, Member::qxAnimationManager_PauseAnimations, manager);
        kit::call(env, Member::qxSlideBase_NotifyTimelineUpdate, me);
    }
    slideFields(env, self)->m_nPauseCount = count + 1;
}

// Undoes one IncrementPauseCount. Going from 2 to 1 changes only the count; reaching 0 resumes the
// slide. A result below 0 is set back to 0, so a surplus call can't make later pauses miscount,
// though it does run the resume steps again.
void qxSlide_DecrementPauseCount(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    int32_t count = slideFields(env, self)->m_nPauseCount - 1;
    slideFields(env, self)->m_nPauseCount = count;
    if (count > 0)
        return;
    slideFields(env, self)->m_nPauseCount = 0;
    if (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn)
        kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bPauseOnIn = false;
    // The timeline plays only if the first pause recorded that it should. The animation manager
    // below is resumed in either case.
    if (slideFields(env, self)->m_bSlideLayerResume) {
        Atom timeline = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTimeline;
        if (present(timeline))
            kit::call(env, Member::qxTimeline_PlayAnimation, timeline);
        kit::call(env, Member::qxSlideBase_NotifyTimelineUpdate, me);
    }
    Atom manager = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oActionAnimationManager;
    if (present(manager))
        kit::call(env, Member::qxAnimationManager_ResumeAnimations, manager);
}

// The first modal layer takes the slide's base objects out of the tab order; further ones only
// raise the count, as the objects are already out.
void qxSlide_IncrementModalCount(SpriteObject* self, MethodEnv* env)
{
    int32_t count = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_nModalCount;
    if (count == 0)
        setBaseTabOrder(env, self, false);
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_nModalCount = count + 1;
}

// The base objects return to the tab order only when the last modal layer is gone. The count is
// held at 0 or above, so the next modal layer is again seen as the first.
void qxSlide_DecrementModalCount(SpriteObject* self, MethodEnv* env)
{
    int32_t count = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_nModalCount - 1;
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_nModalCount = count;
    if (count > 0)
        return;
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_nModalCount = 0;
    setBaseTabOrder(env, self, true);
}

int32_t qxSlide_GetModalCount(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_nModalCount;
}

// Tells whether a layer can be reached past the modal ones. Without a modal layer the answer is
// true for any layer, even one not shown. Otherwise the stack is walked from the top down to the
// first modal layer: in [A, B, C] with B modal, C and B are accessible and A is not.
bool qxSlide_IsLayerAccessible(SpriteObject* self, Atom layer, MethodEnv* env)
{
    if (kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_nModalCount < 1)
        return true;
    Atom active = kit::A(slideFields(env, self)->m_arrActiveLayers);
    for (int32_t i = static_cast<int32_t>(layerCount(env, active)) - 1; i >= 0; --i) {
        Atom shown = kit::itemOf(env, active, static_cast<uint32_t>(i));
        // Tested before the modal check, so a modal layer doesn't shut itself out.
        if (shown == layer) {
            triggers::trace(env, u"FOUND ACC TAB");
            return true;
        }
        if (atomToBoolean(kit::get(env, Member::qxSlideLayer_Modal, shown)))
            return false;
    }
    return false;
}

} // namespace mvmplus::courseplayer::compiled
