// The expanding label's structure: the title (a text object or vector art), the scrolling area
// that holds its children, the close button, its colours, the arrow's side and place worked out
// from the anchor, the callout drawn at any height between the title's and the label's, its hot
// area following the bubble, its object actions and its resume data.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ExpandingLabelSupport.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "courseplayer/objects/ScrollMechanics.h"
#include "generated/api/ApiLibrary/Ids/AccessibilityProperties.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Slots/AccessibilityProperties.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdObjExpandingLabel.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Ids/qdVectorData.h"
#include "generated/courseplayer/model/Slots/qdObjExpandingLabel.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/model/Slots/qdObjectData.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdVectorData.h"
#include "generated/courseplayer/objects/Ids/qxExpandingLabel.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/objects/Ids/qxScrollArea.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxExpandingLabel.h"
#include "generated/courseplayer/triggers/Ids/qxCustomObjectActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxLinkActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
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

namespace Member = mvmplus::courseplayer::Member;
namespace P = mvmplus::api::Member;
using mvmplus::courseplayer::qxSpriteInstanceSlots;

Geometry geometryOf(MethodEnv* env, tapestry::SpriteObject* self)
{
    auto f = kit::slots<qxSpriteInstanceSlots>(env, self);
    Geometry g;
    g.w = f->m_nWidth;
    g.h = f->m_nHeight;
    g.t = ob::expandingLabelFields(env, self)->m_nTextHeight;
    g.ax = ob::expandingLabelFields(env, self)->m_nArrowXPos;
    g.ay = ob::expandingLabelFields(env, self)->m_nArrowYPos;
    g.top = ob::expandingLabelFields(env, self)->m_nMarginTop;
    g.bottom = ob::expandingLabelFields(env, self)->m_nMarginBottom;
    g.align = tapestry::stageobjects::textOf(env, kit::A(ob::expandingLabelFields(env, self)->m_strAlign));
    return g;
}

void addBubble(MethodEnv* env, BaseObject* self)
{
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), kit::A(ob::expandingLabelFields(env, self)->m_spBubble));
}

void removeBubble(MethodEnv* env, BaseObject* self)
{
    Atom bubble = kit::A(ob::expandingLabelFields(env, self)->m_spBubble);
    if (kit::get(env, P::DisplayObject_parent, bubble) == self->toAtom())
        kit::call(env, Member::qxSprite_removeChild, self->toAtom(), bubble);
}

void clearHotArea(MethodEnv* env, BaseObject* self)
{
    Atom hot = kit::A(ob::stageObjectFields(env, self)->m_spHotArea);
    if (so::present(hot))
        kit::call(env, P::Graphics_clear, kit::get(env, P::Sprite_graphics, hot));
}

void raise(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom event = kit::construct(env, mvmplus::courseplayer::ClassNumber::qxCustomObjectActionEvent,
        { kit::textAtom(env, "onobjectevent"), self->toAtom(), kit::textAtom(env, name), mvmplus::nullObjectAtom,
            mvmplus::falseAtom, mvmplus::falseAtom });
    kit::call(env, P::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

void writeExpanded(MethodEnv* env, BaseObject* self)
{
    Atom manager = kit::A(ob::objectSpriteFields(env, self)->m_oVariableManager);
    if (!so::present(manager))
        return;
    Atom variable = kit::call(env, Member::qxVariableManager_GetVariable, manager, kit::textAtom(env, "_expanded"));
    if (so::present(variable))
        kit::set(env, Member::qxVariable_Value, variable,
            kit::A(bool(ob::expandingLabelFields(env, self)->m_bContentShowing)));
}

} // namespace tapestry::expandinglabel

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;

namespace labelparts {

namespace el = tapestry::expandinglabel;
namespace so = tapestry::stageobjects;

Atom rectangle(MethodEnv* env, double x, double y, double w, double h)
{
    return kit::construct(env, PT::Rectangle, kit::num(env, x), kit::num(env, y), kit::num(env, w), kit::num(env, h));
}

Atom labelData(MethodEnv* env, BaseObject* self) { return ob::expandingLabelFields(env, self)->m_dataExpandingLabel; }

Atom fillOf(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom colors = ob::expandingLabelFields(env, self)->m_listColors;
    // The colour table is a plain object of the names the data gives.
    return so::present(colors) && kit::hasDynamicProperty(env, colors, name) ? kit::dynamicProperty(env, colors, name)
                                                                             : nullObjectAtom;
}

void setPlace(MethodEnv* env, Atom display, double x, double y)
{
    kit::set(env, P::DisplayObject_x, display, kit::num(env, x));
    kit::set(env, P::DisplayObject_y, display, kit::num(env, y));
}

// The title as a text object: the label's look, action groups and variables, and of its triggers
// only the link releases.
void makeTextTitle(MethodEnv* env, SpriteObject* self, Atom handler, Atom data, Atom slide, Atom objectData)
{
    Atom titleData = kit::construct(env, ClassNumber::qdObjText, { nullObjectAtom });
    BaseObject* title = atomObject(titleData);
    auto* stage = kit::slotsOf<qdStageObjectInstanceSlots>(env, titleData);
    auto* object = kit::slotsOf<qdObjectInstanceSlots>(env, titleData);
    stage->xscale = 100;
    stage->yscale = 100;
    stage->alpha = 100;
    kit::store(title, &object->actiongroups, ob::part(env, data, &qdObjectInstanceSlots::actiongroups));
    kit::store(title, &object->variables, ob::part(env, data, &qdObjectInstanceSlots::variables));
    kit::store(title, &stage->data, objectData);
    kit::store(title, &object->id, kit::newText(env, "_title"));
    Atom events = ob::part(env, data, &qdObjectInstanceSlots::events);
    if (so::present(events)) {
        kit::store(title, &object->events,
            kit::callStatic(
                env, Member::qdDataUtils_static_FilterVectorByNodeName, events, kit::textAtom(env, "onlinkrelease")));
    }
    Atom text = kit::construct(env, ClassNumber::qxText, { handler, self->toAtom(), titleData, slide });
    kit::store(self, &ob::expandingLabelFields(env, self)->m_oText, text);
    setPlace(env, text, ob::expandingLabelFields(env, self)->m_nMarginLeft,
        ob::expandingLabelFields(env, self)->m_nMarginTop);
    auto f = kit::slots<qxSpriteInstanceSlots>(env, self);
    kit::set(env, Member::qxText_TextWidth, text,
        kit::num(env,
            f->m_nWidth
                - (ob::expandingLabelFields(env, self)->m_nMarginLeft
                    + ob::expandingLabelFields(env, self)->m_nMarginRightTitle)));
    ob::expandingLabelFields(env, self)->m_nTextHeight
        = so::intOf(kit::num(env, so::numberOf(kit::get(env, Member::qxText_TextHeight, text))));
}

// The title as vector art drawn by a factory of its own, with the link hot areas when it has links.
void makeVectorTitle(MethodEnv* env, SpriteObject* self, Atom handler, Atom data, Atom vector)
{
    Atom factory = kit::construct(env, ClassNumber::qxVectorFactory,
        { handler, self->toAtom(), nullObjectAtom, ob::part(env, data, &qdObjExpandingLabelInstanceSlots::textlib),
            nullObjectAtom, trueAtom, nullObjectAtom, falseAtom, kit::textAtom(env, "*") });
    kit::store(self, &ob::expandingLabelFields(env, self)->m_oVectorFactory, factory);
    kit::call(env, Member::qxVectorFactory_Redraw, factory, vector, falseAtom, falseAtom);
    Atom display = kit::get(env, Member::qxVectorFactory_DisplaySprite, factory);
    kit::store(self, &ob::expandingLabelFields(env, self)->m_spText, display);
    int32_t left = ob::expandingLabelFields(env, self)->m_nMarginLeft,
            top = ob::expandingLabelFields(env, self)->m_nMarginTop;
    if (!so::present(display))
        return;
    setPlace(env, display, left, top);
    Atom bounds = kit::call(env, P::DisplayObject_getBounds, display, display);
    ob::expandingLabelFields(env, self)->m_nTextHeight = so::intOf(kit::get(env, P::Rectangle_bottom, bounds));
    Atom access = kit::construct(env, PT::AccessibilityProperties);
    kit::store(atomObject(access), &kit::slotsOf<mvmplus::api::AccessibilityPropertiesInstanceSlots>(env, access)->name,
        kit::newText(env, ob::textPart(env, vector, &qdVectorDataInstanceSlots::alttext)));
    kit::set(env, P::DisplayObject_accessibilityProperties, display, access);
    if (!atomToBoolean(kit::get(env, Member::qxVectorFactory_HasLinkText, factory)))
        return;
    Atom hot = kit::get(env, Member::qxVectorFactory_HotSprite, factory);
    kit::store(self, &ob::expandingLabelFields(env, self)->m_spTextHot, hot);
    if (so::present(hot)) {
        setPlace(env, hot, left + 4, top);
        kit::set(env, P::DisplayObject_alpha, hot, kit::num(env, 0));
    }
}

void makeScrollArea(MethodEnv* env, SpriteObject* self)
{
    auto f = kit::slots<qxSpriteInstanceSlots>(env, self);
    int32_t left = ob::expandingLabelFields(env, self)->m_nMarginLeft,
            right = ob::expandingLabelFields(env, self)->m_nMarginRight;
    int32_t top = ob::expandingLabelFields(env, self)->m_nMarginTop,
            bottom = ob::expandingLabelFields(env, self)->m_nMarginBottom;
    int32_t gap = ob::expandingLabelFields(env, self)->m_nMarginText,
            t = ob::expandingLabelFields(env, self)->m_nTextHeight;
    double width = f->m_nWidth - (left + right), height = f->m_nHeight - (t + top + bottom + gap);
    Atom area = kit::construct(env, ClassNumber::qxScrollArea, {});
    kit::store(self, &ob::expandingLabelFields(env, self)->m_oScrollArea, area);
    setPlace(env, area, left, t + top + gap);
    kit::set(env, Member::qxSprite_width, area, kit::num(env, width));
    kit::set(env, Member::qxSprite_height, area, kit::num(env, height));
    kit::set(env, Member::qxScrollArea_ContentHeight, area,
        kit::Ai(env, ob::expandingLabelFields(env, self)->m_nContentHeight));
    kit::store(self, &ob::expandingLabelFields(env, self)->m_rectDisplay, rectangle(env, 0, 0, width, height));
}

void makeCloseButton(MethodEnv* env, SpriteObject* self)
{
    Atom close = kit::construct(env, ClassNumber::qxIcon, {});
    kit::set(env, Member::qxIcon_IconId, close, kit::textAtom(env, "icon_close"));
    kit::store(self, &ob::expandingLabelFields(env, self)->m_spClose, close);
    auto f = kit::slots<qxSpriteInstanceSlots>(env, self);
    double width = so::numberOf(kit::get(env, Member::qxIcon_width, close));
    setPlace(env, close, f->m_nWidth - (ob::expandingLabelFields(env, self)->m_nMarginLeft + width),
        ob::expandingLabelFields(env, self)->m_nMarginTop);
}

void makeExpandedVariable(MethodEnv* env, SpriteObject* self)
{
    Atom manager = kit::A(ob::objectSpriteFields(env, self)->m_oVariableManager);
    if (!so::present(manager)) {
        manager = kit::construct(env, ClassNumber::qxVariableManager, { nullObjectAtom, self->toAtom() });
        kit::store(self, &ob::objectSpriteFields(env, self)->m_oVariableManager, manager);
    }
    kit::call(env, Member::qxVariableManager_AddVariable, manager, kit::textAtom(env, "_expanded"),
        kit::textAtom(env, "boolean"), kit::textAtom(env, "false"), trueAtom);
}

// The caption operations by the side that carries the arrow; the arrow's place is along that side.
struct CaptionCall {
    const mvmplus::MethodRef<LibraryTag, 10, 10>& border;
    const mvmplus::MethodRef<LibraryTag, 9, 9>& background;
};

CaptionCall captionFor(const std::u16string& align)
{
    if (align == u"bottom")
        return { Member::qxArt_static_DrawTopCaptionBorder, Member::qxArt_static_DrawTopCaption };
    if (align == u"left")
        return { Member::qxArt_static_DrawLeftCaptionBorder, Member::qxArt_static_DrawLeftCaption };
    if (align == u"right")
        return { Member::qxArt_static_DrawRightCaptionBorder, Member::qxArt_static_DrawRightCaption };
    return { Member::qxArt_static_DrawBottomCaptionBorder, Member::qxArt_static_DrawBottomCaption };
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
    auto* statics = kit::classSlots<qxExpandingLabelClassSlots>(self);
    const std::pair<String**, const char*> names[] = { { &statics->CUSTOM_EVT_CONTENT_INCOMPLETE, "contentincomplete" },
        { &statics->CUSTOM_EVT_CONTENT_IN, "contentin" }, { &statics->CUSTOM_EVT_CONTENT_OUT, "contentout" },
        { &statics->CUSTOM_EVT_CONTENT_OUTCOMPLETE, "contentoutcomplete" } };
    for (const auto& [name, value] : names)
        kit::store(self, name, kit::newText(env, value));
}

void qxExpandingLabel_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    // The data set-up of the base calls InitData, which reads the data and these fields.
    auto* f = ob::expandingLabelFields(env, self);
    const std::pair<int32_t*, int32_t> numbers[]
        = { { &f->m_nBorderWidth, 1 }, { &f->m_nArrowXPos, 0 }, { &f->m_nArrowYPos, 0 }, { &f->m_nContentHeight, 0 },
              { &f->m_nRadius, 10 }, { &f->m_nTextHeight, 30 }, { &f->m_nMarginLeft, 5 }, { &f->m_nMarginRight, 5 },
              { &f->m_nMarginRightTitle, 20 }, { &f->m_nMarginTop, 5 }, { &f->m_nMarginBottom, 5 },
              { &f->m_nMarginText, 5 }, { &f->m_nHotspotHeight, 0 }, { &f->m_nAnimationStartTime, 0 } };
    for (const auto& [field, value] : numbers)
        *field = value;
    kit::store(self, &f->m_strAnimationType, kit::newText(env, "full"));
    kit::store(self, &f->m_strAlign, kit::newText(env, "top"));
    for (uint32_t* flag : { &f->m_bShowCloseButton, &f->m_bTitleShowing, &f->m_bContentShowing, &f->m_bAnimatingTitleIn,
             &f->m_bAnimatingTitleOut, &f->m_bAnimatingContentIn, &f->m_bAnimatingContentOut,
             &f->m_bShowContentOnComplete, &f->m_bHideTitleOnComplete })
        *flag = false;
    kit::store(self, &ob::expandingLabelFields(env, self)->m_dataExpandingLabel, data);
    kit::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
    kit::store(self, &ob::expandingLabelFields(env, self)->m_spBubble, kit::construct(env, mvmplus::api::Type::Sprite));

    Atom objectData = ob::part(env, data, &qdStageObjectInstanceSlots::data);
    if (!so::present(objectData))
        env->toplevel()->throwTypeError(tapestry::expandinglabel::kNullAccess);
    Atom vector = ob::part(env, objectData, &qdObjectDataInstanceSlots::vectordata);
    if (so::present(vector))
        lp::makeVectorTitle(env, self, handler, data, vector);
    else
        lp::makeTextTitle(env, self, handler, data, slide, objectData);
    lp::makeScrollArea(env, self);
    Atom bubble = kit::A(ob::expandingLabelFields(env, self)->m_spBubble);
    for (Atom part : { kit::A(f->m_spText), kit::A(f->m_spTextHot), f->m_oText }) {
        if (so::present(part))
            kit::call(env, P::DisplayObjectContainer_addChild, bubble, part);
    }
    lp::makeCloseButton(env, self);
    kit::call(env, Member::qxExpandingLabel_BuildColorList, self->toAtom());
    lp::makeExpandedVariable(env, self);
}

// The arrow's side from where the anchor lies against the rectangle: above, below, right of it or
// left of it, in that order; an anchor inside keeps "top" and its place.
void qxExpandingLabel_InitData(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    kit::callSuper(env, Member::qxStageObject_InitData, self);
    Atom data = lp::labelData(env, self);
    if (!so::present(data))
        return;
    using Label = qdObjExpandingLabelInstanceSlots;
    auto integer = [&](int32_t Label::*field) { return so::intOf(ob::part(env, data, field)); };
    int32_t ax = integer(&Label::arrowxpos), ay = integer(&Label::arrowypos);
    ob::expandingLabelFields(env, self)->m_nContentHeight = integer(&Label::contentheight);
    ob::expandingLabelFields(env, self)->m_nBorderWidth = integer(&Label::borderwidth);
    ob::expandingLabelFields(env, self)->m_bShowCloseButton = kit::optionalFlag(env, data, &Label::showclosebutton);
    kit::store(self, &ob::expandingLabelFields(env, self)->m_strAnimationType,
        kit::newText(env, ob::textPart(env, data, &Label::animationtype)));
    auto f = kit::slots<qxSpriteInstanceSlots>(env, self);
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
    kit::store(self, &ob::expandingLabelFields(env, self)->m_strAlign, kit::newText(env, align));
    ob::expandingLabelFields(env, self)->m_nArrowXPos = ax;
    ob::expandingLabelFields(env, self)->m_nArrowYPos = ay;
}

void qxExpandingLabel_BuildColorList(SpriteObject* self, MethodEnv* env)
{
    static constexpr tapestry::scrolling::DefaultColour kDefaults[]
        = { { "border", tapestry::scrolling::solid(0xEEECE1) }, { "bg", tapestry::scrolling::solid(0xFAFAFA) } };
    tapestry::scrolling::buildColourTable(
        env, self, &ob::expandingLabelFields(env, self)->m_listColors, lp::labelData(env, self), kDefaults);
}

void qxExpandingLabel_DrawBg(
    SpriteObject* self, double width, double height, double arrowX, double arrowY, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    ob::expandingLabelFields(env, self)->m_nHotspotHeight = so::intOf(kit::num(env, height));
    kit::callWithFrame(env, Member::qxStageObject_CreateClickArea, self->toAtom());
    Atom graphics = kit::get(env, P::Sprite_graphics, kit::A(ob::expandingLabelFields(env, self)->m_spBubble));
    kit::call(env, P::Graphics_clear, graphics);
    std::u16string align = tapestry::stageobjects::textOf(env, kit::A(ob::expandingLabelFields(env, self)->m_strAlign));
    double b = ob::expandingLabelFields(env, self)->m_nBorderWidth;
    double r = ob::expandingLabelFields(env, self)->m_nRadius;
    double ah = tapestry::expandinglabel::kArrowHeight;
    bool vertical = align == u"left" || align == u"right";
    double along = vertical ? arrowY : arrowX;
    // The border callout is the background's grown by the border width on every side.
    double bx = align == u"right" ? -(ah + 2 * b) : -b, by = align == u"top" ? -(ah + 2 * b) : -b;
    double x = align == u"right" ? -ah : 0, y = align == u"top" ? -ah : 0;
    lp::CaptionCall call = lp::captionFor(align);
    auto n = [&](double v) { return kit::num(env, v); };
    kit::callStatic(env, call.border, graphics, n(bx), n(by), n(width + 2 * b), n(height + 2 * b),
        kit::Ai(env, static_cast<int32_t>(b + r + 1)), lp::fillOf(env, self, "border"), n(along + b), n(ah + b),
        kit::Ai(env, static_cast<int32_t>(b)));
    kit::callStatic(env, call.background, graphics, n(x), n(y), n(width), n(height),
        kit::Ai(env, static_cast<int32_t>(r)), lp::fillOf(env, self, "bg"), n(along), n(ah));
}

void qxExpandingLabel_DrawTitleBubble(SpriteObject* self, MethodEnv* env)
{
    tapestry::expandinglabel::Geometry g = tapestry::expandinglabel::geometryOf(env, self);
    qxExpandingLabel_DrawBg(self, g.w, g.titleHeight(), g.ax, g.arrowAlong(g.titleHeight()), env);
}

// The title grows out of the arrow: the bubble scaled by the progress about the arrow's point.
void qxExpandingLabel_PositionAndSizeTitle(SpriteObject* self, double p, MethodEnv* env)
{
    tapestry::expandinglabel::Geometry g = tapestry::expandinglabel::geometryOf(env, self);
    Atom bubble = kit::A(ob::expandingLabelFields(env, self)->m_spBubble);
    kit::set(env, P::DisplayObject_scaleX, bubble, kit::num(env, p));
    kit::set(env, P::DisplayObject_scaleY, bubble, kit::num(env, p));
    double m = g.titleHeight();
    double t = g.h != 0 ? (g.ay / g.h) * m : 0;
    if (g.align != u"right")
        kit::set(env, P::DisplayObject_x, bubble, kit::num(env, g.ax - g.ax * p));
    if (g.align == u"bottom")
        kit::set(env, P::DisplayObject_y, bubble, kit::num(env, g.h - m * p));
    else if (g.align == u"left" || g.align == u"right")
        kit::set(env, P::DisplayObject_y, bubble, kit::num(env, g.ay - t + (1 - p) * t));
}

void qxExpandingLabel_PositionAndSizeContent(SpriteObject* self, double p, MethodEnv* env)
{
    tapestry::expandinglabel::Geometry g = tapestry::expandinglabel::geometryOf(env, self);
    double m = g.titleHeight();
    double h = m + (g.h - m) * p;
    double arrowY = g.arrowAlong(h);
    qxExpandingLabel_DrawBg(self, g.w, h, g.ax, arrowY, env);
    Atom bubble = kit::A(ob::expandingLabelFields(env, self)->m_spBubble);
    if (g.align == u"bottom")
        kit::set(env, P::DisplayObject_y, bubble, kit::num(env, g.h - h));
    else if (g.align == u"left" || g.align == u"right")
        kit::set(env, P::DisplayObject_y, bubble, kit::num(env, g.ay - arrowY));
}

// The hot area is a plain rectangle of the bubble's height, at the label's bottom.
void qxExpandingLabel_CreateClickArea(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxStageObject_CreateClickArea, self);
    Atom hot = kit::A(ob::stageObjectFields(env, self)->m_spHotArea);
    if (!tapestry::stageobjects::present(hot))
        return;
    Atom graphics = kit::get(env, P::Sprite_graphics, hot);
    kit::call(env, P::Graphics_clear, graphics);
    auto f = kit::slots<qxSpriteInstanceSlots>(env, self);
    int32_t height = ob::expandingLabelFields(env, self)->m_nHotspotHeight;
    kit::callStatic(env, Member::qxArt_static_DrawRoundFillRect, graphics, kit::Ai(env, 0), kit::Ai(env, 0),
        kit::num(env, f->m_nWidth), kit::num(env, height), kit::Ai(env, 0),
        kit::construct(env, ClassNumber::qxFill, { kit::num(env, 0x0000FF) }));
    kit::set(env, P::DisplayObject_y, hot, kit::num(env, f->m_nHeight - height));
}

void qxExpandingLabel_Redraw(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    kit::callSuper(env, Member::qxStageObject_Redraw, self);
    Atom close = ob::expandingLabelFields(env, self)->m_spClose;
    if (!so::present(close))
        return;
    Atom bubble = kit::A(ob::expandingLabelFields(env, self)->m_spBubble);
    if (bool(ob::expandingLabelFields(env, self)->m_bShowCloseButton)) {
        kit::call(env, P::DisplayObjectContainer_addChild, bubble, close);
        ob::listenOn(env, self, close, "click", Member::qxExpandingLabel_HideComplete);
    } else if (so::present(kit::get(env, P::DisplayObject_parent, close))) {
        kit::call(env, P::DisplayObjectContainer_removeChild, bubble, close);
        ob::stopListening(env, self, close, "click", Member::qxExpandingLabel_HideComplete);
    }
}

void qxExpandingLabel_ShowScrollArea(SpriteObject* self, MethodEnv* env)
{
    kit::call(env, P::DisplayObjectContainer_addChild, kit::A(ob::expandingLabelFields(env, self)->m_spBubble),
        ob::expandingLabelFields(env, self)->m_oScrollArea);
}

void qxExpandingLabel_HideScrollArea(SpriteObject* self, MethodEnv* env)
{
    Atom area = ob::expandingLabelFields(env, self)->m_oScrollArea;
    Atom parent = kit::get(env, P::DisplayObject_parent, area);
    if (tapestry::stageobjects::present(parent))
        kit::call(env, P::DisplayObjectContainer_removeChild, parent, area);
}

tapestry::DisplayObjectContainer* qxExpandingLabel_GetContainer(SpriteObject* self, bool flag, MethodEnv* env)
{
    Atom area = ob::expandingLabelFields(env, self)->m_oScrollArea;
    if (!tapestry::stageobjects::present(area))
        return nullptr;
    return kit::objectOf<SpriteObject>(kit::call(env, Member::qxScrollArea_GetContainer, area, kit::A(flag)));
}

tapestry::RectangleObject* qxExpandingLabel_GetRect(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<tapestry::RectangleObject>(kit::A(ob::expandingLabelFields(env, self)->m_rectDisplay));
}

void qxExpandingLabel_AddChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = ob::objectSpriteFields(env, self)->m_listChildren;
    if (!tapestry::stageobjects::present(children) || !tapestry::stageobjects::present(child))
        return;
    // The children are a map of their ids.
    kit::setDynamicProperty(
        env, children, atomToString(env->core(), kit::get(env, Member::qxObjectSprite_Id, child)), child);
    tapestry::triggers::noteChildAdded(env, self->toAtom(), child);
    if (atomToBoolean(kit::get(env, Member::qxObjectSprite_ObjectReady, child)))
        return;
    ob::objectSpriteFields(env, self)->m_bObjectReady = false;
    Atom owner = ob::stageObjectFields(env, self)->m_oSlideOwner;
    if (tapestry::stageobjects::present(owner))
        kit::call(env, Member::qxSlideBase_AddWaitObject, owner, child);
}

void qxExpandingLabel_RemoveChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = ob::objectSpriteFields(env, self)->m_listChildren;
    if (!tapestry::stageobjects::present(children) || !tapestry::stageobjects::present(child))
        return;
    String* id = atomToString(env->core(), kit::get(env, Member::qxObjectSprite_Id, child));
    kit::setDynamicProperty(env, children, id, nullObjectAtom);
    atomObject(children)->deleteAtomProperty(stringAtom(id));
    tapestry::triggers::noteChildRemoved(env, self->toAtom(), child);
}

void qxExpandingLabel_AddToStage(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    if (!tapestry::stageobjects::present(child))
        return;
    tapestry::DisplayObjectContainer* container = qxExpandingLabel_GetContainer(
        self, atomToBoolean(kit::get(env, Member::qxStageObject_ScrollLayer, child)), env);
    if (!container
        || tapestry::stageobjects::textOf(env, kit::get(env, Member::qxStageObject_ObjectState, child)) == u"_hidden")
        return;
    int32_t position = qxExpandingLabel_GetObjectPosition(self, child, container, env);
    if (kit::get(env, P::DisplayObject_parent, child) == container->toAtom())
        kit::call(env, P::DisplayObjectContainer_setChildIndex, container->toAtom(), child, kit::Ai(env, position));
    else
        kit::call(env, P::DisplayObjectContainer_addChildAt, container->toAtom(), child, kit::Ai(env, position));
}

int32_t qxExpandingLabel_GetObjectPosition(
    SpriteObject*, Atom object, tapestry::DisplayObjectContainer* container, MethodEnv* env)
{
    return container ? tapestry::stageobjects::depthPosition(env, object, container->toAtom()) : 0;
}

void qxExpandingLabel_DoLinkActions(SpriteObject* self, String* trigger, String* linkId, MethodEnv* env)
{
    Atom event = kit::construct(env, ClassNumber::qxLinkActionEvent,
        { trigger ? kit::A(trigger) : kit::textAtom(env, ""), self->toAtom(),
            linkId ? kit::A(linkId) : kit::textAtom(env, "") });
    kit::call(env, P::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

void qxExpandingLabel_DoObjectAction(SpriteObject* self, String* action, BaseObject*, MethodEnv* env)
{
    std::u16string name = action ? kit::units(action) : u"";
    tapestry::triggers::trace(env, u"DoObjectAction: " + name);
    if (name == u"hidecomplete") {
        kit::call(env, Member::qxExpandingLabel_HideComplete, self->toAtom());
        return;
    }
    const std::pair<std::u16string_view, const mvmplus::MethodRef<LibraryTag, 0, 0>&> actions[]
        = { { u"showcomplete", Member::qxExpandingLabel_ShowContent },
              { u"showtitle", Member::qxExpandingLabel_ShowTitle },
              { u"hidetitle", Member::qxExpandingLabel_HideTitle },
              { u"togglecontent", Member::qxExpandingLabel_ToggleContent } };
    for (const auto& [known, operation] : actions) {
        if (name == known) {
            kit::call(env, operation, self->toAtom());
            return;
        }
    }
}

// The focus has left the label when the walk up from the focused object ends without meeting it.
void qxExpandingLabel_CheckLabelFocus(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    Atom stage = kit::get(env, P::DisplayObject_stage, self->toAtom());
    if (!so::present(stage))
        return;
    Atom at = kit::get(env, P::Stage_focus, stage);
    if (!so::present(at))
        return;
    while (so::present(at)) {
        if (at == self->toAtom())
            return;
        at = kit::get(env, P::DisplayObject_parent, at);
    }
    kit::call(env, Member::qxExpandingLabel_HideComplete, self->toAtom());
}

bool qxExpandingLabel_Expanded_get(SpriteObject* self, MethodEnv* env)
{
    return bool(ob::expandingLabelFields(env, self)->m_bContentShowing);
}

String* qxExpandingLabel_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = kit::callBase(env, self, Dispatch::qxStageObject_ObjectType_get);
    return kit::newText(env, tapestry::stageobjects::textOf(env, base) + u"/expandinglabel");
}

void qxExpandingLabel_ResetObject(SpriteObject* self, bool limited, MethodEnv* env)
{
    ob::expandingLabelFields(env, self)->m_bTitleShowing = false;
    ob::expandingLabelFields(env, self)->m_bContentShowing = false;
    tapestry::expandinglabel::removeBubble(env, self);
    kit::call(env, P::Graphics_clear,
        kit::get(env, P::Sprite_graphics, kit::A(ob::expandingLabelFields(env, self)->m_spBubble)));
    qxExpandingLabel_HideScrollArea(self, env);
    kit::callSuper(env, Member::qxStageObject_ResetObject, self, kit::A(limited));
}

void qxExpandingLabel_SetResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    kit::callSuper(env, Member::qxStageObject_SetResumeData, self, kit::A(data));
    Atom manager = kit::A(ob::objectSpriteFields(env, self)->m_oVariableManager);
    if (!tapestry::stageobjects::present(manager))
        return;
    Atom variable = kit::call(env, Member::qxVariableManager_GetVariable, manager, kit::textAtom(env, "_expanded"));
    if (tapestry::stageobjects::present(variable) && atomToBoolean(kit::get(env, Member::qxVariable_Value, variable)))
        kit::call(env, Member::qxExpandingLabel_ShowContentAppear, self->toAtom());
}

} // namespace mvmplus::courseplayer::compiled
