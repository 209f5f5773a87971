// qxSmoothDroplist: the drop-down list. The closed face is the text machinery of its base showing
// the chosen row's text, drawn over a rounded face with an arrow button; the rows live in a scroll
// area inside the drop area, which opens into the top-level container at the slide's scale. The
// choice is published as the object's variable "_SelectedItem" (the row's data index).

#include "courseplayer/controls/ListText.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/objects/ScrollMechanics.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/courseplayer/controls/Ids/qxDroplistEvent.h"
#include "generated/courseplayer/controls/Ids/qxSmoothDroplist.h"
#include "generated/courseplayer/controls/Ids/qxSmoothListItem.h"
#include "generated/courseplayer/controls/qxSmoothDroplist.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/objects/Ids/qxScrollArea.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace droplistparts {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;
namespace sc = tapestry::scrolling;
namespace lt = tapestry::listtext;
using tapestry::SpriteObject;

constexpr double kButtonWidth = 23;
constexpr int32_t kMinHeight = 22;
constexpr uint32_t kKeyUp = 38;
constexpr uint32_t kKeyDown = 40;
constexpr uint32_t kRoleList = 33;

Atom art(MethodEnv* env) { return rt::courseClass(env, ClassNumber::qxArt)->toAtom(); }
Atom colour(MethodEnv* env, BaseObject* self, const char* name)
{
    return so::memberOf(env, rt::field(env, self, "m_listColors"), name);
}
Atom graphicsOf(MethodEnv* env, BaseObject* self, const char* field)
{
    return rt::getProperty(env, rt::field(env, self, field), "graphics");
}
Atom selectionVariable(MethodEnv* env, BaseObject* self)
{
    Atom manager = rt::field(env, self, "m_oVariableManager");
    return so::present(manager) ? rt::callMethod(env, manager, "GetVariable", { rt::textAtom(env, "_SelectedItem") })
                                : nullObjectAtom;
}
void publishSelection(MethodEnv* env, BaseObject* self, Atom row)
{
    Atom variable = selectionVariable(env, self);
    if (!so::present(variable))
        return;
    rt::setProperty(env, variable, "Value", rt::Ai(env, so::intOf(rt::getProperty(env, row, "ObjectIndex"))));
    rt::callMethod(env, variable, "NotifyValueChanged");
}
std::vector<Atom> itemsOf(MethodEnv* env, BaseObject* self, const char* field)
{
    std::vector<Atom> out;
    Atom list = rt::field(env, self, field);
    if (!so::present(list))
        return out;
    for (uint32_t i = 0, n = rt::lengthOf(env, list); i < n; ++i)
        out.push_back(rt::itemOf(env, list, i));
    return out;
}
Atom num(MethodEnv* env, double value) { return rt::num(env, value); }

// The two drop-area pieces leave the top-level container together.
void takeDropAreaAway(MethodEnv* env, BaseObject* self)
{
    Atom area = rt::field(env, self, "m_spDropArea");
    if (!lt::onStage(env, area))
        return;
    lt::removeFromParent(env, area);
    lt::removeFromParent(env, rt::field(env, self, "m_spDropMask"));
}

void cornerBorder(MethodEnv* env, Atom g, double x, double y, double w, double h, std::initializer_list<bool> corners,
    int32_t radius, Atom fill)
{
    auto c = corners.begin();
    rt::callMethod(env, art(env), "DrawRoundCornerBorderFill",
        { g, num(env, x), num(env, y), num(env, w), num(env, h), rt::A(c[0]), rt::A(c[1]), rt::A(c[2]), rt::A(c[3]),
            rt::Ai(env, radius), rt::Ai(env, 1), fill });
}
void cornerFill(MethodEnv* env, Atom g, double x, double y, double w, double h, std::initializer_list<bool> corners,
    int32_t radius, Atom fill)
{
    auto c = corners.begin();
    rt::callMethod(env, art(env), "DrawRoundCornerFillRect",
        { g, num(env, x), num(env, y), num(env, w), num(env, h), rt::A(c[0]), rt::A(c[1]), rt::A(c[2]), rt::A(c[3]),
            rt::Ai(env, radius), fill });
}
void roundFill(MethodEnv* env, Atom g, double x, double y, double w, double h, int32_t radius, Atom fill)
{
    rt::callMethod(env, art(env), "DrawRoundFillRect",
        { g, num(env, x), num(env, y), num(env, w), num(env, h), rt::Ai(env, radius), fill });
}
void roundBorder(MethodEnv* env, Atom g, double x, double y, double w, double h, int32_t radius, Atom fill)
{
    rt::callMethod(env, art(env), "DrawRoundBorderFill",
        { g, num(env, x), num(env, y), num(env, w), num(env, h), rt::Ai(env, radius), rt::Ai(env, 1), fill });
}

void drawDropArea(MethodEnv* env, SpriteObject* self, double w, double h)
{
    Atom g = graphicsOf(env, self, "m_spDropArea");
    rt::callMethod(env, g, "clear");
    rt::callMethod(env, graphicsOf(env, self, "m_spDropMask"), "clear");
    bool scrolls = rt::flag(env, rt::field(env, self, "m_spScrollArea"), "ScrollVisible");
    cornerBorder(env, g, 0, -8, w, h + 8, { false, false, true, !scrolls }, 14, colour(env, self, "scroll_stroke"));
    cornerFill(env, g, 1, -7, w - 2, h + 6, { false, false, true, !scrolls }, 13, colour(env, self, "scroll_bg"));
    Atom mask = rt::field(env, self, "m_spDropMask");
    rt::callMethod(env, self->toAtom(), "DrawDropMask",
        { rt::getProperty(env, mask, "graphics"), num(env, 0), num(env, 0), num(env, w), num(env, h) });
    rt::setProperty(env, rt::field(env, self, "m_spScrollArea"), "mask", mask);
    rt::setProperty(env, rt::field(env, self, "m_spDropArea"), "mask", mask);
}

void triangle(MethodEnv* env, Atom g, double cx, double cy, double depth, Atom fill)
{
    rt::callMethod(env, g, "beginFill", { rt::getProperty(env, fill, "Color"), rt::getProperty(env, fill, "Alpha") });
    rt::callMethod(env, g, "moveTo", { num(env, cx), num(env, cy) });
    rt::callMethod(env, g, "lineTo", { num(env, cx + 8), num(env, cy) });
    rt::callMethod(env, g, "lineTo", { num(env, cx + 4), num(env, cy + depth) });
    rt::callMethod(env, g, "lineTo", { num(env, cx), num(env, cy) });
    rt::callMethod(env, g, "endFill");
}

void drawFace(MethodEnv* env, SpriteObject* self, double w, double h)
{
    Atom g = graphicsOf(env, self, "m_shButtonBg");
    rt::callMethod(env, g, "clear");
    roundFill(env, g, 0, 0, w, h, 9, colour(env, self, "bg"));
    roundBorder(env, g, 0, 0, w, h, 9, colour(env, self, "stroke"));
    cornerBorder(env, g, w - (kButtonWidth + 1), 1, kButtonWidth, h - 2, { false, true, false, true }, 9,
        colour(env, self, "inner"));
    cornerFill(env, g, w - kButtonWidth, 2, kButtonWidth - 2, h - 4, { false, true, false, true }, 8,
        colour(env, self, "button_bg"));
    roundFill(env, g, mvmplus::doubleToInt32(w - (kButtonWidth + 2)), 0, 1, h, 0, colour(env, self, "stroke"));
    double cx = mvmplus::doubleToInt32(w - (kButtonWidth + 10) * 0.5);
    double cy = mvmplus::doubleToInt32((h - 4) * 0.5);
    rt::callMethod(env, g, "lineStyle", { num(env, 0), num(env, 0), num(env, 0) });
    triangle(env, g, cx, cy + 1, 4, colour(env, self, "icon_shadow"));
    triangle(env, g, cx, cy, 4, colour(env, self, "icon"));
    Atom hover = graphicsOf(env, self, "m_shButtonHover");
    rt::callMethod(env, hover, "clear");
    cornerBorder(env, hover, w - (kButtonWidth + 1), 1, kButtonWidth, h - 2, { false, true, false, true }, 8,
        colour(env, self, "button_hover"));
}

// In review mode a wrong (or missing) answer shows in the "incorrect_text" colour; the text shows
// only within the face's text width.
void showReview(MethodEnv* env, SpriteObject* self)
{
    Atom data = rt::field(env, self, "m_dataDroplist");
    int32_t correct = so::intOf(so::memberOf(env, data, "reviewindex"), -1);
    Atom chosen = rt::field(env, self, "m_spSelectedItem");
    if (correct >= 0 && (!so::present(chosen) || so::intOf(rt::getProperty(env, chosen, "ObjectIndex")) != correct))
        rt::setProperty(env, self->toAtom(), "TextFill", colour(env, self, "incorrect_text"));
    auto* sprite = tapestry::engine::spriteFields(self, env);
    for (const char* display : { "m_tfText", "m_mcEmfText", "m_spVectorText" }) {
        Atom d = rt::field(env, self, display);
        if (so::present(d))
            rt::setProperty(env, d, "scrollRect",
                sc::newRectangle(env, 0, 0, so::numberField(env, self, "m_nTextWidth"), sprite->m_nHeight));
    }
}

Atom pointAt(MethodEnv* env, double x, double y)
{
    return rt::constructClass(
        env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.geom", "Point")), { num(env, x), num(env, y) });
}

} // namespace droplistparts

} // namespace

void qxSmoothDroplist_classInit(ClassClosure*, MethodEnv*) { }

void qxSmoothDroplist_constructor(
    tapestry::SpriteObject* self, Atom handler, Atom container, Atom data, Atom slide, MethodEnv* env)
{
    namespace dp = droplistparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace lt = tapestry::listtext;
    rt::setField(env, self, "m_dataDroplist", data);
    rt::setField(env, self, "m_listChildren", rt::newPlainObject(env));
    so::setBool(env, self, "m_bTabSupported", true);
    Atom area = rt::construct(env, ClassNumber::qxScrollArea, {});
    rt::setProperty(env, area, "x", rt::num(env, 1));
    rt::setField(env, self, "m_spScrollArea", area);
    rt::setField(env, self, "m_arrAccChildren", rt::newArray(env));
    rt::setField(env, self, "m_spDropArea", lt::newDisplay(env, "Sprite"));
    for (const char* shape : { "m_spDropMask", "m_shButtonBg", "m_shButtonHover" })
        rt::setField(env, self, shape, lt::newDisplay(env, "Shape"));
    for (const auto& [type, name] : { std::pair { "onrollout", "OnRollout" }, std::pair { "onrollover", "OnRollover" },
             std::pair { "onrelease", "OnRelease" } })
        rt::callMethod(env, self->toAtom(), "addEventListener",
            { rt::textAtom(env, type), rt::getProperty(env, self->toAtom(), name) });
    Atom textData = so::present(data)
        ? rt::callMethod(env, rt::courseClass(env, ClassNumber::qdDataUtils)->toAtom(), "CreateTextObj", { data })
        : nullObjectAtom;
    rt::constructBase(env, self, { handler, container, textData, slide, trueAtom, nullStringAtom, trueAtom });
    rt::callMethod(env, rt::field(env, self, "m_spDropArea"), "addChild", { area });
    rt::callMethod(env, self->toAtom(), "addChild", { rt::field(env, self, "m_shButtonBg") });
    qxSmoothDroplist_BuildColorList(self, env);
    Atom manager = rt::field(env, self, "m_oVariableManager");
    if (!so::present(manager)) {
        manager = rt::construct(env, ClassNumber::qxVariableManager, { nullObjectAtom, self->toAtom() });
        rt::setField(env, self, "m_oVariableManager", manager);
    }
    rt::callMethod(env, manager, "AddVariable",
        { rt::textAtom(env, "_SelectedItem"), rt::textAtom(env, "number"), rt::textAtom(env, "-1"), trueAtom });
    rt::callMethod(env, self->toAtom(), "SetAccProperties",
        { rt::textAtom(env, ""), mvmplus::uintAtom(env->core(), dp::kRoleList) });
    so::listenOn(env, self, self->toAtom(), "focusOut", "CollapseOnBlur");
    so::listenOn(env, self, self->toAtom(), "keyDown", "HandleArrowKeys");
}

// The rows, one per item in data order, stacked in a shuffled display order.
void qxSmoothDroplist_InitData(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // The text base sets its fields to their initial values as it is constructed: the face's
    // placement by position and its margins (the right one keeps the text clear of the arrow
    // button) are taken here.
    so::setBool(env, self, "m_bUsePosition", true);
    const std::pair<const char*, int32_t> margins[]
        = { { "m_nMarginTop", 2 }, { "m_nMarginBottom", 2 }, { "m_nMarginLeft", 6 }, { "m_nMarginRight", 29 } };
    for (const auto& [name, value] : margins)
        so::setInt(env, self, name, value);
    for (const char* flag :
        { "m_bInternalOverride", "m_bInternalRelease", "m_bInternalRollover", "m_bInternalRollout" })
        so::setBool(env, self, flag, true);
    tapestry::engine::callBase(env, self, Dispatch::qxText_InitData);
    Atom items = rt::newArray(env);
    rt::setField(env, self, "m_arrItems", items);
    Atom list = so::memberOf(env, so::memberOf(env, rt::field(env, self, "m_dataDroplist"), "data"), "itemlist");
    rt::setField(env, self, "m_dataListItem", so::present(list) ? list : nullObjectAtom);
    uint32_t n = so::present(list) ? rt::lengthOf(env, list) : 0;
    Atom indexes = rt::newArray(env);
    for (uint32_t i = 0; i < n; ++i)
        rt::push(env, indexes, rt::Ai(env, int32_t(i)));
    Atom order = rt::callMethod(
        env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "ShuffleArray", { indexes, self->toAtom() });
    Atom content = rt::getProperty(env, rt::field(env, self, "m_spScrollArea"), "m_spObjectContainer");
    int32_t contentHeight = 1;
    int32_t width = tapestry::engine::spriteFields(self, env)->m_nWidth;
    Atom children = rt::field(env, self, "m_listChildren");
    if (!so::present(children)) {
        children = rt::newPlainObject(env);
        rt::setField(env, self, "m_listChildren", children);
    }
    for (uint32_t i = 0; i < n; ++i) {
        Atom row = rt::construct(env, ClassNumber::qxSmoothListItem,
            { rt::field(env, self, "m_oActionHandler"), self->toAtom(), rt::itemOf(env, list, i),
                rt::field(env, self, "m_oSlideOwner"),
                rt::textAtom(env, u"_listitem" + rt::u(std::to_string(i).c_str())) });
        rt::setPublicMember(env, children, atomToString(env->core(), rt::getProperty(env, row, "Id")), row);
        rt::setProperty(env, row, "width", rt::num(env, width - 2));
        rt::callMethod(env, content, "addChild", { row });
        so::listenOn(env, self, row, "qx_evt_selected", "ItemSelected");
        rt::setProperty(env, row, "ObjectIndex", rt::Ai(env, int32_t(i)));
        rt::push(env, items, row);
        contentHeight += mvmplus::doubleToInt32(so::numberOf(rt::getProperty(env, row, "height")));
    }
    so::setInt(env, self, "m_nContentHeight", contentHeight);
    Atom shown = rt::newArray(env);
    rt::setField(env, self, "m_arrAccChildren", shown);
    int32_t y = 0;
    for (uint32_t j = 0, shuffled = so::present(order) ? rt::lengthOf(env, order) : 0; j < shuffled; ++j) {
        uint32_t k = uint32_t(so::intOf(rt::itemOf(env, order, j)));
        if (k >= n)
            continue;
        Atom row = rt::itemOf(env, items, k);
        rt::push(env, shown, row);
        rt::setProperty(env, row, "y", rt::num(env, y));
        y += mvmplus::doubleToInt32(so::numberOf(rt::getProperty(env, row, "height")));
    }
}

void qxSmoothDroplist_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace dp = droplistparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom data = rt::field(env, self, "m_dataDroplist");
    Atom textData = so::memberOf(env, so::memberOf(env, data, "data"), "textdata");
    Atom alt = rt::textAtom(env, so::textOf(env, so::memberOf(env, textData, "alttext")));
    rt::setField(env, self, "m_strAltText", alt);
    rt::setProperty(env, self->toAtom(), "AccName", alt);
    auto* sprite = tapestry::engine::spriteFields(self, env);
    double margins = so::intField(env, self, "m_nMarginLeft") + so::intField(env, self, "m_nMarginRight");
    double w = sprite->m_nWidth;
    if (so::boolField(env, self, "m_bReviewMode") && so::intOf(so::memberOf(env, data, "reviewwidth")) >= 0) {
        w = mvmplus::doubleToInt32(sprite->m_nWidth * 0.5);
        so::setNumber(env, self, "m_nTextWidth", sprite->m_nWidth * 0.5 - margins);
    } else {
        so::setNumber(env, self, "m_nTextWidth", sprite->m_nWidth - margins);
    }
    tapestry::engine::callBase(env, self, Dispatch::qxText_Redraw);
    for (Atom row : dp::itemsOf(env, self, "m_arrItems"))
        rt::setProperty(env, row, "width", rt::num(env, w - 2));
    if (dp::kMinHeight > sprite->m_nHeight)
        sprite->m_nHeight = dp::kMinHeight;
    double h = std::max(
        10, std::min(so::intField(env, self, "m_nScrollHeight"), so::intField(env, self, "m_nContentHeight") + 8));
    Atom area = rt::field(env, self, "m_spScrollArea");
    rt::setProperty(env, area, "width", rt::num(env, w - 1));
    rt::setProperty(env, area, "height", rt::num(env, h - 8));
    rt::setProperty(env, area, "ContentHeight", rt::Ai(env, so::intField(env, self, "m_nContentHeight")));
    rt::setProperty(env, area, "y", rt::num(env, 8));
    rt::callMethod(env, area, "Redraw");
    dp::drawDropArea(env, self, w, h);
    dp::drawFace(env, self, w, sprite->m_nHeight);
    if (so::boolField(env, self, "m_bReviewMode"))
        dp::showReview(env, self);
}

void qxSmoothDroplist_ToggleExpand(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace dp = droplistparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (so::boolField(env, self, "m_bExpanded")) {
        dp::takeDropAreaAway(env, self);
        so::setBool(env, self, "m_bExpanded", false);
        return;
    }
    Atom handler = rt::field(env, self, "m_oActionHandler");
    Atom top = so::present(handler) ? rt::callMethod(env, handler, "GetTopLevelContainer") : nullObjectAtom;
    if (!so::present(top))
        return;
    auto* sprite = tapestry::engine::spriteFields(self, env);
    Atom global = rt::callMethod(env, self->toAtom(), "localToGlobal", { dp::pointAt(env, 0, sprite->m_nHeight - 8) });
    Atom origin = rt::callMethod(env, top, "globalToLocal", { global });
    double ox = so::numberOf(rt::getProperty(env, origin, "x")), oy = so::numberOf(rt::getProperty(env, origin, "y"));
    int32_t room = mvmplus::doubleToInt32(so::numberOf(rt::getProperty(env, handler, "PlayerHeight")) - (oy + 5));
    if (room != so::intField(env, self, "m_nScrollHeight")) {
        so::setInt(env, self, "m_nScrollHeight", room);
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_Redraw);
    }
    Atom slide = rt::getProperty(env, self->toAtom(), "SlideContainer");
    double scale = so::numberOf(so::memberOf(env, slide, "SlideScale"), 1);
    for (const char* piece : { "m_spDropArea", "m_spDropMask" }) {
        Atom p = rt::field(env, self, piece);
        rt::setProperty(env, p, "x", rt::num(env, ox));
        rt::setProperty(env, p, "y", rt::num(env, oy));
        rt::setProperty(env, p, "scaleX", rt::num(env, scale));
        rt::setProperty(env, p, "scaleY", rt::num(env, scale));
        rt::callMethod(env, top, "addChild", { p });
    }
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    if (so::present(stage))
        so::listenOn(env, self, stage, "mouseUp", "Collapse");
    so::setBool(env, self, "m_bExpanded", true);
}

void qxSmoothDroplist_Collapse(tapestry::SpriteObject* self, tapestry::MouseEventObject* e, MethodEnv* env)
{
    namespace dp = droplistparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom area = rt::field(env, self, "m_spDropArea");
    if (e && so::present(area)
        && so::boolOf(rt::callMethod(env, area, "hitTestPoint",
            { rt::getProperty(env, e->toAtom(), "stageX"), rt::getProperty(env, e->toAtom(), "stageY"), trueAtom })))
        return;
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    if (so::present(stage))
        so::stopListening(env, self, stage, "mouseUp", "Collapse");
    dp::takeDropAreaAway(env, self);
    so::setBool(env, self, "m_bExpanded", false);
}

// Focus that stays with the control or moves into its open drop area keeps the list open.
void qxSmoothDroplist_CollapseOnBlur(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    Atom focus = so::present(stage) ? rt::getProperty(env, stage, "focus") : nullObjectAtom;
    if (!so::present(focus))
        return;
    Atom me = self->toAtom();
    if (focus == me || so::boolOf(rt::callMethod(env, me, "contains", { focus }))
        || so::boolOf(rt::callMethod(env, rt::field(env, self, "m_spDropArea"), "contains", { focus })))
        return;
    qxSmoothDroplist_Collapse(self, nullptr, env);
}

void qxSmoothDroplist_HandleArrowKeys(tapestry::SpriteObject* self, tapestry::KeyboardEventObject* e, MethodEnv* env)
{
    namespace dp = droplistparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (!e || !so::present(rt::getProperty(env, self->toAtom(), "stage")))
        return;
    uint32_t key = uint32_t(so::intOf(rt::getProperty(env, e->toAtom(), "keyCode")));
    if (key != dp::kKeyUp && key != dp::kKeyDown)
        return;
    std::vector<Atom> shown = dp::itemsOf(env, self, "m_arrAccChildren");
    int32_t last = int32_t(shown.size()) - 1;
    int32_t index = so::intField(env, self, "m_nCurrentIndex") + (key == dp::kKeyDown ? 1 : -1);
    if (index > last)
        index = 0;
    if (index < 0)
        index = last;
    so::setInt(env, self, "m_nCurrentIndex", index);
    rt::setField(env, self, "m_nAccFocusId", mvmplus::uintAtom(env->core(), uint32_t(index + 1)));
    if (index < 0 || index > last)
        return; // no rows
    Atom candidate = shown[size_t(index)];
    Atom previous = rt::field(env, self, "m_spSelectedItem");
    if (candidate == previous)
        return;
    if (!so::boolField(env, self, "m_bExpanded"))
        qxSmoothDroplist_ToggleExpand(self, env);
    if (so::present(previous)) {
        rt::callMethod(env, previous, "EndHover");
        rt::callMethod(env, previous, "SetSelected", { falseAtom });
    }
    rt::setField(env, self, "m_spSelectedItem", candidate);
    qxSmoothDroplist_UpdateSelectedText(self, env);
    rt::callMethod(env, candidate, "StartHover");
    dp::publishSelection(env, self, candidate);
    Atom acc = rt::field(env, self, "m_accImpl");
    if (so::present(acc))
        rt::callMethod(env, acc, "NotifyFocus", { mvmplus::uintAtom(env->core(), uint32_t(index + 1)) });
}

void qxSmoothDroplist_ItemSelected(tapestry::SpriteObject* self, tapestry::EventObject* e, MethodEnv* env)
{
    namespace dp = droplistparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (!e)
        return;
    Atom row = rt::getProperty(env, e->toAtom(), "target");
    if (!rt::isInstanceOf(env, row, ClassNumber::qxSmoothListItem))
        return;
    Atom previous = rt::field(env, self, "m_spSelectedItem");
    if (row != previous) {
        if (so::present(previous))
            rt::callMethod(env, previous, "SetSelected", { falseAtom });
        rt::setField(env, self, "m_spSelectedItem", row);
        std::vector<Atom> shown = dp::itemsOf(env, self, "m_arrAccChildren");
        auto at = std::find(shown.begin(), shown.end(), row);
        int32_t index = at == shown.end() ? -1 : int32_t(at - shown.begin());
        so::setInt(env, self, "m_nCurrentIndex", index);
        rt::setField(env, self, "m_nAccFocusId", mvmplus::uintAtom(env->core(), uint32_t(index + 1)));
        qxSmoothDroplist_UpdateSelectedText(self, env);
    }
    rt::callMethod(env, row, "EndHover");
    qxSmoothDroplist_Collapse(self, nullptr, env);
    dp::publishSelection(env, self, row);
}

// The chosen row's text block becomes the face's text.
void qxSmoothDroplist_UpdateSelectedText(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace lt = tapestry::listtext;
    Atom row = rt::field(env, self, "m_spSelectedItem");
    Atom textData = so::present(row) ? rt::getProperty(env, row, "TextData") : nullObjectAtom;
    if (!so::present(textData))
        return;
    lt::copyTextMembers(env, self, textData);
    if (so::boolField(env, self, "m_bVarText"))
        rt::callMethod(env, self->toAtom(), "AddVarListeners");
    if (so::boolField(env, self, "m_bVectorText")) {
        Atom factory = rt::field(env, self, "m_oVectorFactory");
        if (!so::present(factory)) {
            factory = rt::construct(
                env, ClassNumber::qxVectorFactory, { rt::field(env, self, "m_oActionHandler"), self->toAtom() });
            rt::setField(env, self, "m_oVectorFactory", factory);
        }
        rt::callMethod(env, factory, "Redraw", { so::memberOf(env, textData, "vectortext") });
        lt::removeFromParent(env, rt::field(env, self, "m_spVectorText"));
        Atom sprite = rt::getProperty(env, factory, "DisplaySprite");
        rt::setField(env, self, "m_spVectorText", sprite);
        if (so::present(sprite)) {
            rt::callMethod(env, self->toAtom(), "addChild", { sprite });
            if (so::numberField(env, self, "m_nTextWidth") == 0 && so::numberField(env, self, "m_nTextHeight") == 0) {
                Atom bounds = rt::callMethod(env, sprite, "getBounds", { sprite });
                so::setNumber(env, self, "m_nTextWidth",
                    2 * so::numberOf(rt::getProperty(env, bounds, "x"))
                        + so::numberOf(rt::getProperty(env, bounds, "width")));
                so::setNumber(env, self, "m_nTextHeight",
                    2 * so::numberOf(rt::getProperty(env, bounds, "y"))
                        + so::numberOf(rt::getProperty(env, bounds, "height")));
            }
        }
        rt::callMethod(env, self->toAtom(), "UpdateTextPosition");
    } else {
        Atom emf = rt::field(env, self, "m_mcEmfText");
        if (lt::onStage(env, emf))
            lt::removeFromParent(env, emf);
        rt::setField(env, self, "m_mcEmfText", nullObjectAtom);
    }
    so::setBool(env, self, "m_bStateDirty", false);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_Redraw);
}

// A click opens or closes the list only when its point lies on the closed face.
void qxSmoothDroplist_OnRelease(tapestry::SpriteObject* self, Atom, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    if (!so::present(stage))
        return;
    Atom p = rt::callMethod(env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetMousePos", { stage });
    if (so::boolOf(rt::callMethod(env, rt::field(env, self, "m_shButtonBg"), "hitTestPoint",
            { rt::getProperty(env, p, "x"), rt::getProperty(env, p, "y"), trueAtom })))
        qxSmoothDroplist_ToggleExpand(self, env);
}

void qxSmoothDroplist_OnRollover(tapestry::SpriteObject* self, Atom, MethodEnv* env)
{
    qxSmoothDroplist_StartHover(self, env);
}

void qxSmoothDroplist_OnRollout(tapestry::SpriteObject* self, Atom, MethodEnv* env)
{
    qxSmoothDroplist_EndHover(self, env);
}

void qxSmoothDroplist_StartHover(tapestry::SpriteObject* self, MethodEnv* env)
{
    tapestry::triggers::callMethod(
        env, self->toAtom(), "addChild", { tapestry::triggers::field(env, self, "m_shButtonHover") });
}

void qxSmoothDroplist_EndHover(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom hover = tapestry::triggers::field(env, self, "m_shButtonHover");
    if (tapestry::listtext::hasParent(env, hover))
        tapestry::listtext::removeFromParent(env, hover);
}

void qxSmoothDroplist_BuildColorList(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace sc = tapestry::scrolling;
    const sc::DefaultColour defaults[] = {
        { "bg", sc::solid(0xFFFFFF) },
        { "scroll_bg", sc::solid(0xFFFFFF) },
        { "scroll_stroke", sc::solid(0xCECECE) },
        { "stroke", sc::solid(0xCECECE) },
        { "button_bg", sc::gradient(0xF7F7F7, 1, 0, 0xDFDFDF, 1, 255) },
        { "inner", sc::solid(0xFFFFFF) },
        { "icon", sc::solid(0x6F6F6F) },
        { "icon_shadow", sc::solid(0xFFFFFF) },
        { "button_hover", sc::solid(0xD7FDFF) },
        { "incorrect_text", sc::solid(0xFF0000) },
    };
    Atom colours = sc::buildColourTable(env, self, rt::field(env, self, "m_dataDroplist"), defaults);
    Atom hover = so::memberOf(env, colours, "item_hover");
    Atom selected = so::memberOf(env, colours, "item_selected");
    for (Atom row : droplistparts::itemsOf(env, self, "m_arrItems")) {
        if (so::present(hover))
            rt::callMethod(env, row, "SetColor", { rt::textAtom(env, "item_hover"), hover });
        if (so::present(selected))
            rt::callMethod(env, row, "SetColor", { rt::textAtom(env, "selected"), selected });
    }
}

// The mask's outline: two ears up to y at the outer edges, square bottom-right while the rows scroll.
void qxSmoothDroplist_DrawDropMask(
    tapestry::SpriteObject* self, tapestry::GraphicsObject* g, double x, double y, double w, double h, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (!g)
        return;
    Atom graphics = g->toAtom();
    auto line = [&](double px, double py) {
        rt::callMethod(env, graphics, "lineTo", { rt::num(env, px), rt::num(env, py) });
    };
    auto curve = [&](double cx, double cy, double px, double py) {
        rt::callMethod(
            env, graphics, "curveTo", { rt::num(env, cx), rt::num(env, cy), rt::num(env, px), rt::num(env, py) });
    };
    rt::callMethod(env, graphics, "moveTo", { rt::num(env, x + 8), rt::num(env, y + 8) });
    rt::callMethod(env, graphics, "beginFill", { rt::num(env, 0xFF0000), rt::num(env, 1) });
    line(x + w - 8, y + 8);
    curve(x + w, y + 8, x + w, y);
    if (rt::flag(env, rt::field(env, self, "m_spScrollArea"), "ScrollVisible")) {
        line(x + w, y + h);
    } else {
        line(x + w, y + h - 14);
        curve(x + w, y + h, x + w - 14, y + h);
    }
    line(x + 14, y + h);
    curve(x, y + h, x, y + h - 14);
    line(x, y);
    curve(x, y + 8, x + 8, y + 8);
    rt::callMethod(env, graphics, "endFill");
}

String* qxSmoothDroplist_SelectedItemData_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom row = rt::field(env, self, "m_spSelectedItem");
    if (!tapestry::stageobjects::present(row))
        return rt::newText(env, "");
    return rt::newText(env, tapestry::stageobjects::textOf(env, rt::getProperty(env, row, "ItemData")));
}

bool qxSmoothDroplist_ReviewCorrect_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::stageobjects::boolField(env, self, "m_bReviewCorrect");
}

String* qxSmoothDroplist_ObjectType_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxText_ObjectType_get);
    return tapestry::triggers::newText(env, tapestry::stageobjects::textOf(env, base) + u"/smoothdroplist");
}

// A restored selection is chosen again through its row; a value that names no row (resume data
// from elsewhere) restores no selection and is traced.
void qxSmoothDroplist_SetResumeData(tapestry::SpriteObject* self, String* data, MethodEnv* env)
{
    namespace dp = droplistparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_SetResumeData, { rt::A(data) });
    Atom variable = dp::selectionVariable(env, self);
    if (!so::present(variable))
        return;
    double value = rt::toNumber(rt::getProperty(env, variable, "Value"));
    if (!(value >= 0))
        return;
    std::vector<Atom> rows = dp::itemsOf(env, self, "m_arrItems");
    if (value >= double(rows.size()) || value != double(int32_t(value))) {
        so::traceWithId(env, self,
            (u"_SelectedItem " + rt::numberText(env, value) + u" names no row of the drop-down list ").c_str());
        return;
    }
    rt::callMethod(env, rows[size_t(value)], "dispatchEvent",
        { rt::construct(env, ClassNumber::qxDroplistEvent, { rt::textAtom(env, "qx_evt_selected") }) });
}

void qxSmoothDroplist_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    droplistparts::takeDropAreaAway(env, self);
    tapestry::stageobjects::setBool(env, self, "m_bExpanded", false);
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Destroy);
}

void qxSmoothDroplist_AddChildObject(tapestry::SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom children = rt::field(env, self, "m_listChildren");
    if (!so::present(children) || !so::present(child))
        return;
    rt::setPublicMember(env, children, atomToString(env->core(), rt::getProperty(env, child, "Id")), child);
    tapestry::listtext::awaitChildReady(env, self, child);
}

void qxSmoothDroplist_RemoveChildObject(tapestry::SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    Atom children = rt::field(env, self, "m_listChildren");
    if (!tapestry::stageobjects::present(children) || !tapestry::stageobjects::present(child))
        return;
    rt::setPublicMember(env, children, atomToString(env->core(), rt::getProperty(env, child, "Id")), nullObjectAtom);
}

tapestry::DisplayObjectContainer* qxSmoothDroplist_GetContainer(tapestry::SpriteObject* self, bool, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom area = rt::field(env, self, "m_spScrollArea");
    if (!tapestry::stageobjects::present(area))
        return nullptr;
    return rt::objectOf<tapestry::DisplayObjectContainer>(rt::callMethod(env, area, "GetContainer", { trueAtom }));
}

void qxSmoothDroplist_AddToStage(tapestry::SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    tapestry::DisplayObjectContainer* container = qxSmoothDroplist_GetContainer(self, true, env);
    if (!container || !tapestry::stageobjects::present(child))
        return;
    int32_t index = qxSmoothDroplist_GetObjectPosition(self, child, container, env);
    bool inside = rt::getProperty(env, child, "parent") == container->toAtom();
    rt::callMethod(env, container->toAtom(), inside ? "setChildIndex" : "addChildAt", { child, rt::Ai(env, index) });
}

tapestry::RectangleObject* qxSmoothDroplist_GetRect(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom area = rt::field(env, self, "m_spScrollArea");
    Atom rect = tapestry::scrolling::newRectangle(env, 0, 0, so::numberOf(rt::getProperty(env, area, "width")),
        so::numberOf(rt::getProperty(env, area, "height")));
    return rt::objectOf<tapestry::RectangleObject>(rect);
}

int32_t qxSmoothDroplist_GetObjectPosition(
    tapestry::SpriteObject*, Atom child, tapestry::DisplayObjectContainer* container, MethodEnv* env)
{
    return container ? tapestry::stageobjects::depthPosition(env, child, container->toAtom()) : 0;
}

} // namespace mvmplus::courseplayer::compiled
