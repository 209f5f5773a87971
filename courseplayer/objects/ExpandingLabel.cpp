// The expanding label's structure: the title (a text object or vector art), the scrolling area
// that holds its children, the close button, its colours, the arrow's side and place worked out
// from the anchor, the callout drawn at any height between the title's and the label's, its hot
// area following the bubble, its object actions and its resume data.

#include "courseplayer/objects/ExpandingLabelSupport.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/objects/Ids/qxExpandingLabel.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/objects/Ids/qxScrollArea.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxExpandingLabel.h"
#include "generated/courseplayer/triggers/Ids/qxCustomObjectActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxLinkActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>

namespace tapestry::expandinglabel {

Atom sprite(MethodEnv* env, BaseObject* self, const char* name) { return rt::field(env, self, name); }

int32_t intOf(MethodEnv* env, BaseObject* self, const char* name) { return so::intField(env, self, name); }

Geometry geometryOf(MethodEnv* env, tapestry::SpriteObject* self)
{
    auto f = tapestry::engine::spriteFields(self, env);
    Geometry g;
    g.w = f->m_nWidth;
    g.h = f->m_nHeight;
    g.t = intOf(env, self, "m_nTextHeight");
    g.ax = intOf(env, self, "m_nArrowXPos");
    g.ay = intOf(env, self, "m_nArrowYPos");
    g.top = intOf(env, self, "m_nMarginTop");
    g.bottom = intOf(env, self, "m_nMarginBottom");
    g.align = rt::textField(env, self->toAtom(), "m_strAlign");
    return g;
}

void addBubble(MethodEnv* env, BaseObject* self)
{
    rt::callMethod(env, self->toAtom(), "addChild", { sprite(env, self, "m_spBubble") });
}

void removeBubble(MethodEnv* env, BaseObject* self)
{
    Atom bubble = sprite(env, self, "m_spBubble");
    if (rt::getProperty(env, bubble, "parent") == self->toAtom())
        rt::callMethod(env, self->toAtom(), "removeChild", { bubble });
}

void clearHotArea(MethodEnv* env, BaseObject* self)
{
    Atom hot = rt::field(env, self, "m_spHotArea");
    if (so::present(hot))
        rt::callMethod(env, rt::getProperty(env, hot, "graphics"), "clear");
}

void raise(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom event = rt::construct(env, mvmplus::courseplayer::ClassNumber::qxCustomObjectActionEvent,
        { rt::textAtom(env, "onobjectevent"), self->toAtom(), rt::textAtom(env, name), mvmplus::nullObjectAtom,
            mvmplus::falseAtom, mvmplus::falseAtom });
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

void writeExpanded(MethodEnv* env, BaseObject* self)
{
    Atom manager = rt::field(env, self, "m_oVariableManager");
    if (!so::present(manager))
        return;
    Atom variable = rt::callMethod(env, manager, "GetVariable", { rt::textAtom(env, "_expanded") });
    if (so::present(variable))
        rt::setProperty(env, variable, "Value", rt::A(so::boolField(env, self, "m_bContentShowing")));
}

} // namespace tapestry::expandinglabel

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace labelparts {

namespace el = tapestry::expandinglabel;
namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;

Atom apiInstance(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments = {})
{
    return rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, package, name)), arguments);
}

Atom rectangle(MethodEnv* env, double x, double y, double w, double h)
{
    return apiInstance(
        env, "lumen.geom", "Rectangle", { rt::num(env, x), rt::num(env, y), rt::num(env, w), rt::num(env, h) });
}

Atom labelData(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_dataExpandingLabel"); }

Atom fillOf(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom colors = rt::field(env, self, "m_listColors");
    String* key = rt::newText(env, name);
    return so::present(colors) && rt::hasPublicMember(env, colors, key) ? rt::getPublicMember(env, colors, key)
                                                                        : nullObjectAtom;
}

void setPlace(MethodEnv* env, Atom display, double x, double y)
{
    rt::setProperty(env, display, "x", rt::num(env, x));
    rt::setProperty(env, display, "y", rt::num(env, y));
}

// The title as a text object: the label's look, action groups and variables, and of its triggers
// only the link releases.
void makeTextTitle(MethodEnv* env, SpriteObject* self, Atom handler, Atom data, Atom slide, Atom objectData)
{
    Atom titleData = rt::construct(env, ClassNumber::qdObjText, { nullObjectAtom });
    rt::setProperty(env, titleData, "xscale", rt::num(env, 100));
    rt::setProperty(env, titleData, "yscale", rt::num(env, 100));
    rt::setProperty(env, titleData, "alpha", rt::num(env, 100));
    for (const char* name : { "actiongroups", "variables" })
        rt::setProperty(env, titleData, name, so::memberOf(env, data, name));
    rt::setProperty(env, titleData, "data", objectData);
    rt::setProperty(env, titleData, "id", rt::textAtom(env, "_title"));
    Atom events = so::memberOf(env, data, "events");
    if (so::present(events)) {
        Atom utils = rt::courseClass(env, ClassNumber::qdDataUtils)->toAtom();
        rt::setProperty(env, titleData, "events",
            rt::callMethod(env, utils, "FilterVectorByNodeName", { events, rt::textAtom(env, "onlinkrelease") }));
    }
    Atom text = rt::construct(env, ClassNumber::qxText, { handler, self->toAtom(), titleData, slide });
    rt::setField(env, self, "m_oText", text);
    setPlace(env, text, el::intOf(env, self, "m_nMarginLeft"), el::intOf(env, self, "m_nMarginTop"));
    auto f = tapestry::engine::spriteFields(self, env);
    rt::setProperty(env, text, "TextWidth",
        rt::num(
            env, f->m_nWidth - (el::intOf(env, self, "m_nMarginLeft") + el::intOf(env, self, "m_nMarginRightTitle"))));
    so::setInt(
        env, self, "m_nTextHeight", so::intOf(rt::num(env, so::numberOf(rt::getProperty(env, text, "TextHeight")))));
}

// The title as vector art drawn by a factory of its own, with the link hot areas when it has links.
void makeVectorTitle(MethodEnv* env, SpriteObject* self, Atom handler, Atom data, Atom vector)
{
    Atom factory = rt::construct(env, ClassNumber::qxVectorFactory,
        { handler, self->toAtom(), nullObjectAtom, so::memberOf(env, data, "textlib"), nullObjectAtom, trueAtom,
            nullObjectAtom, falseAtom, rt::textAtom(env, "*") });
    rt::setField(env, self, "m_oVectorFactory", factory);
    rt::callMethod(env, factory, "Redraw", { vector, falseAtom, falseAtom });
    Atom display = rt::getProperty(env, factory, "DisplaySprite");
    rt::setField(env, self, "m_spText", display);
    int32_t left = el::intOf(env, self, "m_nMarginLeft"), top = el::intOf(env, self, "m_nMarginTop");
    if (!so::present(display))
        return;
    setPlace(env, display, left, top);
    Atom bounds = rt::callMethod(env, display, "getBounds", { display });
    so::setInt(env, self, "m_nTextHeight", so::intOf(rt::getProperty(env, bounds, "bottom")));
    Atom access = apiInstance(env, "lumen.accessibility", "AccessibilityProperties");
    rt::setProperty(env, access, "name", rt::textAtom(env, so::textOf(env, so::memberOf(env, vector, "alttext"))));
    rt::setProperty(env, display, "accessibilityProperties", access);
    if (!rt::flag(env, factory, "HasLinkText"))
        return;
    Atom hot = rt::getProperty(env, factory, "HotSprite");
    rt::setField(env, self, "m_spTextHot", hot);
    if (so::present(hot)) {
        setPlace(env, hot, left + 4, top);
        rt::setProperty(env, hot, "alpha", rt::num(env, 0));
    }
}

void makeScrollArea(MethodEnv* env, SpriteObject* self)
{
    auto f = tapestry::engine::spriteFields(self, env);
    int32_t left = el::intOf(env, self, "m_nMarginLeft"), right = el::intOf(env, self, "m_nMarginRight");
    int32_t top = el::intOf(env, self, "m_nMarginTop"), bottom = el::intOf(env, self, "m_nMarginBottom");
    int32_t gap = el::intOf(env, self, "m_nMarginText"), t = el::intOf(env, self, "m_nTextHeight");
    double width = f->m_nWidth - (left + right), height = f->m_nHeight - (t + top + bottom + gap);
    Atom area = rt::construct(env, ClassNumber::qxScrollArea, {});
    rt::setField(env, self, "m_oScrollArea", area);
    setPlace(env, area, left, t + top + gap);
    rt::setProperty(env, area, "width", rt::num(env, width));
    rt::setProperty(env, area, "height", rt::num(env, height));
    rt::setProperty(env, area, "ContentHeight", rt::Ai(env, el::intOf(env, self, "m_nContentHeight")));
    rt::setField(env, self, "m_rectDisplay", rectangle(env, 0, 0, width, height));
}

void makeCloseButton(MethodEnv* env, SpriteObject* self)
{
    Atom close = rt::construct(env, ClassNumber::qxIcon, {});
    rt::setProperty(env, close, "IconId", rt::textAtom(env, "icon_close"));
    rt::setField(env, self, "m_spClose", close);
    auto f = tapestry::engine::spriteFields(self, env);
    double width = so::numberOf(rt::getProperty(env, close, "width"));
    setPlace(env, close, f->m_nWidth - (el::intOf(env, self, "m_nMarginLeft") + width),
        el::intOf(env, self, "m_nMarginTop"));
}

void makeExpandedVariable(MethodEnv* env, SpriteObject* self)
{
    Atom manager = rt::field(env, self, "m_oVariableManager");
    if (!so::present(manager)) {
        manager = rt::construct(env, ClassNumber::qxVariableManager, { nullObjectAtom, self->toAtom() });
        rt::setField(env, self, "m_oVariableManager", manager);
    }
    rt::callMethod(env, manager, "AddVariable",
        { rt::textAtom(env, "_expanded"), rt::textAtom(env, "boolean"), rt::textAtom(env, "false"), trueAtom });
}

// The caption operations by the side that carries the arrow; the arrow's place is along that side.
struct CaptionCall {
    const char* border;
    const char* background;
};

CaptionCall captionFor(const std::u16string& align)
{
    if (align == u"bottom")
        return { "DrawTopCaptionBorder", "DrawTopCaption" };
    if (align == u"left")
        return { "DrawLeftCaptionBorder", "DrawLeftCaption" };
    if (align == u"right")
        return { "DrawRightCaptionBorder", "DrawRightCaption" };
    return { "DrawBottomCaptionBorder", "DrawBottomCaption" };
}

} // namespace labelparts

namespace lp = labelparts;

} // namespace

void script_qxExpandingLabel_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxExpandingLabel });
}

void qxExpandingLabel_classInit(ClassClosure* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    const std::pair<const char*, const char*> names[]
        = { { "CUSTOM_EVT_CONTENT_INCOMPLETE", "contentincomplete" }, { "CUSTOM_EVT_CONTENT_IN", "contentin" },
              { "CUSTOM_EVT_CONTENT_OUT", "contentout" }, { "CUSTOM_EVT_CONTENT_OUTCOMPLETE", "contentoutcomplete" } };
    for (const auto& [name, value] : names)
        rt::initConstant(env, self, name, rt::textAtom(env, value));
}

void qxExpandingLabel_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    // The data set-up of the base calls InitData, which reads the data and these fields.
    const std::pair<const char*, int32_t> numbers[] = { { "m_nBorderWidth", 1 }, { "m_nArrowXPos", 0 },
        { "m_nArrowYPos", 0 }, { "m_nContentHeight", 0 }, { "m_nRadius", 10 }, { "m_nTextHeight", 30 },
        { "m_nMarginLeft", 5 }, { "m_nMarginRight", 5 }, { "m_nMarginRightTitle", 20 }, { "m_nMarginTop", 5 },
        { "m_nMarginBottom", 5 }, { "m_nMarginText", 5 }, { "m_nHotspotHeight", 0 }, { "m_nAnimationStartTime", 0 } };
    for (const auto& [name, value] : numbers)
        so::setInt(env, self, name, value);
    rt::setField(env, self, "m_strAnimationType", rt::textAtom(env, "full"));
    rt::setField(env, self, "m_strAlign", rt::textAtom(env, "top"));
    for (const char* name :
        { "m_bShowCloseButton", "m_bTitleShowing", "m_bContentShowing", "m_bAnimatingTitleIn", "m_bAnimatingTitleOut",
            "m_bAnimatingContentIn", "m_bAnimatingContentOut", "m_bShowContentOnComplete", "m_bHideTitleOnComplete" })
        so::setBool(env, self, name, false);
    rt::setField(env, self, "m_dataExpandingLabel", data);
    rt::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
    rt::setField(env, self, "m_spBubble", lp::apiInstance(env, "lumen.display", "Sprite"));

    Atom objectData = so::memberOf(env, data, "data");
    if (!so::present(objectData))
        env->toplevel()->throwTypeError(tapestry::expandinglabel::kNullAccess);
    Atom vector = so::memberOf(env, objectData, "vectordata");
    if (so::present(vector))
        lp::makeVectorTitle(env, self, handler, data, vector);
    else
        lp::makeTextTitle(env, self, handler, data, slide, objectData);
    lp::makeScrollArea(env, self);
    Atom bubble = rt::field(env, self, "m_spBubble");
    for (const char* name : { "m_spText", "m_spTextHot", "m_oText" }) {
        Atom part = rt::field(env, self, name);
        if (so::present(part))
            rt::callMethod(env, bubble, "addChild", { part });
    }
    lp::makeCloseButton(env, self);
    rt::callMethod(env, self->toAtom(), "BuildColorList");
    lp::makeExpandedVariable(env, self);
}

// The arrow's side from where the anchor lies against the rectangle: above, below, right of it or
// left of it, in that order; an anchor inside keeps "top" and its place.
void qxExpandingLabel_InitData(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_InitData);
    Atom data = lp::labelData(env, self);
    if (!so::present(data))
        return;
    auto integer = [&](const char* name) { return so::intOf(so::memberOf(env, data, name)); };
    int32_t ax = integer("arrowxpos"), ay = integer("arrowypos");
    so::setInt(env, self, "m_nContentHeight", integer("contentheight"));
    so::setInt(env, self, "m_nBorderWidth", integer("borderwidth"));
    so::setBool(env, self, "m_bShowCloseButton", so::boolOf(so::memberOf(env, data, "showclosebutton")));
    rt::setField(
        env, self, "m_strAnimationType", rt::textAtom(env, so::textOf(env, so::memberOf(env, data, "animationtype"))));
    auto f = tapestry::engine::spriteFields(self, env);
    int32_t w = f->m_nWidth, h = f->m_nHeight, arrow = tapestry::expandinglabel::kArrowHeight;
    const char* align = "top";
    if (ay < 0) {
        ax = std::clamp(ax, 0, std::max(w, 0));
        ay = arrow;
    } else if (ay > h) {
        align = "bottom";
        ax = std::clamp(ax, 0, std::max(w, 0));
        ay = h + arrow;
    } else if (ax > w) {
        align = "left";
        ax = w + arrow;
    } else if (ax < 0) {
        align = "right";
        ax = arrow;
    }
    rt::setField(env, self, "m_strAlign", rt::textAtom(env, align));
    so::setInt(env, self, "m_nArrowXPos", ax);
    so::setInt(env, self, "m_nArrowYPos", ay);
}

void qxExpandingLabel_BuildColorList(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom list = rt::newPlainObject(env);
    rt::setField(env, self, "m_listColors", list);
    Atom colors = so::memberOf(env, lp::labelData(env, self), "colors");
    uint32_t count = so::present(colors) ? rt::lengthOf(env, colors) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom entry = rt::itemOf(env, colors, i);
        if (!so::present(entry))
            continue;
        Atom fill = rt::construct(env, ClassNumber::qxFill, {});
        rt::callMethod(env, fill, "SetFillData", { so::memberOf(env, entry, "fill") });
        rt::setPublicMember(env, list, rt::newText(env, so::textOf(env, so::memberOf(env, entry, "name"))), fill);
    }
    const std::pair<const char*, double> defaults[] = { { "border", 0xEEECE1 }, { "bg", 0xFAFAFA } };
    for (const auto& [name, colour] : defaults) {
        if (!so::present(lp::fillOf(env, self, name)))
            rt::setPublicMember(
                env, list, rt::newText(env, name), rt::construct(env, ClassNumber::qxFill, { rt::num(env, colour) }));
    }
}

void qxExpandingLabel_DrawBg(
    SpriteObject* self, double width, double height, double arrowX, double arrowY, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    so::setInt(env, self, "m_nHotspotHeight", so::intOf(rt::num(env, height)));
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_CreateClickArea);
    Atom graphics = rt::getProperty(env, rt::field(env, self, "m_spBubble"), "graphics");
    rt::callMethod(env, graphics, "clear");
    std::u16string align = rt::textField(env, self->toAtom(), "m_strAlign");
    double b = tapestry::expandinglabel::intOf(env, self, "m_nBorderWidth");
    double r = tapestry::expandinglabel::intOf(env, self, "m_nRadius");
    double ah = tapestry::expandinglabel::kArrowHeight;
    bool vertical = align == u"left" || align == u"right";
    double along = vertical ? arrowY : arrowX;
    // The border callout is the background's grown by the border width on every side.
    double bx = align == u"right" ? -(ah + 2 * b) : -b, by = align == u"top" ? -(ah + 2 * b) : -b;
    double x = align == u"right" ? -ah : 0, y = align == u"top" ? -ah : 0;
    lp::CaptionCall call = lp::captionFor(align);
    Atom art = rt::courseClass(env, ClassNumber::qxArt)->toAtom();
    auto n = [&](double v) { return rt::num(env, v); };
    rt::callMethod(env, art, call.border,
        { graphics, n(bx), n(by), n(width + 2 * b), n(height + 2 * b), rt::Ai(env, static_cast<int32_t>(b + r + 1)),
            lp::fillOf(env, self, "border"), n(along + b), n(ah + b), rt::Ai(env, static_cast<int32_t>(b)) });
    rt::callMethod(env, art, call.background,
        { graphics, n(x), n(y), n(width), n(height), rt::Ai(env, static_cast<int32_t>(r)), lp::fillOf(env, self, "bg"),
            n(along), n(ah) });
}

void qxExpandingLabel_DrawTitleBubble(SpriteObject* self, MethodEnv* env)
{
    tapestry::expandinglabel::Geometry g = tapestry::expandinglabel::geometryOf(env, self);
    qxExpandingLabel_DrawBg(self, g.w, g.titleHeight(), g.ax, g.arrowAlong(g.titleHeight()), env);
}

// The title grows out of the arrow: the bubble scaled by the progress about the arrow's point.
void qxExpandingLabel_PositionAndSizeTitle(SpriteObject* self, double p, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    tapestry::expandinglabel::Geometry g = tapestry::expandinglabel::geometryOf(env, self);
    Atom bubble = rt::field(env, self, "m_spBubble");
    rt::setProperty(env, bubble, "scaleX", rt::num(env, p));
    rt::setProperty(env, bubble, "scaleY", rt::num(env, p));
    double m = g.titleHeight();
    double t = g.h != 0 ? (g.ay / g.h) * m : 0;
    if (g.align != u"right")
        rt::setProperty(env, bubble, "x", rt::num(env, g.ax - g.ax * p));
    if (g.align == u"bottom")
        rt::setProperty(env, bubble, "y", rt::num(env, g.h - m * p));
    else if (g.align == u"left" || g.align == u"right")
        rt::setProperty(env, bubble, "y", rt::num(env, g.ay - t + (1 - p) * t));
}

void qxExpandingLabel_PositionAndSizeContent(SpriteObject* self, double p, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    tapestry::expandinglabel::Geometry g = tapestry::expandinglabel::geometryOf(env, self);
    double m = g.titleHeight();
    double h = m + (g.h - m) * p;
    double arrowY = g.arrowAlong(h);
    qxExpandingLabel_DrawBg(self, g.w, h, g.ax, arrowY, env);
    Atom bubble = rt::field(env, self, "m_spBubble");
    if (g.align == u"bottom")
        rt::setProperty(env, bubble, "y", rt::num(env, g.h - h));
    else if (g.align == u"left" || g.align == u"right")
        rt::setProperty(env, bubble, "y", rt::num(env, g.ay - arrowY));
}

// The hot area is a plain rectangle of the bubble's height, at the label's bottom.
void qxExpandingLabel_CreateClickArea(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_CreateClickArea);
    Atom hot = rt::field(env, self, "m_spHotArea");
    if (!tapestry::stageobjects::present(hot))
        return;
    Atom graphics = rt::getProperty(env, hot, "graphics");
    rt::callMethod(env, graphics, "clear");
    auto f = tapestry::engine::spriteFields(self, env);
    int32_t height = tapestry::expandinglabel::intOf(env, self, "m_nHotspotHeight");
    rt::callMethod(env, rt::courseClass(env, ClassNumber::qxArt)->toAtom(), "DrawRoundFillRect",
        { graphics, rt::Ai(env, 0), rt::Ai(env, 0), rt::num(env, f->m_nWidth), rt::num(env, height), rt::Ai(env, 0),
            rt::construct(env, ClassNumber::qxFill, { rt::num(env, 0x0000FF) }) });
    rt::setProperty(env, hot, "y", rt::num(env, f->m_nHeight - height));
}

void qxExpandingLabel_Redraw(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Redraw);
    Atom close = rt::field(env, self, "m_spClose");
    if (!so::present(close))
        return;
    Atom bubble = rt::field(env, self, "m_spBubble");
    if (so::boolField(env, self, "m_bShowCloseButton")) {
        rt::callMethod(env, bubble, "addChild", { close });
        so::listenOn(env, self, close, "click", "HideComplete");
    } else if (so::present(rt::getProperty(env, close, "parent"))) {
        rt::callMethod(env, bubble, "removeChild", { close });
        so::stopListening(env, self, close, "click", "HideComplete");
    }
}

void qxExpandingLabel_ShowScrollArea(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::callMethod(env, rt::field(env, self, "m_spBubble"), "addChild", { rt::field(env, self, "m_oScrollArea") });
}

void qxExpandingLabel_HideScrollArea(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom area = rt::field(env, self, "m_oScrollArea");
    Atom parent = rt::getProperty(env, area, "parent");
    if (tapestry::stageobjects::present(parent))
        rt::callMethod(env, parent, "removeChild", { area });
}

tapestry::DisplayObjectContainer* qxExpandingLabel_GetContainer(SpriteObject* self, bool flag, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom area = rt::field(env, self, "m_oScrollArea");
    if (!tapestry::stageobjects::present(area))
        return nullptr;
    return rt::objectOf<SpriteObject>(rt::callMethod(env, area, "GetContainer", { rt::A(flag) }));
}

tapestry::RectangleObject* qxExpandingLabel_GetRect(SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::objectOf<tapestry::RectangleObject>(
        tapestry::triggers::field(env, self, "m_rectDisplay"));
}

void qxExpandingLabel_AddChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    Atom children = rt::field(env, self, "m_listChildren");
    if (!tapestry::stageobjects::present(children) || !tapestry::stageobjects::present(child))
        return;
    rt::setPublicMember(env, children, atomToString(env->core(), rt::getProperty(env, child, "Id")), child);
    rt::noteChildAdded(env, self->toAtom(), child);
    if (rt::flag(env, child, "ObjectReady"))
        return;
    rt::setField(env, self, "m_bObjectReady", falseAtom);
    Atom owner = rt::field(env, self, "m_oSlideOwner");
    if (tapestry::stageobjects::present(owner))
        rt::callMethod(env, owner, "AddWaitObject", { child });
}

void qxExpandingLabel_RemoveChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    Atom children = rt::field(env, self, "m_listChildren");
    if (!tapestry::stageobjects::present(children) || !tapestry::stageobjects::present(child))
        return;
    String* id = atomToString(env->core(), rt::getProperty(env, child, "Id"));
    rt::setPublicMember(env, children, id, nullObjectAtom);
    atomObject(children)->deleteAtomProperty(stringAtom(id));
    rt::noteChildRemoved(env, self->toAtom(), child);
}

void qxExpandingLabel_AddToStage(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    if (!tapestry::stageobjects::present(child))
        return;
    tapestry::DisplayObjectContainer* container
        = qxExpandingLabel_GetContainer(self, rt::flag(env, child, "ScrollLayer"), env);
    if (!container || tapestry::stageobjects::textOf(env, rt::getProperty(env, child, "ObjectState")) == u"_hidden")
        return;
    int32_t position = qxExpandingLabel_GetObjectPosition(self, child, container, env);
    if (rt::getProperty(env, child, "parent") == container->toAtom())
        rt::callMethod(env, container->toAtom(), "setChildIndex", { child, rt::Ai(env, position) });
    else
        rt::callMethod(env, container->toAtom(), "addChildAt", { child, rt::Ai(env, position) });
}

int32_t qxExpandingLabel_GetObjectPosition(
    SpriteObject*, Atom object, tapestry::DisplayObjectContainer* container, MethodEnv* env)
{
    return container ? tapestry::stageobjects::depthPosition(env, object, container->toAtom()) : 0;
}

void qxExpandingLabel_DoLinkActions(SpriteObject* self, String* trigger, String* linkId, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom event = rt::construct(env, ClassNumber::qxLinkActionEvent,
        { trigger ? rt::A(trigger) : rt::textAtom(env, ""), self->toAtom(),
            linkId ? rt::A(linkId) : rt::textAtom(env, "") });
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

void qxExpandingLabel_DoObjectAction(SpriteObject* self, String* action, BaseObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    std::u16string name = action ? rt::units(action) : u"";
    rt::trace(env, u"DoObjectAction: " + name);
    const std::pair<std::u16string_view, const char*> actions[]
        = { { u"showcomplete", "ShowContent" }, { u"hidecomplete", "HideComplete" }, { u"showtitle", "ShowTitle" },
              { u"hidetitle", "HideTitle" }, { u"togglecontent", "ToggleContent" } };
    for (const auto& [known, operation] : actions) {
        if (name == known) {
            rt::callMethod(env, self->toAtom(), operation);
            return;
        }
    }
}

// The focus has left the label when the walk up from the focused object ends without meeting it.
void qxExpandingLabel_CheckLabelFocus(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    if (!so::present(stage))
        return;
    Atom at = rt::getProperty(env, stage, "focus");
    if (!so::present(at))
        return;
    while (so::present(at)) {
        if (at == self->toAtom())
            return;
        at = rt::getProperty(env, at, "parent");
    }
    rt::callMethod(env, self->toAtom(), "HideComplete");
}

bool qxExpandingLabel_Expanded_get(SpriteObject* self, MethodEnv* env)
{
    return tapestry::stageobjects::boolField(env, self, "m_bContentShowing");
}

String* qxExpandingLabel_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxStageObject_ObjectType_get);
    return rt::newText(env, tapestry::stageobjects::textOf(env, base) + u"/expandinglabel");
}

void qxExpandingLabel_ResetObject(SpriteObject* self, bool limited, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    tapestry::stageobjects::setBool(env, self, "m_bTitleShowing", false);
    tapestry::stageobjects::setBool(env, self, "m_bContentShowing", false);
    tapestry::expandinglabel::removeBubble(env, self);
    rt::callMethod(env, rt::getProperty(env, rt::field(env, self, "m_spBubble"), "graphics"), "clear");
    qxExpandingLabel_HideScrollArea(self, env);
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_ResetObject, { rt::A(limited) });
}

void qxExpandingLabel_SetResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_SetResumeData, { rt::A(data) });
    Atom manager = rt::field(env, self, "m_oVariableManager");
    if (!tapestry::stageobjects::present(manager))
        return;
    Atom variable = rt::callMethod(env, manager, "GetVariable", { rt::textAtom(env, "_expanded") });
    if (tapestry::stageobjects::present(variable) && rt::flag(env, variable, "Value"))
        rt::callMethod(env, self->toAtom(), "ShowContentAppear");
}

} // namespace mvmplus::courseplayer::compiled
