// The slide's layers: created once per display, the stack of shown layers kept in depth order
// with one top-most layer (which may hide base objects and hears "ontopmostlayer" and
// "endtopmostlayer"), the counts of pausing and modal layers, accessibility, and hiding,
// resetting and destroying all layers at once.

#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/qxSlide.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

bool isLayer(MethodEnv* env, Atom value) { return rt::isInstanceOf(env, value, ClassNumber::qxSlideLayer); }
Atom layerList(MethodEnv* env, BaseObject* self, const char* name) { return rt::field(env, self, name); }
uint32_t layerCount(MethodEnv* env, Atom list) { return present(list) ? rt::lengthOf(env, list) : 0; }
Atom layersSprite(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_spSlideLayers"); }

// The window's timeline manager, or null when the slide is in no window.
Atom timelineManager(MethodEnv* env, BaseObject* self)
{
    Atom window = rt::field(env, self, "m_oSlideWindow");
    if (!present(window) || !rt::hasPublicMember(env, window, rt::newText(env, "TimelineManager")))
        return nullObjectAtom;
    return rt::getProperty(env, window, "TimelineManager");
}

Atom activeTimelineSlide(MethodEnv* env, BaseObject* self)
{
    Atom manager = timelineManager(env, self);
    return present(manager) ? rt::callMethod(env, manager, "GetActiveTimelineSlide") : nullObjectAtom;
}

void setTopMost(MethodEnv* env, BaseObject* self, Atom layer)
{
    rt::setProperty(env, self->toAtom(), "TopMostLayer", present(layer) ? layer : nullObjectAtom);
}

Atom lastActiveOrSelf(MethodEnv* env, BaseObject* self)
{
    Atom active = layerList(env, self, "m_arrActiveLayers");
    uint32_t n = layerCount(env, active);
    return n > 0 ? rt::itemOf(env, active, n - 1) : self->toAtom();
}

int32_t indexIn(MethodEnv* env, Atom list, Atom item)
{
    for (uint32_t i = 0; i < layerCount(env, list); ++i) {
        if (rt::itemOf(env, list, i) == item)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void removeFrom(MethodEnv* env, Atom list, Atom item)
{
    int32_t at = indexIn(env, list, item);
    if (at >= 0)
        rt::callMethod(env, list, "splice", { rt::Ai(env, at), rt::Ai(env, 1) });
}

void sortByDepth(MethodEnv* env, Atom list)
{
    rt::callMethod(env, list, "sortOn", { rt::textAtom(env, "Depth"), rt::Ai(env, 16) });
}

// Children of the slide registered by id that are stage objects leave or rejoin the tab order.
void setBaseTabOrder(MethodEnv* env, BaseObject* self, bool enabled)
{
    Atom children = rt::field(env, self, "m_listChildren");
    if (!present(children))
        return;
    for (Atom key : rt::keysOf(env, children)) {
        Atom child = rt::getPublicMember(env, children, atomToString(env->core(), key));
        if (rt::isInstanceOf(env, child, ClassNumber::qxStageObject))
            rt::setProperty(env, child, "TabEnabled", rt::A(enabled));
    }
}

} // namespace

void qxSlide_CreateSlideLayers(SpriteObject* self, Atom own, Atom imported, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (rt::flag(env, me, "m_bSlideLayersExist"))
        return;
    rt::setField(env, self, "m_bSlideLayersExist", trueAtom);
    uint32_t n = layerCount(env, own);
    uint32_t m = layerCount(env, imported);
    if (n == 0 && m == 0)
        return;
    rt::setField(env, self, "m_arrSlideLayers", rt::newArray(env));
    rt::setField(env, self, "m_arrActiveLayers", rt::newArray(env));
    Atom handler = rt::field(env, self, "m_oActionHandler");
    for (uint32_t i = 0; i < n; ++i) {
        Atom layer = rt::construct(env, ClassNumber::qxSlideLayer, { handler, rt::itemOf(env, own, i), me, me });
        rt::callMethod(env, layer, "addEventListener",
            { rt::textAtom(env, "hide_slidelayer"), handlerOf(env, self, "OnHideSlideLayer") });
        rt::setProperty(env, layer, "Index", rt::Ai(env, static_cast<int32_t>(i)));
        rt::callMethod(env, layer, "CreateSlideObjects");
        rt::push(env, layerList(env, self, "m_arrSlideLayers"), layer);
    }
    for (uint32_t i = 0; i < m; ++i) {
        if (!present(handler) || !rt::hasPublicMember(env, handler, rt::newText(env, "CreateSharedLayer")))
            break;
        Atom layer = rt::callMethod(
            env, handler, "CreateSharedLayer", { rt::getProperty(env, rt::itemOf(env, imported, i), "id"), me });
        if (!present(layer))
            continue;
        rt::callMethod(env, layer, "CreateSlideObjects");
        rt::push(env, layerList(env, self, "m_arrSlideLayers"), layer);
    }
    Atom layers = layerList(env, self, "m_arrSlideLayers");
    for (uint32_t i = 0; i < layerCount(env, layers); ++i)
        rt::callMethod(env, rt::itemOf(env, layers, i), "InitEvents");
}

namespace {

Atom layerOfAction(MethodEnv* env, Atom action, Atom object)
{
    if (!present(action) || !present(object))
        return nullObjectAtom;
    Atom ref = rt::getProperty(env, action, "objref");
    if (!present(ref))
        return nullObjectAtom;
    Atom text = rt::callMethod(
        env, object, "GetValue", { rt::getProperty(env, ref, "type"), rt::getProperty(env, ref, "value") });
    Atom layer = rt::callMethod(env, object, "GetObjectByReference",
        { rt::textAtom(env, present(text) ? rt::textOf(env, text) : u""), trueAtom });
    return isLayer(env, layer) ? layer : nullObjectAtom;
}

} // namespace

void qxSlide_DoShowSlideLayer(SpriteObject*, Atom action, Atom object, Atom info, MethodEnv* env)
{
    Atom layer = layerOfAction(env, action, object);
    if (!present(layer))
        return;
    rt::callMethod(env, layer, "ShowSlideLayer",
        { rt::getProperty(env, action, "animationid"), rt::getProperty(env, action, "duration"),
            rt::getProperty(env, action, "transition"), rt::getProperty(env, action, "direction"),
            rt::getProperty(env, action, "hideothers"), info });
}

void qxSlide_DoHideSlideLayer(SpriteObject*, Atom action, Atom object, Atom info, MethodEnv* env)
{
    Atom layer = layerOfAction(env, action, object);
    if (!present(layer))
        return;
    rt::callMethod(env, layer, "HideSlideLayer",
        { rt::getProperty(env, action, "animationid"), rt::getProperty(env, action, "duration"),
            rt::getProperty(env, action, "transition"), rt::getProperty(env, action, "direction"), info });
}

int32_t qxSlide_GetLayerPosition(SpriteObject*, Atom layer, tapestry::DisplayObjectContainer* container, MethodEnv* env)
{
    if (!container)
        return 0;
    Atom holder = container->toAtom();
    int32_t depth = intField(env, layer, "Depth");
    int32_t result = 0;
    int32_t n = intField(env, holder, "numChildren");
    for (int32_t i = 0; i < n; ++i) {
        Atom child = rt::callMethod(env, holder, "getChildAt", { rt::Ai(env, i) });
        if (!isLayer(env, child))
            continue;
        if (intField(env, child, "Depth") > depth)
            break;
        result = i + 1;
    }
    return result;
}

void qxSlide_AddLayerToStage(SpriteObject* self, Atom layer, MethodEnv* env)
{
    Atom holder = layersSprite(env, self);
    int32_t position
        = qxSlide_GetLayerPosition(self, layer, rt::objectOf<tapestry::DisplayObjectContainer>(holder), env);
    Atom active = layerList(env, self, "m_arrActiveLayers");
    if (!present(active)) {
        active = rt::newArray(env);
        rt::setField(env, self, "m_arrActiveLayers", active);
    }
    rt::push(env, active, layer);
    rt::callMethod(env, holder, "addChildAt", { layer, rt::Ai(env, position) });
}

void qxSlide_MoveLayerToTop(SpriteObject* self, Atom layer, MethodEnv* env)
{
    Atom holder = layersSprite(env, self);
    // Taken out first, the layer is placed by the depths of the others.
    if (rt::getProperty(env, layer, "parent") == holder)
        rt::callMethod(env, holder, "removeChild", { layer });
    rt::callMethod(env, holder, "addChildAt",
        { layer,
            rt::Ai(env,
                qxSlide_GetLayerPosition(self, layer, rt::objectOf<tapestry::DisplayObjectContainer>(holder), env)) });
    Atom active = layerList(env, self, "m_arrActiveLayers");
    int32_t at = indexIn(env, active, layer);
    if (at >= 0 && static_cast<uint32_t>(at) + 1 < layerCount(env, active)) {
        rt::callMethod(env, active, "splice", { rt::Ai(env, at), rt::Ai(env, 1) });
        rt::push(env, active, layer);
    }
    setTopMost(env, self, layer);
}

namespace {

void moveDepth(SpriteObject* self, Atom layer, MethodEnv* env, bool front)
{
    if (!present(layer))
        return;
    Atom me = self->toAtom();
    Atom holder = layersSprite(env, self);
    bool shown = present(rt::getProperty(env, layer, "parent"));
    if (shown)
        rt::callMethod(env, holder, "removeChild", { layer });
    const char* counter = front ? "m_nTopLayerDepth" : "m_nBottomLayerDepth";
    int32_t depth = intField(env, me, counter);
    setInt(env, layer, "Depth", depth);
    setInt(env, me, counter, front ? depth + 1 : depth - 1);
    if (!shown)
        return;
    if (front)
        rt::callMethod(env, holder, "addChild", { layer });
    else
        rt::callMethod(env, holder, "addChildAt", { layer, rt::Ai(env, 0) });
    Atom active = layerList(env, self, "m_arrActiveLayers");
    if (present(active)) {
        sortByDepth(env, active);
        setTopMost(env, self, lastActiveOrSelf(env, self));
    }
}

} // namespace

void qxSlide_BringLayerToFront(SpriteObject* self, Atom layer, MethodEnv* env) { moveDepth(self, layer, env, true); }
void qxSlide_SendLayerToBack(SpriteObject* self, Atom layer, MethodEnv* env) { moveDepth(self, layer, env, false); }

void qxSlide_DoResetLayerDepth(SpriteObject* self, Atom layer, MethodEnv* env)
{
    if (!present(layer) || intField(env, layer, "Depth") == intField(env, layer, "InitDepth"))
        return;
    Atom holder = layersSprite(env, self);
    bool shown = present(rt::getProperty(env, layer, "parent"));
    if (shown)
        rt::callMethod(env, holder, "removeChild", { layer });
    setInt(env, layer, "Depth", intField(env, layer, "InitDepth"));
    if (shown)
        rt::callMethod(env, holder, "addChildAt",
            { layer,
                rt::Ai(env,
                    qxSlide_GetLayerPosition(
                        self, layer, rt::objectOf<tapestry::DisplayObjectContainer>(holder), env)) });
}

Atom qxSlide_TopMostLayer_get(SpriteObject* self, MethodEnv* env) { return rt::field(env, self, "m_oTopMostLayer"); }

void qxSlide_TopMostLayer_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    Atom next = present(value) ? value : nullObjectAtom;
    Atom old = rt::field(env, self, "m_oTopMostLayer");
    if (next == old)
        return;
    if (present(old) && !rt::flag(env, old, "ObjectDestroyed")) {
        if (isLayer(env, old))
            rt::callMethod(env, old, "RestoreBaseObjects");
        dispatchAction(env, old, "endtopmostlayer", old);
    }
    rt::setField(env, self, "m_oTopMostLayer", next);
    if (present(next)) {
        if (isLayer(env, next))
            rt::callMethod(env, next, "HideBaseObjects");
        dispatchAction(env, next, "ontopmostlayer", next);
    }
}

bool qxSlide_ShouldActiveLayersHideObject(SpriteObject* self, Atom object, MethodEnv* env)
{
    Atom top = rt::field(env, self, "m_oTopMostLayer");
    return isLayer(env, top) && atomToBoolean(rt::callMethod(env, top, "ShouldHideObject", { object }));
}

void qxSlide_OnHideSlideLayer(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom layer = rt::getProperty(env, event->toAtom(), "SlideLayer");
    if (!present(layer))
        return;
    Atom manager = timelineManager(env, self);
    if (present(manager) && rt::callMethod(env, manager, "GetActiveTimelineSlide") == layer)
        rt::callMethod(env, manager, "SetActiveTimelineSlide", { self->toAtom() });
    if (rt::field(env, self, "m_oTopMostLayer") == layer)
        setTopMost(env, self, nullObjectAtom);
    removeFrom(env, layerList(env, self, "m_arrActiveLayers"), layer);
    setTopMost(env, self, lastActiveOrSelf(env, self));
}

void qxSlide_HideAllSlideLayers(
    SpriteObject* self, tapestry::SpriteObject* keepObject, bool keepTopMost, MethodEnv* env)
{
    Atom keep = tapestry::triggers::A(keepObject);
    Atom me = self->toAtom();
    Atom active = layerList(env, self, "m_arrActiveLayers");
    if (!present(active))
        return;
    Atom activeTimeline = activeTimelineSlide(env, self);
    Atom top = rt::field(env, self, "m_oTopMostLayer");
    bool keptFound = false;
    bool topFound = false;
    // A copy: hiding changes the stack as it goes.
    Atom shown = rt::callMethod(env, active, "slice");
    for (uint32_t i = 0; i < layerCount(env, shown); ++i) {
        Atom layer = rt::itemOf(env, shown, i);
        if (present(keep) && layer == keep) {
            keptFound = true;
            continue;
        }
        if (keepTopMost && layer == top) {
            topFound = true;
            continue;
        }
        if (rt::field(env, self, "m_oTopMostLayer") == layer)
            setTopMost(env, self, nullObjectAtom);
        rt::callMethod(env, layer, "CompleteAnimation");
        rt::callMethod(env, layer, "BuildResumeData");
        Atom animation = rt::getProperty(env, layer, "AnimationObject");
        if (present(animation))
            rt::setProperty(env, animation, "TransitionIn", falseAtom);
        rt::callMethod(env, layer, "ClearModalLayer");
        dispatchAction(env, layer, "ontransitionout", layer);
        rt::callMethod(env, layer, "PauseSlideAnimations", { trueAtom, trueAtom });
        dispatchAction(env, layer, "ontransitionoutcomplete", layer);
        rt::callMethod(env, layer, "RemoveFromStage");
        if (!rt::flag(env, layer, "ResumeEnabled"))
            rt::callMethod(env, layer, "ResetSlideLayer");
        rt::callMethod(env, layer, "CloseLayerWebObjects");
        Atom manager = timelineManager(env, self);
        if (present(manager) && activeTimeline == layer)
            rt::callMethod(env, manager, "SetActiveTimelineSlide", { me });
    }
    Atom next = rt::newArray(env);
    if (keptFound)
        rt::push(env, next, keep);
    if (topFound && present(top))
        rt::push(env, next, top);
    rt::setField(env, self, "m_arrActiveLayers", next);
    int32_t pausing = 0;
    for (uint32_t i = 0; i < layerCount(env, next); ++i) {
        if (rt::flag(env, rt::itemOf(env, next, i), "PauseParent"))
            ++pausing;
    }
    setInt(env, me, "m_nPauseCount", pausing);
    if (pausing < 1)
        rt::callMethod(env, me, "DecrementPauseCount");
    setTopMost(env, self, lastActiveOrSelf(env, self));
}

namespace {

void dropLayers(SpriteObject* self, MethodEnv* env, bool clearTop)
{
    Atom layers = layerList(env, self, "m_arrSlideLayers");
    for (uint32_t i = 0; i < layerCount(env, layers); ++i) {
        Atom layer = rt::itemOf(env, layers, i);
        if (!present(layer))
            continue;
        rt::callMethod(env, layer, "KillSlideDisplay");
        Atom parent = rt::getProperty(env, layer, "parent");
        if (present(parent))
            rt::callMethod(env, parent, "removeChild", { layer });
        rt::callMethod(env, layer, "Destroy");
    }
    rt::setField(env, self, "m_arrSlideLayers", nullObjectAtom);
    rt::setField(env, self, "m_arrActiveLayers", nullObjectAtom);
    if (clearTop)
        rt::setField(env, self, "m_oTopMostLayer", nullObjectAtom);
    rt::setField(env, self, "m_bSlideLayersExist", falseAtom);
}

} // namespace

void qxSlide_DestroySlideLayers(SpriteObject* self, MethodEnv* env) { dropLayers(self, env, true); }
void qxSlide_ResetSlideLayers(SpriteObject* self, MethodEnv* env) { dropLayers(self, env, false); }

void qxSlide_IncrementPauseCount(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!rt::flag(env, me, "m_bSlideIn"))
        rt::setField(env, self, "m_bPauseOnIn", trueAtom);
    int32_t count = intField(env, me, "m_nPauseCount");
    if (count == 0) {
        Atom timeline = rt::field(env, self, "m_oTimeline");
        bool playing = present(timeline) && !rt::flag(env, timeline, "IsSlidePaused");
        rt::setField(env, self, "m_bSlideLayerResume", rt::A(playing || !rt::flag(env, me, "m_bSlideIn")));
        if (present(timeline))
            rt::callMethod(env, timeline, "PauseAnimation", { trueAtom });
        Atom manager = rt::field(env, self, "m_oActionAnimationManager");
        if (present(manager))
            rt::callMethod(env, manager, "PauseAnimations");
        rt::callMethod(env, me, "NotifyTimelineUpdate");
    }
    setInt(env, me, "m_nPauseCount", count + 1);
}

void qxSlide_DecrementPauseCount(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    int32_t count = intField(env, me, "m_nPauseCount") - 1;
    setInt(env, me, "m_nPauseCount", count);
    if (count > 0)
        return;
    setInt(env, me, "m_nPauseCount", 0);
    if (!rt::flag(env, me, "m_bSlideIn"))
        rt::setField(env, self, "m_bPauseOnIn", falseAtom);
    if (rt::flag(env, me, "m_bSlideLayerResume")) {
        Atom timeline = rt::field(env, self, "m_oTimeline");
        if (present(timeline))
            rt::callMethod(env, timeline, "PlayAnimation");
        rt::callMethod(env, me, "NotifyTimelineUpdate");
    }
    Atom manager = rt::field(env, self, "m_oActionAnimationManager");
    if (present(manager))
        rt::callMethod(env, manager, "ResumeAnimations");
}

void qxSlide_IncrementModalCount(SpriteObject* self, MethodEnv* env)
{
    int32_t count = intField(env, self->toAtom(), "m_nModalCount");
    if (count == 0)
        setBaseTabOrder(env, self, false);
    setInt(env, self->toAtom(), "m_nModalCount", count + 1);
}

void qxSlide_DecrementModalCount(SpriteObject* self, MethodEnv* env)
{
    int32_t count = intField(env, self->toAtom(), "m_nModalCount") - 1;
    setInt(env, self->toAtom(), "m_nModalCount", count);
    if (count > 0)
        return;
    setInt(env, self->toAtom(), "m_nModalCount", 0);
    setBaseTabOrder(env, self, true);
}

int32_t qxSlide_GetModalCount(SpriteObject* self, MethodEnv* env)
{
    return intField(env, self->toAtom(), "m_nModalCount");
}

bool qxSlide_IsLayerAccessible(SpriteObject* self, Atom layer, MethodEnv* env)
{
    if (intField(env, self->toAtom(), "m_nModalCount") < 1)
        return true;
    Atom active = layerList(env, self, "m_arrActiveLayers");
    for (int32_t i = static_cast<int32_t>(layerCount(env, active)) - 1; i >= 0; --i) {
        Atom shown = rt::itemOf(env, active, static_cast<uint32_t>(i));
        if (shown == layer) {
            rt::trace(env, u"FOUND ACC TAB");
            return true;
        }
        if (rt::flag(env, shown, "Modal"))
            return false;
    }
    return false;
}

} // namespace mvmplus::courseplayer::compiled
