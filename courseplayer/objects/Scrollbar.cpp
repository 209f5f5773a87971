// qxScrollbar: the free-standing scroll bar, drawn by itself, announcing each new position with a
// qxScrollbarEvent; qxScrollbarEvent; and the script of the scroll family's two sprites.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/objects/ScrollMechanics.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/objects/Ids/qxIScrollable.h"
#include "generated/courseplayer/objects/Ids/qxScrollArea.h"
#include "generated/courseplayer/objects/Ids/qxScrollbar.h"
#include "generated/courseplayer/objects/Ids/qxScrollbarEvent.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxScrollbar.h"
#include "generated/courseplayer/objects/qxScrollbarEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <utility>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace scrollbarparts {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;
namespace sc = tapestry::scrolling;
using tapestry::SpriteObject;

constexpr int32_t kBarWidth = 17;

// The bar announces a new position with an event from itself.
void announceByEvent(MethodEnv* env, BaseObject* self, double position)
{
    Atom event = rt::construct(env, ClassNumber::qxScrollbarEvent, { rt::textAtom(env, "qx_evt_scrolling") });
    rt::setProperty(env, event, "Position", rt::num(env, position));
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

constexpr sc::ScrollFamily kFamily { kBarWidth, false, false, false, announceByEvent };

constexpr const char* kParts[] = { "m_spBg", "m_spThumb", "m_spUp", "m_spDown" };

Atom fillOf(MethodEnv* env, SpriteObject* self, const char* key)
{
    Atom fills = rt::field(env, self, "m_oFills");
    return so::present(fills) ? so::memberOf(env, fills, key) : nullObjectAtom;
}

Atom graphicsOf(MethodEnv* env, SpriteObject* self, const char* part)
{
    return rt::getProperty(env, rt::field(env, self, part), "graphics");
}

// A shadow and an icon of the arrow symbol, the shadow first (beneath), centred in the button.
void addArrow(MethodEnv* env, Atom button, const char* symbol, const char* icon, const char* shadow)
{
    Atom utils = rt::courseClass(env, ClassNumber::qxUtils)->toAtom();
    Atom s = rt::callMethod(env, utils, "CreateIcon", { rt::textAtom(env, symbol), rt::textAtom(env, shadow) });
    Atom i = rt::callMethod(env, utils, "CreateIcon", { rt::textAtom(env, symbol), rt::textAtom(env, icon) });
    if (!so::present(i) || !so::present(s))
        return;
    rt::callMethod(env, button, "addChild", { s });
    rt::callMethod(env, button, "addChild", { i });
    double x = (kBarWidth - 2 - so::numberOf(rt::getProperty(env, i, "width"))) * 0.5;
    double y = tapestry::roundHalfUp((kBarWidth - 2 - so::numberOf(rt::getProperty(env, i, "height"))) * 0.5);
    rt::setProperty(env, i, "x", rt::num(env, x));
    rt::setProperty(env, i, "y", rt::num(env, y));
    rt::setProperty(env, s, "x", rt::num(env, x));
    rt::setProperty(env, s, "y", rt::num(env, y + 1));
}

void colourArrows(MethodEnv* env, SpriteObject* self)
{
    Atom utils = rt::courseClass(env, ClassNumber::qxUtils)->toAtom();
    const std::pair<const char*, const char*> named[] = { { "shUpIcon", "icons" }, { "shDownIcon", "icons" },
        { "shUpIconShadow", "shadow" }, { "shDownIconShadow", "shadow" } };
    for (const char* button : { "m_spUp", "m_spDown" }) {
        for (const auto& [name, key] : named) {
            Atom child
                = rt::callMethod(env, rt::field(env, self, button), "getChildByName", { rt::textAtom(env, name) });
            if (so::present(child))
                rt::callMethod(env, utils, "SetColor", { child, fillOf(env, self, key) });
        }
    }
}

void drawButton(MethodEnv* env, SpriteObject* self, const char* part)
{
    constexpr double w = kBarWidth;
    Atom g = graphicsOf(env, self, part);
    sc::drawFrame(env, g, 0, 0, w - 2, w - 2, fillOf(env, self, "button_border"));
    sc::drawFrame(env, g, 1, 1, w - 4, w - 4, fillOf(env, self, "button_inner"));
    sc::drawFill(env, g, 2, 2, w - 6, w - 6, fillOf(env, self, "button_bg"));
}

void drawThumb(MethodEnv* env, SpriteObject* self, int32_t thumb)
{
    constexpr double w = kBarWidth;
    Atom g = graphicsOf(env, self, "m_spThumb");
    sc::drawFrame(env, g, 0, 0, w - 2, thumb, fillOf(env, self, "button_border"));
    sc::drawFrame(env, g, 1, 1, w - 4, thumb - 2, fillOf(env, self, "button_inner"));
    sc::drawFill(env, g, 2, 2, w - 6, thumb - 4, fillOf(env, self, "button_bg"));
    Atom thumbSprite = rt::field(env, self, "m_spThumb");
    rt::setProperty(env, thumbSprite, "x", rt::num(env, 1));
    rt::setProperty(env, thumbSprite, "y", rt::num(env, kBarWidth - 1));
    sc::drawGrip(env, g, thumb, 4, w - 6, fillOf(env, self, "detaila"), fillOf(env, self, "detailb"));
}

void showParts(MethodEnv* env, SpriteObject* self, bool visible)
{
    for (const char* part : kParts)
        rt::setProperty(env, rt::field(env, self, part), "visible", rt::A(visible));
}

} // namespace scrollbarparts

} // namespace

void script_qxScrolling_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxIScrollable, ClassNumber::qxScrollbarEvent, ClassNumber::qxScrollbar,
            ClassNumber::qxScrollArea });
}

void qxIScrollable_classInit(ClassClosure*, MethodEnv*) { }

// ---- qxScrollbarEvent ----

void qxScrollbarEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    tapestry::triggers::initConstant(
        env, self, "EVENT_SCROLLING", tapestry::triggers::textAtom(env, "qx_evt_scrolling"));
}

void qxScrollbarEvent_constructor(tapestry::EventObject* self, String* type, MethodEnv* env)
{
    mvmplus::api::compiled::Event_constructor(self, type, false, false, env);
}

// ---- qxScrollbar ----

void qxScrollbar_classInit(ClassClosure*, MethodEnv*) { }

void qxScrollbar_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace bp = scrollbarparts;
    namespace rt = tapestry::triggers;
    namespace sc = tapestry::scrolling;
    rt::setField(env, self, "m_oHandlers", rt::newPlainObject(env));
    rt::constructBase(env, self, {});
    for (const char* part : bp::kParts)
        rt::setField(env, self, part, sc::newSprite(env));
    rt::setField(env, self, "m_tPress", sc::newRepeatTimer(env));
    bp::addArrow(env, rt::field(env, self, "m_spUp"), "icon_scroll_up", "shUpIcon", "shUpIconShadow");
    bp::addArrow(env, rt::field(env, self, "m_spDown"), "icon_scroll_down", "shDownIcon", "shDownIconShadow");
    qxScrollbar_InitFills(self, env);
    for (const char* part : bp::kParts)
        rt::callMethod(env, self->toAtom(), "addChild", { rt::field(env, self, part) });
    const std::pair<const char*, const char*> presses[] = { { "m_spUp", "UpClicked" }, { "m_spDown", "DownClicked" },
        { "m_spBg", "BgClicked" }, { "m_spThumb", "StartDrag" } };
    for (const auto& [part, handler] : presses)
        tapestry::stageobjects::listenOn(env, self, rt::field(env, self, part), "mouseDown", handler);
}

int32_t qxScrollbar_ContentHeight_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::stageobjects::intField(env, self, "m_nContentHeight");
}

void qxScrollbar_ContentHeight_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    tapestry::stageobjects::setInt(env, self, "m_nContentHeight", value);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_QueueRedraw);
}

double qxScrollbar_width_get(tapestry::SpriteObject*, MethodEnv*) { return scrollbarparts::kBarWidth; }
void qxScrollbar_width_set(tapestry::SpriteObject*, double, MethodEnv*) { }

void qxScrollbar_ScrollTo(tapestry::SpriteObject* self, double position, bool, MethodEnv* env)
{
    tapestry::scrolling::scrollTo(env, self, scrollbarparts::kFamily, position);
}

void qxScrollbar_SyncToText(tapestry::SpriteObject* self, tapestry::TextFieldObject* field, MethodEnv* env)
{
    tapestry::scrolling::syncToText(env, self, scrollbarparts::kFamily, field ? field->toAtom() : nullObjectAtom);
}

Atom qxScrollbar_GetColorFill(tapestry::SpriteObject* self, String* name, MethodEnv* env)
{
    Atom fills = tapestry::triggers::field(env, self, "m_oFills");
    if (!tapestry::stageobjects::present(fills) || !name)
        return nullObjectAtom;
    Atom fill = tapestry::triggers::getPublicMember(env, fills, name);
    return tapestry::stageobjects::present(fill) ? fill : nullObjectAtom;
}

void qxScrollbar_InitFills(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace sc = tapestry::scrolling;
    Atom fills = rt::newPlainObject(env);
    const std::pair<const char*, Atom> entries[] = {
        { "bg", sc::newFill(env, { 0xDEDEDE, 1, 0, 0xFFFFFF, 1, 128 }) },
        { "border", sc::newFill(env, { 0xF6F6F6, 1, 0, 0xF3F3F3, 1, 255 }) },
        { "button_bg", sc::newFill(env, { 0xC4C4C4, 1, 0, 0xB2B2B2, 1, 255 }) },
        { "button_inner", sc::newFill(env, { 0xCBCBCB, 1, 0, 0xBABABA, 1, 255 }) },
        { "button_border", sc::newFill(env, { 0xB8B8B8 }) },
        { "icons", sc::newFill(env, { 0x555555 }) },
        { "shadow", sc::newFill(env, { 0xD9D9D9 }) },
        { "detaila", sc::newFill(env, { 0xA7A7A7 }) },
        { "detailb", sc::newFill(env, { 0xCFCFCF }) },
    };
    for (const auto& [key, fill] : entries)
        rt::setProperty(env, fills, key, fill);
    rt::setField(env, self, "m_oFills", fills);
}

void qxScrollbar_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace bp = scrollbarparts;
    namespace rt = tapestry::triggers;
    namespace sc = tapestry::scrolling;
    namespace so = tapestry::stageobjects;
    for (const char* part : bp::kParts)
        rt::callMethod(env, bp::graphicsOf(env, self, part), "clear");
    auto* sprite = tapestry::engine::spriteFields(self, env);
    int32_t h = sprite->m_nHeight, c = so::intField(env, self, "m_nContentHeight");
    double position = so::numberField(env, self, "m_nScrollPos");
    if (h >= c) {
        bp::showParts(env, self, false);
        sc::scrollTo(env, self, bp::kFamily, position);
        return;
    }
    bp::showParts(env, self, true);
    constexpr double w = bp::kBarWidth;
    Atom track = bp::graphicsOf(env, self, "m_spBg");
    sc::drawFrame(env, track, 0, 0, w, h, bp::fillOf(env, self, "border"));
    sc::drawFill(env, track, 1, 1, w - 2, h - 2, bp::fillOf(env, self, "bg"));
    bp::drawButton(env, self, "m_spUp");
    bp::drawButton(env, self, "m_spDown");
    bp::colourArrows(env, self);
    Atom up = rt::field(env, self, "m_spUp"), down = rt::field(env, self, "m_spDown");
    rt::setProperty(env, up, "x", rt::num(env, 1));
    rt::setProperty(env, up, "y", rt::num(env, 1));
    rt::setProperty(env, down, "x", rt::num(env, 1));
    rt::setProperty(env, down, "y", rt::num(env, h - (w - 1)));
    int32_t thumb = sc::thumbHeight(h, c, bp::kBarWidth - 1);
    so::setInt(env, self, "m_nThumbHeight", thumb);
    bp::drawThumb(env, self, thumb);
    sc::scrollTo(env, self, bp::kFamily, position);
}

void qxScrollbar_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    const std::pair<const char*, const char*> presses[] = { { "m_spUp", "UpClicked" }, { "m_spDown", "DownClicked" },
        { "m_spBg", "BgClicked" }, { "m_spThumb", "StartDrag" } };
    for (const auto& [part, handler] : presses)
        tapestry::stageobjects::stopListening(env, self, rt::field(env, self, part), "mouseDown", handler);
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Destroy);
}

void qxScrollbar_SetThumbPosition(tapestry::SpriteObject* self, double y, MethodEnv* env)
{
    tapestry::scrolling::setThumbPosition(env, self, scrollbarparts::kFamily, y);
}

void qxScrollbar_NotifyScrollContent(tapestry::SpriteObject* self, MethodEnv* env)
{
    tapestry::scrolling::notifyScrollContent(env, self, scrollbarparts::kFamily);
}

void qxScrollbar_UpClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::pressButton(env, self, scrollbarparts::kFamily, true);
}

void qxScrollbar_DownClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::pressButton(env, self, scrollbarparts::kFamily, false);
}

void qxScrollbar_ScrollTimer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::scrollTimer(env, self, scrollbarparts::kFamily);
}

void qxScrollbar_KillTimer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::killTimer(env, self, scrollbarparts::kFamily);
}

void qxScrollbar_BgClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::pageTrack(env, self, scrollbarparts::kFamily);
}

void qxScrollbar_StartDrag(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::startDrag(env, self);
}

void qxScrollbar_Dragging(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::dragging(env, self, scrollbarparts::kFamily);
}

void qxScrollbar_StopDrag(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::stopDrag(env, self, scrollbarparts::kFamily);
}

} // namespace mvmplus::courseplayer::compiled
