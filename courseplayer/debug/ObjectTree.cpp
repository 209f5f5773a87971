// qxObjectTree: one node of the tree of a running course's engine objects. A node is a row (the
// object's id and short type, hover and selection highlights, an open/closed icon while the
// object has children) holding its child nodes as display children stacked below the row; child
// nodes are made on expanding and discarded on collapsing.

#include "courseplayer/debug/DebugPanelSupport.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/debug/Ids/qxObjectTree.h"
#include "generated/courseplayer/debug/qxObjectTree.h"
#include "generated/courseplayer/engine/Ids/qxScene.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideDraw.h"
#include "generated/courseplayer/engine/Ids/wgEventNavTree.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace objecttreeparts {

namespace rt = tapestry::triggers;
namespace dp = tapestry::debugpanels;
using tapestry::SpriteObject;

constexpr uint32_t kClass = ClassNumber::qxObjectTree;
constexpr int32_t kChildIndent = 13;
constexpr int32_t kMarginTextLeft = 12;
constexpr int32_t kMarginTop = 2;
constexpr int32_t kMarginBottom = 2;

Atom object(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_oObject"); }
bool on(MethodEnv* env, BaseObject* self, const char* name) { return atomToBoolean(rt::field(env, self, name)); }
void setOn(MethodEnv* env, BaseObject* self, const char* name, bool value)
{
    rt::setField(env, self, name, rt::A(value));
}
int32_t intField(MethodEnv* env, BaseObject* self, const char* name) { return atomToInt32(rt::field(env, self, name)); }
int32_t indent(MethodEnv* env, BaseObject* self) { return intField(env, self, "m_nIndent"); }
int32_t rowHeight(MethodEnv* env, BaseObject* self) { return dp::panelHeight(env, self); }
int32_t rowWidth(MethodEnv* env, BaseObject* self) { return dp::panelWidth(env, self); }
double numberOf(MethodEnv* env, Atom object, const char* name) { return dp::numberOf(env, object, name); }

void call(MethodEnv* env, BaseObject* self, uint32_t dispatchId, std::initializer_list<Atom> args = {})
{
    tapestry::engine::callVirtual(env, self->toAtom(), dispatchId, args);
}

Atom children(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_arrChildren"); }
uint32_t childCount(MethodEnv* env, BaseObject* self)
{
    Atom list = children(env, self);
    return rt::isNothing(list) ? 0 : rt::lengthOf(env, list);
}
Atom child(MethodEnv* env, BaseObject* self, uint32_t i) { return rt::itemOf(env, children(env, self), i); }
double bottomOf(MethodEnv* env, Atom node) { return numberOf(env, node, "y") + numberOf(env, node, "height"); }

void stageListen(MethodEnv* env, BaseObject* self, const char* name, bool add)
{
    dp::stageTrack(env, self, kClass, name, nullptr, add);
}

Atom colour(MethodEnv* env, BaseObject* self, const char* key)
{
    return rt::getProperty(env, rt::field(env, self, "m_listColors"), key);
}

void sendExpanded(MethodEnv* env, BaseObject* self)
{
    Atom event
        = rt::construct(env, ClassNumber::wgEventNavTree, { rt::textAtom(env, "node_expanded"), falseAtom, falseAtom });
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

void drawInvisible(MethodEnv* env, Atom sprite, double x, double y, double width, double height)
{
    Atom g = dp::graphicsOf(env, sprite);
    rt::callMethod(env, g, "clear");
    dp::drawRoundFillRect(env, g, x, y, width, height, 0, dp::fillWithAlpha(env, 0xFF0000, 0));
}

// The icon's click area: a square of the row's height, centred on the icon.
void placeIconClickArea(MethodEnv* env, BaseObject* self)
{
    Atom icon = rt::field(env, self, "m_spIcon");
    Atom area = rt::field(env, self, "m_spIconClickArea");
    double h = rowHeight(env, self);
    drawInvisible(env, area, 0, 0, h, h);
    rt::setProperty(env, area, "x", rt::num(env, numberOf(env, icon, "x") + (numberOf(env, icon, "width") - h) * 0.5));
    rt::setProperty(env, area, "y", rt::num(env, numberOf(env, icon, "y") + (numberOf(env, icon, "height") - h) * 0.5));
}

void makeIcon(MethodEnv* env, SpriteObject* self)
{
    Atom icon = rt::construct(env, ClassNumber::qxIcon);
    Atom area = dp::newSprite(env);
    rt::setField(env, self, "m_spIcon", icon);
    rt::setField(env, self, "m_spIconClickArea", area);
    rt::setProperty(env, area, "mouseEnabled", trueAtom);
    dp::listen(env, self, area, "click", kClass, "ToggleExpanded");
    rt::callMethod(env, self->toAtom(), "addChild", { icon });
    rt::callMethod(env, self->toAtom(), "addChild", { area });
}

void forgetIcon(MethodEnv* env, BaseObject* self)
{
    Atom icon = rt::field(env, self, "m_spIcon");
    if (rt::isNothing(icon) || !dp::hasParent(env, icon))
        return;
    dp::removeFromParent(env, icon);
    dp::removeFromParent(env, rt::field(env, self, "m_spIconClickArea"));
    rt::setField(env, self, "m_spIcon", nullObjectAtom);
    rt::setField(env, self, "m_spIconClickArea", nullObjectAtom);
}

void showSelection(MethodEnv* env, BaseObject* self)
{
    dp::removeFromParent(env, rt::field(env, self, "m_shHover"));
    rt::callMethod(env, self->toAtom(), "addChildAt", { rt::field(env, self, "m_shSelected"), rt::Ai(env, 0) });
}

void eachChild(MethodEnv* env, BaseObject* self, const char* method)
{
    for (uint32_t i = 0, n = childCount(env, self); i < n; ++i)
        rt::callMethod(env, self->toAtom(), method, { child(env, self, i) });
}

std::u16string shortType(const std::u16string& type)
{
    size_t slash = type.rfind(u'/');
    return slash == std::u16string::npos ? type : type.substr(slash + 1);
}

} // namespace objecttreeparts

} // namespace

void qxObjectTree_classInit(ClassClosure*, MethodEnv*) { }

void qxObjectTree_constructor(
    tapestry::SpriteObject* self, BaseObject* object, int32_t indent, double width, bool root, bool, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace op = objecttreeparts;
    rt::setField(env, self, "m_oHandlers", rt::newPlainObject(env));
    rt::constructBase(env, self, {});
    rt::setField(env, self, "m_listSlideDraws", rt::newPlainObject(env));
    op::setOn(env, self, "m_bRoot", root);
    op::setOn(env, self, "m_bSeperatorLine", false);
    rt::setField(env, self, "m_nIndent", rt::Ai(env, indent));
    tapestry::engine::spriteFields(self, env)->m_nWidth = dp::toInt(width);

    Atom text = dp::newDebugText(env);
    Atom textArea = dp::newSprite(env);
    rt::setField(env, self, "m_spText", text);
    rt::setField(env, self, "m_spTextClickArea", textArea);
    rt::setField(env, self, "m_shSelected", dp::newShape(env));
    rt::setField(env, self, "m_shHover", dp::newShape(env));

    op::call(env, self, Dispatch::qxObjectTree_SetObject, { rt::A(object) });
    Atom target = rt::A(object);
    if (rt::isInstanceOf(env, target, ClassNumber::qxSlide)) {
        dp::listen(env, self, target, "displayready", op::kClass, "UpdateTextReady");
        dp::listen(env, self, target, "killdisplay", op::kClass, "UpdateTextReady");
        op::setOn(env, self, "m_bDisplayReady", rt::flag(env, target, "DisplayReady"));
    }
    rt::callMethod(env, self->toAtom(), "addChild", { text });
    rt::callMethod(env, self->toAtom(), "addChild", { textArea });
    if (op::on(env, self, "m_bHasChildren"))
        op::makeIcon(env, self);
    dp::listen(env, self, textArea, "mouseOver", op::kClass, "TextMouseOver");
    dp::listen(env, self, textArea, "mouseOut", op::kClass, "TextMouseOut");
    dp::listen(env, self, textArea, "mouseDown", op::kClass, "TextMouseDown");
    op::call(env, self, Dispatch::qxObjectTree_BuildColorList);
}

void qxObjectTree_SetObject(tapestry::SpriteObject* self, BaseObject* object, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace op = objecttreeparts;
    Atom target = rt::A(object);
    rt::setField(env, self, "m_oObject", target);
    op::setOn(env, self, "m_bHasChildren", rt::lengthOf(env, rt::callMethod(env, target, "GetObjectList")) > 0);
    rt::setField(env, self, "m_strText", rt::getProperty(env, target, "Id"));
    rt::setField(env, self, "m_strSlideId", rt::getProperty(env, target, "AbsoluteId"));
    op::setOn(env, self, "m_bExpanded",
        rt::isInstanceOf(env, target, ClassNumber::qxScene)
            || rt::isInstanceOf(env, target, ClassNumber::qxActionHandler)
            || rt::isInstanceOf(env, target, ClassNumber::qxSlideDraw));
}

void qxObjectTree_BuildColorList(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    struct Entry {
        const char* key;
        uint32_t colour;
        double alpha;
    };
    static constexpr Entry kColours[] = { { "lines", 0xDFDFDF, 0.25 }, { "hover", 0xE6E6E6, 0.25 },
        { "viewed", 0x999999, 0.25 }, { "text", 0x353535, 0.25 }, { "selected", 0xD6ECF9, 0.25 },
        { "shadow", 0xFFFFFF, 0.25 }, { "selected_text", 0x353535, 0.25 }, { "ready_text", 0x0000FF, 1 } };
    Atom list = rt::newPlainObject(env);
    for (const Entry& entry : kColours)
        rt::setProperty(env, list, entry.key, dp::fillWithAlpha(env, entry.colour, entry.alpha));
    rt::setField(env, self, "m_listColors", list);
}

void qxObjectTree_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace op = objecttreeparts;
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Redraw);
    Atom target = op::object(env, self);
    std::u16string type = op::shortType(rt::textOf(env, rt::getProperty(env, target, "ObjectType")));
    int32_t left = op::indent(env, self) + op::kMarginTextLeft;
    double width = op::rowWidth(env, self);

    Atom text = rt::field(env, self, "m_spText");
    rt::setProperty(env, text, "Truncate", trueAtom);
    rt::setProperty(env, text, "Size", rt::Ai(env, 11));
    rt::setProperty(env, text, "Bold", falseAtom);
    rt::setProperty(env, text, "Font", rt::textAtom(env, "Brightlane"));
    rt::setProperty(env, text, "Text",
        rt::textAtom(env, rt::textOf(env, rt::getProperty(env, target, "Id")) + u"    [" + type + u"]"));
    rt::setProperty(env, text, "height", rt::num(env, 100));
    rt::setProperty(env, text, "width", rt::num(env, width - left));
    rt::setProperty(env, text, "x", rt::num(env, left));
    rt::setProperty(env, text, "y", rt::num(env, op::kMarginTop));

    int32_t h = atomToInt32(rt::getProperty(env, text, "TextHeight"));
    auto* sprite = tapestry::engine::spriteFields(self, env);
    if (h != sprite->m_nHeight)
        sprite->m_nHeight = h + op::kMarginTop + op::kMarginBottom;
    double rowHeight = sprite->m_nHeight;
    rt::setProperty(env, text, "y", rt::num(env, (rowHeight - h) * 0.5 - 1));
    op::call(env, self, Dispatch::qxObjectTree_UpdateTextState);

    if (op::on(env, self, "m_bHasChildren") && !rt::isNothing(rt::field(env, self, "m_spIcon"))) {
        op::call(env, self, Dispatch::qxObjectTree_UpdateIconState);
        Atom icon = rt::field(env, self, "m_spIcon");
        rt::setProperty(env, icon, "x", rt::num(env, op::indent(env, self)));
        rt::setProperty(
            env, icon, "y", rt::num(env, 1 + std::trunc(rowHeight - op::numberOf(env, icon, "height")) * 0.5));
        op::placeIconClickArea(env, self);
    }
    op::drawInvisible(env, rt::field(env, self, "m_spTextClickArea"), left, 0, width - left, rowHeight);
    for (auto [shape, key] : { std::pair { "m_shSelected", "selected" }, std::pair { "m_shHover", "hover" } }) {
        Atom g = dp::graphicsOf(env, rt::field(env, self, shape));
        rt::callMethod(env, g, "clear");
        dp::drawRoundFillRect(env, g, 0, 0, width, rowHeight, 0, op::colour(env, self, key));
    }
}

double qxObjectTree_height_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace op = objecttreeparts;
    namespace dp = tapestry::debugpanels;
    if (dp::isDirty(env, self))
        dp::redrawNow(env, self->toAtom());
    bool expanded = op::on(env, self, "m_bExpanded");
    if (!op::on(env, self, "m_bChildrenCreated") && expanded && op::on(env, self, "m_bHasChildren"))
        op::call(env, self, Dispatch::qxObjectTree_CreateChildren);
    double result = op::rowHeight(env, self);
    if (expanded)
        result = std::max(result, static_cast<double>(op::intField(env, self, "m_nExpandedHeight")));
    return result;
}

void qxObjectTree_HandleAddToStage(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace op = objecttreeparts;
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_HandleAddToStage, { tapestry::triggers::A(event) });
    if (!op::on(env, self, "m_bChildrenCreated") && op::on(env, self, "m_bExpanded")
        && op::on(env, self, "m_bHasChildren"))
        op::call(env, self, Dispatch::qxObjectTree_CreateChildren);
}

void qxObjectTree_CreateChildren(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace op = objecttreeparts;
    op::setOn(env, self, "m_bChildrenCreated", true);
    Atom target = op::object(env, self);
    Atom list = rt::callMethod(env, target, "GetObjectList");
    uint32_t n = rt::lengthOf(env, list);
    if (rt::isNothing(list))
        rt::getProperty(env, list, "length"); // a missing list is the script's null reference
    if (n > 0)
        rt::setField(env, self, "m_arrChildren", rt::newArray(env));
    if (rt::isInstanceOf(env, target, ClassNumber::qxSlideDraw))
        dp::listen(env, self, target, "qx_slidedraw_update", op::kClass, "OnDrawUpdated");
    for (uint32_t i = 0; i < n; ++i) {
        Atom id = rt::getProperty(env, rt::itemOf(env, list, i), "Id");
        Atom childObject = rt::callMethod(env, target, "GetObjectByReference", { id, trueAtom });
        op::call(env, self, Dispatch::qxObjectTree_CreateObjectLink, { childObject });
    }
}

tapestry::SpriteObject* qxObjectTree_CreateObjectLink(tapestry::SpriteObject* self, BaseObject* object, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace op = objecttreeparts;
    uint32_t count = op::childCount(env, self);
    double y = count > 0 ? op::bottomOf(env, op::child(env, self, count - 1)) : op::rowHeight(env, self);
    bool separator = op::on(env, self, "m_bRoot") && count > 0;
    Atom node = rt::construct(env, ClassNumber::qxObjectTree,
        { rt::A(object), rt::Ai(env, op::kChildIndent + op::indent(env, self)), rt::num(env, op::rowWidth(env, self)),
            falseAtom, rt::A(separator) });
    rt::callMethod(env, self->toAtom(), "addChild", { node });
    dp::listen(env, self, node, "node_expanded", op::kClass, "HandleNodeExpanded");
    rt::setProperty(env, node, "ChildIndex", rt::Ai(env, static_cast<int32_t>(count)));
    rt::setProperty(env, node, "y", rt::num(env, y));
    rt::push(env, op::children(env, self), node);
    Atom last = op::child(env, self, op::childCount(env, self) - 1);
    rt::setField(env, self, "m_nExpandedHeight", rt::Ai(env, dp::toInt(op::bottomOf(env, last))));
    return rt::objectOf<tapestry::SpriteObject>(node);
}

void qxObjectTree_UpdateNode(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace op = objecttreeparts;
    op::call(env, self, Dispatch::qxObjectTree_DestroyChildNodes);
    op::call(env, self, Dispatch::qxObjectTree_CreateChildren);
    op::setOn(env, self, "m_bHasChildren", op::childCount(env, self) > 0);
    Atom icon = rt::field(env, self, "m_spIcon");
    if (!op::on(env, self, "m_bHasChildren")) {
        op::forgetIcon(env, self);
    } else if (rt::isNothing(icon)) {
        op::makeIcon(env, self);
        icon = rt::field(env, self, "m_spIcon");
        rt::setProperty(env, icon, "x", rt::num(env, op::indent(env, self)));
        rt::setProperty(env, icon, "y",
            rt::num(env, std::trunc(op::rowHeight(env, self) - op::numberOf(env, icon, "height")) * 0.5 - 2));
        op::placeIconClickArea(env, self);
    }
    double y = op::rowHeight(env, self);
    uint32_t n = op::childCount(env, self);
    for (uint32_t i = 0; i < n; ++i) {
        Atom node = op::child(env, self, i);
        rt::setProperty(env, node, "ChildIndex", rt::Ai(env, static_cast<int32_t>(i)));
        rt::setProperty(env, node, "y", rt::num(env, y));
        y = op::bottomOf(env, node);
    }
    int32_t expanded = n > 0 ? dp::toInt(op::bottomOf(env, op::child(env, self, n - 1))) : op::rowHeight(env, self);
    if (n > 0 || rt::isNothing(op::children(env, self)))
        rt::setField(env, self, "m_nExpandedHeight", rt::Ai(env, expanded));
    op::setOn(env, self, "m_bExpanded", true);
    op::call(env, self, Dispatch::qxObjectTree_UpdateIconState);
    op::sendExpanded(env, self);
}

void qxObjectTree_AdjustLayout(tapestry::SpriteObject* self, int32_t fromIndex, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace op = objecttreeparts;
    uint32_t n = op::childCount(env, self);
    if (n == 0)
        return;
    for (uint32_t i = static_cast<uint32_t>(std::max(fromIndex, 1)); i < n; ++i)
        rt::setProperty(
            env, op::child(env, self, i), "y", rt::num(env, op::bottomOf(env, op::child(env, self, i - 1))));
    rt::setField(
        env, self, "m_nExpandedHeight", rt::Ai(env, dp::toInt(op::bottomOf(env, op::child(env, self, n - 1)))));
}

void qxObjectTree_HandleNodeExpanded(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom node = rt::getProperty(env, rt::A(event), "target");
    if (!rt::isInstanceOf(env, node, ClassNumber::qxObjectTree))
        node = nullObjectAtom;
    qxObjectTree_AdjustLayout(self, atomToInt32(rt::getProperty(env, node, "ChildIndex")), env);
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { rt::A(event) });
}

void qxObjectTree_ToggleExpanded(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace op = objecttreeparts;
    bool expanded = !op::on(env, self, "m_bExpanded");
    op::setOn(env, self, "m_bExpanded", expanded);
    if (!op::on(env, self, "m_bChildrenCreated"))
        op::call(env, self, Dispatch::qxObjectTree_CreateChildren);
    op::call(env, self, Dispatch::qxObjectTree_UpdateIconState);
    if (expanded) {
        op::eachChild(env, self, "addChild");
    } else {
        op::eachChild(env, self, "removeChild");
        op::call(env, self, Dispatch::qxObjectTree_DestroyChildNodes);
    }
    op::sendExpanded(env, self);
}

void qxObjectTree_Collapse(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace op = objecttreeparts;
    if (!op::on(env, self, "m_bExpanded"))
        return;
    op::setOn(env, self, "m_bExpanded", false);
    op::call(env, self, Dispatch::qxObjectTree_UpdateIconState);
    for (uint32_t i = 0, n = op::childCount(env, self); i < n; ++i)
        tapestry::debugpanels::removeFromParent(env, op::child(env, self, i));
    op::call(env, self, Dispatch::qxObjectTree_DestroyChildNodes);
    op::sendExpanded(env, self);
}

// The nodes leave the display whatever the stage says: a branch rebuilt while the tree is off the
// stage must not keep its old rows under the new ones.
void qxObjectTree_DestroyChildNodes(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace op = objecttreeparts;
    op::setOn(env, self, "m_bChildrenCreated", false);
    Atom list = op::children(env, self);
    if (!rt::isNothing(list)) {
        Atom utils = rt::A(rt::courseClass(env, ClassNumber::qxUtils));
        for (int64_t n = rt::lengthOf(env, list); n >= 0; --n) {
            Atom node = rt::itemOf(env, list, static_cast<uint32_t>(n));
            if (!rt::isNothing(node))
                dp::removeFromParent(env, node);
            list = rt::callMethod(env, utils, "RemoveArrayItem", { list, rt::num(env, static_cast<double>(n)) });
        }
        rt::setField(env, self, "m_arrChildren", list);
    }
    if (rt::lengthOf(env, rt::callMethod(env, op::object(env, self), "GetObjectList")) == 0) {
        op::setOn(env, self, "m_bHasChildren", false);
        op::forgetIcon(env, self);
    }
}

void qxObjectTree_UpdateIconState(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom icon = rt::field(env, self, "m_spIcon");
    if (rt::isNothing(icon))
        return;
    bool expanded = objecttreeparts::on(env, self, "m_bExpanded");
    rt::setProperty(env, icon, "IconId", rt::textAtom(env, expanded ? "icon_tree_open" : "icon_tree_closed"));
}

void qxObjectTree_OnDrawUpdated(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    objecttreeparts::call(env, self, Dispatch::qxObjectTree_UpdateNode);
}

// ---- selection, clicks and hover ----

bool qxObjectTree_Selected_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return objecttreeparts::on(env, self, "m_bSelected");
}

void qxObjectTree_Selected_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    namespace op = objecttreeparts;
    op::setOn(env, self, "m_bSelected", value);
    if (value)
        op::showSelection(env, self);
    else
        tapestry::debugpanels::removeFromParent(env, tapestry::triggers::field(env, self, "m_shSelected"));
    op::call(env, self, Dispatch::qxObjectTree_UpdateTextState);
}

void qxObjectTree_NotifyClicked(tapestry::SpriteObject* self, bool notifyFrame, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom event
        = rt::construct(env, ClassNumber::wgEventNavTree, { rt::textAtom(env, "node_clicked"), trueAtom, falseAtom });
    rt::setProperty(env, event, "TreeNode", self->toAtom());
    rt::setProperty(env, event, "NotifyFrame", rt::A(notifyFrame));
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

bool qxObjectTree_SetSelectedSlide(tapestry::SpriteObject* self, String* slideId, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace op = objecttreeparts;
    std::u16string wanted = slideId ? rt::units(slideId) : u"null";
    if (wanted == rt::textOf(env, rt::field(env, self, "m_strSlideId"))) {
        if (!op::on(env, self, "m_bSelected")) {
            op::call(env, self, Dispatch::qxObjectTree_NotifyClicked, { falseAtom });
            op::setOn(env, self, "m_bSelected", true);
            op::showSelection(env, self);
            op::call(env, self, Dispatch::qxObjectTree_UpdateTextState);
        }
        return true;
    }
    for (uint32_t i = 0, n = op::childCount(env, self); i < n; ++i) {
        if (atomToBoolean(rt::callMethod(env, op::child(env, self, i), "SetSelectedSlide", { rt::A(slideId) })))
            return true;
    }
    return false;
}

void qxObjectTree_TextMouseDown(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace op = objecttreeparts;
    op::setOn(env, self, "m_bMouseDown", true);
    op::stageListen(env, self, "TextMouseUp", true);
}

void qxObjectTree_TextMouseUp(tapestry::SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace op = objecttreeparts;
    op::setOn(env, self, "m_bMouseDown", false);
    op::stageListen(env, self, "TextMouseUp", false);
    if (rt::getProperty(env, rt::A(event), "target") == rt::field(env, self, "m_spTextClickArea")) {
        op::call(env, self, Dispatch::qxObjectTree_NotifyClicked, { trueAtom });
    } else if (op::on(env, self, "m_bHovering")) {
        op::setOn(env, self, "m_bHovering", false);
        tapestry::debugpanels::removeFromParent(env, rt::field(env, self, "m_shHover"));
    }
}

void qxObjectTree_TextMouseOver(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace op = objecttreeparts;
    rt::callMethod(env, op::object(env, self), "Highlight", { trueAtom });
    if (op::on(env, self, "m_bSelected"))
        return;
    if (rt::flag(env, rt::A(rt::courseClass(env, ClassNumber::qxUtils)), "MouseDown")) {
        op::setOn(env, self, "m_bWaitingMouseUp", true);
        op::stageListen(env, self, "HoverMouseUp", true);
    } else {
        op::setOn(env, self, "m_bHovering", true);
        rt::callMethod(env, self->toAtom(), "addChildAt", { rt::field(env, self, "m_shHover"), rt::Ai(env, 0) });
    }
}

void qxObjectTree_HoverMouseUp(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    objecttreeparts::stageListen(env, self, "HoverMouseUp", false);
    objecttreeparts::call(env, self, Dispatch::qxObjectTree_TextMouseOver, { nullObjectAtom });
}

void qxObjectTree_TextMouseOut(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace op = objecttreeparts;
    rt::callMethod(env, op::object(env, self), "Highlight", { falseAtom });
    if (!op::on(env, self, "m_bMouseDown") && op::on(env, self, "m_bHovering")) {
        op::setOn(env, self, "m_bHovering", false);
        tapestry::debugpanels::removeFromParent(env, rt::field(env, self, "m_shHover"));
    }
    if (op::on(env, self, "m_bWaitingMouseUp")) {
        op::setOn(env, self, "m_bWaitingMouseUp", false);
        op::stageListen(env, self, "HoverMouseUp", false);
    }
}

// ---- text state ----

void qxObjectTree_UpdateTextReady(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace op = objecttreeparts;
    Atom slide = rt::getProperty(env, rt::A(event), "target");
    op::setOn(env, self, "m_bDisplayReady", rt::flag(env, slide, "DisplayReady"));
    op::call(env, self, Dispatch::qxObjectTree_UpdateTextState);
    op::call(env, self, Dispatch::qxObjectTree_UpdateNode);
    op::call(env, self, Dispatch::qxObjectTree_Collapse);
}

void qxObjectTree_UpdateTextState(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace op = objecttreeparts;
    Atom text = rt::field(env, self, "m_spText");
    if (op::on(env, self, "m_bDisplayReady")) {
        rt::setProperty(env, text, "TextFill", op::colour(env, self, "ready_text"));
        rt::setProperty(env, text, "Bold", trueAtom);
        return;
    }
    rt::setProperty(env, text, "Bold", falseAtom);
    rt::setProperty(
        env, text, "TextFill", op::colour(env, self, op::on(env, self, "m_bSelected") ? "selected_text" : "text"));
}

// ---- plain properties ----

bool qxObjectTree_SeperatorLine_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return objecttreeparts::on(env, self, "m_bSeperatorLine");
}
void qxObjectTree_SeperatorLine_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    objecttreeparts::setOn(env, self, "m_bSeperatorLine", value);
    tapestry::debugpanels::queueRedraw(env, self);
}
bool qxObjectTree_Root_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return objecttreeparts::on(env, self, "m_bRoot");
}
void qxObjectTree_Root_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    objecttreeparts::setOn(env, self, "m_bRoot", value);
}
int32_t qxObjectTree_ChildIndex_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return objecttreeparts::intField(env, self, "m_nChildIndex");
}
void qxObjectTree_ChildIndex_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    tapestry::triggers::setField(env, self, "m_nChildIndex", tapestry::triggers::Ai(env, value));
}
String* qxObjectTree_Text_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::textOrNull(env, tapestry::triggers::field(env, self, "m_strText"));
}
void qxObjectTree_Text_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    tapestry::triggers::setField(env, self, "m_strText", tapestry::triggers::A(value));
}
String* qxObjectTree_SlideId_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::textOrNull(env, tapestry::triggers::field(env, self, "m_strSlideId"));
}
BaseObject* qxObjectTree_ObjectPtr_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::objectOf<BaseObject>(tapestry::triggers::field(env, self, "m_oObject"));
}
bool qxObjectTree_HasChildren_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return objecttreeparts::on(env, self, "m_bHasChildren");
}
void qxObjectTree_HasChildren_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    objecttreeparts::setOn(env, self, "m_bHasChildren", value);
}

} // namespace mvmplus::courseplayer::compiled
