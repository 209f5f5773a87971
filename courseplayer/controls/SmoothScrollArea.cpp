// qxSmoothScrollArea: the slide's scrolling panel. The scroll mechanics are the family's shared
// steps with a 20-pixel bar; the panel adds its child registry and depth order, the scroll event
// for the player frame, auto-scroll while a dragged item is held at an edge, and the viewed flag.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/objects/ScrollMechanics.h"
#include "generated/courseplayer/controls/Ids/qxSmoothScrollArea.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/Slots/qxSmoothScrollArea.h"
#include "generated/courseplayer/controls/qxSmoothScrollArea.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/wgScrollbarEvent.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <initializer_list>
#include <utility>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace panelparts {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;
namespace sc = tapestry::scrolling;
using tapestry::SpriteObject;

constexpr int32_t kBarWidth = 20;

Atom scrollEvent(MethodEnv* env, double position)
{
    Atom event = rt::construct(env, ClassNumber::wgScrollbarEvent,
        { rt::textAtom(env, "wg_evt_scrolling"), mvmplus::falseAtom, mvmplus::falseAtom });
    rt::setProperty(env, event, "Position", rt::num(env, position));
    return event;
}

// The container shows the band from the position down (narrower by the bar while the content is
// taller), and the player frame hears of the new position.
void clipAndAnnounce(MethodEnv* env, BaseObject* self, double position)
{
    auto* sprite = tapestry::engine::spriteFields(self, env);
    double w = sprite->m_nWidth, h = sprite->m_nHeight;
    bool scrolls = h < so::intField(env, self, "m_nContentHeight");
    rt::setProperty(env, rt::field(env, self, "m_spObjectContainer"), "scrollRect",
        sc::newRectangle(env, 0, position, scrolls ? w - kBarWidth : w, h));
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { scrollEvent(env, position) });
}

constexpr sc::ScrollMembers kMembers = sc::membersOf<qxSmoothScrollAreaInstanceSlots, qxObjectSpriteInstanceSlots>(
    { Member::qxSmoothScrollArea_UpClicked, Member::qxSmoothScrollArea_DownClicked,
        Member::qxSmoothScrollArea_BgClicked, Member::qxSmoothScrollArea_StartDrag,
        Member::qxSmoothScrollArea_ScrollTimer, Member::qxSmoothScrollArea_KillTimer,
        Member::qxSmoothScrollArea_Dragging, Member::qxSmoothScrollArea_StopDrag });

constexpr sc::ScrollFamily kFamily { kBarWidth, true, true, true, clipAndAnnounce, &kMembers };

constexpr const char* kParts[] = { "m_spScrollBg", "m_spThumb", "m_spUp", "m_spDown" };

const sc::DefaultColour kDefaultColours[] = {
    { "scroll_track_stroke", sc::solid(0xC4C2C2) },
    { "scroll_thumb_stroke", sc::solid(0xBAB8B8) },
    { "scroll_button_bg", sc::gradient(0xE1E1E1, 1, 0, 0xCCCCCC, 1, 255) },
    { "scroll_highlight1", sc::solid(0xDBD9DA) },
    { "scroll_highlight2", sc::solid(0xCDCDCD) },
    { "scroll_button_shadow", sc::solid(0xA4A4A4) },
    { "scroll_button_icon", sc::solid(0xFFFFFF) },
    { "scroll_thumb_bg", sc::gradient(0xE2E2E2, 1, 0, 0xCBCBCB, 1, 255) },
    { "scroll_track_bg", sc::solid(0xE9E9E9) },
    { "scroll_button_stroke", sc::solid(0xBAB8B8) },
};

void storeDisplayRect(MethodEnv* env, SpriteObject* self)
{
    auto* sprite = tapestry::engine::spriteFields(self, env);
    rt::setField(env, self, "m_rectDisplay",
        sc::newRectangle(env, so::numberOf(rt::getProperty(env, self->toAtom(), "x")),
            so::numberOf(rt::getProperty(env, self->toAtom(), "y")), sprite->m_nWidth, sprite->m_nHeight));
}

bool contains(MethodEnv* env, Atom rect, Atom point)
{
    return so::present(rect) && so::boolOf(rt::callMethod(env, rect, "containsPoint", { point }));
}

} // namespace panelparts

} // namespace

void script_qxSmoothScrollArea_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxSmoothScrollArea });
}

void qxSmoothScrollArea_classInit(ClassClosure*, MethodEnv*) { }

void qxSmoothScrollArea_constructor(
    tapestry::SpriteObject* self, Atom actionHandler, Atom parent, Atom data, Atom slideOwner, MethodEnv* env)
{
    namespace pp = panelparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace sc = tapestry::scrolling;
    so::setBool(env, self, "m_bTabSupported", true);
    rt::setField(env, self, "m_dataScrollArea", data);
    rt::constructBase(env, self, { actionHandler, parent, data, slideOwner });
    for (const char* part : pp::kParts)
        rt::setField(env, self, part, sc::newSprite(env));
    rt::setField(env, self, "m_tPress", sc::newRepeatTimer(env));
    sc::makeArrows(env, self, pp::kFamily);
    Atom container = sc::newSprite(env);
    rt::setField(env, self, "m_spObjectContainer", container);
    rt::callMethod(env, self->toAtom(), "addChild", { container });
    sc::listenToParts(env, self, pp::kFamily);
    rt::setProperty(env, self->toAtom(), "mouseEnabled", trueAtom);
    so::listenOn(env, self, self->toAtom(), "mouseWheel", "ScrollWheel");
    if (so::present(slideOwner)) {
        so::listenOn(env, self, slideOwner, "qx_drag_mousemove", "CheckDragScroll");
        so::listenOn(env, self, slideOwner, "qx_drag_end", "EndDragScroll");
    }
    qxSmoothScrollArea_BuildColorList(self, env);
    pp::storeDisplayRect(env, self);
}

// ---- the child registry ----

void qxSmoothScrollArea_AddChildObject(tapestry::SpriteObject* self, BaseObject* objectObject, MethodEnv* env)
{
    Atom object = objectObject ? objectObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom children = rt::field(env, self, "m_listChildren");
    if (!so::present(object))
        return;
    if (!so::present(children)) {
        children = rt::newPlainObject(env);
        rt::setField(env, self, "m_listChildren", children);
    }
    String* id = atomToString(env->core(), rt::getProperty(env, object, "Id"));
    if (rt::hasPublicMember(env, children, id) && so::present(rt::getPublicMember(env, children, id))) {
        rt::trace(env,
            u"ERROR: An object with id '" + rt::units(id) + u"' already exists in the scope "
                + rt::textField(env, self->toAtom(), "AbsoluteId"));
        return;
    }
    rt::setPublicMember(env, children, id, object);
    rt::noteChildAdded(env, self->toAtom(), object);
    Atom owner = rt::field(env, self, "m_oSlideOwner");
    if (!rt::flag(env, object, "ObjectReady") && so::present(owner))
        rt::callMethod(env, owner, "AddWaitObject", { object });
}

void qxSmoothScrollArea_RemoveChildObject(tapestry::SpriteObject* self, BaseObject* objectObject, MethodEnv* env)
{
    Atom object = objectObject ? objectObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom children = rt::field(env, self, "m_listChildren");
    if (!so::present(children) || !so::present(object))
        return;
    rt::setPublicMember(env, children, atomToString(env->core(), rt::getProperty(env, object, "Id")), nullObjectAtom);
    rt::noteChildRemoved(env, self->toAtom(), object);
}

tapestry::DisplayObjectContainer* qxSmoothScrollArea_GetContainer(tapestry::SpriteObject* self, bool, MethodEnv* env)
{
    return tapestry::triggers::objectOf<tapestry::DisplayObjectContainer>(
        tapestry::triggers::field(env, self, "m_spObjectContainer"));
}

void qxSmoothScrollArea_AddToStage(tapestry::SpriteObject* self, BaseObject* objectObject, MethodEnv* env)
{
    Atom object = objectObject ? objectObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    tapestry::DisplayObjectContainer* container = qxSmoothScrollArea_GetContainer(self, true, env);
    if (!container || !so::present(object)
        || so::textOf(env, rt::getProperty(env, object, "ObjectState")) == u"_hidden")
        return;
    int32_t index = qxSmoothScrollArea_GetObjectPosition(self, object, container, env);
    bool inside = rt::getProperty(env, object, "parent") == container->toAtom();
    rt::callMethod(env, container->toAtom(), inside ? "setChildIndex" : "addChildAt", { object, rt::Ai(env, index) });
}

tapestry::RectangleObject* qxSmoothScrollArea_GetRect(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::objectOf<tapestry::RectangleObject>(
        tapestry::triggers::field(env, self, "m_rectDisplay"));
}

int32_t qxSmoothScrollArea_GetObjectPosition(
    tapestry::SpriteObject*, Atom object, tapestry::DisplayObjectContainer* container, MethodEnv* env)
{
    return container ? tapestry::stageobjects::depthPosition(env, object, container->toAtom()) : 0;
}

// ---- scrolling ----

int32_t qxSmoothScrollArea_ContentHeight_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::stageobjects::intField(env, self, "m_nContentHeight");
}

void qxSmoothScrollArea_ContentHeight_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    if (value == so::intField(env, self, "m_nContentHeight"))
        return;
    so::setInt(env, self, "m_nContentHeight", value);
    so::setBool(env, self, "m_bScrolling", tapestry::engine::spriteFields(self, env)->m_nHeight < value);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_Redraw);
}

void qxSmoothScrollArea_ScrollTo(tapestry::SpriteObject* self, double position, MethodEnv* env)
{
    tapestry::scrolling::scrollTo(env, self, panelparts::kFamily, position);
}

void qxSmoothScrollArea_SyncToText(tapestry::SpriteObject* self, tapestry::TextFieldObject* field, MethodEnv* env)
{
    tapestry::scrolling::syncToText(env, self, panelparts::kFamily, field ? field->toAtom() : nullObjectAtom);
}

void qxSmoothScrollArea_ScrollWheel(tapestry::SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    tapestry::scrolling::scrollWheel(env, self, panelparts::kFamily, event ? event->toAtom() : nullObjectAtom);
}

int32_t qxSmoothScrollArea_BarWidth_get(tapestry::SpriteObject*, MethodEnv*) { return panelparts::kBarWidth; }

bool qxSmoothScrollArea_ScrollVisible_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::stageobjects::boolField(env, self, "m_bScrollVisible");
}

double qxSmoothScrollArea_Position_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::stageobjects::numberField(env, self, "m_nScrollPos");
}

// ---- the stage object ----

void qxSmoothScrollArea_InitData(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_InitData);
    Atom data = tapestry::triggers::field(env, self, "m_dataScrollArea");
    if (so::present(data))
        so::setInt(env, self, "m_nContentHeight", so::intOf(so::memberOf(env, data, "contentheight")));
}

void qxSmoothScrollArea_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace pp = panelparts;
    namespace rt = tapestry::triggers;
    namespace sc = tapestry::scrolling;
    tapestry::stageobjects::setNumber(env, self, "m_nLastScrollPos", -1);
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Redraw);
    auto* sprite = tapestry::engine::spriteFields(self, env);
    double w = sprite->m_nWidth, h = sprite->m_nHeight;
    rt::setField(env, self, "m_rectTop", sc::newRectangle(env, 0, 0, w, pp::kBarWidth));
    rt::setField(env, self, "m_rectBottom", sc::newRectangle(env, 0, h - pp::kBarWidth, w, pp::kBarWidth));
    pp::storeDisplayRect(env, self);
    sc::drawBar(env, self, pp::kFamily);
}

void qxSmoothScrollArea_UpdateAnimating(tapestry::SpriteObject* self, bool animating, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_UpdateAnimating, { rt::A(animating) });
    for (Atom child : rt::childrenInOrder(env, self->toAtom()))
        rt::callMethod(env, child, "UpdateParentAnimating", { rt::A(animating) });
}

String* qxSmoothScrollArea_ObjectType_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxStageObject_ObjectType_get);
    return tapestry::triggers::newText(env, tapestry::stageobjects::textOf(env, base) + u"/smoothscrollarea");
}

bool qxSmoothScrollArea_Viewed_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    return so::boolField(env, self, "m_bViewed") || !so::boolField(env, self, "m_bScrollVisible");
}

void qxSmoothScrollArea_BuildColorList(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    tapestry::scrolling::buildColourTable(
        env, self, rt::field(env, self, "m_dataScrollArea"), panelparts::kDefaultColours);
}

// While a dragged item is over the top or bottom band, scroll that way at once and at every tick;
// anywhere else the auto-scroll stops.
void qxSmoothScrollArea_CheckDragScroll(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace pp = panelparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom stagePoint = event ? so::memberOf(env, event->toAtom(), "PtMouse") : undefinedAtom;
    if (!so::present(stagePoint))
        return;
    Atom p = rt::callMethod(env, self->toAtom(), "globalToLocal", { stagePoint });
    if (pp::contains(env, rt::field(env, self, "m_rectTop"), p)) {
        so::setBool(env, self, "m_bUpPressed", true);
    } else if (pp::contains(env, rt::field(env, self, "m_rectBottom"), p)) {
        so::setBool(env, self, "m_bUpPressed", false);
    } else {
        if (so::boolField(env, self, "m_bDragScrolling"))
            qxSmoothScrollArea_KillTimer(self, nullptr, env);
        return;
    }
    if (so::boolField(env, self, "m_bDragScrolling"))
        return;
    so::setBool(env, self, "m_bDragScrolling", true);
    Atom timer = rt::field(env, self, "m_tPress");
    so::listenOn(env, self, timer, "timer", "ScrollTimer");
    rt::callMethod(env, timer, "start");
    tapestry::scrolling::scrollTimer(env, self, pp::kFamily);
}

void qxSmoothScrollArea_EndDragScroll(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (tapestry::stageobjects::boolField(env, self, "m_bDragScrolling"))
        qxSmoothScrollArea_KillTimer(self, nullptr, env);
}

void qxSmoothScrollArea_SetThumbPosition(tapestry::SpriteObject* self, double y, MethodEnv* env)
{
    tapestry::scrolling::setThumbPosition(env, self, panelparts::kFamily, y);
}

void qxSmoothScrollArea_NotifyScrollContent(tapestry::SpriteObject* self, MethodEnv* env)
{
    tapestry::scrolling::notifyScrollContent(env, self, panelparts::kFamily);
}

void qxSmoothScrollArea_UpClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::pressButton(env, self, panelparts::kFamily, true);
}

void qxSmoothScrollArea_DownClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::pressButton(env, self, panelparts::kFamily, false);
}

void qxSmoothScrollArea_ScrollTimer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::scrollTimer(env, self, panelparts::kFamily);
}

void qxSmoothScrollArea_KillTimer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::killTimer(env, self, panelparts::kFamily);
    tapestry::stageobjects::setBool(env, self, "m_bDragScrolling", false);
}

void qxSmoothScrollArea_BgClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::pageTrack(env, self, panelparts::kFamily);
}

void qxSmoothScrollArea_StartDrag(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::startDrag(env, self, panelparts::kFamily);
}

void qxSmoothScrollArea_Dragging(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::dragging(env, self, panelparts::kFamily);
}

// The end of a thumb drag tells the player frame the position once more, moved or not.
void qxSmoothScrollArea_StopDrag(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::stopDrag(env, self, panelparts::kFamily);
    double position = tapestry::stageobjects::numberField(env, self, "m_nScrollPos");
    tapestry::triggers::callMethod(env, self->toAtom(), "dispatchEvent", { panelparts::scrollEvent(env, position) });
}

} // namespace mvmplus::courseplayer::compiled
