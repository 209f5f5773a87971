// qxSlideBase: construction and set-up from the course data, the container contract and the ready
// protocol (the wait count, the duplicate-id error), the two object layers kept in depth order,
// the queries, player deactivation, the resume pieces of objects, audio and variables, and the
// fixed teardown order.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/animation/Ids/qxAnimationManager.h"
#include "generated/courseplayer/engine/Ids/qxBackground.h"
#include "generated/courseplayer/engine/Ids/qxBgInfo.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/qxTimeline.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/qxSlideBase.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/Ids/qxObjectEvent.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace tapestry::slides {

Atom handlerOf(MethodEnv* env, BaseObject* self, const char* name)
{
    return kit::boundMethod(env, self, rt::field(env, self, "m_oHandlers"), name);
}

void listen(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    rt::callMethod(env, self->toAtom(), "AddListener",
        { target, rt::textAtom(env, type), handlerOf(env, self, handler), rt::Ai(env, 0) });
}

void unlisten(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    rt::callMethod(
        env, self->toAtom(), "RemoveListener", { target, rt::textAtom(env, type), handlerOf(env, self, handler) });
}

void dispatchReady(MethodEnv* env, BaseObject* self)
{
    rt::callMethod(env, self->toAtom(), "dispatchEvent",
        { rt::construct(env, mvmplus::courseplayer::ClassNumber::qxObjectEvent,
            { rt::textAtom(env, "qx_object_ready"), mvmplus::falseAtom, mvmplus::falseAtom }) });
}

void dispatchPlain(MethodEnv* env, Atom target, const char* type)
{
    Atom event = rt::constructClass(
        env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Event), { rt::textAtom(env, type) });
    rt::callMethod(env, target, "dispatchEvent", { event });
}

void dispatchObjectEvent(MethodEnv* env, Atom target, const char* type)
{
    rt::callMethod(env, target, "dispatchEvent",
        { rt::construct(env, mvmplus::courseplayer::ClassNumber::qxObjectEvent, { rt::textAtom(env, type) }) });
}

void dispatchAction(MethodEnv* env, Atom target, const char* type, Atom origin)
{
    Atom event = rt::construct(env, mvmplus::courseplayer::ClassNumber::qxActionEvent,
        { rt::textAtom(env, type), origin, mvmplus::nullObjectAtom, mvmplus::falseAtom, mvmplus::falseAtom });
    rt::callMethod(env, target, "dispatchEvent", { event });
}

int32_t intField(MethodEnv* env, Atom object, const char* name)
{
    return mvmplus::atomToInt32(rt::getProperty(env, object, name));
}
void setInt(MethodEnv* env, Atom object, const char* name, int32_t value)
{
    rt::setProperty(env, object, name, rt::Ai(env, value));
}
bool present(Atom value) { return !rt::isNothing(value); }

Atom newRectangle(MethodEnv* env, double x, double y, double width, double height)
{
    return rt::constructClass(env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Rectangle),
        { rt::num(env, x), rt::num(env, y), rt::num(env, width), rt::num(env, height) });
}

Atom dataField(MethodEnv* env, Atom data, const char* name)
{
    return mvmplus::atomIsObject(data) && !mvmplus::atomIsNullOrUndefined(data) ? rt::optionalMember(env, data, name)
                                                                                : mvmplus::undefinedAtom;
}

double spriteRotateX(MethodEnv* env, BaseObject* self)
{
    return rt::toNumber(
        tapestry::engine::callBase(env, self, mvmplus::courseplayer::Dispatch::qxSprite_RotateXPos_get));
}
double spriteRotateY(MethodEnv* env, BaseObject* self)
{
    return rt::toNumber(
        tapestry::engine::callBase(env, self, mvmplus::courseplayer::Dispatch::qxSprite_RotateYPos_get));
}

bool debugMode(MethodEnv* env, Atom handler)
{
    return present(handler) && rt::hasPublicMember(env, handler, rt::newText(env, "DebugMode"))
        && rt::flag(env, handler, "DebugMode");
}

} // namespace tapestry::slides

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

Atom sbData(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_dataSlideBase"); }
Atom sbList(MethodEnv* env, BaseObject* self, const char* name) { return rt::field(env, self, name); }
uint32_t sbCount(MethodEnv* env, Atom list) { return present(list) ? rt::lengthOf(env, list) : 0; }
bool sbIsAudio(MethodEnv* env, Atom item)
{
    return rt::isInstanceOf(env, item, tapestry::course::classFor(tapestry::course::EngineRole::Audio));
}
Atom sbChunk(MethodEnv* env) { return rt::courseClass(env, ClassNumber::qxChunk)->toAtom(); }
Atom sbMakeChunk(MethodEnv* env, Atom text)
{
    return rt::callMethod(env, sbChunk(env), "CreateChunk", { present(text) ? text : rt::textAtom(env, "") });
}
std::u16string sbText(MethodEnv* env, Atom value) { return present(value) ? rt::textOf(env, value) : u""; }

} // namespace

void script_qxSlideBase_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxSlideBase, ClassNumber::qxBackground, ClassNumber::qxSlide, ClassNumber::qxSlideLayer,
            ClassNumber::qxBgInfo });
}

void qxSlideBase_classInit(ClassClosure* self, MethodEnv* env)
{
    const std::pair<const char*, double> directions[]
        = { { "TRANS_DIR_LEFT", 1 }, { "TRANS_DIR_RIGHT", 2 }, { "TRANS_DIR_TOP", 4 }, { "TRANS_DIR_BOTTOM", 8 } };
    for (auto [name, value] : directions)
        rt::initConstant(env, self, name, rt::num(env, value));
    const std::pair<const char*, const char*> texts[] = { { "ELAPSEDTIME_MODE_NORMAL", "normal" },
        { "ELAPSEDTIME_MODE_PAUSED", "pause" }, { "ELAPSEDTIME_MODE_IGNORE", "ignore" }, { "MEDIA_ID_NONE", "none" },
        { "ANIMATION_CREATED", "animationcreated" } };
    for (auto [name, value] : texts)
        rt::initConstant(env, self, name, rt::textAtom(env, value));
}

void qxSlideBase_constructor(SpriteObject* self, Atom handler, Atom data, Atom parent, bool, MethodEnv* env)
{
    Atom me = self->toAtom();
    for (const char* name : { "m_nIndex", "m_nTabIndex", "m_nFocusIndex" })
        setInt(env, me, name, -1);
    for (const char* name : { "m_nModalCount", "m_nWaitCount" })
        setInt(env, me, name, 0);
    rt::setField(env, self, "m_nStartTime", rt::num(env, 0));
    for (const char* name : { "m_bObjectsExist", "m_bSeeking", "m_bResumeOnCloseWindow", "m_bSlideIn",
             "m_bTransitioningIn", "m_bResumeEnabled", "m_bTimelineComplete", "m_bDisplayReady", "m_bPauseOnIn",
             "m_bPausedOnDeactivate", "m_bHasFocus", "m_bFocusEnabled" })
        rt::setField(env, self, name, falseAtom);
    for (const char* name : { "m_bFocusSelf", "m_bEnableSeeking", "m_bEnableReplay" })
        rt::setField(env, self, name, trueAtom);
    for (const char* name : { "m_oLastKeyEvent", "m_arrWebObjects", "m_spAnnotationSpotlightLayer",
             "m_spNonScrollingLayer", "m_spScrollingLayer", "m_arrOutside", "m_oTimeline", "m_spBg", "m_arrMedia",
             "m_arrObjects", "m_rectDisplay", "m_oSlideOwner", "m_animateAction", "m_oTopMostLayer", "m_arrTextInputs",
             "m_arrFocusObjects", "m_oFocusParent" })
        rt::setField(env, self, name, nullObjectAtom);
    rt::setField(env, self, "m_sElapsedTimeMode", rt::textAtom(env, "normal"));
    rt::setField(env, self, "m_strResumeData", rt::textAtom(env, ""));
    rt::setField(env, self, "m_oActionAnimationManager", rt::construct(env, ClassNumber::qxAnimationManager, {}));
    rt::setField(env, self, "m_dataSlideBase", data);
    rt::constructBase(env, self, { handler, parent, data, falseAtom, nullStringAtom });
    Atom router = present(handler) ? rt::getProperty(env, handler, "ActionRouter") : nullObjectAtom;
    rt::setField(env, self, "m_oEventController",
        rt::construct(env, ClassNumber::qxEventController, { router, me, dataField(env, data, "events") }));
    if (present(handler)) {
        rt::callMethod(env, handler, "addEventListener",
            { rt::textAtom(env, "qx_deactivate"), handlerOf(env, self, "OnDeactivate") });
        rt::callMethod(
            env, handler, "addEventListener", { rt::textAtom(env, "qx_activate"), handlerOf(env, self, "OnActivate") });
    }
}

// ---- inherited slots ----

double qxSlideBase_scaleX_get(SpriteObject* self, MethodEnv* env)
{
    return tapestry::engine::spriteFields(self, env)->m_nXScale;
}
void qxSlideBase_scaleX_set(SpriteObject* self, double value, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_scaleX_set, { rt::num(env, value) });
    tapestry::engine::spriteFields(self, env)->m_nXScale = value;
}
double qxSlideBase_scaleY_get(SpriteObject* self, MethodEnv* env)
{
    return tapestry::engine::spriteFields(self, env)->m_nYScale;
}
void qxSlideBase_scaleY_set(SpriteObject* self, double value, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_scaleY_set, { rt::num(env, value) });
    tapestry::engine::spriteFields(self, env)->m_nYScale = value;
}
void qxSlideBase_Redraw(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Redraw);
}

tapestry::RectangleObject* qxSlideBase_GetGlobalRotatedBounds(
    SpriteObject* self, tapestry::PointObject*, MethodEnv* env)
{
    Atom rect = rt::field(env, self, "m_rectDisplay");
    if (present(rect))
        return rt::objectOf<tapestry::RectangleObject>(newRectangle(env, 0, 0,
            rt::toNumber(rt::getProperty(env, rect, "width")), rt::toNumber(rt::getProperty(env, rect, "height"))));
    auto* f = tapestry::engine::spriteFields(self, env);
    return rt::objectOf<tapestry::RectangleObject>(newRectangle(env, 0, 0, f->m_nWidth, f->m_nHeight));
}

bool qxSlideBase_ObjectReady_get(SpriteObject* self, MethodEnv* env)
{
    return rt::flag(env, self->toAtom(), "m_bObjectReady");
}

void qxSlideBase_OnVariableChangedEvent(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (rt::flag(env, self->toAtom(), "m_bSlideIn") || rt::flag(env, self->toAtom(), "m_bTransitioningIn"))
        tapestry::engine::callBase(env, self, Dispatch::qxObjectSprite_OnVariableChangedEvent, { rt::A(event) });
}

String* qxSlideBase_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxObjectSprite_ObjectType_get);
    return rt::newText(env, sbText(env, base) + u"/slidebase");
}

void qxSlideBase_Destroy(SpriteObject* self, MethodEnv* env)
{
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (present(handler)) {
        rt::callMethod(env, handler, "removeEventListener",
            { rt::textAtom(env, "qx_deactivate"), handlerOf(env, self, "OnDeactivate") });
        rt::callMethod(env, handler, "removeEventListener",
            { rt::textAtom(env, "qx_activate"), handlerOf(env, self, "OnActivate") });
    }
    Atom animation = rt::field(env, self, "m_animateAction");
    if (present(animation)) {
        unlisten(env, self, animation, "qx_animate_complete", "AnimationComplete");
        unlisten(env, self, animation, "qx_animate_start", "AnimationStart");
    }
    rt::setField(env, self, "m_arrOutside", nullObjectAtom);
    Atom manager = rt::field(env, self, "m_oActionAnimationManager");
    if (present(manager))
        rt::callMethod(env, manager, "Destroy");
    tapestry::engine::callBase(env, self, Dispatch::qxObjectSprite_Destroy);
}

// ---- set-up ----

void qxSlideBase_OnDeactivate(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (rt::flag(env, self->toAtom(), "OnStage") && !rt::flag(env, self->toAtom(), "m_bPausedOnDeactivate")) {
        rt::setField(env, self, "m_bPausedOnDeactivate", trueAtom);
        rt::callMethod(env, self->toAtom(), "PauseAnimations");
    }
}

void qxSlideBase_OnActivate(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (rt::flag(env, self->toAtom(), "m_bPausedOnDeactivate")) {
        rt::setField(env, self, "m_bPausedOnDeactivate", falseAtom);
        rt::callMethod(env, self->toAtom(), "PlayTimeline");
    }
}

void qxSlideBase_InitSlideBase(SpriteObject* self, MethodEnv* env)
{
    Atom data = sbData(env, self);
    auto* f = tapestry::engine::spriteFields(self, env);
    f->m_nWidth = atomToInt32(dataField(env, data, "width"));
    tapestry::engine::spriteFields(self, env)->m_nHeight = atomToInt32(dataField(env, data, "height"));
    rt::setField(env, self, "m_strLMSId", rt::textAtom(env, sbText(env, dataField(env, data, "lmsid"))));
    f = tapestry::engine::spriteFields(self, env);
    rt::setField(env, self, "scrollRect", newRectangle(env, 0, 0, f->m_nWidth, f->m_nHeight));
    rt::setField(env, self, "m_bResumeEnabled", rt::A(atomToBoolean(dataField(env, data, "resume"))));
    rt::setField(env, self, "m_bEnableReplay", rt::A(atomToBoolean(dataField(env, data, "enablereplay"))));
    rt::setField(env, self, "m_bEnableSeeking", rt::A(atomToBoolean(dataField(env, data, "enableseek"))));
    rt::setField(env, self, "m_nStartTime", rt::num(env, rt::toNumber(dataField(env, data, "starttime"))));
    rt::setField(
        env, self, "m_sElapsedTimeMode", rt::textAtom(env, sbText(env, dataField(env, data, "elapsedtimemode"))));
    for (const char* name : { "m_spNonScrollingLayer", "m_spScrollingLayer", "m_spAnnotationSpotlightLayer" }) {
        Atom layer = rt::constructClass(env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Sprite), {});
        rt::setField(env, self, name, layer);
        rt::callMethod(env, self->toAtom(), "addChild", { layer });
        rt::setProperty(env, layer, "mouseEnabled", falseAtom);
    }
}

int32_t qxSlideBase_Index_get(SpriteObject* self, MethodEnv* env) { return intField(env, self->toAtom(), "m_nIndex"); }
void qxSlideBase_Index_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    setInt(env, self->toAtom(), "m_nIndex", value);
}
double qxSlideBase_StartTime_get(SpriteObject* self, MethodEnv* env)
{
    return rt::toNumber(rt::field(env, self, "m_nStartTime"));
}

void qxSlideBase_UpdateSlideBaseData(SpriteObject* self, Atom data, MethodEnv* env)
{
    rt::setField(env, self, "m_dataSlideBase", data);
    rt::callMethod(env, self->toAtom(), "UpdateObjectData", { data });
}

void qxSlideBase_InitializeSlide(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom data = sbData(env, self);
    Atom animation = rt::construct(env, ClassNumber::qxAnimation, { me });
    rt::setField(env, self, "m_animateAction", animation);
    listen(env, self, animation, "qx_animate_complete", "AnimationComplete");
    listen(env, self, animation, "qx_animate_start", "AnimationStart");
    rt::setProperty(env, animation, "Target", me);
    rt::setField(env, self, "m_arrMedia", rt::newArray(env));
    Atom background = dataField(env, data, "background");
    if (present(background)) {
        auto* f = tapestry::engine::spriteFields(self, env);
        Atom bg = rt::construct(env, ClassNumber::qxBackground,
            { rt::field(env, self, "m_oActionHandler"), background, rt::Ai(env, f->m_nWidth), rt::Ai(env, f->m_nHeight),
                rt::A(atomToBoolean(dataField(env, data, "usehandcursor"))) });
        rt::setField(env, self, "m_spBg", bg);
        rt::callMethod(env, me, "addChildAt", { bg, rt::Ai(env, 0) });
        Atom events = dataField(env, data, "events");
        Atom utils = rt::courseClass(env, ClassNumber::qdDataUtils)->toAtom();
        auto has = [&](const char* name) {
            return present(events)
                && present(rt::callMethod(env, utils, "GetInstanceByAttr",
                    { events, rt::textAtom(env, "nodeName"), rt::textAtom(env, name) }));
        };
        if (has("onrelease"))
            listen(env, self, bg, "click", "HandleBgMouse");
        if (has("onpress"))
            listen(env, self, bg, "mouseDown", "HandleBgMouse");
        if (has("ondoubleclick")) {
            listen(env, self, bg, "doubleClick", "HandleBgMouse");
            rt::setProperty(env, bg, "doubleClickEnabled", trueAtom);
        }
    }
    rt::setField(env, self, "m_oTimeline",
        rt::construct(env, ClassNumber::qxTimeline, { dataField(env, data, "timeline"), me }));
    rt::callMethod(env, rt::field(env, self, "m_oActionAnimationManager"), "Reset");
}

Atom qxSlideBase_Background_get(SpriteObject* self, MethodEnv* env) { return rt::field(env, self, "m_spBg"); }
String* qxSlideBase_PreloadingId_get(SpriteObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, rt::getProperty(env, self->toAtom(), "AbsoluteId"));
}
Atom qxSlideBase_SlideOwner_get(SpriteObject* self, MethodEnv* env) { return rt::field(env, self, "m_oSlideOwner"); }
SpriteObject* qxSlideBase_SlideContainer_get(SpriteObject* self, MethodEnv* env)
{
    return static_cast<SpriteObject*>(
        rt::coerceToCourseClass(env, rt::field(env, self, "m_oSlideOwner"), ClassNumber::qxSlide));
}
SpriteObject* qxSlideBase_GetSlideScope(SpriteObject* self, MethodEnv*) { return self; }
bool qxSlideBase_SlideIn_get(SpriteObject* self, MethodEnv* env) { return rt::flag(env, self->toAtom(), "m_bSlideIn"); }
Atom qxSlideBase_AnimationObject_get(SpriteObject* self, MethodEnv* env)
{
    return rt::field(env, self, "m_animateAction");
}

tapestry::DisplayObjectContainer* qxSlideBase_GetContainer(SpriteObject* self, bool scrolling, MethodEnv* env)
{
    return rt::objectOf<tapestry::DisplayObjectContainer>(
        rt::field(env, self, scrolling ? "m_spScrollingLayer" : "m_spNonScrollingLayer"));
}

tapestry::RectangleObject* qxSlideBase_GetRect(SpriteObject* self, MethodEnv* env)
{
    auto* f = tapestry::engine::spriteFields(self, env);
    return rt::objectOf<tapestry::RectangleObject>(newRectangle(env, 0, 0, f->m_nWidth, f->m_nHeight));
}

ArrayObject* qxSlideBase_GetObjectsOfType(SpriteObject* self, String* type, MethodEnv* env)
{
    Atom out = rt::newArray(env);
    Atom objects = sbList(env, self, "m_arrObjects");
    std::u16string wanted = type ? rt::units(type) : u"";
    for (uint32_t i = 0; i < sbCount(env, objects); ++i) {
        Atom object = rt::itemOf(env, objects, i);
        if (present(object)
            && sbText(env, rt::getProperty(env, object, "ObjectType")).find(wanted) != std::u16string::npos)
            rt::push(env, out, object);
    }
    return rt::objectOf<ArrayObject>(out);
}

Atom qxSlideBase_GetAnimationDataById(SpriteObject* self, String* id, MethodEnv* env)
{
    if (!id || id->isEmpty())
        return nullObjectAtom;
    Atom list = dataField(env, sbData(env, self), "animations");
    for (uint32_t i = 0; i < sbCount(env, list); ++i) {
        Atom animation = rt::itemOf(env, list, i);
        if (present(animation) && sbText(env, rt::getProperty(env, animation, "id")) == rt::units(id))
            return animation;
    }
    return nullObjectAtom;
}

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
    return rt::objectOf<tapestry::SpriteObject>(rt::field(env, self, "m_spAnnotationSpotlightLayer"));
}

// ---- the container contract and the ready protocol ----

void qxSlideBase_AddChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = rt::field(env, self, "m_listChildren");
    if (!present(children) || !present(child))
        return;
    String* id = atomToString(env->core(), rt::getProperty(env, child, "Id"));
    if (rt::hasPublicMember(env, children, id) && present(rt::getPublicMember(env, children, id))) {
        rt::trace(env,
            u"ERROR: An object with id '" + rt::units(id) + u"' already exists in the scope "
                + sbText(env, rt::getProperty(env, self->toAtom(), "AbsoluteId")) + u" : sl");
        return;
    }
    rt::setPublicMember(env, children, id, child);
    if (!rt::flag(env, child, "ObjectReady"))
        qxSlideBase_AddWaitObject(self, child, env);
}

void qxSlideBase_AddWaitObject(SpriteObject* self, Atom object, MethodEnv* env)
{
    if (!present(object) || rt::flag(env, object, "ObjectReady"))
        return;
    listen(env, self, object, "qx_object_ready", "OnObjectReady");
    rt::setField(env, self, "m_bObjectReady", falseAtom);
    setInt(env, self->toAtom(), "m_nWaitCount", intField(env, self->toAtom(), "m_nWaitCount") + 1);
}

void qxSlideBase_OnObjectReady(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    int32_t waiting = intField(env, self->toAtom(), "m_nWaitCount") - 1;
    setInt(env, self->toAtom(), "m_nWaitCount", waiting);
    unlisten(env, self, rt::getProperty(env, event->toAtom(), "target"), "qx_object_ready", "OnObjectReady");
    if (waiting < 1) {
        rt::setField(env, self, "m_bObjectReady", trueAtom);
        dispatchReady(env, self);
    }
}

void qxSlideBase_RemoveChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = rt::field(env, self, "m_listChildren");
    if (!present(children) || !present(child))
        return;
    String* id = atomToString(env->core(), rt::getProperty(env, child, "Id"));
    rt::setPublicMember(env, children, id, nullObjectAtom);
    atomObject(children)->deleteAtomProperty(stringAtom(id));
}

void qxSlideBase_RemoveChildObjects(SpriteObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_listChildren", rt::newPlainObject(env));
}

void qxSlideBase_CreateSlideObjects(SpriteObject* self, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "CreateSlideBaseObjects");
    rt::callMethod(env, self->toAtom(), "NotifyReady");
}

void qxSlideBase_CreateSlideBaseObjects(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    rt::setField(env, self, "m_bObjectReady", trueAtom);
    rt::setField(env, self, "m_bDisplayReady", trueAtom);
    Atom bg = rt::field(env, self, "m_spBg");
    if (present(bg)) {
        rt::callMethod(env, bg, "InitBg");
        if (!rt::flag(env, bg, "Ready")) {
            rt::setField(env, self, "m_bObjectReady", falseAtom);
            setInt(env, me, "m_nWaitCount", intField(env, me, "m_nWaitCount") + 1);
            listen(env, self, bg, "qx_object_ready", "OnObjectReady");
        }
    }
    Atom data = sbData(env, self);
    rt::callMethod(env, me, "CreateObjects", { dataField(env, data, "objects"), me });
    rt::callMethod(env, me, "InitObjectEvents");
    rt::callMethod(env, me, "CreateAudio", { dataField(env, data, "audiolib") });
}

void qxSlideBase_NotifyReady(SpriteObject* self, MethodEnv* env)
{
    if (rt::flag(env, self->toAtom(), "m_bObjectReady"))
        dispatchReady(env, self);
    if (debugMode(env, rt::field(env, self, "m_oActionHandler")))
        dispatchPlain(env, self->toAtom(), "displayready");
}

int32_t qxSlideBase_GetObjectCount(SpriteObject* self, MethodEnv* env)
{
    return static_cast<int32_t>(sbCount(env, sbList(env, self, "m_arrObjects")));
}

Atom qxSlideBase_GetObjectByIndex(SpriteObject* self, int32_t index, MethodEnv* env)
{
    Atom objects = sbList(env, self, "m_arrObjects");
    if (index < 0 || static_cast<uint32_t>(index) >= sbCount(env, objects))
        return nullObjectAtom;
    return rt::itemOf(env, objects, static_cast<uint32_t>(index));
}

// ---- the object layers ----

namespace {

Atom sbStageChild(MethodEnv* env, Atom container, int32_t index)
{
    Atom child = rt::callMethod(env, container, "getChildAt", { rt::Ai(env, index) });
    return rt::isInstanceOf(env, child, ClassNumber::qxStageObject) ? child : nullObjectAtom;
}

} // namespace

int32_t qxSlideBase_GetObjectPosition(
    SpriteObject*, Atom object, tapestry::DisplayObjectContainer* container, MethodEnv* env)
{
    if (!container)
        return 0;
    Atom layer = container->toAtom();
    int32_t n = intField(env, layer, "numChildren");
    if (n < 1)
        return 0;
    int32_t depth = intField(env, object, "Depth");
    Atom c = sbStageChild(env, layer, 0);
    int32_t count = 0;
    for (int32_t j = 0; j < n && present(c) && depth >= intField(env, c, "Depth"); ++j) {
        c = sbStageChild(env, layer, j);
        if (c != object)
            ++count;
    }
    if (present(c) && depth < intField(env, c, "Depth") && count > 0)
        return count - 1;
    return count;
}

void qxSlideBase_AddToStage(SpriteObject* self, BaseObject* objectObject, MethodEnv* env)
{
    Atom object = objectObject ? objectObject->toAtom() : nullObjectAtom;
    if (!present(object) || sbText(env, rt::getProperty(env, object, "ObjectState")) == u"_hidden")
        return;
    tapestry::DisplayObjectContainer* container
        = qxSlideBase_GetContainer(self, rt::flag(env, object, "ScrollLayer"), env);
    if (!container)
        return;
    int32_t position = qxSlideBase_GetObjectPosition(self, object, container, env);
    if (rt::getProperty(env, object, "parent") == container->toAtom())
        rt::callMethod(env, container->toAtom(), "setChildIndex", { object, rt::Ai(env, position) });
    else
        rt::callMethod(env, container->toAtom(), "addChildAt", { object, rt::Ai(env, position) });
}

// ---- resets and teardown ----

void qxSlideBase_ResetObjects(SpriteObject* self, MethodEnv* env)
{
    Atom objects = sbList(env, self, "m_arrObjects");
    for (uint32_t i = 0; i < sbCount(env, objects); ++i) {
        Atom object = rt::itemOf(env, objects, i);
        if (!present(object))
            continue;
        rt::callMethod(env, object, "RemoveFromStage");
        rt::callMethod(env, object, "ResetObject", { falseAtom });
    }
    Atom media = sbList(env, self, "m_arrMedia");
    for (uint32_t i = 0; i < sbCount(env, media); ++i) {
        Atom item = rt::itemOf(env, media, i);
        if (sbIsAudio(env, item))
            rt::callMethod(env, item, "ResetObject");
    }
}

void qxSlideBase_ResetVariables(SpriteObject* self, MethodEnv* env)
{
    Atom variables = rt::field(env, self, "m_oVariableManager");
    if (present(variables))
        rt::callMethod(env, variables, "ResetVariables");
}

void qxSlideBase_DestroySlideObjects(SpriteObject* self, MethodEnv* env)
{
    if (!rt::flag(env, self->toAtom(), "m_bObjectsExist"))
        return;
    rt::setField(env, self, "m_bObjectsExist", falseAtom);
    Atom inputs = sbList(env, self, "m_arrTextInputs");
    for (uint32_t i = 0; i < sbCount(env, inputs); ++i)
        unlisten(env, self, rt::itemOf(env, inputs, i), "keyDown", "OnKeyPress");
    Atom objects = sbList(env, self, "m_arrObjects");
    for (uint32_t i = 0; i < sbCount(env, objects); ++i) {
        Atom object = rt::itemOf(env, objects, i);
        if (present(object))
            rt::callMethod(env, object, "Destroy");
        rt::callMethod(
            env, objects, "splice", { rt::Ai(env, static_cast<int32_t>(i)), rt::Ai(env, 1), nullObjectAtom });
    }
    rt::setField(env, self, "m_arrObjects", nullObjectAtom);
    Atom media = sbList(env, self, "m_arrMedia");
    for (uint32_t i = 0; i < sbCount(env, media); ++i) {
        Atom item = rt::itemOf(env, media, i);
        if (present(item) && !rt::flag(env, item, "ObjectDestroyed"))
            rt::callMethod(env, item, "Destroy");
    }
    rt::setField(env, self, "m_arrMedia", rt::newArray(env));
    Atom bg = rt::field(env, self, "m_spBg");
    if (present(bg))
        rt::callMethod(env, bg, "UnloadBg");
}

void qxSlideBase_Reset(SpriteObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_strResumeData", rt::textAtom(env, ""));
}

void qxSlideBase_InitDisplay(SpriteObject*, MethodEnv*) { }
void qxSlideBase_ReplaySlide(SpriteObject*, bool, MethodEnv*) { }
void qxSlideBase_AnimationStart(SpriteObject*, tapestry::EventObject*, MethodEnv*) { }
void qxSlideBase_AnimationComplete(SpriteObject*, tapestry::EventObject*, MethodEnv*) { }

void qxSlideBase_AddWebObject(SpriteObject* self, String* id, MethodEnv* env)
{
    Atom list = rt::field(env, self, "m_arrWebObjects");
    if (!present(list)) {
        list = rt::newArray(env);
        rt::setField(env, self, "m_arrWebObjects", list);
    }
    rt::push(env, list, rt::A(id));
}

void qxSlideBase_UpdateDropZones(SpriteObject* self, MethodEnv* env)
{
    Atom objects = sbList(env, self, "m_arrObjects");
    for (uint32_t i = 0; i < sbCount(env, objects); ++i) {
        Atom object = rt::itemOf(env, objects, i);
        if (present(object) && rt::flag(env, object, "IsDragging")) {
            rt::callMethod(env, object, "DestroyDropZones", { trueAtom });
            rt::callMethod(env, object, "CreateDropZones");
        }
    }
}

// ---- plain accessors ----

tapestry::RectangleObject* qxSlideBase_DisplayRect_get(SpriteObject* self, MethodEnv* env)
{
    return rt::objectOf<tapestry::RectangleObject>(rt::field(env, self, "m_rectDisplay"));
}
void qxSlideBase_DisplayRect_set(SpriteObject* self, tapestry::RectangleObject* value, MethodEnv* env)
{
    rt::setField(env, self, "m_rectDisplay", rt::A(value));
}
bool qxSlideBase_DisplayReady_get(SpriteObject* self, MethodEnv* env)
{
    return rt::flag(env, self->toAtom(), "m_bDisplayReady");
}
bool qxSlideBase_Seeking_get(SpriteObject* self, MethodEnv* env) { return rt::flag(env, self->toAtom(), "m_bSeeking"); }
String* qxSlideBase_ElapsedTimeMode_get(SpriteObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, rt::field(env, self, "m_sElapsedTimeMode"));
}
void qxSlideBase_ElapsedTimeMode_set(SpriteObject* self, String* value, MethodEnv* env)
{
    rt::setField(env, self, "m_sElapsedTimeMode", rt::A(value));
}
Atom qxSlideBase_Timeline_get(SpriteObject* self, MethodEnv* env) { return rt::field(env, self, "m_oTimeline"); }
bool qxSlideBase_TimelineComplete_get(SpriteObject* self, MethodEnv* env)
{
    return rt::flag(env, self->toAtom(), "m_bTimelineComplete");
}
int32_t qxSlideBase_InitXPos_get(SpriteObject*, MethodEnv*) { return 0; }
int32_t qxSlideBase_InitYPos_get(SpriteObject*, MethodEnv*) { return 0; }
int32_t qxSlideBase_InitRotation_get(SpriteObject*, MethodEnv*) { return 0; }
double qxSlideBase_InitXScale_get(SpriteObject*, MethodEnv*) { return 1; }
double qxSlideBase_InitYScale_get(SpriteObject*, MethodEnv*) { return 1; }
bool qxSlideBase_ResumeEnabled_get(SpriteObject* self, MethodEnv* env)
{
    return rt::flag(env, self->toAtom(), "m_bResumeEnabled");
}
String* qxSlideBase_GetResumeData(SpriteObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, rt::field(env, self, "m_strResumeData"));
}

// ---- resume pieces ----

void qxSlideBase_BuildResumeData(SpriteObject*, MethodEnv* env) { rt::trace(env, u"ERROR: Call to abstract method"); }
void qxSlideBase_RestoreResumeData(SpriteObject*, MethodEnv* env) { rt::trace(env, u"ERROR: Call to abstract method"); }
void qxSlideBase_SetResumeData(SpriteObject*, String*, MethodEnv* env)
{
    rt::trace(env, u"ERROR: Call to abstract method");
}

String* qxSlideBase_BuildObjectResumeData(SpriteObject* self, MethodEnv* env)
{
    Atom objects = sbList(env, self, "m_arrObjects");
    std::u16string out;
    for (uint32_t i = 0; i < sbCount(env, objects); ++i) {
        Atom object = rt::itemOf(env, objects, i);
        if (present(object) && rt::flag(env, object, "ResumeEnabled"))
            out += sbText(env, sbMakeChunk(env, rt::callMethod(env, object, "GetResumeData", { falseAtom })));
    }
    return rt::newText(env, out);
}

String* qxSlideBase_BuildAudioResumeData(SpriteObject* self, MethodEnv* env)
{
    Atom media = sbList(env, self, "m_arrMedia");
    std::u16string out;
    for (uint32_t i = 0; i < sbCount(env, media); ++i) {
        Atom item = rt::itemOf(env, media, i);
        if (sbIsAudio(env, item))
            out += sbText(env, sbMakeChunk(env, rt::callMethod(env, item, "GetResumeData")));
    }
    return rt::newText(env, out);
}

String* qxSlideBase_BuildVariableResumeData(SpriteObject* self, MethodEnv* env)
{
    Atom variables = rt::field(env, self, "m_oVariableManager");
    if (!present(variables))
        return rt::newText(env, "");
    return rt::newText(env, sbText(env, rt::callMethod(env, variables, "GetResumeData")));
}

namespace {

// Hands each chunk of `text` to the next item's SetResumeData, for the items `take` accepts.
template <class Take> void sbRestoreWalk(MethodEnv* env, Atom list, String* text, Take take)
{
    Atom rest = text ? rt::A(text) : rt::textAtom(env, "");
    for (uint32_t i = 0; i < sbCount(env, list); ++i) {
        Atom item = rt::itemOf(env, list, i);
        if (!take(item))
            continue;
        Atom chunk = rt::construct(env, ClassNumber::qxChunk, { rest });
        rt::callMethod(env, item, "SetResumeData", { rt::getProperty(env, chunk, "Data") });
        rest = rt::getProperty(env, chunk, "Remainder");
    }
}

} // namespace

void qxSlideBase_RestoreObjectData(SpriteObject* self, String* text, MethodEnv* env)
{
    if (!rt::flag(env, self->toAtom(), "m_bObjectsExist"))
        return;
    sbRestoreWalk(env, sbList(env, self, "m_arrObjects"), text,
        [&](Atom item) { return present(item) && rt::flag(env, item, "ResumeEnabled"); });
}

void qxSlideBase_RestoreAudioData(SpriteObject* self, String* text, MethodEnv* env)
{
    sbRestoreWalk(env, sbList(env, self, "m_arrMedia"), text, [&](Atom item) { return sbIsAudio(env, item); });
}

void qxSlideBase_RestoreVariableData(SpriteObject* self, String* text, MethodEnv* env)
{
    Atom variables = rt::field(env, self, "m_oVariableManager");
    if (present(variables))
        rt::callMethod(env, variables, "SetResumeData", { text ? rt::A(text) : rt::textAtom(env, "") });
}

} // namespace mvmplus::courseplayer::compiled
