// qxSlideBase: construction and set-up from the course data, the container contract and the ready
// protocol (the wait count, the duplicate-id error), the two object layers kept in depth order,
// the queries, player deactivation, the resume pieces of objects, audio and variables, and the
// fixed teardown order.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/animation/Ids/qxAnimationManager.h"
#include "generated/courseplayer/engine/Ids/qxBackground.h"
#include "generated/courseplayer/engine/Ids/qxBgInfo.h"
#include "generated/courseplayer/engine/Ids/qxIStageObject.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/qxTimeline.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxSlideBase.h"
#include "generated/courseplayer/engine/qxSlideBase.h"
#include "generated/courseplayer/model/Ids/qdAnimation.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdDisplayObject.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdSlideBase.h"
#include "generated/courseplayer/model/Slots/qdAnimation.h"
#include "generated/courseplayer/model/Slots/qdDisplayObject.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/model/Slots/qdSlideBase.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxObjectEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace tapestry::slides {

namespace kit = tapestry::kit;
namespace triggers = tapestry::triggers;

namespace P = mvmplus::api::Member;

// Tells whoever waits on this slide that it has become ready: AddWaitObject of a container listens
// for this same event text. The function does not look at m_bObjectReady itself, so callers set or
// test that flag first, because a listener may read ObjectReady while it handles the event.
void dispatchReady(MethodEnv* env, BaseObject* self)
{
    kit::call(env, P::EventDispatcher_dispatchEvent, self->toAtom(),
        kit::construct(env, mvmplus::courseplayer::Type::qxObjectEvent, kit::textAtom(env, "qx_object_ready"),
            mvmplus::falseAtom, mvmplus::falseAtom));
}

// Builds a basic Event from the type text alone and sends it through the IEventDispatcher member,
// so the target may be anything that implements that interface. NotifyReady uses it on the slide
// itself.
void dispatchPlain(MethodEnv* env, Atom target, const char* type)
{
    Atom event = kit::construct(env, mvmplus::api::Type::Event, kit::textAtom(env, type));
    kit::call(env, P::IEventDispatcher_dispatchEvent, target, event);
}

// Sends a qxObjectEvent built from the type alone, leaving the remaining constructor arguments at
// their defaults, whereas dispatchReady passes two explicit false values.
void dispatchObjectEvent(MethodEnv* env, Atom target, const char* type)
{
    kit::call(env, P::EventDispatcher_dispatchEvent, target,
        kit::construct(env, mvmplus::courseplayer::Type::qxObjectEvent, kit::textAtom(env, type)));
}

// The origin travels inside the event as its second constructor argument, so the target that
// dispatches and the object the action came from can differ.
void dispatchAction(MethodEnv* env, Atom target, const char* type, Atom origin)
{
    Atom event = kit::construct(env, mvmplus::courseplayer::Type::qxActionEvent, kit::textAtom(env, type), origin,
        mvmplus::nullObjectAtom, mvmplus::falseAtom, mvmplus::falseAtom);
    kit::call(env, P::IEventDispatcher_dispatchEvent, target, event);
}

Atom newRectangle(MethodEnv* env, double x, double y, double width, double height)
{
    return kit::construct(env, mvmplus::api::Type::Rectangle, kit::num(env, x), kit::num(env, y), kit::num(env, width),
        kit::num(env, height));
}

// Reads the qxSprite getter through the super call. An ordinary property read from inside an
// override of the same property would enter that override again and recurse.
double spriteRotateX(MethodEnv* env, BaseObject* self)
{
    return kit::toNumber(kit::getSuper(env, mvmplus::courseplayer::Member::qxSprite_RotateXPos, self));
}
double spriteRotateY(MethodEnv* env, BaseObject* self)
{
    return kit::toNumber(kit::getSuper(env, mvmplus::courseplayer::Member::qxSprite_RotateYPos, self));
}

// The three tests depend on their order: a null handler stops at the first, and a handler that
// does not answer to DebugMode stops at the second, so the property is read only where it exists.
bool debugMode(MethodEnv* env, Atom handler)
{
    namespace M = mvmplus::courseplayer::Member;
    return present(handler) && kit::answers(env, M::qxActionHandler_DebugMode, handler)
        && mvmplus::atomToBoolean(kit::get(env, M::qxActionHandler_DebugMode, handler));
}

} // namespace tapestry::slides

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

// Course data that the set-up methods read. It is fetched from the field on each call, so a
// replacement made by UpdateSlideBaseData is seen by the next reader.
Atom sbData(MethodEnv* env, BaseObject* self) { return slideBaseFields(env, self)->m_dataSlideBase; }
// A null list counts as empty. The loops below rely on this: m_arrObjects is null before creation
// and again after teardown, and they then run zero times without a check of their own.
uint32_t sbCount(MethodEnv* env, Atom list) { return present(list) ? kit::lengthOf(env, list) : 0; }
// The audio class is looked up by its engine role rather than named here. Reset, building and
// restoring of audio share this one test, which keeps their choice of media items the same.
bool sbIsAudio(MethodEnv* env, Atom item)
{
    return kit::isInstanceOf(env, item, tapestry::course::classFor(tapestry::course::EngineRole::Audio));
}
// Null text still becomes a chunk, one around empty text. Leaving it out would shift later chunks
// onto the wrong items, since restoring matches chunks to items purely by position.
Atom sbMakeChunk(MethodEnv* env, Atom text)
{
    return kit::callStatic(env, Member::qxChunk_static_CreateChunk, present(text) ? text : kit::textAtom(env, ""));
}
// Null reads as empty text, so comparisons and concatenations need no null check. The cost is that
// callers can't tell a null value from an empty one.
std::u16string sbText(MethodEnv* env, Atom value) { return present(value) ? kit::textOf(env, value) : u""; }

} // namespace

// Defines the slide classes in the order listed. A class has to be defined after the one it
// extends, so qxSlideBase must stay ahead of any class built on it.
void script_qxSlideBase_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxSlideBase, ClassNumber::qxBackground, ClassNumber::qxSlide, ClassNumber::qxSlideLayer,
            ClassNumber::qxBgInfo });
}

void qxSlideBase_classInit(ClassClosure* self, MethodEnv* env)
{
    // The four direction values are separate bits, so they can be combined in one integer: left
    // with top is 1 | 4 = 5, and testing 5 & 4 still finds top.
    auto* statics = kit::classSlots<qxSlideBaseClassSlots>(self);
    statics->TRANS_DIR_LEFT = 1;
    statics->TRANS_DIR_RIGHT = 2;
    statics->TRANS_DIR_TOP = 4;
    statics->TRANS_DIR_BOTTOM = 8;
    kit::storeString(self, &statics->ELAPSEDTIME_MODE_NORMAL, kit::newText(env, "normal"));
    // The stored text is "pause", not "paused" as the constant's name suggests. Comparisons with
    // m_sElapsedTimeMode depend on the text, so it has to match what the course data uses.
    kit::storeString(self, &statics->ELAPSEDTIME_MODE_PAUSED, kit::newText(env, "pause"));
    kit::storeString(self, &statics->ELAPSEDTIME_MODE_IGNORE, kit::newText(env, "ignore"));
    kit::storeString(self, &statics->MEDIA_ID_NONE, kit::newText(env, "none"));
    kit::storeString(self, &statics->ANIMATION_CREATED, kit::newText(env, "animationcreated"));
}

// Sets the defaults first, then runs the base constructor, then creates the event controller and
// subscribes to the handler. The unnamed bool parameter is not used.
void qxSlideBase_constructor(SpriteObject* self, Atom handler, Atom data, Atom parent, bool, MethodEnv* env)
{
    Atom me = self->toAtom();
    // The three index fields start at -1 because 0 is a valid position; -1 therefore marks a slide
    // that has not been given one yet.
    slideBaseFields(env, self)->m_nIndex = -1;
    slideBaseFields(env, self)->m_nTabIndex = -1;
    slideBaseFields(env, self)->m_nFocusIndex = -1;
    slideBaseFields(env, self)->m_nModalCount = 0;
    slideBaseFields(env, self)->m_nWaitCount = 0;
    slideBaseFields(env, self)->m_nStartTime = 0;
    slideBaseFields(env, self)->m_bObjectsExist = false;
    slideBaseFields(env, self)->m_bSeeking = false;
    slideBaseFields(env, self)->m_bResumeOnCloseWindow = false;
    slideBaseFields(env, self)->m_bSlideIn = false;
    slideBaseFields(env, self)->m_bTransitioningIn = false;
    slideBaseFields(env, self)->m_bResumeEnabled = false;
    slideBaseFields(env, self)->m_bTimelineComplete = false;
    slideBaseFields(env, self)->m_bDisplayReady = false;
    slideBaseFields(env, self)->m_bPauseOnIn = false;
    slideBaseFields(env, self)->m_bPausedOnDeactivate = false;
    slideBaseFields(env, self)->m_bHasFocus = false;
    slideBaseFields(env, self)->m_bFocusEnabled = false;
    // These three flags start true, unlike the other booleans. InitSlideBase later overwrites the
    // seeking and replay flags with what the course data says.
    slideBaseFields(env, self)->m_bFocusSelf = true;
    slideBaseFields(env, self)->m_bEnableSeeking = true;
    slideBaseFields(env, self)->m_bEnableReplay = true;
    kit::storeAtom(self, &slideBaseFields(env, self)->m_oLastKeyEvent, nullObjectAtom);
    kit::storeObject(self, &slideBaseFields(env, self)->m_arrWebObjects, nullptr);
    kit::storeObject(self, &slideBaseFields(env, self)->m_spAnnotationSpotlightLayer, nullptr);
    kit::storeObject(self, &slideBaseFields(env, self)->m_spNonScrollingLayer, nullptr);
    kit::storeObject(self, &slideBaseFields(env, self)->m_spScrollingLayer, nullptr);
    kit::storeObject(self, &slideBaseFields(env, self)->m_arrOutside, nullptr);
    kit::storeAtom(self, &slideBaseFields(env, self)->m_oTimeline, nullObjectAtom);
    kit::storeAtom(self, &slideBaseFields(env, self)->m_spBg, nullObjectAtom);
    kit::storeObject(self, &slideBaseFields(env, self)->m_arrMedia, nullptr);
    kit::storeObject(self, &slideBaseFields(env, self)->m_arrObjects, nullptr);
    kit::storeObject(self, &slideBaseFields(env, self)->m_rectDisplay, nullptr);
    kit::storeAtom(self, &slideBaseFields(env, self)->m_oSlideOwner, nullObjectAtom);
    kit::storeAtom(self, &slideBaseFields(env, self)->m_animateAction, nullObjectAtom);
    kit::storeAtom(self, &slideBaseFields(env, self)->m_oTopMostLayer, nullObjectAtom);
    kit::storeObject(self, &slideBaseFields(env, self)->m_arrTextInputs, nullptr);
    kit::storeObject(self, &slideBaseFields(env, self)->m_arrFocusObjects, nullptr);
    kit::storeAtom(self, &slideBaseFields(env, self)->m_oFocusParent, nullObjectAtom);
    kit::storeString(self, &slideBaseFields(env, self)->m_sElapsedTimeMode, kit::newText(env, "normal"));
    kit::storeString(self, &slideBaseFields(env, self)->m_strResumeData, kit::newText(env, ""));
    // Created once here and kept for the life of the slide: InitializeSlide only resets this
    // manager, and Destroy tears it down.
    kit::storeAtom(
        self, &slideBaseFields(env, self)->m_oActionAnimationManager, kit::construct(env, Type::qxAnimationManager));
    // Stored before the base constructor runs, so that code reached from there which reads the
    // data through sbData already finds it.
    kit::storeCoerced(self, &slideBaseFields(env, self)->m_dataSlideBase, data);
    // The argument order changes here: this constructor receives handler, data, parent, while the
    // base expects handler, parent, data. Swapping them would hand the base the course data as its
    // parent.
    kit::constructBase(env, self, { handler, parent, data, falseAtom, nullStringAtom });
    // A slide may be built without a handler. The event controller is then still created, with a
    // null router, and the two activation listeners below are left out.
    Atom router = present(handler) ? kit::get(env, Member::qxActionHandler_ActionRouter, handler) : nullObjectAtom;
    // The slot belongs to the base class. Storing it after the base constructor has finished means
    // this controller is the one that remains when construction ends.
    kit::storeAtom(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oEventController,
        kit::construct(env, Type::qxEventController, router, me,
            kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjectInstanceSlots, events))));
    // Both subscriptions are undone in Destroy with the same event texts and the same methods.
    // Removal matches on that pair, so a change on one side has to be made on the other.
    if (present(handler)) {
        kit::call(env, api::Member::IEventDispatcher_addEventListener, handler, kit::textAtom(env, "qx_deactivate"),
            handlerOf(env, self, Member::qxSlideBase_OnDeactivate));
        kit::call(env, api::Member::IEventDispatcher_addEventListener, handler, kit::textAtom(env, "qx_activate"),
            handlerOf(env, self, Member::qxSlideBase_OnActivate));
    }
}

// ---- inherited slots ----

double qxSlideBase_scaleX_get(SpriteObject* self, MethodEnv* env)
{
    return tapestry::engine::spriteFields(self, env)->m_nXScale;
}
void qxSlideBase_scaleX_set(SpriteObject* self, double value, MethodEnv* env)
{
    // The inherited setter runs first because it applies the scale to the display object. The
    // field is written afterwards, so it holds the requested value whatever the inherited setter
    // may have left there.
    kit::setSuper(env, Member::qxSprite_scaleX, self, kit::num(env, value));
    tapestry::engine::spriteFields(self, env)->m_nXScale = value;
}
double qxSlideBase_scaleY_get(SpriteObject* self, MethodEnv* env)
{
    return tapestry::engine::spriteFields(self, env)->m_nYScale;
}
void qxSlideBase_scaleY_set(SpriteObject* self, double value, MethodEnv* env)
{
    kit::setSuper(env, Member::qxSprite_scaleY, self, kit::num(env, value));
    tapestry::engine::spriteFields(self, env)->m_nYScale = value;
}
void qxSlideBase_Redraw(SpriteObject* self, MethodEnv* env) { kit::callSuper(env, Member::qxSprite_Redraw, self); }

// Despite the name, no rotation or global position enters the result, and the point argument is
// ignored. The rectangle starts at 0,0 and takes its size from the display rectangle if one is
// set, otherwise from the slide: a display rectangle at 50,20 sized 640 by 480 gives 0,0,640,480.
tapestry::RectangleObject* qxSlideBase_GetGlobalRotatedBounds(
    SpriteObject* self, tapestry::PointObject*, MethodEnv* env)
{
    Atom rect = kit::A(slideBaseFields(env, self)->m_rectDisplay);
    if (present(rect))
        return kit::objectOf<tapestry::RectangleObject>(newRectangle(env, 0, 0,
            kit::toNumber(kit::fieldOf(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, width))),
            kit::toNumber(kit::fieldOf(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, height)))));
    auto* f = tapestry::engine::spriteFields(self, env);
    return kit::objectOf<tapestry::RectangleObject>(newRectangle(env, 0, 0, f->m_nWidth, f->m_nHeight));
}

bool qxSlideBase_ObjectReady_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_bObjectReady;
}

// Variable changes reach the inherited handling only while the slide is in or on its way in. A
// change that arrives at another time is dropped, not queued for later.
void qxSlideBase_OnVariableChangedEvent(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (slideBaseFields(env, self)->m_bSlideIn || slideBaseFields(env, self)->m_bTransitioningIn)
        kit::callSuper(env, Member::qxObjectSprite_OnVariableChangedEvent, self, kit::A(event));
}

String* qxSlideBase_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    // Extends the inherited type path by one step, so a base type of "a" becomes "a/slidebase".
    // GetObjectsOfType searches for text inside such paths, so the separate steps remain findable.
    Atom base = kit::getSuper(env, Member::qxObjectSprite_ObjectType, self);
    return kit::newText(env, sbText(env, base) + u"/slidebase");
}

// Releases what the constructor and InitializeSlide hooked up, then hands over to the inherited
// teardown. Objects and media are not touched here; DestroySlideObjects is the method that
// destroys them.
void qxSlideBase_Destroy(SpriteObject* self, MethodEnv* env)
{
    // Read before the inherited Destroy runs, since the slot belongs to the base class and the
    // listeners can be removed only while the handler is still known.
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    if (present(handler)) {
        kit::call(env, api::Member::EventDispatcher_removeEventListener, handler, kit::textAtom(env, "qx_deactivate"),
            handlerOf(env, self, Member::qxSlideBase_OnDeactivate));
        kit::call(env, api::Member::EventDispatcher_removeEventListener, handler, kit::textAtom(env, "qx_activate"),
            handlerOf(env, self, Member::qxSlideBase_OnActivate));
    }
    // Present only once InitializeSlide has run. A slide destroyed before that has no animation
    // listeners to remove.
    Atom animation = slideBaseFields(env, self)->m_animateAction;
    if (present(animation)) {
        unlisten(env, self, animation, "qx_animate_complete", Member::qxSlide_AnimationComplete);
        unlisten(env, self, animation, "qx_animate_start", Member::qxSlide_AnimationStart);
    }
    kit::storeObject(self, &slideBaseFields(env, self)->m_arrOutside, nullptr);
    Atom manager = slideBaseFields(env, self)->m_oActionAnimationManager;
    if (present(manager))
        kit::call(env, Member::qxAnimationManager_Destroy, manager);
    // Runs last, so the steps above still work on an object whose base part is intact.
    kit::callSuper(env, Member::qxObjectSprite_Destroy, self);
}

// ---- set-up ----

void qxSlideBase_OnDeactivate(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (atomToBoolean(kit::get(env, Member::qxSprite_OnStage, self->toAtom()))
        && !slideBaseFields(env, self)->m_bPausedOnDeactivate) {
        slideBaseFields(env, self)->m_bPausedOnDeactivate = true;
        kit::call(env, Member::qxSlideBase_PauseAnimations, self->toAtom());
    }
}

void qxSlideBase_OnActivate(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Without the flag an activation does nothing, so a slide that was off stage when the player
    // was deactivated is not started by the player coming back. Clearing it first makes one
    // activation answer one deactivation.
    if (slideBaseFields(env, self)->m_bPausedOnDeactivate) {
        slideBaseFields(env, self)->m_bPausedOnDeactivate = false;
        kit::call(env, Member::qxSlideBase_PlayTimeline, self->toAtom());
    }
}

// Copies the settings from the course data into fields and builds the three layers. Each run
// creates new layers and adds them to the slide, so it is meant to run once per slide.
void qxSlideBase_InitSlideBase(SpriteObject* self, MethodEnv* env)
{
    Atom data = sbData(env, self);
    auto* f = tapestry::engine::spriteFields(self, env);
    f->m_nWidth = atomToInt32(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, width)));
    tapestry::engine::spriteFields(self, env)->m_nHeight
        = atomToInt32(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, height)));
    kit::storeString(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_strLMSId,
        kit::newText(env, sbText(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideBaseInstanceSlots, lmsid)))));
    f = tapestry::engine::spriteFields(self, env);
    // Clips the display to the slide's own area, from 0,0 to its width and height. It has to
    // follow the two size assignments above, because the rectangle is built from those fields.
    kit::set(
        env, api::Member::DisplayObject_scrollRect, self->toAtom(), newRectangle(env, 0, 0, f->m_nWidth, f->m_nHeight));
    slideBaseFields(env, self)->m_bResumeEnabled
        = atomToBoolean(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, resume)));
    slideBaseFields(env, self)->m_bEnableReplay
        = atomToBoolean(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideBaseInstanceSlots, enablereplay)));
    slideBaseFields(env, self)->m_bEnableSeeking
        = atomToBoolean(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideBaseInstanceSlots, enableseek)));
    slideBaseFields(env, self)->m_nStartTime
        = kit::toNumber(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideBaseInstanceSlots, starttime)));
    // Replaces the "normal" set by the constructor. A null value in the data is stored as empty
    // text, not as "normal".
    kit::storeString(self, &slideBaseFields(env, self)->m_sElapsedTimeMode,
        kit::newText(
            env, sbText(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideBaseInstanceSlots, elapsedtimemode)))));
    {
        // The order in which the layers are added is their drawing order: non-scrolling at the
        // bottom, scrolling above it, annotation spotlight on top. Moving one of these blocks
        // changes what covers what.
        Atom layer = kit::construct(env, api::Type::Sprite);
        kit::store(self, &slideBaseFields(env, self)->m_spNonScrollingLayer, layer);
        kit::call(env, Member::qxSprite_addChild, self->toAtom(), layer);
        // Stops the layer sprite itself from being a mouse target, so an empty layer does not
        // catch clicks meant for what lies beneath. Objects placed inside it still receive their
        // own mouse events.
        kit::set(env, api::Member::InteractiveObject_mouseEnabled, layer, falseAtom);
    }
    {
        Atom layer = kit::construct(env, api::Type::Sprite);
        kit::store(self, &slideBaseFields(env, self)->m_spScrollingLayer, layer);
        kit::call(env, Member::qxSprite_addChild, self->toAtom(), layer);
        kit::set(env, api::Member::InteractiveObject_mouseEnabled, layer, falseAtom);
    }
    {
        Atom layer = kit::construct(env, api::Type::Sprite);
        kit::store(self, &slideBaseFields(env, self)->m_spAnnotationSpotlightLayer, layer);
        kit::call(env, Member::qxSprite_addChild, self->toAtom(), layer);
        kit::set(env, api::Member::InteractiveObject_mouseEnabled, layer, falseAtom);
    }
}

int32_t qxSlideBase_Index_get(SpriteObject* self, MethodEnv* env) { return slideBaseFields(env, self)->m_nIndex; }
void qxSlideBase_Index_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    slideBaseFields(env, self)->m_nIndex = value;
}
double qxSlideBase_StartTime_get(SpriteObject* self, MethodEnv* env)
{
    return slideBaseFields(env, self)->m_nStartTime;
}

// The field is replaced before UpdateObjectData is called, so code reached from that call sees the
// new data. Nothing in this method copies size, resume or start time again; InitSlideBase does
// that.
void qxSlideBase_UpdateSlideBaseData(SpriteObject* self, Atom data, MethodEnv* env)
{
    kit::storeCoerced(self, &slideBaseFields(env, self)->m_dataSlideBase, data);
    kit::call(env, Member::qxObjectSprite_UpdateObjectData, self->toAtom(), data);
}

// Builds the slide's animation, background and timeline from the course data. The background is
// only constructed and placed here; its content is started later by CreateSlideBaseObjects, which
// also takes care of waiting for it.
void qxSlideBase_InitializeSlide(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom data = sbData(env, self);
    Atom animation = kit::construct(env, Type::qxAnimation, me);
    kit::storeCoerced(self, &slideBaseFields(env, self)->m_animateAction, animation);
    // Destroy removes these two listeners from the object held in m_animateAction, so the
    // animation has to be stored there for them to be found again.
    listen(env, self, animation, "qx_animate_complete", Member::qxSlide_AnimationComplete);
    listen(env, self, animation, "qx_animate_start", Member::qxSlide_AnimationStart);
    kit::set(env, Member::qxAnimation_Target, animation, me);
    // An empty list rather than null, so that media can be added without a check.
    // DestroySlideObjects restores the same state.
    kit::store(self, &slideBaseFields(env, self)->m_arrMedia, kit::newArray(env));
    Atom background = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, background));
    if (present(background)) {
        auto* f = tapestry::engine::spriteFields(self, env);
        Atom bg = kit::construct(env, Type::qxBackground,
            kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler, background, kit::Ai(env, f->m_nWidth),
            kit::Ai(env, f->m_nHeight),
            kit::A(
                atomToBoolean(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, usehandcursor)))));
        kit::storeCoerced(self, &slideBaseFields(env, self)->m_spBg, bg);
        // Index 0 puts the background beneath the layers that InitSlideBase added, moving them up
        // by one.
        kit::call(env, Member::qxSprite_addChildAt, me, bg, kit::Ai(env, 0));
        Atom events = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjectInstanceSlots, events));
        // True if the events data holds an entry whose nodeName equals the given text. Without
        // events data it is false, and no mouse listener is attached to the background.
        auto has = [&](const char* name) {
            return present(events)
                && present(kit::callStatic(env, Member::qdDataUtils_static_GetInstanceByAttr, events,
                    kit::textAtom(env, "nodeName"), kit::textAtom(env, name)));
        };
        // Mouse listeners are attached only for events the course author has defined. The three
        // kinds share one handler, HandleBgMouse, which therefore has to tell them apart by the
        // event it receives.
        if (has("onrelease"))
            listen(env, self, bg, "click", Member::qxSlideBase_HandleBgMouse);
        if (has("onpress"))
            listen(env, self, bg, "mouseDown", Member::qxSlideBase_HandleBgMouse);
        if (has("ondoubleclick")) {
            listen(env, self, bg, "doubleClick", Member::qxSlideBase_HandleBgMouse);
            // Interactive objects do not send doubleClick events unless this is switched on, so
            // the listener alone would stay silent.
            kit::set(env, api::Member::InteractiveObject_doubleClickEnabled, bg, trueAtom);
        }
    }
    kit::storeAtom(self, &slideBaseFields(env, self)->m_oTimeline,
        kit::construct(
            env, Type::qxTimeline, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideBaseInstanceSlots, timeline)), me));
    // Starts the manager afresh for the newly set-up slide. It was created in the constructor, so
    // it exists by now.
    kit::call(env, Member::qxAnimationManager_Reset, slideBaseFields(env, self)->m_oActionAnimationManager);
}

Atom qxSlideBase_Background_get(SpriteObject* self, MethodEnv* env) { return slideBaseFields(env, self)->m_spBg; }
String* qxSlideBase_PreloadingId_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, self->toAtom()));
}
Atom qxSlideBase_SlideOwner_get(SpriteObject* self, MethodEnv* env)
{
    return slideBaseFields(env, self)->m_oSlideOwner;
}
SpriteObject* qxSlideBase_SlideContainer_get(SpriteObject* self, MethodEnv* env)
{
    // The static_cast itself checks nothing; it relies on the coercion to qxSlide inside it having
    // dealt with the type first.
    return static_cast<SpriteObject*>(
        kit::coerceToCourseClass(env, slideBaseFields(env, self)->m_oSlideOwner, ClassNumber::qxSlide));
}
// A slide is its own scope, so a search for the enclosing slide ends here.
SpriteObject* qxSlideBase_GetSlideScope(SpriteObject* self, MethodEnv*) { return self; }
bool qxSlideBase_SlideIn_get(SpriteObject* self, MethodEnv* env) { return slideBaseFields(env, self)->m_bSlideIn; }
Atom qxSlideBase_AnimationObject_get(SpriteObject* self, MethodEnv* env)
{
    return slideBaseFields(env, self)->m_animateAction;
}

// Chooses the layer an object is placed in. Both layers are null until InitSlideBase has run, and
// AddToStage then places nothing.
tapestry::DisplayObjectContainer* qxSlideBase_GetContainer(SpriteObject* self, bool scrolling, MethodEnv* env)
{
    return kit::objectOf<tapestry::DisplayObjectContainer>(scrolling
            ? kit::A(slideBaseFields(env, self)->m_spScrollingLayer)
            : kit::A(slideBaseFields(env, self)->m_spNonScrollingLayer));
}

// Gives the full slide area, starting at 0,0. Unlike GetGlobalRotatedBounds it ignores a display
// rectangle that has been set.
tapestry::RectangleObject* qxSlideBase_GetRect(SpriteObject* self, MethodEnv* env)
{
    auto* f = tapestry::engine::spriteFields(self, env);
    return kit::objectOf<tapestry::RectangleObject>(newRectangle(env, 0, 0, f->m_nWidth, f->m_nHeight));
}

// Matches by substring, not by equality: asking for "slide" also finds an object of type
// "a/slidebase". A null or empty type is contained in every text, so it returns all objects that
// are not null, in list order. The result is a new array, empty if nothing fits.
ArrayObject* qxSlideBase_GetObjectsOfType(SpriteObject* self, String* type, MethodEnv* env)
{
    Atom out = kit::newArray(env);
    Atom objects = kit::A(slideBaseFields(env, self)->m_arrObjects);
    std::u16string wanted = type ? kit::units(type) : u"";
    for (uint32_t i = 0; i < sbCount(env, objects); ++i) {
        Atom object = kit::itemOf(env, objects, i);
        if (present(object)
            && sbText(env, kit::get(env, Member::qxIObject_ObjectType, object)).find(wanted) != std::u16string::npos)
            kit::push(env, out, object);
    }
    return kit::objectOf<ArrayObject>(out);
}

Atom qxSlideBase_GetAnimationDataById(SpriteObject* self, String* id, MethodEnv* env)
{
    // An empty id is turned away before the search. Otherwise it would match the first entry whose
    // own id is null, since sbText reads that as empty text.
    if (!id || id->isEmpty())
        return nullObjectAtom;
    Atom list = kit::fieldIfAny(env, sbData(env, self), TAPESTRY_SLOT(qdSlideBaseInstanceSlots, animations));
    for (uint32_t i = 0; i < sbCount(env, list); ++i) {
        // Entries are tried in data order, and the first one with an equal id wins; a later
        // duplicate is not reached.
        Atom animation = kit::itemOf(env, list, i);
        if (present(animation)
            && sbText(env, kit::fieldOf(env, animation, TAPESTRY_SLOT(qdAnimationInstanceSlots, id))) == kit::units(id))
            return animation;
    }
    return nullObjectAtom;
}

// From here to TriggerCustomSlideEvent stand fixed answers for a plain slide: no slide text,
// accessible, no drag layer, no colliding drop objects and no action on custom events. Callers
// must be ready for the null results.
bool qxSlideBase_HasSlideText(SpriteObject*, String*, MethodEnv*) { return false; }
bool qxSlideBase_IsAccessible(SpriteObject*, MethodEnv*) { return true; }
tapestry::DisplayObjectContainer* qxSlideBase_GetDragLayer(SpriteObject*, MethodEnv*) { return nullptr; }
ArrayObject* qxSlideBase_GetCollidingObjectsDrop(SpriteObject*, Atom, tapestry::RectangleObject*, MethodEnv*)
{
    return nullptr;
}
void qxSlideBase_TriggerCustomSlideEvent(SpriteObject*, String*, BaseObject*, MethodEnv*) { }
tapestry::SpriteObject* qxSlideBase_GetAnnotationSpotlightLayer(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<tapestry::SpriteObject>(kit::A(slideBaseFields(env, self)->m_spAnnotationSpotlightLayer));
}

// ---- the container contract and the ready protocol ----

void qxSlideBase_AddChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listChildren;
    if (!present(children) || !present(child))
        return;
    String* id = atomToString(env->core(), kit::get(env, Member::qxIObject_Id, child));
    // An id counts as taken only if its entry is not null. On a duplicate, the first object keeps
    // the id, and the newcomer is neither registered nor waited for; the error goes to the trace
    // and no exception is thrown.
    if (kit::hasDynamicProperty(env, children, id) && present(kit::dynamicProperty(env, children, id))) {
        triggers::trace(env,
            u"ERROR: An object with id '" + kit::units(id) + u"' already exists in the scope "
                + sbText(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, self->toAtom())) + u" : sl");
        return;
    }
    kit::setDynamicProperty(env, children, id, child);
    // Waiting starts only after the child is registered, so by the time its ready event can be
    // handled it is already found under its id.
    if (!atomToBoolean(kit::get(env, Member::qxIObject_ObjectReady, child)))
        qxSlideBase_AddWaitObject(self, child, env);
}

// Adds one object to the ready protocol: each call that gets past the check raises the count by
// one, and the object's ready event lowers it by one in OnObjectReady.
void qxSlideBase_AddWaitObject(SpriteObject* self, Atom object, MethodEnv* env)
{
    // An object that is ready already may not announce it again. Counting it would leave the count
    // above zero, and the slide would go on waiting.
    if (!present(object) || atomToBoolean(kit::get(env, Member::qxIObject_ObjectReady, object)))
        return;
    listen(env, self, object, "qx_object_ready", Member::qxSlideBase_OnObjectReady);
    kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_bObjectReady = false;
    slideBaseFields(env, self)->m_nWaitCount = slideBaseFields(env, self)->m_nWaitCount + 1;
}

// Counts one awaited object as done. With two objects outstanding, the first event takes the count
// from 2 to 1 and nothing follows; the second takes it to 0, and the slide marks itself ready and
// announces it.
void qxSlideBase_OnObjectReady(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    int32_t waiting = slideBaseFields(env, self)->m_nWaitCount - 1;
    slideBaseFields(env, self)->m_nWaitCount = waiting;
    // Removes the listener from the sender, so a repeated ready event from the same object can't
    // lower the count a second time on behalf of another one.
    unlisten(env, self, kit::get(env, api::Member::Event_target, event->toAtom()), "qx_object_ready",
        Member::qxSlideBase_OnObjectReady);
    if (waiting < 1) {
        // The flag is set before the event goes out, so listeners that read ObjectReady in
        // response get true.
        kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_bObjectReady = true;
        dispatchReady(env, self);
    }
}

void qxSlideBase_RemoveChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listChildren;
    if (!present(children) || !present(child))
        return;
    String* id = atomToString(env->core(), kit::get(env, Member::qxIObject_Id, child));
    // The entry is set to null and then deleted, so the id is free for AddChildObject again and no
    // longer appears among the list's keys. The child itself is not destroyed.
    kit::setDynamicProperty(env, children, id, nullObjectAtom);
    atomObject(children)->deleteAtomProperty(stringAtom(id));
}

// Drops all registrations at once by putting a new empty object in place of the list. The children
// are not destroyed, and their ids can be used again.
void qxSlideBase_RemoveChildObjects(SpriteObject* self, MethodEnv* env)
{
    kit::storeAtom(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listChildren, kit::newPlainObject(env));
}

// Creation comes first, because it decides whether there is something to wait for. NotifyReady
// then either announces the slide at once or leaves that to OnObjectReady.
void qxSlideBase_CreateSlideObjects(SpriteObject* self, MethodEnv* env)
{
    kit::call(env, Member::qxSlideBase_CreateSlideBaseObjects, self->toAtom());
    kit::call(env, Member::qxSlideBase_NotifyReady, self->toAtom());
}

void qxSlideBase_CreateSlideBaseObjects(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    // Assumes readiness first; the background below, or a child added through AddChildObject, then
    // takes it back if it still has to load. Setting this after the objects are created would wipe
    // out their claims, and the slide would be announced too early.
    kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_bObjectReady = true;
    slideBaseFields(env, self)->m_bDisplayReady = true;
    Atom bg = slideBaseFields(env, self)->m_spBg;
    if (present(bg)) {
        kit::call(env, Member::qxBackground_InitBg, bg);
        // A background that is ready straight after InitBg needs no waiting. Otherwise it takes
        // part in the same count as the child objects, so the slide becomes ready after the last
        // of them, in whatever order they finish.
        if (!atomToBoolean(kit::get(env, Member::qxBackground_Ready, bg))) {
            kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_bObjectReady = false;
            slideBaseFields(env, self)->m_nWaitCount = slideBaseFields(env, self)->m_nWaitCount + 1;
            listen(env, self, bg, "qx_object_ready", Member::qxSlideBase_OnObjectReady);
        }
    }
    Atom data = sbData(env, self);
    kit::call(env, Member::qxSlideBase_CreateObjects, me,
        kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideBaseInstanceSlots, objects)), me);
    // Follows CreateObjects, since events can be connected only to objects that exist.
    kit::call(env, Member::qxSlideBase_InitObjectEvents, me);
    kit::call(env, Member::qxSlideBase_CreateAudio, me,
        kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideBaseInstanceSlots, audiolib)));
}

void qxSlideBase_NotifyReady(SpriteObject* self, MethodEnv* env)
{
    // If objects are still awaited, nothing is sent here; the last of them triggers the ready
    // event through OnObjectReady.
    if (kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_bObjectReady)
        dispatchReady(env, self);
    // Sent only in debug mode and regardless of the ready flag, so it can arrive before
    // qx_object_ready.
    if (debugMode(env, kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler))
        dispatchPlain(env, self->toAtom(), "displayready");
}

int32_t qxSlideBase_GetObjectCount(SpriteObject* self, MethodEnv* env)
{
    return static_cast<int32_t>(sbCount(env, kit::A(slideBaseFields(env, self)->m_arrObjects)));
}

// Valid indexes run from 0 to the object count minus one. Anything else, including any index while
// the list is null, gives null instead of an error. The entry itself may be null too.
Atom qxSlideBase_GetObjectByIndex(SpriteObject* self, int32_t index, MethodEnv* env)
{
    Atom objects = kit::A(slideBaseFields(env, self)->m_arrObjects);
    if (index < 0 || static_cast<uint32_t>(index) >= sbCount(env, objects))
        return nullObjectAtom;
    return kit::itemOf(env, objects, static_cast<uint32_t>(index));
}

// ---- the object layers ----

namespace {

// Children that are not stage objects come back as null, because the depth property read by
// GetObjectPosition belongs to qxStageObject.
Atom sbStageChild(MethodEnv* env, Atom container, int32_t index)
{
    Atom child = kit::call(env, api::Member::DisplayObjectContainer_getChildAt, container, kit::Ai(env, index));
    return kit::isInstanceOf(env, child, ClassNumber::qxStageObject) ? child : nullObjectAtom;
}

} // namespace

// Finds the child index that keeps a layer sorted by rising depth. An object goes behind a
// deeper-numbered child and in front of one of equal depth, so of two equals the one placed last
// lies on top. Null or empty containers give 0.
int32_t qxSlideBase_GetObjectPosition(
    SpriteObject*, Atom object, tapestry::DisplayObjectContainer* container, MethodEnv* env)
{
    if (!container)
        return 0;
    Atom layer = container->toAtom();
    int32_t n = atomToInt32(kit::get(env, api::Member::DisplayObjectContainer_numChildren, layer));
    if (n < 1)
        return 0;
    int32_t depth = atomToInt32(kit::get(env, Member::qxStageObject_Depth, object));
    // The first child is read before the loop so that its depth can be tested at once. The first
    // pass reads child 0 again, so it is counted there and not twice.
    Atom c = sbStageChild(env, layer, 0);
    int32_t count = 0;
    // Each pass tests the child read before and then steps to the next. Layer depths 1, 3, 5 and a
    // new depth of 4: the passes read 1, 3 and 5 and count 3. A child that is not a stage object
    // ends the walk.
    for (int32_t j = 0; j < n && present(c) && depth >= atomToInt32(kit::get(env, Member::qxStageObject_Depth, c));
         ++j) {
        c = sbStageChild(env, layer, j);
        // The object itself is left out of the count. When it only moves within its layer, the
        // result is then its index among the others, which is what setChildIndex expects.
        if (c != object)
            ++count;
    }
    // The walk counts a child before its depth is tested, so stopping at a deeper one means one
    // too many. In the example 4 < 5, so 3 becomes 2, the place between 3 and 5. A depth of 6
    // keeps 3 and goes to the end; a depth of 0 never enters the loop and gives 0.
    if (present(c) && depth < atomToInt32(kit::get(env, Member::qxStageObject_Depth, c)) && count > 0)
        return count - 1;
    return count;
}

// Puts an object into its layer at the place its depth calls for, and can be called again after a
// depth change to move it. Objects in the "_hidden" state are left as they are.
void qxSlideBase_AddToStage(SpriteObject* self, BaseObject* objectObject, MethodEnv* env)
{
    Atom object = objectObject ? objectObject->toAtom() : nullObjectAtom;
    if (!present(object) || sbText(env, kit::get(env, Member::qxIStageObject_ObjectState, object)) == u"_hidden")
        return;
    // The object's own ScrollLayer property decides between the scrolling and the non-scrolling
    // layer, so depths are compared only among objects of the same layer.
    tapestry::DisplayObjectContainer* container
        = qxSlideBase_GetContainer(self, atomToBoolean(kit::get(env, Member::qxStageObject_ScrollLayer, object)), env);
    if (!container)
        return;
    int32_t position = qxSlideBase_GetObjectPosition(self, object, container, env);
    // An object already in the right layer is only moved. One that has no parent or another parent
    // is added, and the display list takes it out of the old parent by itself.
    if (kit::get(env, api::Member::DisplayObject_parent, object) == container->toAtom())
        kit::call(env, api::Member::DisplayObjectContainer_setChildIndex, container->toAtom(), object,
            kit::Ai(env, position));
    else
        kit::call(
            env, api::Member::DisplayObjectContainer_addChildAt, container->toAtom(), object, kit::Ai(env, position));
}

// ---- resets and teardown ----

void qxSlideBase_ResetObjects(SpriteObject* self, MethodEnv* env)
{
    Atom objects = kit::A(slideBaseFields(env, self)->m_arrObjects);
    for (uint32_t i = 0; i < sbCount(env, objects); ++i) {
        Atom object = kit::itemOf(env, objects, i);
        if (!present(object))
            continue;
        kit::call(env, Member::qxStageObject_RemoveFromStage, object);
        kit::call(env, Member::qxStageObject_ResetObject, object, falseAtom);
    }
    Atom media = kit::A(slideBaseFields(env, self)->m_arrMedia);
    for (uint32_t i = 0; i < sbCount(env, media); ++i) {
        Atom item = kit::itemOf(env, media, i);
        if (sbIsAudio(env, item))
            kit::call(env, Member::qxStageObject_ResetObject, item);
    }
}

// Does nothing for a slide without a variable manager.
void qxSlideBase_ResetVariables(SpriteObject* self, MethodEnv* env)
{
    Atom variables = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
    if (present(variables))
        kit::call(env, Member::qxVariableManager_ResetVariables, variables);
}

// Destroys the slide's content but not the slide: the layers, the timeline and the background
// object remain, so content can be created again. The order is text input listeners, objects,
// media, background.
void qxSlideBase_DestroySlideObjects(SpriteObject* self, MethodEnv* env)
{
    if (!slideBaseFields(env, self)->m_bObjectsExist)
        return;
    // Cleared before any work, so a second call, even one made while an object is being destroyed,
    // returns at once. RestoreObjectData also stops accepting data from here on.
    slideBaseFields(env, self)->m_bObjectsExist = false;
    Atom inputs = kit::A(slideBaseFields(env, self)->m_arrTextInputs);
    // Done while the input objects still exist, before the loop below destroys the slide's
    // objects.
    for (uint32_t i = 0; i < sbCount(env, inputs); ++i)
        unlisten(env, self, kit::itemOf(env, inputs, i), "keyDown", Member::qxSlideBase_OnKeyPress);
    Atom objects = kit::A(slideBaseFields(env, self)->m_arrObjects);
    for (uint32_t i = 0; i < sbCount(env, objects); ++i) {
        Atom object = kit::itemOf(env, objects, i);
        if (present(object))
            kit::call(env, Member::qxStageObject_Destroy, object);
        // Replaces the entry with null: splice removes one item at i and inserts one null in its
        // place. The length stays the same, so [a, b, c] becomes [null, b, c] and the next index
        // still meets b. Without the inserted null the list would shrink and the loop would skip
        // every second object.
        kit::call(env, builtin::Member::Array_splice, objects, kit::Ai(env, static_cast<int32_t>(i)), kit::Ai(env, 1),
            nullObjectAtom);
    }
    kit::storeObject(self, &slideBaseFields(env, self)->m_arrObjects, nullptr);
    Atom media = kit::A(slideBaseFields(env, self)->m_arrMedia);
    for (uint32_t i = 0; i < sbCount(env, media); ++i) {
        Atom item = kit::itemOf(env, media, i);
        // A media item may have been destroyed already, for instance if it is also among the
        // objects handled above. The check prevents a second Destroy on it.
        if (present(item) && !atomToBoolean(kit::get(env, Member::qxSprite_ObjectDestroyed, item)))
            kit::call(env, Member::qxStageObject_Destroy, item);
    }
    // Media goes back to an empty list while the object list becomes null. Code that reads either
    // through sbCount sees zero entries.
    kit::store(self, &slideBaseFields(env, self)->m_arrMedia, kit::newArray(env));
    Atom bg = slideBaseFields(env, self)->m_spBg;
    // Unloads the content but keeps the reference, so the next CreateSlideBaseObjects can call
    // InitBg on the same background.
    if (present(bg))
        kit::call(env, Member::qxBackground_UnloadBg, bg);
}

// Forgets only the saved resume text. Objects and variables have their own resets, ResetObjects
// and ResetVariables.
void qxSlideBase_Reset(SpriteObject* self, MethodEnv* env)
{
    kit::storeString(self, &slideBaseFields(env, self)->m_strResumeData, kit::newText(env, ""));
}

// This method and the three after it are empty here, so calling them on a plain slide has no
// effect.
void qxSlideBase_InitDisplay(SpriteObject*, MethodEnv*) { }
void qxSlideBase_ReplaySlide(SpriteObject*, bool, MethodEnv*) { }
void qxSlideBase_AnimationStart(SpriteObject*, tapestry::EventObject*, MethodEnv*) { }
void qxSlideBase_AnimationComplete(SpriteObject*, tapestry::EventObject*, MethodEnv*) { }

// The list is created with the first id, so null means that no web object was added. Ids are not
// compared, so adding one twice stores it twice.
void qxSlideBase_AddWebObject(SpriteObject* self, String* id, MethodEnv* env)
{
    Atom list = kit::A(slideBaseFields(env, self)->m_arrWebObjects);
    if (!present(list)) {
        list = kit::newArray(env);
        kit::store(self, &slideBaseFields(env, self)->m_arrWebObjects, list);
    }
    kit::push(env, list, kit::A(id));
}

// Rebuilds the drop zones of objects being dragged at this moment. The old zones are removed
// before new ones are created, so the two sets don't exist side by side.
void qxSlideBase_UpdateDropZones(SpriteObject* self, MethodEnv* env)
{
    Atom objects = kit::A(slideBaseFields(env, self)->m_arrObjects);
    for (uint32_t i = 0; i < sbCount(env, objects); ++i) {
        Atom object = kit::itemOf(env, objects, i);
        if (present(object) && atomToBoolean(kit::get(env, Member::qxStageObject_IsDragging, object))) {
            kit::call(env, Member::qxStageObject_DestroyDropZones, object, trueAtom);
            kit::call(env, Member::qxStageObject_CreateDropZones, object);
        }
    }
}

// ---- plain accessors ----

tapestry::RectangleObject* qxSlideBase_DisplayRect_get(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<tapestry::RectangleObject>(kit::A(slideBaseFields(env, self)->m_rectDisplay));
}
void qxSlideBase_DisplayRect_set(SpriteObject* self, tapestry::RectangleObject* value, MethodEnv* env)
{
    kit::store(self, &slideBaseFields(env, self)->m_rectDisplay, kit::A(value));
}
bool qxSlideBase_DisplayReady_get(SpriteObject* self, MethodEnv* env)
{
    return slideBaseFields(env, self)->m_bDisplayReady;
}
bool qxSlideBase_Seeking_get(SpriteObject* self, MethodEnv* env) { return slideBaseFields(env, self)->m_bSeeking; }
String* qxSlideBase_ElapsedTimeMode_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(slideBaseFields(env, self)->m_sElapsedTimeMode));
}
void qxSlideBase_ElapsedTimeMode_set(SpriteObject* self, String* value, MethodEnv* env)
{
    kit::storeString(self, &slideBaseFields(env, self)->m_sElapsedTimeMode, value);
}
Atom qxSlideBase_Timeline_get(SpriteObject* self, MethodEnv* env) { return slideBaseFields(env, self)->m_oTimeline; }
bool qxSlideBase_TimelineComplete_get(SpriteObject* self, MethodEnv* env)
{
    return slideBaseFields(env, self)->m_bTimelineComplete;
}
// A slide has no starting offset, rotation or scaling of its own, so these five answer with the
// neutral values: 0 for position and rotation, 1 for scale.
int32_t qxSlideBase_InitXPos_get(SpriteObject*, MethodEnv*) { return 0; }
int32_t qxSlideBase_InitYPos_get(SpriteObject*, MethodEnv*) { return 0; }
int32_t qxSlideBase_InitRotation_get(SpriteObject*, MethodEnv*) { return 0; }
double qxSlideBase_InitXScale_get(SpriteObject*, MethodEnv*) { return 1; }
double qxSlideBase_InitYScale_get(SpriteObject*, MethodEnv*) { return 1; }
bool qxSlideBase_ResumeEnabled_get(SpriteObject* self, MethodEnv* env)
{
    return slideBaseFields(env, self)->m_bResumeEnabled;
}
// Returns the stored text as it is. It does not collect current state from objects, audio or
// variables.
String* qxSlideBase_GetResumeData(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(slideBaseFields(env, self)->m_strResumeData));
}

// ---- resume pieces ----

void qxSlideBase_BuildResumeData(SpriteObject*, MethodEnv* env)
{
    triggers::trace(env, u"ERROR: Call to abstract method");
}
void qxSlideBase_RestoreResumeData(SpriteObject*, MethodEnv* env)
{
    triggers::trace(env, u"ERROR: Call to abstract method");
}
void qxSlideBase_SetResumeData(SpriteObject*, String*, MethodEnv* env)
{
    triggers::trace(env, u"ERROR: Call to abstract method");
}

// Joins one chunk per resumable object in list order. The chunks carry no id, so RestoreObjectData
// must walk the same list with the same test. With a and c resumable and b not, the text is chunk
// a followed by chunk c, and b leaves no gap.
String* qxSlideBase_BuildObjectResumeData(SpriteObject* self, MethodEnv* env)
{
    Atom objects = kit::A(slideBaseFields(env, self)->m_arrObjects);
    std::u16string out;
    for (uint32_t i = 0; i < sbCount(env, objects); ++i) {
        Atom object = kit::itemOf(env, objects, i);
        if (present(object) && atomToBoolean(kit::get(env, Member::qxStageObject_ResumeEnabled, object)))
            out += sbText(
                env, sbMakeChunk(env, kit::call(env, Member::qxStageObject_GetResumeData, object, falseAtom)));
    }
    return kit::newText(env, out);
}

// Works like the object version over the media list, taking audio items only. RestoreAudioData
// repeats the same selection.
String* qxSlideBase_BuildAudioResumeData(SpriteObject* self, MethodEnv* env)
{
    Atom media = kit::A(slideBaseFields(env, self)->m_arrMedia);
    std::u16string out;
    for (uint32_t i = 0; i < sbCount(env, media); ++i) {
        Atom item = kit::itemOf(env, media, i);
        if (sbIsAudio(env, item))
            out += sbText(env, sbMakeChunk(env, kit::call(env, Member::qxStageObject_GetResumeData, item)));
    }
    return kit::newText(env, out);
}

// There is a single variable manager, so its text is returned without a chunk around it. No
// manager gives empty text, the same as a manager that returns null.
String* qxSlideBase_BuildVariableResumeData(SpriteObject* self, MethodEnv* env)
{
    Atom variables = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
    if (!present(variables))
        return kit::newText(env, "");
    return kit::newText(env, sbText(env, kit::call(env, Member::qxVariableManager_GetResumeData, variables)));
}

namespace {

// Hands each chunk of `text` to the next item's SetResumeData, for the items `take` accepts.
template <class Take> void sbRestoreWalk(MethodEnv* env, Atom list, String* text, Take take)
{
    // Holds the part not yet handed out. It shrinks by one chunk for each accepted item, and null
    // input starts as empty text.
    Atom rest = text ? kit::A(text) : kit::textAtom(env, "");
    for (uint32_t i = 0; i < sbCount(env, list); ++i) {
        Atom item = kit::itemOf(env, list, i);
        // A rejected item uses up no chunk, just as it added none when the data was built. Taking
        // a chunk here would give every later item its neighbour's data.
        if (!take(item))
            continue;
        // Parses the first chunk off the front: Data goes to the item and Remainder feeds the next
        // round. The walk does not stop when the text runs out; further accepted items get the
        // data of a chunk made from what is left.
        Atom chunk = kit::construct(env, Type::qxChunk, rest);
        kit::call(env, Member::qxStageObject_SetResumeData, item, kit::get(env, Member::qxChunk_Data, chunk));
        rest = kit::get(env, Member::qxChunk_Remainder, chunk);
    }
}

} // namespace

// Needs the objects to exist, so it has to come after their creation; before that the text is
// ignored, not kept. The test must stay the same as in BuildObjectResumeData, and an object's
// ResumeEnabled must not change between saving and restoring.
void qxSlideBase_RestoreObjectData(SpriteObject* self, String* text, MethodEnv* env)
{
    if (!slideBaseFields(env, self)->m_bObjectsExist)
        return;
    sbRestoreWalk(env, kit::A(slideBaseFields(env, self)->m_arrObjects), text, [&](Atom item) {
        return present(item) && atomToBoolean(kit::get(env, Member::qxStageObject_ResumeEnabled, item));
    });
}

// Has no check for m_bObjectsExist. If the media list is empty or null the walk ends at once and
// the text is dropped.
void qxSlideBase_RestoreAudioData(SpriteObject* self, String* text, MethodEnv* env)
{
    sbRestoreWalk(
        env, kit::A(slideBaseFields(env, self)->m_arrMedia), text, [&](Atom item) { return sbIsAudio(env, item); });
}

// Passes the text on whole, matching BuildVariableResumeData. Null becomes empty text, and without
// a manager nothing is restored.
void qxSlideBase_RestoreVariableData(SpriteObject* self, String* text, MethodEnv* env)
{
    Atom variables = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
    if (present(variables))
        kit::call(
            env, Member::qxVariableManager_SetResumeData, variables, text ? kit::A(text) : kit::textAtom(env, ""));
}

} // namespace mvmplus::courseplayer::compiled
