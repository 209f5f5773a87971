// qxSlide: construction from its data (the index key, the copied fields, the display layers), the
// loading of slide data kept in a file of its own, the building of its objects and layers, the
// display prepared on every show and torn down again, replay, seeking, pausing under other
// windows, reset and destruction.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/animation/Ids/qxZoomPan.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideDraw.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/engine/qxSlide.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::slides;
using tapestry::EventDispatcherObject;
using tapestry::SpriteObject;

Atom slideUtils(MethodEnv* env) { return rt::courseClass(env, ClassNumber::qxUtils)->toAtom(); }
std::u16string slideText(MethodEnv* env, Atom value) { return present(value) ? rt::textOf(env, value) : u""; }
bool slideFlag(MethodEnv* env, BaseObject* self, const char* name) { return rt::flag(env, self->toAtom(), name); }
Atom slideField(MethodEnv* env, BaseObject* self, const char* name) { return rt::field(env, self, name); }
Atom newSprite(MethodEnv* env)
{
    return rt::constructClass(env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Sprite), {});
}
double xmlVersion(MethodEnv* env) { return rt::toNumber(rt::getProperty(env, slideUtils(env), "XMLVersion")); }
Atom globalClock(MethodEnv* env) { return rt::getProperty(env, slideUtils(env), "GlobalClock"); }

void callIfAny(MethodEnv* env, Atom target, const char* name, std::initializer_list<Atom> args = {})
{
    if (present(target))
        rt::callMethod(env, target, name, args);
}

void eachOf(MethodEnv* env, Atom list, const char* method, std::initializer_list<Atom> args = {})
{
    for (uint32_t i = 0; present(list) && i < rt::lengthOf(env, list); ++i)
        callIfAny(env, rt::itemOf(env, list, i), method, args);
}

} // namespace

void qxSlide_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::initConstant(env, self, "EVT_SLIDE_POSITION_CHANGED", rt::textAtom(env, "qx_slide_position_changed"));
}

void qxSlide_constructor(SpriteObject* self, Atom handler, Atom data, Atom parent, MethodEnv* env)
{
    Atom me = self->toAtom();
    for (const char* name : { "m_bSlideLayersExist", "m_bSlideLayerResume", "m_bSlideDataLoading", "m_bSlideLock",
             "m_bViewed", "m_bSkipReview", "m_bShowInMenu", "m_bShowMenuResultIcon", "m_bActive", "m_bZoomed",
             "m_bSlideDataLoaded", "m_bExternalSlideData", "m_bWipeOut" })
        rt::setField(env, self, name, falseAtom);
    for (const char* name : { "m_bFrame", "m_bTrackViews", "m_bFirstShow" })
        rt::setField(env, self, name, trueAtom);
    for (const char* name :
        { "m_arrInteractions", "m_arrSlideLayers", "m_arrActiveLayers", "m_oScene", "m_arrQuizOwners",
            "m_oVidContainer", "m_objPresentorVideo", "m_oSlideDraw", "m_spSlideLayers", "m_spCaptionLayer",
            "m_spDragLayer", "m_oSlideWindow", "m_oZoomPan", "m_spZoomPanVideoLayer", "m_oCurrentSlide", "m_oLastSlide",
            "m_oWaitingSlideInfo", "m_oSlideSpan", "m_oSlideLoader", "m_oCollisionManager", "m_oCaptionManager" })
        rt::setField(env, self, name, nullObjectAtom);
    setInt(env, me, "m_nDrawIndex", -1);
    setInt(env, me, "m_nPauseCount", 0);
    setInt(env, me, "m_nTopLayerDepth", 1024);
    setInt(env, me, "m_nBottomLayerDepth", -1);
    setInt(env, me, "m_nStartingSeekPos", 0);
    rt::setField(env, self, "m_nNavIndex", rt::num(env, -1));
    for (const char* name : { "m_nZoomX", "m_nZoomY" })
        rt::setField(env, self, name, rt::num(env, 0));
    for (const char* name : { "m_nZoomScaleX", "m_nZoomScaleY", "m_nSlideScale" })
        rt::setField(env, self, name, rt::num(env, 1));
    for (const char* name : { "m_nSlideElapsedTime", "m_nSlideStartTime", "m_nTotalSlideTime" })
        rt::setField(env, self, name, rt::Ai(env, 0));
    rt::setField(env, self, "m_strCurrentWindow", rt::textAtom(env, "_frame"));
    rt::setField(env, self, "m_strGlobalIndex", rt::textAtom(env, "i-1"));
    for (const char* name : { "m_strHistoryData", "m_strViewGroupId", "m_strHistoryGroup", "m_strGlobalAudioId",
             "m_strTitle", "m_strVideoZoom", "m_strDataUrl" })
        rt::setField(env, self, name, rt::textAtom(env, ""));
    rt::setField(env, self, "m_ptSlideOffset",
        rt::constructClass(env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Point),
            { rt::num(env, 0), rt::num(env, 0) }));
    rt::setField(env, self, "m_dataSlideStub", data);
    rt::setField(env, self, "m_dataSlide", data);
    Atom scene = rt::definitionIfAny(env, "com.brightlane.qx.v3_0.core", "qxScene");
    Atom draw = rt::definitionIfAny(env, "com.brightlane.qx.v3_0.core.slide", "qxSlideDraw");
    auto isA = [&](Atom cls) {
        return present(cls) && present(parent)
            && atomToBoolean(rt::callMethod(env, rt::getProperty(env, cls, "prototype"), "isPrototypeOf", { parent }));
    };
    bool underDraw = false;
    if (isA(scene))
        rt::setField(env, self, "m_oScene", parent);
    else if (isA(draw)) {
        rt::setField(env, self, "m_oSlideDraw", parent);
        underDraw = true;
    }
    rt::constructBase(env, self, { handler, data, parent, falseAtom });
    rt::setField(env, self, "m_oSlideOwner", me);
    rt::setField(env, self, "m_oTopMostLayer", me);
    if (!underDraw && present(handler)
        && rt::hasPublicMember(env, handler, rt::newText(env, "GetNextGlobalSlideIndex")))
        rt::setField(env, self, "m_strGlobalIndex", rt::callMethod(env, handler, "GetNextGlobalSlideIndex", { me }));
    rt::callMethod(env, me, "CreateInteractions");
    rt::setField(env, self, "m_bTrackViews", rt::A(atomToBoolean(dataField(env, data, "trackviews"))));
    std::u16string viewGroup = slideText(env, dataField(env, data, "viewgroupid"));
    rt::setField(env, self, "m_strViewGroupId",
        viewGroup.empty() ? rt::getProperty(env, me, "Id") : rt::textAtom(env, viewGroup));
    rt::setField(env, self, "m_strTitle", rt::textAtom(env, slideText(env, dataField(env, data, "title"))));
    rt::setField(
        env, self, "m_strHistoryGroup", rt::textAtom(env, slideText(env, dataField(env, data, "historygroupid"))));
    rt::setField(
        env, self, "m_strGlobalAudioId", rt::textAtom(env, slideText(env, dataField(env, data, "globalaudioid"))));
    rt::setField(env, self, "m_bSlideLock", rt::A(atomToBoolean(dataField(env, data, "slidelock"))));
    rt::setField(env, self, "m_nNavIndex", rt::num(env, rt::toNumber(dataField(env, data, "navindex"))));
    rt::setField(env, self, "m_bShowMenuResultIcon", rt::A(atomToBoolean(dataField(env, data, "showmenuresulticon"))));
    std::u16string videoZoom = slideText(env, dataField(env, data, "videozoom"));
    rt::setField(env, self, "m_strVideoZoom", rt::textAtom(env, videoZoom));
    if (!videoZoom.empty()) {
        Atom layer = newSprite(env);
        rt::setField(env, self, "m_spZoomPanVideoLayer", layer);
        rt::callMethod(env, me, "addChild", { layer });
    }
    rt::callMethod(env, me, "InitSlideBase");
    for (const char* name : { "m_spSlideLayers", "m_spDragLayer", "m_spCaptionLayer" }) {
        Atom layer = newSprite(env);
        rt::setField(env, self, name, layer);
        rt::callMethod(env, me, "addChild", { layer });
        rt::setProperty(env, layer, "mouseEnabled", falseAtom);
    }
    rt::setProperty(env, slideField(env, self, "m_spCaptionLayer"), "mouseChildren", falseAtom);
    std::u16string url = slideText(env, dataField(env, data, "iosurl"));
    rt::setField(env, self, "m_strDataUrl", rt::textAtom(env, url));
    rt::setField(env, self, "m_bExternalSlideData", rt::A(!url.empty()));
    if (url.empty() && xmlVersion(env) >= 1.2) {
        rt::setField(env, self, "m_bSlideDataLoaded", trueAtom);
        rt::callMethod(env, me, "InitializeSlide");
    }
}

void qxSlide_InitializeSlide(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSlideBase_InitializeSlide);
    rt::setField(env, self, "m_oZoomPan", rt::construct(env, ClassNumber::qxZoomPan, { self->toAtom() }));
}

// ---- the slide's data ----

void qxSlide_InitSlideObjectData(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (slideFlag(env, self, "m_bDisplayReady"))
        return;
    if (slideFlag(env, self, "m_bSlideDataLoaded")) {
        rt::callMethod(env, me, "CreateSlideObjects");
        return;
    }
    if (slideFlag(env, self, "m_bSlideDataLoading"))
        return;
    if (slideFlag(env, self, "m_bExternalSlideData")) {
        rt::callMethod(env, me, "LoadSlideData");
        return;
    }
    if (xmlVersion(env) < 1.2) {
        rt::setField(env, self, "m_bSlideDataLoaded", trueAtom);
        Atom data = slideField(env, self, "m_dataSlide");
        callIfAny(env, data, "ParseXMLElements");
        rt::callMethod(env, me, "UpdateSlideContent", { data });
    }
}

void qxSlide_LoadSlideData(SpriteObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_bSlideDataLoading", trueAtom);
    Atom loader = rt::construct(env, ClassNumber::qxDataLoader,
        { slideField(env, self, "m_strDataUrl"), rt::textAtom(env, "gz"),
            rt::courseClass(env, ClassNumber::qdSlide)->toAtom(), trueAtom });
    rt::setField(env, self, "m_oSlideLoader", loader);
    rt::callMethod(env, loader, "addEventListener",
        { rt::textAtom(env, "evt_load_complete"), handlerOf(env, self, "HandleLoadComplete") });
    rt::callMethod(env, loader, "Load");
}

void qxSlide_HandleLoadComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = slideField(env, self, "m_oSlideLoader");
    if (!present(loader))
        return;
    rt::callMethod(env, loader, "removeEventListener",
        { rt::textAtom(env, "evt_load_complete"), handlerOf(env, self, "HandleLoadComplete") });
    rt::setField(env, self, "m_bSlideDataLoading", falseAtom);
    Atom data = rt::getProperty(env, loader, "Data");
    if (rt::flag(env, loader, "LoadSuccess") && rt::isInstanceOf(env, data, ClassNumber::qdSlide))
        rt::callMethod(env, self->toAtom(), "UpdateSlideContent", { data });
    rt::callMethod(env, loader, "Destroy");
    rt::setField(env, self, "m_oSlideLoader", nullObjectAtom);
}

void qxSlide_UpdateSlideContent(SpriteObject* self, Atom data, MethodEnv* env)
{
    Atom me = self->toAtom();
    callIfAny(env, data, "ParseXMLElements");
    Atom stub = slideField(env, self, "m_dataSlideStub");
    if (present(stub) && present(data) && stub != data)
        rt::setProperty(env, data, "interactions", rt::getProperty(env, stub, "interactions"));
    rt::setField(env, self, "m_dataSlide", data);
    callIfAny(env, slideField(env, self, "m_oEventController"), "UpdateEvents", { dataField(env, data, "events") });
    rt::callMethod(env, me, "UpdateSlideBaseData", { data });
    rt::setField(env, self, "m_bSlideDataLoaded", trueAtom);
    setInt(env, me, "m_nWaitCount", intField(env, me, "m_nWaitCount") + 1);
    Atom variables = dataField(env, data, "variables");
    if (present(variables))
        rt::callMethod(env, me, "InitVariableManager", { variables });
    Atom events = dataField(env, data, "events");
    if (present(events)) {
        rt::callMethod(env, me, "InitVariableEvents", { events });
        rt::callMethod(env, me, "InitPropertyEvents", { events });
    }
    rt::callMethod(env, me, "InitializeSlide");
    rt::callMethod(env, me, "CreateSlideObjects");
    rt::callMethod(env, me, "InitEvents");
    int32_t waiting = intField(env, me, "m_nWaitCount") - 1;
    setInt(env, me, "m_nWaitCount", waiting);
    if (waiting >= 1)
        return;
    rt::setField(env, self, "m_bObjectReady", trueAtom);
    dispatchReady(env, self);
}

void qxSlide_RemoveAppendedNodes(SpriteObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_bSlideDataLoaded", falseAtom);
    rt::setField(env, self, "m_dataSlide", slideField(env, self, "m_dataSlideStub"));
    rt::callMethod(env, self->toAtom(), "UpdateSlideBaseData", { slideField(env, self, "m_dataSlide") });
}

void qxSlide_CreateSlideObjects(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    rt::setField(env, self, "m_oCollisionManager",
        rt::construct(env, tapestry::course::classFor(tapestry::course::EngineRole::CollisionManager), { me }));
    rt::setField(env, self, "m_oCaptionManager",
        rt::construct(env, tapestry::course::classFor(tapestry::course::EngineRole::CaptionManager),
            { slideField(env, self, "m_oActionHandler"), me }));
    rt::callMethod(env, me, "CreateSlideBaseObjects");
    Atom data = slideField(env, self, "m_dataSlide");
    rt::callMethod(
        env, me, "CreateSlideLayers", { dataField(env, data, "slidelayers"), dataField(env, data, "importlayers") });
    if (!slideText(env, slideField(env, self, "m_strVideoZoom")).empty())
        rt::callMethod(env, me, "CreateZoomPanListener");
    rt::callMethod(env, me, "NotifyReady");
}

// ---- the display ----

void qxSlide_InitDisplay(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    rt::setField(env, self, "m_bTimelineComplete", falseAtom);
    Atom timeline = slideField(env, self, "m_oTimeline");
    Atom first = rt::construct(env, ClassNumber::qxChunk, { slideField(env, self, "m_strResumeData") });
    Atom second = rt::construct(env, ClassNumber::qxChunk, { rt::getProperty(env, first, "Remainder") });
    callIfAny(env, timeline, "SetResumeData", { rt::getProperty(env, second, "Data") });
    if (!slideFlag(env, self, "m_bResumeEnabled"))
        eachOf(env, slideField(env, self, "m_arrInteractions"), "ResetSlide");
    rt::callMethod(env, me, "ResetObjects");
    if (slideFlag(env, self, "m_bFirstShow")) {
        rt::callMethod(env, me, "ResetVariables");
        callIfAny(env, timeline, "PauseAnimation", { nullObjectAtom });
        callIfAny(env, timeline, "Reset");
    }
    rt::setField(env, self, "m_bFirstShow", falseAtom);
    callIfAny(env, globalClock(env), "AddAnimationManager", { slideField(env, self, "m_oActionAnimationManager") });
    callIfAny(env, timeline, "InitDisplay");
    callIfAny(env, slideField(env, self, "m_oActionAnimationManager"), "Reset");
    rt::callMethod(env, me, "RestoreResumeData");
}

void qxSlide_KillSlideDisplay(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!slideFlag(env, self, "m_bDisplayReady"))
        return;
    bool external = slideFlag(env, self, "m_bExternalSlideData");
    Atom animation = slideField(env, self, "m_animateAction");
    callIfAny(env, animation, "StopAnimation");
    for (const char* name : { "m_bSlideIn", "m_bDisplayReady", "m_bObjectReady" })
        rt::setField(env, self, name, falseAtom);
    Atom timeline = slideField(env, self, "m_oTimeline");
    if (external) {
        if (present(animation)) {
            unlisten(env, self, animation, "qx_animate_complete", "AnimationComplete");
            unlisten(env, self, animation, "qx_animate_start", "AnimationStart");
            rt::callMethod(env, animation, "Destroy");
        }
        rt::setField(env, self, "m_animateAction", nullObjectAtom);
        rt::setField(env, self, "m_arrOutside", nullObjectAtom);
        callIfAny(env, timeline, "Destroy");
    } else
        callIfAny(env, timeline, "KillTimeline");
    Atom manager = slideField(env, self, "m_oActionAnimationManager");
    callIfAny(env, manager, "Reset");
    callIfAny(env, globalClock(env), "RemoveAnimationManager", { manager });
    callIfAny(env, slideField(env, self, "m_oCaptionManager"), "Destroy");
    rt::setField(env, self, "m_oCaptionManager", nullObjectAtom);
    rt::callMethod(env, me, "DestroySlideObjects");
    rt::callMethod(env, me, "DestroySlideLayers");
    rt::callMethod(env, me, "RemoveChildObjects");
    Atom bg = slideField(env, self, "m_spBg");
    if (external) {
        callIfAny(env, bg, "Destroy");
        rt::setField(env, self, "m_spBg", nullObjectAtom);
    } else
        callIfAny(env, bg, "HideAllZoom", { rt::Ai(env, 0) });
    Atom variables = slideField(env, self, "m_oVariableManager");
    if (external) {
        callIfAny(env, variables, "Destroy");
        rt::setField(env, self, "m_oVariableManager", nullObjectAtom);
    } else
        callIfAny(env, variables, "ResetVariables");
    setInt(env, me, "m_nWaitCount", 0);
    if (external)
        rt::callMethod(env, me, "RemoveAppendedNodes");
    dispatchObjectEvent(env, me, "qx_object_destroyed");
}

void qxSlide_ReplaySlide(SpriteObject* self, bool replay, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!slideFlag(env, self, "m_bEnableReplay") || !slideFlag(env, self, "m_bSlideIn")
        || !rt::flag(env, me, "ObjectReady"))
        return;
    rt::callMethod(env, me, "BuildResumeData");
    callIfAny(env, slideField(env, self, "m_animateAction"), "StopAnimation");
    callIfAny(env, slideField(env, self, "m_oTimeline"), "KillTimeline");
    rt::callMethod(env, me, "ResetObjects");
    rt::callMethod(env, me, "HideAllSlideLayers", { nullObjectAtom, falseAtom });
    callIfAny(env, slideField(env, self, "m_spBg"), "HideAllZoom", { rt::Ai(env, 0) });
    rt::callMethod(env, me, "ResetVariables");
    Atom window = slideField(env, self, "m_oSlideWindow");
    Atom parent = rt::getProperty(env, me, "parent");
    if (present(parent))
        rt::callMethod(env, parent, "removeChild", { me });
    rt::setField(env, self, "m_bSlideIn", falseAtom);
    rt::callMethod(env, me, "ShowSlide", { nullObjectAtom, window, trueAtom });
    if (replay)
        dispatchPlain(env, me, "ReplayAudioPlaylistForSlide");
}

void qxSlide_SeekSlide(SpriteObject* self, int32_t time, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom presenter = slideField(env, self, "m_objPresentorVideo");
    if (slideFlag(env, self, "m_bEnableSeeking") && slideFlag(env, self, "m_bSlideIn")
        && rt::flag(env, me, "ObjectReady") && present(presenter)) {
        time = atomToInt32(rt::callMethod(env, presenter, "GetAdjustedPosition", { rt::Ai(env, time) }));
        rt::callMethod(env, presenter, "SeekMedia", { rt::Ai(env, time) });
    }
    tapestry::engine::callBase(env, self, Dispatch::qxSlideBase_SeekSlide, { rt::Ai(env, time) });
}

void qxSlide_PauseOnOpenWindow(SpriteObject* self, MethodEnv* env)
{
    if (slideFlag(env, self, "m_bSlideIn")) {
        rt::callMethod(env, self->toAtom(), "StoreInteractionResults");
        rt::setField(env, self, "m_bActive", falseAtom);
        tapestry::engine::callBase(env, self, Dispatch::qxSlideBase_PauseOnOpenWindow);
        eachOf(env, slideField(env, self, "m_arrActiveLayers"), "PauseOnOpenWindow");
        return;
    }
    tapestry::engine::callBase(env, self, Dispatch::qxSlideBase_PauseOnOpenWindow);
}

void qxSlide_ResumeOnCloseWindow(SpriteObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_bActive", trueAtom);
    tapestry::engine::callBase(env, self, Dispatch::qxSlideBase_ResumeOnCloseWindow);
    eachOf(env, slideField(env, self, "m_arrActiveLayers"), "ResumeOnCloseWindow");
}

void qxSlide_Reset(SpriteObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_nTotalSlideTime", rt::Ai(env, 0));
    tapestry::engine::callBase(env, self, Dispatch::qxSlideBase_Reset);
    rt::callMethod(env, self->toAtom(), "KillSlideDisplay");
}

void qxSlide_Destroy(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom animation = slideField(env, self, "m_animateAction");
    if (present(animation)) {
        rt::callMethod(env, animation, "StopAnimation");
        unlisten(env, self, animation, "qx_animate_complete", "AnimationComplete");
        unlisten(env, self, animation, "qx_animate_start", "AnimationStart");
        rt::callMethod(env, animation, "Destroy");
        rt::setField(env, self, "m_animateAction", nullObjectAtom);
    }
    rt::setField(env, self, "m_arrOutside", nullObjectAtom);
    callIfAny(env, slideField(env, self, "m_oTimeline"), "Destroy");
    eachOf(env, slideField(env, self, "m_arrInteractions"), "Destroy");
    rt::setField(env, self, "m_arrInteractions", nullObjectAtom);
    rt::callMethod(env, me, "DestroySlideObjects");
    Atom layers = slideField(env, self, "m_arrSlideLayers");
    for (uint32_t i = 0; present(layers) && i < rt::lengthOf(env, layers); ++i) {
        Atom layer = rt::itemOf(env, layers, i);
        if (!present(layer))
            continue;
        Atom parent = rt::getProperty(env, layer, "parent");
        if (present(parent))
            rt::callMethod(env, parent, "removeChild", { layer });
        rt::callMethod(env, layer, "Destroy");
    }
    if (present(layers)) {
        rt::setField(env, self, "m_arrSlideLayers", nullObjectAtom);
        rt::setField(env, self, "m_arrActiveLayers", nullObjectAtom);
        rt::setField(env, self, "m_bSlideLayersExist", falseAtom);
    }
    rt::callMethod(env, me, "RemoveChildObjects");
    // A slide destroyed while shown (its course closed) still has its caption manager, whose
    // per-frame update would otherwise outlive the course.
    callIfAny(env, slideField(env, self, "m_oCaptionManager"), "Destroy");
    rt::setField(env, self, "m_oCaptionManager", nullObjectAtom);
    callIfAny(env, slideField(env, self, "m_spBg"), "Destroy");
    rt::setField(env, self, "m_spBg", nullObjectAtom);
    callIfAny(env, slideField(env, self, "m_oVariableManager"), "Destroy");
    rt::setField(env, self, "m_oVariableManager", nullObjectAtom);
    setInt(env, me, "m_nWaitCount", 0);
    for (const char* name : { "m_oScene", "m_arrQuizOwners", "m_oVidContainer", "m_oSlideDraw", "m_spSlideLayers",
             "m_spDragLayer", "m_oSlideWindow", "m_oZoomPan", "m_spZoomPanVideoLayer", "m_oCurrentSlide",
             "m_oLastSlide", "m_oWaitingSlideInfo", "m_oSlideSpan" })
        rt::setField(env, self, name, nullObjectAtom);
    Atom stub = slideField(env, self, "m_dataSlideStub");
    callIfAny(env, slideField(env, self, "m_objPresentorVideo"), "Destroy");
    rt::setField(env, self, "m_objPresentorVideo", nullObjectAtom);
    // The stub is kept until the appended nodes are dropped, then cleared with the rest.
    rt::setField(env, self, "m_dataSlide", stub);
    rt::callMethod(env, me, "RemoveAppendedNodes");
    for (const char* name : { "m_dataSlide", "m_dataSlideStub", "m_oSlideLoader" })
        rt::setField(env, self, name, nullObjectAtom);
    dispatchObjectEvent(env, me, "qx_object_destroyed");
    if (debugMode(env, slideField(env, self, "m_oActionHandler")))
        dispatchPlain(env, me, "killdisplay");
    tapestry::engine::callBase(env, self, Dispatch::qxSlideBase_Destroy);
}

// ---- children ----

void qxSlide_RemoveChildObjects(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSlideBase_RemoveChildObjects);
    Atom questions = slideField(env, self, "m_arrInteractions");
    for (uint32_t i = 0; present(questions) && i < rt::lengthOf(env, questions); ++i)
        rt::callMethod(env, self->toAtom(), "AddChildObject", { rt::itemOf(env, questions, i) });
}

void qxSlide_AddToStage(SpriteObject* self, BaseObject* objectObject, MethodEnv* env)
{
    Atom object = objectObject ? objectObject->toAtom() : nullObjectAtom;
    if (!present(object))
        return;
    std::u16string zoomId = slideText(env, slideField(env, self, "m_strVideoZoom"));
    if (!zoomId.empty() && slideText(env, rt::getProperty(env, object, "Id")) == zoomId) {
        if (slideText(env, rt::getProperty(env, object, "ObjectState")) != u"_hidden")
            rt::callMethod(env, slideField(env, self, "m_spZoomPanVideoLayer"), "addChild", { object });
        return;
    }
    tapestry::engine::callBase(env, self, Dispatch::qxSlideBase_AddToStage, { object });
}

// The slide's resume text is built and read in SlideResume.cpp.

// ---- accessors and frame events ----

String* qxSlide_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxSlideBase_ObjectType_get);
    return rt::newText(env, slideText(env, base) + u"/slide");
}
bool qxSlide_Active_get(SpriteObject* self, MethodEnv* env) { return slideFlag(env, self, "m_bActive"); }
// Ready once its objects are and its full data is present.
bool qxSlide_ObjectReady_get(SpriteObject* self, MethodEnv* env)
{
    return slideFlag(env, self, "m_bObjectReady") && slideFlag(env, self, "m_bSlideDataLoaded");
}
// A slide of a slide draw preloads under its own id; any other as every slide base does.
String* qxSlide_PreloadingId_get(SpriteObject* self, MethodEnv* env)
{
    if (present(slideField(env, self, "m_oSlideDraw")))
        return rt::textOrNull(env, rt::getProperty(env, self->toAtom(), "Id"));
    return rt::textOrNull(env, tapestry::engine::callBase(env, self, Dispatch::qxSlideBase_PreloadingId_get));
}
// Nothing of the display is ready while the slide holds only its stub data.
bool qxSlide_DisplayReady_get(SpriteObject* self, MethodEnv* env)
{
    return slideFlag(env, self, "m_bSlideDataLoaded")
        && atomToBoolean(tapestry::engine::callBase(env, self, Dispatch::qxSlideBase_DisplayReady_get));
}
// While zoomed the slide turns about the zoom centre.
double qxSlide_RotateXPos_get(SpriteObject* self, MethodEnv* env)
{
    if (slideFlag(env, self, "m_bZoomed"))
        return rt::toNumber(slideField(env, self, "m_nZoomX"));
    return rt::toNumber(tapestry::engine::callBase(env, self, Dispatch::qxSprite_RotateXPos_get));
}
double qxSlide_RotateYPos_get(SpriteObject* self, MethodEnv* env)
{
    if (slideFlag(env, self, "m_bZoomed"))
        return rt::toNumber(slideField(env, self, "m_nZoomY"));
    return rt::toNumber(tapestry::engine::callBase(env, self, Dispatch::qxSprite_RotateYPos_get));
}
SpriteObject* qxSlide_GetCaptionLayer(SpriteObject* self, MethodEnv* env)
{
    return rt::objectOf<SpriteObject>(slideField(env, self, "m_spCaptionLayer"));
}
void qxSlide_RegisterCaptionObject(SpriteObject* self, Atom media, String* data, MethodEnv* env)
{
    callIfAny(env, slideField(env, self, "m_oCaptionManager"), "RegisterCaptionObject", { media, rt::A(data) });
}
bool qxSlide_HasCaptions(SpriteObject* self, MethodEnv* env)
{
    Atom manager = slideField(env, self, "m_oCaptionManager");
    return present(manager) && mvmplus::atomToBoolean(rt::callMethod(env, manager, "HasCaptions"));
}
double qxSlide_width_get(SpriteObject* self, MethodEnv* env)
{
    return rt::toNumber(dataField(env, slideField(env, self, "m_dataSlide"), "width"));
}
double qxSlide_height_get(SpriteObject* self, MethodEnv* env)
{
    return rt::toNumber(dataField(env, slideField(env, self, "m_dataSlide"), "height"));
}
bool qxSlide_IsAccessible(SpriteObject* self, MethodEnv* env)
{
    return intField(env, self->toAtom(), "m_nModalCount") == 0;
}
String* qxSlide_GlobalIndex_get(SpriteObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, slideField(env, self, "m_strGlobalIndex"));
}
// The handler keeps every slide under its index key; a slide of a draw is registered when the draw
// hands it its key.
void qxSlide_GlobalIndex_set(SpriteObject* self, String* value, MethodEnv* env)
{
    rt::setField(env, self, "m_strGlobalIndex", rt::A(value));
    Atom handler = slideField(env, self, "m_oActionHandler");
    if (present(handler) && rt::hasPublicMember(env, handler, rt::newText(env, "UpdateGlobalIndex")))
        rt::callMethod(env, handler, "UpdateGlobalIndex", { rt::A(value), self->toAtom() });
}
Atom qxSlide_LastSlide_get(SpriteObject* self, MethodEnv* env) { return slideField(env, self, "m_oLastSlide"); }
bool qxSlide_PauseOnIn_get(SpriteObject* self, MethodEnv* env) { return slideFlag(env, self, "m_bPauseOnIn"); }
void qxSlide_PauseOnIn_set(SpriteObject* self, bool value, MethodEnv* env)
{
    rt::setField(env, self, "m_bPauseOnIn", rt::A(value));
}
Atom qxSlide_WaitingSlideInfo_get(SpriteObject* self, MethodEnv* env)
{
    return slideField(env, self, "m_oWaitingSlideInfo");
}
void qxSlide_WaitingSlideInfo_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    rt::setField(env, self, "m_oWaitingSlideInfo", value);
}
String* qxSlide_Title_get(SpriteObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, slideField(env, self, "m_strTitle"));
}
bool qxSlide_SlideLock_get(SpriteObject* self, MethodEnv* env) { return slideFlag(env, self, "m_bSlideLock"); }
double qxSlide_NavIndex_get(SpriteObject* self, MethodEnv* env)
{
    return rt::toNumber(slideField(env, self, "m_nNavIndex"));
}
void qxSlide_NavIndex_set(SpriteObject* self, double value, MethodEnv* env)
{
    rt::setField(env, self, "m_nNavIndex", rt::num(env, value));
}
bool qxSlide_TrackViews_get(SpriteObject* self, MethodEnv* env) { return slideFlag(env, self, "m_bTrackViews"); }
EventDispatcherObject* qxSlide_SlideDraw_get(SpriteObject* self, MethodEnv* env)
{
    return static_cast<EventDispatcherObject*>(
        rt::coerceToCourseClass(env, slideField(env, self, "m_oSlideDraw"), ClassNumber::qxSlideDraw));
}
Atom qxSlide_Scene_get(SpriteObject* self, MethodEnv* env) { return slideField(env, self, "m_oScene"); }
// Viewed as the course's view table has it, under the slide's index key.
bool qxSlide_Viewed_get(SpriteObject* self, MethodEnv* env)
{
    Atom handler = slideField(env, self, "m_oActionHandler");
    if (!present(handler) || !rt::hasPublicMember(env, handler, rt::newText(env, "GetViewed")))
        return slideFlag(env, self, "m_bViewed");
    return atomToBoolean(rt::callMethod(env, handler, "GetViewed", { slideField(env, self, "m_strGlobalIndex") }));
}
bool qxSlide_ScrollEnabled_get(SpriteObject* self, MethodEnv* env)
{
    return atomToBoolean(dataField(env, slideField(env, self, "m_dataSlide"), "scrolling"));
}
bool qxSlide_IsSlideBankSlide_get(SpriteObject* self, MethodEnv* env)
{
    return present(slideField(env, self, "m_oSlideDraw"));
}
// The slide before this one in its window's history, as a reference from the player's scope.
String* qxSlide_PrevSlideId_get(SpriteObject* self, MethodEnv* env)
{
    Atom scopes = rt::courseClass(env, ClassNumber::qxObjectSprite)->toAtom();
    Atom window = slideField(env, self, "m_oSlideWindow");
    Atom previous
        = present(window) ? rt::callMethod(env, window, "GetPrevHistorySlide", { falseAtom }) : nullObjectAtom;
    if (!present(previous))
        return rt::newText(env, slideText(env, rt::getProperty(env, scopes, "SCOPE_INVALID")));
    return rt::newText(env,
        slideText(env, rt::getProperty(env, scopes, "SCOPE_PLAYER")) + u"."
            + slideText(env, rt::getProperty(env, previous, "AbsoluteId")));
}
bool qxSlide_ShowMenuResultIcon_get(SpriteObject* self, MethodEnv* env)
{
    return slideFlag(env, self, "m_bShowMenuResultIcon");
}
bool qxSlide_ShowInMenu_get(SpriteObject* self, MethodEnv* env) { return slideFlag(env, self, "m_bShowInMenu"); }
void qxSlide_ShowInMenu_set(SpriteObject* self, bool value, MethodEnv* env)
{
    rt::setField(env, self, "m_bShowInMenu", rt::A(value));
}

namespace {

// The sum of a number the slide's questions answer; 0 without questions.
double sumOverQuestions(MethodEnv* env, SpriteObject* self, const char* name)
{
    Atom questions = slideField(env, self, "m_arrInteractions");
    double sum = 0;
    for (uint32_t i = 0; present(questions) && i < rt::lengthOf(env, questions); ++i)
        sum += rt::toNumber(rt::getProperty(env, rt::itemOf(env, questions, i), name));
    return sum;
}

} // namespace

bool qxSlide_HasInteractions_get(SpriteObject* self, MethodEnv* env)
{
    Atom questions = slideField(env, self, "m_arrInteractions");
    return present(questions) && rt::lengthOf(env, questions) > 0;
}
double qxSlide_MaxPoints_get(SpriteObject* self, MethodEnv* env) { return sumOverQuestions(env, self, "MaxScore"); }
double qxSlide_PointsAwarded_get(SpriteObject* self, MethodEnv* env) { return sumOverQuestions(env, self, "Score"); }
String* qxSlide_Status_get(SpriteObject* self, MethodEnv* env)
{
    Atom questions = slideField(env, self, "m_arrInteractions");
    if (!present(questions) || rt::lengthOf(env, questions) == 0)
        return rt::newText(env, "");
    return rt::newText(env, rt::textOf(env, rt::getProperty(env, rt::itemOf(env, questions, 0), "Status")));
}
// Every question answered (true for none); false without a question list.
bool qxSlide_Answered_get(SpriteObject* self, MethodEnv* env)
{
    Atom questions = slideField(env, self, "m_arrInteractions");
    if (!present(questions))
        return false;
    for (uint32_t i = 0; i < rt::lengthOf(env, questions); ++i) {
        if (!atomToBoolean(rt::getProperty(env, rt::itemOf(env, questions, i), "Answered")))
            return false;
    }
    return true;
}
String* qxSlide_ViewGroupId_get(SpriteObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, slideField(env, self, "m_strViewGroupId"));
}
String* qxSlide_HistoryGroup_get(SpriteObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, slideField(env, self, "m_strHistoryGroup"));
}
bool qxSlide_HasExternalData_get(SpriteObject* self, MethodEnv* env)
{
    return slideFlag(env, self, "m_bExternalSlideData");
}
String* qxSlide_SlideDataUrl_get(SpriteObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, slideField(env, self, "m_strDataUrl"));
}
String* qxSlide_WindowId_get(SpriteObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, slideField(env, self, "m_strCurrentWindow"));
}
void qxSlide_WindowId_set(SpriteObject* self, String* value, MethodEnv* env)
{
    rt::setField(env, self, "m_strCurrentWindow", rt::A(value));
}
EventDispatcherObject* qxSlide_Window_get(SpriteObject* self, MethodEnv* env)
{
    return static_cast<EventDispatcherObject*>(
        rt::coerceToCourseClass(env, slideField(env, self, "m_oSlideWindow"), ClassNumber::qxWindow));
}

} // namespace mvmplus::courseplayer::compiled
