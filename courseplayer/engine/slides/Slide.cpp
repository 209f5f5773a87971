// qxSlide: construction from its data (the index key, the copied fields, the display layers), the
// loading of slide data kept in a file of its own, the building of its objects and layers, the
// display prepared on every show and torn down again, replay, seeking, pausing under other
// windows, reset and destruction.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/animation/Ids/qxAnimationManager.h"
#include "generated/courseplayer/animation/Ids/qxZoomPan.h"
#include "generated/courseplayer/engine/Ids/qxBackground.h"
#include "generated/courseplayer/engine/Ids/qxGlobalClock.h"
#include "generated/courseplayer/engine/Ids/qxIStageObject.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxScene.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideDraw.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxTimeline.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxSlide.h"
#include "generated/courseplayer/engine/Slots/qxSlideBase.h"
#include "generated/courseplayer/engine/qxSlide.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/model/Ids/qdDisplayObject.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/model/Slots/qdDisplayObject.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/model/Slots/qdSlide.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using namespace tapestry::slides;
using tapestry::EventDispatcherObject;
using tapestry::SpriteObject;

// Reads a missing value as empty text, so callers need one empty() test for both an absent field
// and a blank one.
std::u16string slideText(MethodEnv* env, Atom value) { return present(value) ? kit::textOf(env, value) : u""; }
Atom newSprite(MethodEnv* env) { return kit::construct(env, api::Type::Sprite); }
double xmlVersion(MethodEnv* env) { return kit::statics<qxUtilsClassSlots>(env)->XMLVersion; }
Atom globalClock(MethodEnv* env) { return kit::statics<qxUtilsClassSlots>(env)->GlobalClock; }

// Meant for calls made for their effect: a null target is passed over without notice, and whatever
// the method returns is dropped.
template <class Method, class... Args> void callIfAny(MethodEnv* env, Atom target, const Method& method, Args... args)
{
    if (present(target))
        kit::call(env, method, target, args...);
}

// A null list counts as empty and null items are passed over. The length is read again on each
// pass, so a list shortened by one of the called methods is not read past its end.
template <class Method, class... Args> void eachOf(MethodEnv* env, Atom list, const Method& method, Args... args)
{
    for (uint32_t i = 0; present(list) && i < kit::lengthOf(env, list); ++i)
        callIfAny(env, kit::itemOf(env, list, i), method, args...);
}

// The members of the rooms above (the questions, the caption manager, the presenter's video), by
// their names.
void callAboveIfAny(MethodEnv* env, Atom target, const char* name)
{
    if (present(target))
        kit::callAbove(env, target, name);
}

// The same walk as eachOf, but the member is found by its name at run time, so a misspelt name is
// not caught when this is built.
void eachAbove(MethodEnv* env, Atom list, const char* name)
{
    for (uint32_t i = 0; present(list) && i < kit::lengthOf(env, list); ++i)
        callAboveIfAny(env, kit::itemOf(env, list, i), name);
}

} // namespace

// The event name is kept in the class's static slots, so it is stored once here and not in the
// instance constructor.
void qxSlide_classInit(ClassClosure* self, MethodEnv* env)
{
    kit::storeString(self, &kit::classSlots<qxSlideClassSlots>(self)->EVT_SLIDE_POSITION_CHANGED,
        kit::newText(env, "qx_slide_position_changed"));
}

// Sets the slide's own fields first, then runs the base constructor, creates the questions, copies
// the settings from the data and adds the display layers. What follows depends on the data: a
// slide whose data is complete is initialized at once, any other waits for InitSlideObjectData.
void qxSlide_constructor(SpriteObject* self, Atom handler, Atom data, Atom parent, MethodEnv* env)
{
    Atom me = self->toAtom();
    // Each field gets its starting value before the base constructor runs, so a method of this
    // class called from there finds set values.
    slideFields(env, self)->m_bSlideLayersExist = false;
    slideFields(env, self)->m_bSlideLayerResume = false;
    slideFields(env, self)->m_bSlideDataLoading = false;
    slideFields(env, self)->m_bSlideLock = false;
    slideFields(env, self)->m_bViewed = false;
    slideFields(env, self)->m_bSkipReview = false;
    slideFields(env, self)->m_bShowInMenu = false;
    slideFields(env, self)->m_bShowMenuResultIcon = false;
    slideFields(env, self)->m_bActive = false;
    slideFields(env, self)->m_bZoomed = false;
    slideFields(env, self)->m_bSlideDataLoaded = false;
    slideFields(env, self)->m_bExternalSlideData = false;
    slideFields(env, self)->m_bWipeOut = false;
    slideFields(env, self)->m_bFrame = true;
    // This holds only until the data is read further down, where trackviews replaces it; a field
    // that is absent there turns it off.
    slideFields(env, self)->m_bTrackViews = true;
    // InitDisplay tests and clears this, so that the first show alone resets the variables and
    // rewinds the timeline there.
    slideFields(env, self)->m_bFirstShow = true;
    kit::storeObject(self, &slideFields(env, self)->m_arrInteractions, nullptr);
    kit::storeObject(self, &slideFields(env, self)->m_arrSlideLayers, nullptr);
    kit::storeObject(self, &slideFields(env, self)->m_arrActiveLayers, nullptr);
    kit::storeAtom(self, &slideFields(env, self)->m_oScene, nullObjectAtom);
    kit::storeObject(self, &slideFields(env, self)->m_arrQuizOwners, nullptr);
    kit::storeAtom(self, &slideFields(env, self)->m_oVidContainer, nullObjectAtom);
    kit::storeAtom(self, &slideFields(env, self)->m_objPresentorVideo, nullObjectAtom);
    kit::storeAtom(self, &slideFields(env, self)->m_oSlideDraw, nullObjectAtom);
    kit::storeObject(self, &slideFields(env, self)->m_spSlideLayers, nullptr);
    kit::storeObject(self, &slideFields(env, self)->m_spCaptionLayer, nullptr);
    kit::storeObject(self, &slideFields(env, self)->m_spDragLayer, nullptr);
    kit::storeAtom(self, &slideFields(env, self)->m_oSlideWindow, nullObjectAtom);
    kit::storeObject(self, &slideFields(env, self)->m_oZoomPan, nullptr);
    kit::storeObject(self, &slideFields(env, self)->m_spZoomPanVideoLayer, nullptr);
    kit::storeAtom(self, &slideFields(env, self)->m_oCurrentSlide, nullObjectAtom);
    kit::storeAtom(self, &slideFields(env, self)->m_oLastSlide, nullObjectAtom);
    kit::storeAtom(self, &slideFields(env, self)->m_oWaitingSlideInfo, nullObjectAtom);
    kit::storeAtom(self, &slideFields(env, self)->m_oSlideSpan, nullObjectAtom);
    kit::storeAtom(self, &slideFields(env, self)->m_oSlideLoader, nullObjectAtom);
    kit::storeAtom(self, &slideFields(env, self)->m_oCollisionManager, nullObjectAtom);
    kit::storeAtom(self, &slideFields(env, self)->m_oCaptionManager, nullObjectAtom);
    slideFields(env, self)->m_nDrawIndex = -1;
    slideFields(env, self)->m_nPauseCount = 0;
    slideFields(env, self)->m_nTopLayerDepth = 1024;
    slideFields(env, self)->m_nBottomLayerDepth = -1;
    slideFields(env, self)->m_nStartingSeekPos = 0;
    slideFields(env, self)->m_nNavIndex = -1;
    slideFields(env, self)->m_nZoomX = 0;
    slideFields(env, self)->m_nZoomY = 0;
    slideFields(env, self)->m_nZoomScaleX = 1;
    slideFields(env, self)->m_nZoomScaleY = 1;
    slideFields(env, self)->m_nSlideScale = 1;
    slideFields(env, self)->m_nSlideElapsedTime = static_cast<uint32_t>(0);
    slideFields(env, self)->m_nSlideStartTime = static_cast<uint32_t>(0);
    slideFields(env, self)->m_nTotalSlideTime = static_cast<uint32_t>(0);
    kit::storeString(self, &slideFields(env, self)->m_strCurrentWindow, kit::newText(env, "_frame"));
    // This text remains the index key until the handler hands out another one below or
    // GlobalIndex_set replaces it.
    kit::storeString(self, &slideFields(env, self)->m_strGlobalIndex, kit::newText(env, "i-1"));
    kit::storeString(self, &slideFields(env, self)->m_strHistoryData, kit::newText(env, ""));
    kit::storeString(self, &slideFields(env, self)->m_strViewGroupId, kit::newText(env, ""));
    kit::storeString(self, &slideFields(env, self)->m_strHistoryGroup, kit::newText(env, ""));
    kit::storeString(self, &slideFields(env, self)->m_strGlobalAudioId, kit::newText(env, ""));
    kit::storeString(self, &slideFields(env, self)->m_strTitle, kit::newText(env, ""));
    kit::storeString(self, &slideFields(env, self)->m_strVideoZoom, kit::newText(env, ""));
    kit::storeString(self, &slideFields(env, self)->m_strDataUrl, kit::newText(env, ""));
    kit::store(self, &slideFields(env, self)->m_ptSlideOffset,
        kit::construct(env, api::Type::Point, kit::num(env, 0), kit::num(env, 0)));
    // Stub and full data begin as the same object. UpdateSlideContent later replaces m_dataSlide
    // alone, and RemoveAppendedNodes uses the stub to go back, so the stub must stay unchanged
    // until Destroy.
    kit::storeCoerced(self, &slideFields(env, self)->m_dataSlideStub, data);
    kit::storeCoerced(self, &slideFields(env, self)->m_dataSlide, data);
    // The parent is either a scene or a slide draw, and only one of the two fields is filled. With
    // another kind of parent, or none, both stay null and the slide is treated as one outside a
    // draw.
    bool underDraw = false;
    if (present(parent) && kit::isA(env, parent, Type::qxScene))
        kit::storeCoerced(self, &slideFields(env, self)->m_oScene, parent);
    else if (present(parent) && kit::isA(env, parent, Type::qxSlideDraw)) {
        kit::storeCoerced(self, &slideFields(env, self)->m_oSlideDraw, parent);
        underDraw = true;
    }
    kit::constructBase(env, self, { handler, data, parent, falseAtom });
    // The slide begins as its own owner and its own topmost layer. These are fields of the base,
    // so they are set after its constructor, which then cannot replace them.
    kit::storeCoerced(self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oSlideOwner, me);
    kit::storeCoerced(self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTopMostLayer, me);
    // A slide under a draw does not take a key here, since it is given one through
    // GlobalIndex_set. The handler is first asked whether it has the method, and without it the
    // starting key stays.
    if (!underDraw && present(handler) && kit::answers(env, Member::qxActionHandler_GetNextGlobalSlideIndex, handler))
        kit::storeString(self, &slideFields(env, self)->m_strGlobalIndex,
            kit::textOrNull(env, kit::call(env, Member::qxActionHandler_GetNextGlobalSlideIndex, handler, me)));
    // Questions belong to the slide and not to its display: they are created once here, survive
    // KillSlideDisplay and are released only in Destroy. Several methods below depend on this,
    // above all RemoveChildObjects and UpdateSlideContent.
    kit::call(env, Member::qxSlide_CreateInteractions, me);
    slideFields(env, self)->m_bTrackViews
        = atomToBoolean(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, trackviews)));
    std::u16string viewGroup
        = slideText(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, viewgroupid)));
    // Without a view group in the data the slide forms a group under its own id: a slide with the
    // id "a" and no viewgroupid gets the group "a", while one with viewgroupid "g" gets "g".
    kit::storeString(self, &slideFields(env, self)->m_strViewGroupId,
        kit::textOrNull(
            env, viewGroup.empty() ? kit::get(env, Member::qxObjectSprite_Id, me) : kit::textAtom(env, viewGroup)));
    kit::storeString(self, &slideFields(env, self)->m_strTitle,
        kit::newText(env, slideText(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, title)))));
    kit::storeString(self, &slideFields(env, self)->m_strHistoryGroup,
        kit::newText(
            env, slideText(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, historygroupid)))));
    kit::storeString(self, &slideFields(env, self)->m_strGlobalAudioId,
        kit::newText(
            env, slideText(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, globalaudioid)))));
    slideFields(env, self)->m_bSlideLock
        = atomToBoolean(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, slidelock)));
    // Whatever the data holds replaces the starting -1, so that value cannot be relied on after
    // construction.
    slideFields(env, self)->m_nNavIndex
        = kit::toNumber(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, navindex)));
    slideFields(env, self)->m_bShowMenuResultIcon
        = atomToBoolean(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, showmenuresulticon)));
    std::u16string videoZoom
        = slideText(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, videozoom)));
    kit::storeString(self, &slideFields(env, self)->m_strVideoZoom, kit::newText(env, videoZoom));
    // This layer exists only when an object is named for video zoom, and AddToStage puts just that
    // object into it. It is added before InitSlideBase and the three layers below, and since later
    // children are drawn over earlier ones, it lies beneath them.
    if (!videoZoom.empty()) {
        Atom layer = newSprite(env);
        kit::store(self, &slideFields(env, self)->m_spZoomPanVideoLayer, layer);
        kit::call(env, Member::qxSprite_addChild, me, layer);
    }
    kit::call(env, Member::qxSlideBase_InitSlideBase, me);
    {
        // The three layers are stacked by the order in which they are added: slide layers lowest,
        // the drag layer above them and captions on top. Changing the order of these blocks
        // changes what covers what.
        Atom layer = newSprite(env);
        kit::store(self, &slideFields(env, self)->m_spSlideLayers, layer);
        kit::call(env, Member::qxSprite_addChild, me, layer);
        // Turning mouseEnabled off stops the container itself from being a mouse target, while the
        // objects inside it can still be clicked.
        kit::set(env, api::Member::InteractiveObject_mouseEnabled, layer, falseAtom);
    }
    {
        Atom layer = newSprite(env);
        kit::store(self, &slideFields(env, self)->m_spDragLayer, layer);
        kit::call(env, Member::qxSprite_addChild, me, layer);
        kit::set(env, api::Member::InteractiveObject_mouseEnabled, layer, falseAtom);
    }
    {
        Atom layer = newSprite(env);
        kit::store(self, &slideFields(env, self)->m_spCaptionLayer, layer);
        kit::call(env, Member::qxSprite_addChild, me, layer);
        kit::set(env, api::Member::InteractiveObject_mouseEnabled, layer, falseAtom);
    }
    // The caption layer goes further than the other two: its children are shut off from the mouse
    // as well, so a caption drawn over a button does not take the button's clicks.
    kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, kit::A(slideFields(env, self)->m_spCaptionLayer),
        falseAtom);
    std::u16string url = slideText(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, iosurl)));
    kit::storeString(self, &slideFields(env, self)->m_strDataUrl, kit::newText(env, url));
    // A slide counts as external exactly when its data names a file. This is decided once here,
    // and KillSlideDisplay and InitSlideObjectData follow it from then on.
    slideFields(env, self)->m_bExternalSlideData = !url.empty();
    // Three cases meet here. With no url and version 1.2 or later the data is already complete.
    // With no url and version 1.1, say, InitSlideObjectData has to parse the elements first. With
    // a url the file has to be loaded, whatever the version.
    if (url.empty() && xmlVersion(env) >= 1.2) {
        slideFields(env, self)->m_bSlideDataLoaded = true;
        kit::call(env, Member::qxSlide_InitializeSlide, me);
    }
}

void qxSlide_InitializeSlide(SpriteObject* self, MethodEnv* env)
{
    // Runs once for each set of data: from the constructor when the data is complete, otherwise
    // from UpdateSlideContent. An external slide drops its data whenever its display is killed, so
    // it comes through here again after each load and gets a new zoom and pan object.
    kit::callSuper(env, Member::qxSlideBase_InitializeSlide, self);
    kit::store(self, &slideFields(env, self)->m_oZoomPan, kit::construct(env, Type::qxZoomPan, self->toAtom()));
}

// ---- the slide's data ----

void qxSlide_InitSlideObjectData(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    // The entry point for building the slide's contents, which may be called repeatedly. A display
    // that is ready or a load under way ends the call; loaded data is built from at once;
    // otherwise the data is fetched or parsed first, and UpdateSlideContent goes on to the
    // building.
    if (kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bDisplayReady)
        return;
    if (slideFields(env, self)->m_bSlideDataLoaded) {
        kit::call(env, Member::qxSlide_CreateSlideObjects, me);
        return;
    }
    // A second call during a load must not start another loader, since the new one would take the
    // place of the first in m_oSlideLoader.
    if (slideFields(env, self)->m_bSlideDataLoading)
        return;
    // Loading ends in an event, so callers cannot count on any objects existing when this returns.
    // The work continues in HandleLoadComplete.
    if (slideFields(env, self)->m_bExternalSlideData) {
        kit::call(env, Member::qxSlide_LoadSlideData, me);
        return;
    }
    // Only data before version 1.2 without a file gets this far, because the constructor has
    // already marked the newer kind as loaded. Stub and full data stay the same object in this
    // case.
    if (xmlVersion(env) < 1.2) {
        slideFields(env, self)->m_bSlideDataLoaded = true;
        Atom data = slideFields(env, self)->m_dataSlide;
        callIfAny(env, data, Member::qdSlide_ParseXMLElements);
        kit::call(env, Member::qxSlide_UpdateSlideContent, me, data);
    }
}

void qxSlide_LoadSlideData(SpriteObject* self, MethodEnv* env)
{
    // Raised before the load starts. HandleLoadComplete lowers it, so if completion came during
    // the Load call, raising it afterwards would leave it set and block each later attempt.
    slideFields(env, self)->m_bSlideDataLoading = true;
    Atom loader = kit::construct(env, Type::qxDataLoader, kit::A(slideFields(env, self)->m_strDataUrl),
        kit::textAtom(env, "gz"), kit::classOf(env, Type::qdSlide)->toAtom(), trueAtom);
    // The loader is stored and listened to before Load is called: the handler takes it from this
    // field and gives up when the field is null.
    kit::storeCoerced(self, &slideFields(env, self)->m_oSlideLoader, loader);
    kit::call(env, api::Member::IEventDispatcher_addEventListener, loader, kit::textAtom(env, "evt_load_complete"),
        handlerOf(env, self, Member::qxSlide_HandleLoadComplete));
    kit::call(env, Member::qxDataLoader_Load, loader);
}

void qxSlide_HandleLoadComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = slideFields(env, self)->m_oSlideLoader;
    // Destroy clears this field, so a completion that arrives after the slide has been destroyed
    // ends here and builds nothing.
    if (!present(loader))
        return;
    kit::call(env, api::Member::EventDispatcher_removeEventListener, loader, kit::textAtom(env, "evt_load_complete"),
        handlerOf(env, self, Member::qxSlide_HandleLoadComplete));
    // Lowered for success and failure alike. After a failed load the slide still counts as not
    // loaded, so the next InitSlideObjectData can try the file again.
    slideFields(env, self)->m_bSlideDataLoading = false;
    Atom data = kit::get(env, Member::qxDataLoader_Data, loader);
    // Success alone is not enough, the result must also be a qdSlide. In any other case the slide
    // keeps its stub, and both ObjectReady and DisplayReady go on answering false.
    if (atomToBoolean(kit::get(env, Member::qxDataLoader_LoadSuccess, loader))
        && kit::isInstanceOf(env, data, ClassNumber::qdSlide))
        kit::call(env, Member::qxSlide_UpdateSlideContent, self->toAtom(), data);
    // The data was taken from the loader above, before the loader is destroyed, and
    // UpdateSlideContent has finished with it by now.
    kit::call(env, Member::qxDataLoader_Destroy, loader);
    kit::storeAtom(self, &slideFields(env, self)->m_oSlideLoader, nullObjectAtom);
}

void qxSlide_UpdateSlideContent(SpriteObject* self, Atom data, MethodEnv* env)
{
    // Puts newly available data in place of the old and brings the slide up to it: fields and
    // events first, then the variable manager, the objects and layers, and at the end the ready
    // state. Both the external and the older inline route end here.
    Atom me = self->toAtom();
    // Parsing comes first because everything below reads fields of this data.
    callIfAny(env, data, Member::qdSlide_ParseXMLElements);
    Atom stub = slideFields(env, self)->m_dataSlideStub;
    // The questions were created with the slide, from the stub, and are not created again. The
    // loaded data therefore takes over the stub's list of interactions, so that both describe the
    // questions that really exist. When stub and data are one object there is nothing to copy.
    if (present(stub) && present(data) && stub != data)
        kit::setFieldOf(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, interactions),
            kit::fieldOf(env, stub, TAPESTRY_SLOT(qdSlideInstanceSlots, interactions)));
    kit::storeCoerced(self, &slideFields(env, self)->m_dataSlide, data);
    // The event controller made with the slide was given the stub's events, so an existing one is
    // switched to those of the new data.
    callIfAny(env, kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oEventController,
        Member::qxEventController_UpdateEvents,
        kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjectInstanceSlots, events)));
    kit::call(env, Member::qxSlideBase_UpdateSlideBaseData, me, data);
    slideFields(env, self)->m_bSlideDataLoaded = true;
    // One wait is held for the length of the build, so the count cannot fall to zero through the
    // objects' own waits while others are still to be created. The matching decrement is below,
    // and every path between the two must reach it.
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_nWaitCount
        = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_nWaitCount + 1;
    Atom variables = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjectInstanceSlots, variables));
    // KillSlideDisplay destroys the variable manager of an external slide, so it has to be set up
    // again after each load, ahead of the events that follow.
    if (present(variables))
        kit::call(env, Member::qxObjectSprite_InitVariableManager, me, variables);
    Atom events = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjectInstanceSlots, events));
    if (present(events)) {
        kit::call(env, Member::qxObjectSprite_InitVariableEvents, me, events);
        kit::call(env, Member::qxObjectSprite_InitPropertyEvents, me, events);
    }
    // The order matters: the slide is initialized, then its objects and layers are created, and
    // the events are set up last, when the objects they may refer to exist.
    kit::call(env, Member::qxSlide_InitializeSlide, me);
    kit::call(env, Member::qxSlide_CreateSlideObjects, me);
    kit::call(env, Member::qxObjectSprite_InitEvents, me);
    // Gives back the wait taken above. Starting from 0, a build that leaves nothing waiting goes
    // 0, 1, 0 and the slide is ready; one in which two objects still wait goes 0, 1, 3, 2 and
    // returns without announcing anything.
    int32_t waiting = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_nWaitCount - 1;
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_nWaitCount = waiting;
    if (waiting >= 1)
        return;
    // Set before the event goes out, so a listener that asks for ObjectReady in its handler
    // already gets true.
    kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_bObjectReady = true;
    dispatchReady(env, self);
}

void qxSlide_RemoveAppendedNodes(SpriteObject* self, MethodEnv* env)
{
    // Turns an external slide back into its stub. With the loaded flag down, the next
    // InitSlideObjectData fetches the file again, and the base must be pointed at the stub too, or
    // it would go on using the dropped data.
    slideFields(env, self)->m_bSlideDataLoaded = false;
    kit::storeCoerced(self, &slideFields(env, self)->m_dataSlide, slideFields(env, self)->m_dataSlideStub);
    kit::call(env, Member::qxSlideBase_UpdateSlideBaseData, self->toAtom(), slideFields(env, self)->m_dataSlide);
}

void qxSlide_CreateSlideObjects(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    // Both managers are made anew for each build and are given this slide. Their classes are
    // looked up by role and not by a type number, as they belong to the rooms above the engine.
    kit::storeAtom(self, &slideFields(env, self)->m_oCollisionManager,
        kit::construct(env, tapestry::course::classFor(tapestry::course::EngineRole::CollisionManager), { me }));
    // The caption manager has to exist before objects and layers are created, since
    // RegisterCaptionObject drops a registration that arrives while there is none.
    kit::storeAtom(self, &slideFields(env, self)->m_oCaptionManager,
        kit::construct(env, tapestry::course::classFor(tapestry::course::EngineRole::CaptionManager),
            { kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler, me }));
    kit::call(env, Member::qxSlideBase_CreateSlideBaseObjects, me);
    Atom data = slideFields(env, self)->m_dataSlide;
    // The slide's own layers and the imported ones are handed over together, after the base
    // objects have been made.
    kit::call(env, Member::qxSlide_CreateSlideLayers, me,
        kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, slidelayers)),
        kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, importlayers)));
    // The same text decided in the constructor whether the video zoom layer exists, so the
    // listener and the layer are either both present or both absent.
    if (!slideText(env, kit::A(slideFields(env, self)->m_strVideoZoom)).empty())
        kit::call(env, Member::qxSlide_CreateZoomPanListener, me);
    // Readiness is reported last, when the objects and layers have been created.
    kit::call(env, Member::qxSlideBase_NotifyReady, me);
}

// ---- the display ----

void qxSlide_InitDisplay(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    // Prepares an already built slide for showing. State is cleared first and the resume data is
    // applied at the end; moving a reset below RestoreResumeData would wipe what was just
    // restored.
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bTimelineComplete = false;
    Atom timeline = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTimeline;
    // The resume text is a row of chunks, and the timeline's part is the second one. If the text
    // holds chunk A followed by chunk B, the first object reads A, its remainder begins with B,
    // and the second object's data is B.
    Atom first
        = kit::construct(env, Type::qxChunk, kit::A(kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_strResumeData));
    Atom second = kit::construct(env, Type::qxChunk, kit::get(env, Member::qxChunk_Remainder, first));
    callIfAny(env, timeline, Member::qxTimeline_SetResumeData, kit::get(env, Member::qxChunk_Data, second));
    // With resuming enabled the questions keep their state between shows; without it each show
    // starts them afresh.
    if (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bResumeEnabled)
        eachAbove(env, kit::A(slideFields(env, self)->m_arrInteractions), "ResetSlide");
    kit::call(env, Member::qxSlideBase_ResetObjects, me);
    // Later shows skip this block. Variables are then reset only where the display is killed or
    // the slide is replayed, not by showing it.
    if (slideFields(env, self)->m_bFirstShow) {
        kit::call(env, Member::qxSlideBase_ResetVariables, me);
        callIfAny(env, timeline, Member::qxTimeline_PauseAnimation, nullObjectAtom);
        callIfAny(env, timeline, Member::qxTimeline_Reset);
    }
    slideFields(env, self)->m_bFirstShow = false;
    // The action animations run on the global clock only while the slide is displayed.
    // KillSlideDisplay takes the manager off again, and the two calls must stay paired.
    callIfAny(env, globalClock(env), Member::qxGlobalClock_AddAnimationManager,
        kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oActionAnimationManager);
    callIfAny(env, timeline, Member::qxTimeline_InitDisplay);
    callIfAny(env, kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oActionAnimationManager,
        Member::qxAnimationManager_Reset);
    kit::call(env, Member::qxSlide_RestoreResumeData, me);
}

void qxSlide_KillSlideDisplay(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    // Also makes repeated calls harmless: the flag is lowered below, so a second call stops here
    // and sends no second destroyed event.
    if (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bDisplayReady)
        return;
    // Decides how far the teardown goes. An external slide releases whatever came from its file,
    // since the file will be loaded again. Any other slide keeps its timeline, background,
    // variable manager and animation for the next show and only has them stopped or reset.
    bool external = slideFields(env, self)->m_bExternalSlideData;
    Atom animation = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction;
    callIfAny(env, animation, Member::qxAnimation_StopAnimation);
    // The state flags fall before anything is taken apart, so code called during the teardown
    // already sees a slide that is neither in nor ready.
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn = false;
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bDisplayReady = false;
    kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_bObjectReady = false;
    Atom timeline = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTimeline;
    if (external) {
        if (present(animation)) {
            // The listeners come off before the animation is destroyed, so that it can no longer
            // call back into this slide.
            unlisten(env, self, animation, "qx_animate_complete", Member::qxSlide_AnimationComplete);
            unlisten(env, self, animation, "qx_animate_start", Member::qxSlide_AnimationStart);
            kit::call(env, Member::qxAnimation_Destroy, animation);
        }
        kit::storeAtom(self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction, nullObjectAtom);
        kit::storeObject(self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_arrOutside, nullptr);
        callIfAny(env, timeline, Member::qxTimeline_Destroy);
    } else
        callIfAny(env, timeline, Member::qxTimeline_KillTimeline);
    Atom manager = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oActionAnimationManager;
    // The manager itself is kept for both kinds of slide; it is only reset and taken off the
    // clock, and the next InitDisplay puts it back.
    callIfAny(env, manager, Member::qxAnimationManager_Reset);
    callIfAny(env, globalClock(env), Member::qxGlobalClock_RemoveAnimationManager, manager);
    // Destroyed for both kinds of slide, because CreateSlideObjects makes a new caption manager
    // each time.
    callAboveIfAny(env, slideFields(env, self)->m_oCaptionManager, "Destroy");
    kit::storeAtom(self, &slideFields(env, self)->m_oCaptionManager, nullObjectAtom);
    kit::call(env, Member::qxSlideBase_DestroySlideObjects, me);
    kit::call(env, Member::qxSlide_DestroySlideLayers, me);
    // This leaves the questions in the list of children, as the override below puts them back.
    kit::call(env, Member::qxSlide_RemoveChildObjects, me);
    Atom bg = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_spBg;
    if (external) {
        callIfAny(env, bg, Member::qxSprite_Destroy);
        kit::storeAtom(self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_spBg, nullObjectAtom);
    } else
        callIfAny(env, bg, Member::qxBackground_HideAllZoom, kit::Ai(env, 0));
    Atom variables = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
    if (external) {
        callIfAny(env, variables, Member::qxVariableManager_Destroy);
        kit::storeObject(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager, nullptr);
    } else
        callIfAny(env, variables, Member::qxVariableManager_ResetVariables);
    // Waits still counted belong to objects that are now gone. A leftover count of 2 would make
    // the next build go 2, 3, 2, and UpdateSlideContent would never announce the slide as ready.
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_nWaitCount = 0;
    // The return to the stub comes after the objects built from the loaded data have been
    // destroyed, and before listeners hear of it.
    if (external)
        kit::call(env, Member::qxSlide_RemoveAppendedNodes, me);
    dispatchObjectEvent(env, me, "qx_object_destroyed");
}

void qxSlide_ReplaySlide(SpriteObject* self, bool replay, MethodEnv* env)
{
    Atom me = self->toAtom();
    // Replay needs a slide that allows it, is in and is fully ready; in any other state the call
    // does nothing.
    if (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bEnableReplay
        || !kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn
        || !atomToBoolean(kit::get(env, Member::qxSlide_ObjectReady, me)))
        return;
    // The resume text is gathered while the objects still hold their state, because the resets
    // that follow clear it.
    kit::call(env, Member::qxSlide_BuildResumeData, me);
    callIfAny(env, kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction, Member::qxAnimation_StopAnimation);
    callIfAny(env, kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTimeline, Member::qxTimeline_KillTimeline);
    kit::call(env, Member::qxSlideBase_ResetObjects, me);
    kit::call(env, Member::qxSlide_HideAllSlideLayers, me, nullObjectAtom, falseAtom);
    callIfAny(env, kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_spBg, Member::qxBackground_HideAllZoom,
        kit::Ai(env, 0));
    kit::call(env, Member::qxSlideBase_ResetVariables, me);
    // The window is remembered before the slide leaves its parent, and is then handed to ShowSlide
    // so that the slide comes back in the same place.
    Atom window = slideFields(env, self)->m_oSlideWindow;
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, me);
    if (present(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, me);
    // The slide is marked as out before ShowSlide is called, so that it is brought in afresh and
    // not taken for one already showing.
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn = false;
    kit::call(env, Member::qxSlide_ShowSlide, me, nullObjectAtom, window, trueAtom);
    // The argument governs only the audio playlist event; the slide itself is replayed either way.
    if (replay)
        dispatchPlain(env, me, "ReplayAudioPlaylistForSlide");
}

void qxSlide_SeekSlide(SpriteObject* self, int32_t time, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom presenter = slideFields(env, self)->m_objPresentorVideo;
    // When there is a presenter video, it has the last word on the position. If 5000 is asked for
    // and the video answers 4800, both the video and the slide's timeline go to 4800 and stay in
    // step. Without a video, or when seeking is not possible, the time goes to the base unchanged.
    if (kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bEnableSeeking
        && kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn
        && atomToBoolean(kit::get(env, Member::qxSlide_ObjectReady, me)) && present(presenter)) {
        time = atomToInt32(kit::callAbove(env, presenter, "GetAdjustedPosition", { kit::Ai(env, time) }));
        kit::callAbove(env, presenter, "SeekMedia", { kit::Ai(env, time) });
    }
    kit::callSuper(env, Member::qxSlideBase_SeekSlide, self, kit::Ai(env, time));
}

void qxSlide_PauseOnOpenWindow(SpriteObject* self, MethodEnv* env)
{
    // Only a slide that is in has running layers and results worth storing. The results are stored
    // first, before the slide is marked inactive and its parts are paused. A slide that is out
    // just passes the call to the base.
    if (kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn) {
        kit::call(env, Member::qxSlide_StoreInteractionResults, self->toAtom());
        slideFields(env, self)->m_bActive = false;
        kit::callSuper(env, Member::qxSlideBase_PauseOnOpenWindow, self);
        eachOf(env, kit::A(slideFields(env, self)->m_arrActiveLayers), Member::qxSlideBase_PauseOnOpenWindow);
        return;
    }
    kit::callSuper(env, Member::qxSlideBase_PauseOnOpenWindow, self);
}

void qxSlide_ResumeOnCloseWindow(SpriteObject* self, MethodEnv* env)
{
    // Follows the order of the pause: the slide itself first, then its active layers. Layers that
    // are not active are left alone.
    slideFields(env, self)->m_bActive = true;
    kit::callSuper(env, Member::qxSlideBase_ResumeOnCloseWindow, self);
    eachOf(env, kit::A(slideFields(env, self)->m_arrActiveLayers), Member::qxSlideBase_ResumeOnCloseWindow);
}

void qxSlide_Reset(SpriteObject* self, MethodEnv* env)
{
    // The accumulated time is cleared here because KillSlideDisplay does not touch it, and that
    // method may also return at once when no display is ready.
    slideFields(env, self)->m_nTotalSlideTime = static_cast<uint32_t>(0);
    kit::callSuper(env, Member::qxSlideBase_Reset, self);
    kit::call(env, Member::qxSlide_KillSlideDisplay, self->toAtom());
}

void qxSlide_Destroy(SpriteObject* self, MethodEnv* env)
{
    // The final teardown, for a slide of either kind and in any state, shown or not. Unlike
    // KillSlideDisplay it does not depend on the display being ready, and it also releases the
    // questions, the layer objects, the presenter video and the stub. The slide cannot be built
    // again afterwards.
    Atom me = self->toAtom();
    Atom animation = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction;
    if (present(animation)) {
        kit::call(env, Member::qxAnimation_StopAnimation, animation);
        unlisten(env, self, animation, "qx_animate_complete", Member::qxSlide_AnimationComplete);
        unlisten(env, self, animation, "qx_animate_start", Member::qxSlide_AnimationStart);
        kit::call(env, Member::qxAnimation_Destroy, animation);
        kit::storeAtom(self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction, nullObjectAtom);
    }
    kit::storeObject(self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_arrOutside, nullptr);
    callIfAny(env, kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTimeline, Member::qxTimeline_Destroy);
    // The questions have to be destroyed and their list cleared before RemoveChildObjects is
    // called, since that method would otherwise add the destroyed questions back as children.
    eachAbove(env, kit::A(slideFields(env, self)->m_arrInteractions), "Destroy");
    kit::storeObject(self, &slideFields(env, self)->m_arrInteractions, nullptr);
    kit::call(env, Member::qxSlideBase_DestroySlideObjects, me);
    Atom layers = kit::A(slideFields(env, self)->m_arrSlideLayers);
    for (uint32_t i = 0; present(layers) && i < kit::lengthOf(env, layers); ++i) {
        Atom layer = kit::itemOf(env, layers, i);
        if (!present(layer))
            continue;
        // Each layer is taken out of its parent before it is destroyed, so no destroyed layer
        // stays on the display. A layer that is not on display has no parent, and that step is
        // skipped.
        Atom parent = kit::get(env, api::Member::DisplayObject_parent, layer);
        if (present(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, layer);
        kit::call(env, Member::qxSlideLayer_Destroy, layer);
    }
    // The list of active layers refers to the same layer objects, so it goes together with the
    // full list, and the flag falls with them.
    if (present(layers)) {
        kit::storeObject(self, &slideFields(env, self)->m_arrSlideLayers, nullptr);
        kit::storeObject(self, &slideFields(env, self)->m_arrActiveLayers, nullptr);
        slideFields(env, self)->m_bSlideLayersExist = false;
    }
    kit::call(env, Member::qxSlide_RemoveChildObjects, me);
    // A slide destroyed while shown (its course closed) still has its caption manager, whose
    // per-frame update would otherwise outlive the course.
    callAboveIfAny(env, slideFields(env, self)->m_oCaptionManager, "Destroy");
    kit::storeAtom(self, &slideFields(env, self)->m_oCaptionManager, nullObjectAtom);
    callIfAny(env, kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_spBg, Member::qxSprite_Destroy);
    kit::storeAtom(self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_spBg, nullObjectAtom);
    callIfAny(env, kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager),
        Member::qxVariableManager_Destroy);
    kit::storeObject(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager, nullptr);
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_nWaitCount = 0;
    kit::storeAtom(self, &slideFields(env, self)->m_oScene, nullObjectAtom);
    kit::storeObject(self, &slideFields(env, self)->m_arrQuizOwners, nullptr);
    kit::storeAtom(self, &slideFields(env, self)->m_oVidContainer, nullObjectAtom);
    kit::storeAtom(self, &slideFields(env, self)->m_oSlideDraw, nullObjectAtom);
    kit::storeObject(self, &slideFields(env, self)->m_spSlideLayers, nullptr);
    kit::storeObject(self, &slideFields(env, self)->m_spDragLayer, nullptr);
    kit::storeAtom(self, &slideFields(env, self)->m_oSlideWindow, nullObjectAtom);
    kit::storeObject(self, &slideFields(env, self)->m_oZoomPan, nullptr);
    kit::storeObject(self, &slideFields(env, self)->m_spZoomPanVideoLayer, nullptr);
    kit::storeAtom(self, &slideFields(env, self)->m_oCurrentSlide, nullObjectAtom);
    kit::storeAtom(self, &slideFields(env, self)->m_oLastSlide, nullObjectAtom);
    kit::storeAtom(self, &slideFields(env, self)->m_oWaitingSlideInfo, nullObjectAtom);
    kit::storeAtom(self, &slideFields(env, self)->m_oSlideSpan, nullObjectAtom);
    Atom stub = slideFields(env, self)->m_dataSlideStub;
    callAboveIfAny(env, slideFields(env, self)->m_objPresentorVideo, "Destroy");
    kit::storeAtom(self, &slideFields(env, self)->m_objPresentorVideo, nullObjectAtom);
    // The stub is kept until the appended nodes are dropped, then cleared with the rest.
    kit::storeCoerced(self, &slideFields(env, self)->m_dataSlide, stub);
    kit::call(env, Member::qxSlide_RemoveAppendedNodes, me);
    // Both references go only now: RemoveAppendedNodes has just read the stub and handed it to the
    // base.
    kit::storeAtom(self, &slideFields(env, self)->m_dataSlide, nullObjectAtom);
    kit::storeAtom(self, &slideFields(env, self)->m_dataSlideStub, nullObjectAtom);
    kit::storeAtom(self, &slideFields(env, self)->m_oSlideLoader, nullObjectAtom);
    // Listeners are told while the slide can still send events; the base class is destroyed last
    // of all.
    dispatchObjectEvent(env, me, "qx_object_destroyed");
    if (debugMode(env, kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler))
        dispatchPlain(env, me, "killdisplay");
    kit::callSuper(env, Member::qxSlideBase_Destroy, self);
}

// ---- children ----

void qxSlide_RemoveChildObjects(SpriteObject* self, MethodEnv* env)
{
    // The base removes every child, and the questions are then put back. They are created only in
    // the constructor, so without this they would be missing from the slide after its display has
    // been killed once.
    kit::callSuper(env, Member::qxSlideBase_RemoveChildObjects, self);
    Atom questions = kit::A(slideFields(env, self)->m_arrInteractions);
    for (uint32_t i = 0; present(questions) && i < kit::lengthOf(env, questions); ++i)
        kit::call(env, Member::qxSlideBase_AddChildObject, self->toAtom(), kit::itemOf(env, questions, i));
}

void qxSlide_AddToStage(SpriteObject* self, BaseObject* objectObject, MethodEnv* env)
{
    Atom object = objectObject ? objectObject->toAtom() : nullObjectAtom;
    if (!present(object))
        return;
    std::u16string zoomId = slideText(env, kit::A(slideFields(env, self)->m_strVideoZoom));
    // The object named for video zoom goes into its own layer and never to the base, so it is not
    // added twice. While its state is "_hidden" it is not added at all, but the return below still
    // keeps it from the base.
    if (!zoomId.empty() && slideText(env, kit::get(env, Member::qxObjectSprite_Id, object)) == zoomId) {
        if (slideText(env, kit::get(env, Member::qxIStageObject_ObjectState, object)) != u"_hidden")
            kit::call(env, api::Member::DisplayObjectContainer_addChild,
                kit::A(slideFields(env, self)->m_spZoomPanVideoLayer), object);
        return;
    }
    kit::callSuper(env, Member::qxSlideBase_AddToStage, self, object);
}

// The slide's resume text is built and read in SlideResume.cpp.

// ---- accessors and frame events ----

String* qxSlide_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    // Each level of the class tree adds its own part to the path: if the base answers "x", a slide
    // answers "x/slide".
    Atom base = kit::getSuper(env, Member::qxSlideBase_ObjectType, self);
    return kit::newText(env, slideText(env, base) + u"/slide");
}
bool qxSlide_Active_get(SpriteObject* self, MethodEnv* env) { return slideFields(env, self)->m_bActive; }
// Ready once its objects are and its full data is present.
bool qxSlide_ObjectReady_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_bObjectReady
        && slideFields(env, self)->m_bSlideDataLoaded;
}
// A slide of a slide draw preloads under its own id; any other as every slide base does.
String* qxSlide_PreloadingId_get(SpriteObject* self, MethodEnv* env)
{
    if (present(slideFields(env, self)->m_oSlideDraw))
        return kit::textOrNull(env, kit::get(env, Member::qxObjectSprite_Id, self->toAtom()));
    return kit::textOrNull(env, kit::getSuper(env, Member::qxSlideBase_PreloadingId, self));
}
// Nothing of the display is ready while the slide holds only its stub data.
bool qxSlide_DisplayReady_get(SpriteObject* self, MethodEnv* env)
{
    return slideFields(env, self)->m_bSlideDataLoaded
        && atomToBoolean(kit::getSuper(env, Member::qxSlideBase_DisplayReady, self));
}
// While zoomed the slide turns about the zoom centre.
double qxSlide_RotateXPos_get(SpriteObject* self, MethodEnv* env)
{
    if (slideFields(env, self)->m_bZoomed)
        return slideFields(env, self)->m_nZoomX;
    return kit::toNumber(kit::getSuper(env, Member::qxSprite_RotateXPos, self));
}
double qxSlide_RotateYPos_get(SpriteObject* self, MethodEnv* env)
{
    if (slideFields(env, self)->m_bZoomed)
        return slideFields(env, self)->m_nZoomY;
    return kit::toNumber(kit::getSuper(env, Member::qxSprite_RotateYPos, self));
}
SpriteObject* qxSlide_GetCaptionLayer(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<SpriteObject>(kit::A(slideFields(env, self)->m_spCaptionLayer));
}
void qxSlide_RegisterCaptionObject(SpriteObject* self, Atom media, String* data, MethodEnv* env)
{
    // Outside the time between CreateSlideObjects and the teardown there is no caption manager,
    // and the registration is dropped without an error.
    callIfAny(
        env, slideFields(env, self)->m_oCaptionManager, Member::qxSlide_RegisterCaptionObject, media, kit::A(data));
}
bool qxSlide_HasCaptions(SpriteObject* self, MethodEnv* env)
{
    // A slide whose objects have not been built yet therefore answers false, even if its media
    // will bring captions later.
    Atom manager = slideFields(env, self)->m_oCaptionManager;
    return present(manager) && mvmplus::atomToBoolean(kit::callAbove(env, manager, "HasCaptions"));
}
// Answers the width given in the data and not the measured extent of the children, so content
// reaching past the edge does not change it. The height works the same way.
double qxSlide_width_get(SpriteObject* self, MethodEnv* env)
{
    return kit::toNumber(
        kit::fieldIfAny(env, slideFields(env, self)->m_dataSlide, TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, width)));
}
double qxSlide_height_get(SpriteObject* self, MethodEnv* env)
{
    return kit::toNumber(
        kit::fieldIfAny(env, slideFields(env, self)->m_dataSlide, TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, height)));
}
bool qxSlide_IsAccessible(SpriteObject* self, MethodEnv* env)
{
    // Each modal layer counted by the base shuts the slide off, and it becomes accessible again
    // only when the count is back to 0.
    return kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_nModalCount == 0;
}
String* qxSlide_GlobalIndex_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(slideFields(env, self)->m_strGlobalIndex));
}
// The handler keeps every slide under its index key; a slide of a draw is registered when the draw
// hands it its key.
void qxSlide_GlobalIndex_set(SpriteObject* self, String* value, MethodEnv* env)
{
    kit::storeString(self, &slideFields(env, self)->m_strGlobalIndex, value);
    // The new key is stored before the handler is told, so a handler that asks the slide for its
    // key gets the new one. Without a handler the key is still kept.
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    if (present(handler) && kit::answers(env, Member::qxActionHandler_UpdateGlobalIndex, handler))
        kit::call(env, Member::qxActionHandler_UpdateGlobalIndex, handler, kit::A(value), self->toAtom());
}
Atom qxSlide_LastSlide_get(SpriteObject* self, MethodEnv* env) { return slideFields(env, self)->m_oLastSlide; }
bool qxSlide_PauseOnIn_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bPauseOnIn;
}
void qxSlide_PauseOnIn_set(SpriteObject* self, bool value, MethodEnv* env)
{
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bPauseOnIn = value;
}
Atom qxSlide_WaitingSlideInfo_get(SpriteObject* self, MethodEnv* env)
{
    return slideFields(env, self)->m_oWaitingSlideInfo;
}
void qxSlide_WaitingSlideInfo_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    kit::storeCoerced(self, &slideFields(env, self)->m_oWaitingSlideInfo, value);
}
String* qxSlide_Title_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(slideFields(env, self)->m_strTitle));
}
bool qxSlide_SlideLock_get(SpriteObject* self, MethodEnv* env) { return slideFields(env, self)->m_bSlideLock; }
double qxSlide_NavIndex_get(SpriteObject* self, MethodEnv* env) { return slideFields(env, self)->m_nNavIndex; }
void qxSlide_NavIndex_set(SpriteObject* self, double value, MethodEnv* env)
{
    slideFields(env, self)->m_nNavIndex = value;
}
bool qxSlide_TrackViews_get(SpriteObject* self, MethodEnv* env) { return slideFields(env, self)->m_bTrackViews; }
EventDispatcherObject* qxSlide_SlideDraw_get(SpriteObject* self, MethodEnv* env)
{
    // The cast relies on the coercion before it, which makes sure that the value is a slide draw;
    // do not use one without the other.
    return static_cast<EventDispatcherObject*>(
        kit::coerceToCourseClass(env, slideFields(env, self)->m_oSlideDraw, ClassNumber::qxSlideDraw));
}
Atom qxSlide_Scene_get(SpriteObject* self, MethodEnv* env) { return slideFields(env, self)->m_oScene; }
// Viewed as the course's view table has it, under the slide's index key.
bool qxSlide_Viewed_get(SpriteObject* self, MethodEnv* env)
{
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    // The slide's own flag is only the fallback for a handler that is missing or keeps no view
    // table.
    if (!present(handler) || !kit::answers(env, Member::qxActionHandler_GetViewed, handler))
        return slideFields(env, self)->m_bViewed;
    return atomToBoolean(
        kit::call(env, Member::qxActionHandler_GetViewed, handler, kit::A(slideFields(env, self)->m_strGlobalIndex)));
}
bool qxSlide_ScrollEnabled_get(SpriteObject* self, MethodEnv* env)
{
    // Read from the current data, so for an external slide this is the stub's value until the file
    // has been loaded.
    return atomToBoolean(
        kit::fieldIfAny(env, slideFields(env, self)->m_dataSlide, TAPESTRY_SLOT(qdSlideInstanceSlots, scrolling)));
}
bool qxSlide_IsSlideBankSlide_get(SpriteObject* self, MethodEnv* env)
{
    return present(slideFields(env, self)->m_oSlideDraw);
}
// The slide before this one in its window's history, as a reference from the player's scope.
String* qxSlide_PrevSlideId_get(SpriteObject* self, MethodEnv* env)
{
    Atom window = slideFields(env, self)->m_oSlideWindow;
    Atom previous
        = present(window) ? kit::call(env, Member::qxWindow_GetPrevHistorySlide, window, falseAtom) : nullObjectAtom;
    // A missing window and a window without an earlier slide give the same answer: the text for an
    // invalid scope, not null.
    if (!present(previous))
        return kit::newText(env, slideText(env, kit::A(kit::statics<qxObjectSpriteClassSlots>(env)->SCOPE_INVALID)));
    // The result is the player's scope, a dot and the absolute id. With a scope text "P" and a
    // previous slide "s.1" it would be "P.s.1".
    return kit::newText(env,
        slideText(env, kit::A(kit::statics<qxObjectSpriteClassSlots>(env)->SCOPE_PLAYER)) + u"."
            + slideText(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, previous)));
}
bool qxSlide_ShowMenuResultIcon_get(SpriteObject* self, MethodEnv* env)
{
    return slideFields(env, self)->m_bShowMenuResultIcon;
}
bool qxSlide_ShowInMenu_get(SpriteObject* self, MethodEnv* env) { return slideFields(env, self)->m_bShowInMenu; }
void qxSlide_ShowInMenu_set(SpriteObject* self, bool value, MethodEnv* env)
{
    slideFields(env, self)->m_bShowInMenu = value;
}

namespace {

// The sum of a number the slide's questions answer; 0 without questions.
double sumOverQuestions(MethodEnv* env, SpriteObject* self, const char* name)
{
    // The value is read by name from each question and added up: two questions answering 10 and 5
    // for "MaxScore" give a MaxPoints of 15. Nothing is cached, so the sum follows the questions'
    // present state.
    Atom questions = kit::A(slideFields(env, self)->m_arrInteractions);
    double sum = 0;
    for (uint32_t i = 0; present(questions) && i < kit::lengthOf(env, questions); ++i)
        sum += kit::toNumber(kit::getAbove(env, kit::itemOf(env, questions, i), name));
    return sum;
}

} // namespace

bool qxSlide_HasInteractions_get(SpriteObject* self, MethodEnv* env)
{
    Atom questions = kit::A(slideFields(env, self)->m_arrInteractions);
    return present(questions) && kit::lengthOf(env, questions) > 0;
}
double qxSlide_MaxPoints_get(SpriteObject* self, MethodEnv* env) { return sumOverQuestions(env, self, "MaxScore"); }
double qxSlide_PointsAwarded_get(SpriteObject* self, MethodEnv* env) { return sumOverQuestions(env, self, "Score"); }
String* qxSlide_Status_get(SpriteObject* self, MethodEnv* env)
{
    Atom questions = kit::A(slideFields(env, self)->m_arrInteractions);
    // Without questions the status is empty text and not null, so callers can compare it directly.
    if (!present(questions) || kit::lengthOf(env, questions) == 0)
        return kit::newText(env, "");
    // The first question speaks for the whole slide; the status of any further questions is not
    // looked at.
    return kit::newText(env, kit::textOf(env, kit::getAbove(env, kit::itemOf(env, questions, 0), "Status")));
}
// Every question answered (true for none); false without a question list.
bool qxSlide_Answered_get(SpriteObject* self, MethodEnv* env)
{
    Atom questions = kit::A(slideFields(env, self)->m_arrInteractions);
    // A missing list and an empty one differ here: null gives false, while a list of length 0
    // passes the loop and gives true.
    if (!present(questions))
        return false;
    for (uint32_t i = 0; i < kit::lengthOf(env, questions); ++i) {
        if (!atomToBoolean(kit::getAbove(env, kit::itemOf(env, questions, i), "Answered")))
            return false;
    }
    return true;
}
String* qxSlide_ViewGroupId_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(slideFields(env, self)->m_strViewGroupId));
}
String* qxSlide_HistoryGroup_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(slideFields(env, self)->m_strHistoryGroup));
}
bool qxSlide_HasExternalData_get(SpriteObject* self, MethodEnv* env)
{
    // Tells where the data comes from, not whether it has arrived; the answer stays true before,
    // during and after loading.
    return slideFields(env, self)->m_bExternalSlideData;
}
String* qxSlide_SlideDataUrl_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(slideFields(env, self)->m_strDataUrl));
}
String* qxSlide_WindowId_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(slideFields(env, self)->m_strCurrentWindow));
}
void qxSlide_WindowId_set(SpriteObject* self, String* value, MethodEnv* env)
{
    // Changes only the id text. The window object that Window answers is kept in a field of its
    // own and is not looked up again from this id.
    kit::storeString(self, &slideFields(env, self)->m_strCurrentWindow, value);
}
EventDispatcherObject* qxSlide_Window_get(SpriteObject* self, MethodEnv* env)
{
    // Null until the slide has been given a window, and again after Destroy; the id above does not
    // follow these changes.
    return static_cast<EventDispatcherObject*>(
        kit::coerceToCourseClass(env, slideFields(env, self)->m_oSlideWindow, ClassNumber::qxWindow));
}

} // namespace mvmplus::courseplayer::compiled
