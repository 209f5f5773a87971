// qxObjectTree: one node of the tree of a running course's engine objects. A node is a row (the
// object's id and short type, hover and selection highlights, an open/closed icon while the
// object has children) holding its child nodes as display children stacked below the row; child
// nodes are made on expanding and discarded on collapsing.

#include "courseplayer/debug/DebugPanelSupport.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/courseplayer/debug/Ids/qxDebugText.h"
#include "generated/courseplayer/debug/Ids/qxObjectTree.h"
#include "generated/courseplayer/debug/Slots/qxObjectTree.h"
#include "generated/courseplayer/debug/qxObjectTree.h"
#include "generated/courseplayer/engine/Ids/qxScene.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideDraw.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/wgEventNavTree.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace objecttreeparts {

namespace kit = tapestry::kit;
namespace dp = tapestry::debugpanels;
namespace P = mvmplus::api::Member;
using tapestry::SpriteObject;

constexpr int32_t kChildIndent = 13;
constexpr int32_t kMarginTextLeft = 12;
constexpr int32_t kMarginTop = 2;
constexpr int32_t kMarginBottom = 2;

qxObjectTreeInstanceSlots* fields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxObjectTreeInstanceSlots>(env, self);
}

Atom object(MethodEnv* env, BaseObject* self) { return kit::A(fields(env, self)->m_oObject); }
Atom handlers(MethodEnv* env, BaseObject* self) { return fields(env, self)->m_oHandlers; }
int32_t indent(MethodEnv* env, BaseObject* self) { return fields(env, self)->m_nIndent; }
int32_t rowHeight(MethodEnv* env, BaseObject* self) { return dp::panelHeight(env, self); }
int32_t rowWidth(MethodEnv* env, BaseObject* self) { return dp::panelWidth(env, self); }

Atom children(MethodEnv* env, BaseObject* self) { return kit::A(fields(env, self)->m_arrChildren); }
uint32_t childCount(MethodEnv* env, BaseObject* self)
{
    Atom list = children(env, self);
    return kit::isNothing(list) ? 0 : kit::lengthOf(env, list);
}
Atom child(MethodEnv* env, BaseObject* self, uint32_t i) { return kit::itemOf(env, children(env, self), i); }
double bottomOf(MethodEnv* env, Atom node)
{
    return dp::numberOf(env, node, P::DisplayObject_y) + dp::numberOf(env, node, P::DisplayObject_height);
}

template <class Handler> void stageListen(MethodEnv* env, BaseObject* self, const Handler& handler, bool add)
{
    dp::stageTrack(env, self, handlers(env, self), handler, add);
}

// The row's fill of that name (its colour list is a plain object of names).
Atom colour(MethodEnv* env, BaseObject* self, const char* key)
{
    return kit::dynamicProperty(env, fields(env, self)->m_listColors, key);
}

void sendExpanded(MethodEnv* env, BaseObject* self)
{
    Atom event = kit::construct(env, Type::wgEventNavTree, kit::textAtom(env, "node_expanded"), falseAtom, falseAtom);
    kit::call(env, P::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

void drawInvisible(MethodEnv* env, Atom sprite, double x, double y, double width, double height)
{
    Atom g = dp::graphicsOf(env, sprite);
    kit::call(env, P::Graphics_clear, g);
    dp::drawRoundFillRect(env, g, x, y, width, height, 0, dp::fillWithAlpha(env, 0xFF0000, 0));
}

// The icon's click area: a square of the row's height, centred on the icon.
void placeIconClickArea(MethodEnv* env, BaseObject* self)
{
    Atom icon = kit::A(fields(env, self)->m_spIcon);
    Atom area = kit::A(fields(env, self)->m_spIconClickArea);
    double h = rowHeight(env, self);
    drawInvisible(env, area, 0, 0, h, h);
    dp::setNumber(env, area, P::DisplayObject_x,
        dp::numberOf(env, icon, P::DisplayObject_x) + (dp::numberOf(env, icon, P::DisplayObject_width) - h) * 0.5);
    dp::setNumber(env, area, P::DisplayObject_y,
        dp::numberOf(env, icon, P::DisplayObject_y) + (dp::numberOf(env, icon, P::DisplayObject_height) - h) * 0.5);
}

void makeIcon(MethodEnv* env, SpriteObject* self)
{
    Atom icon = kit::construct(env, Type::qxIcon);
    Atom area = dp::newSprite(env);
    kit::store(self, &fields(env, self)->m_spIcon, icon);
    kit::store(self, &fields(env, self)->m_spIconClickArea, area);
    kit::set(env, P::InteractiveObject_mouseEnabled, area, trueAtom);
    dp::listen(env, self, handlers(env, self), area, "click", Member::qxObjectTree_ToggleExpanded);
    dp::addChildTo(env, self->toAtom(), icon);
    dp::addChildTo(env, self->toAtom(), area);
}

void forgetIcon(MethodEnv* env, BaseObject* self)
{
    Atom icon = kit::A(fields(env, self)->m_spIcon);
    if (kit::isNothing(icon) || !dp::hasParent(env, icon))
        return;
    dp::removeFromParent(env, icon);
    dp::removeFromParent(env, kit::A(fields(env, self)->m_spIconClickArea));
    kit::storeObject(self, &fields(env, self)->m_spIcon, nullptr);
    kit::storeObject(self, &fields(env, self)->m_spIconClickArea, nullptr);
}

void showSelection(MethodEnv* env, BaseObject* self)
{
    dp::removeFromParent(env, kit::A(fields(env, self)->m_shHover));
    kit::call(env, P::DisplayObjectContainer_addChildAt, self->toAtom(), kit::A(fields(env, self)->m_shSelected),
        kit::Ai(env, 0));
}

template <class Method> void eachChild(MethodEnv* env, BaseObject* self, const Method& method)
{
    for (uint32_t i = 0, n = childCount(env, self); i < n; ++i)
        kit::call(env, method, self->toAtom(), child(env, self, i));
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
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace op = objecttreeparts;
    qxObjectTreeInstanceSlots* f = op::fields(env, self);
    kit::store(self, &f->m_oHandlers, kit::newPlainObject(env));
    kit::constructBase(env, self, {});
    kit::store(self, &f->m_listSlideDraws, kit::newPlainObject(env));
    f->m_bRoot = root;
    f->m_bSeperatorLine = false;
    f->m_nIndent = indent;
    tapestry::engine::spriteFields(self, env)->m_nWidth = dp::toInt(width);

    Atom text = dp::newDebugText(env);
    Atom textArea = dp::newSprite(env);
    kit::store(self, &f->m_spText, text);
    kit::store(self, &f->m_spTextClickArea, textArea);
    kit::store(self, &f->m_shSelected, dp::newShape(env));
    kit::store(self, &f->m_shHover, dp::newShape(env));

    kit::callWithFrame(env, Member::qxObjectTree_SetObject, self->toAtom(), kit::A(object));
    Atom target = kit::A(object);
    if (kit::isInstanceOf(env, target, ClassNumber::qxSlide)) {
        dp::listen(env, self, f->m_oHandlers, target, "displayready", Member::qxObjectTree_UpdateTextReady);
        dp::listen(env, self, f->m_oHandlers, target, "killdisplay", Member::qxObjectTree_UpdateTextReady);
        f->m_bDisplayReady = atomToBoolean(kit::get(env, Member::qxSlide_DisplayReady, target));
    }
    dp::addChildTo(env, self->toAtom(), text);
    dp::addChildTo(env, self->toAtom(), textArea);
    if (f->m_bHasChildren)
        op::makeIcon(env, self);
    dp::listen(env, self, f->m_oHandlers, textArea, "mouseOver", Member::qxObjectTree_TextMouseOver);
    dp::listen(env, self, f->m_oHandlers, textArea, "mouseOut", Member::qxObjectTree_TextMouseOut);
    dp::listen(env, self, f->m_oHandlers, textArea, "mouseDown", Member::qxObjectTree_TextMouseDown);
    kit::callWithFrame(env, Member::qxObjectTree_BuildColorList, self->toAtom());
}

void qxObjectTree_SetObject(tapestry::SpriteObject* self, BaseObject* object, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace op = objecttreeparts;
    qxObjectTreeInstanceSlots* f = op::fields(env, self);
    Atom target = kit::A(object);
    kit::storeObject(self, &f->m_oObject, object);
    f->m_bHasChildren = kit::lengthOf(env, kit::call(env, Member::qxIObject_GetObjectList, target)) > 0;
    kit::store(self, &f->m_strText, kit::textOrNull(env, kit::get(env, Member::qxIObject_Id, target)));
    kit::store(self, &f->m_strSlideId, kit::textOrNull(env, kit::get(env, Member::qxIObject_AbsoluteId, target)));
    f->m_bExpanded = kit::isInstanceOf(env, target, ClassNumber::qxScene)
        || kit::isInstanceOf(env, target, ClassNumber::qxActionHandler)
        || kit::isInstanceOf(env, target, ClassNumber::qxSlideDraw);
}

void qxObjectTree_BuildColorList(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    struct Entry {
        const char* key;
        uint32_t colour;
        double alpha;
    };
    static constexpr Entry kColours[] = { { "lines", 0xDFDFDF, 0.25 }, { "hover", 0xE6E6E6, 0.25 },
        { "viewed", 0x999999, 0.25 }, { "text", 0x353535, 0.25 }, { "selected", 0xD6ECF9, 0.25 },
        { "shadow", 0xFFFFFF, 0.25 }, { "selected_text", 0x353535, 0.25 }, { "ready_text", 0x0000FF, 1 } };
    Atom list = kit::newPlainObject(env);
    for (const Entry& entry : kColours)
        kit::setDynamicProperty(env, list, entry.key, dp::fillWithAlpha(env, entry.colour, entry.alpha));
    kit::store(self, &objecttreeparts::fields(env, self)->m_listColors, list);
}

void qxObjectTree_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace op = objecttreeparts;
    namespace P = mvmplus::api::Member;
    kit::callSuper(env, Member::qxSprite_Redraw, self);
    qxObjectTreeInstanceSlots* f = op::fields(env, self);
    Atom target = op::object(env, self);
    std::u16string type = op::shortType(kit::textOf(env, kit::get(env, Member::qxIObject_ObjectType, target)));
    int32_t left = op::indent(env, self) + op::kMarginTextLeft;
    double width = op::rowWidth(env, self);

    Atom text = kit::A(f->m_spText);
    kit::set(env, Member::qxDebugText_Truncate, text, trueAtom);
    kit::set(env, Member::qxDebugText_Size, text, kit::Ai(env, 11));
    kit::set(env, Member::qxDebugText_Bold, text, falseAtom);
    kit::set(env, Member::qxDebugText_Font, text, kit::textAtom(env, "Brightlane"));
    kit::set(env, Member::qxDebugText_Text, text,
        kit::textAtom(env, kit::textOf(env, kit::get(env, Member::qxIObject_Id, target)) + u"    [" + type + u"]"));
    dp::setNumber(env, text, P::DisplayObject_height, 100);
    dp::setNumber(env, text, P::DisplayObject_width, width - left);
    dp::setNumber(env, text, P::DisplayObject_x, left);
    dp::setNumber(env, text, P::DisplayObject_y, op::kMarginTop);

    int32_t h = atomToInt32(kit::get(env, Member::qxDebugText_TextHeight, text));
    auto* sprite = tapestry::engine::spriteFields(self, env);
    if (h != sprite->m_nHeight)
        sprite->m_nHeight = h + op::kMarginTop + op::kMarginBottom;
    double rowHeight = sprite->m_nHeight;
    dp::setNumber(env, text, P::DisplayObject_y, (rowHeight - h) * 0.5 - 1);
    kit::callWithFrame(env, Member::qxObjectTree_UpdateTextState, self->toAtom());

    if (f->m_bHasChildren && f->m_spIcon) {
        kit::callWithFrame(env, Member::qxObjectTree_UpdateIconState, self->toAtom());
        Atom icon = kit::A(f->m_spIcon);
        dp::setNumber(env, icon, P::DisplayObject_x, op::indent(env, self));
        dp::setNumber(env, icon, P::DisplayObject_y,
            1 + std::trunc(rowHeight - dp::numberOf(env, icon, P::DisplayObject_height)) * 0.5);
        op::placeIconClickArea(env, self);
    }
    op::drawInvisible(env, kit::A(f->m_spTextClickArea), left, 0, width - left, rowHeight);
    for (auto [shape, key] : { std::pair { f->m_shSelected, "selected" }, std::pair { f->m_shHover, "hover" } }) {
        Atom g = dp::graphicsOf(env, kit::A(shape));
        kit::call(env, P::Graphics_clear, g);
        dp::drawRoundFillRect(env, g, 0, 0, width, rowHeight, 0, op::colour(env, self, key));
    }
}

double qxObjectTree_height_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace op = objecttreeparts;
    namespace dp = tapestry::debugpanels;
    if (dp::isDirty(env, self))
        dp::redrawNow(env, self->toAtom());
    qxObjectTreeInstanceSlots* f = op::fields(env, self);
    bool expanded = f->m_bExpanded;
    if (!f->m_bChildrenCreated && expanded && f->m_bHasChildren)
        tapestry::kit::callWithFrame(env, Member::qxObjectTree_CreateChildren, self->toAtom());
    double result = op::rowHeight(env, self);
    if (expanded)
        result = std::max(result, static_cast<double>(op::fields(env, self)->m_nExpandedHeight));
    return result;
}

void qxObjectTree_HandleAddToStage(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace op = objecttreeparts;
    kit::callSuper(env, Member::qxSprite_HandleAddToStage, self, kit::A(event));
    qxObjectTreeInstanceSlots* f = op::fields(env, self);
    if (!f->m_bChildrenCreated && f->m_bExpanded && f->m_bHasChildren)
        kit::callWithFrame(env, Member::qxObjectTree_CreateChildren, self->toAtom());
}

void qxObjectTree_CreateChildren(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace op = objecttreeparts;
    qxObjectTreeInstanceSlots* f = op::fields(env, self);
    f->m_bChildrenCreated = true;
    Atom target = op::object(env, self);
    Atom list = kit::call(env, Member::qxIObject_GetObjectList, target);
    uint32_t n = kit::lengthOf(env, list);
    if (n > 0)
        kit::store(self, &f->m_arrChildren, kit::newArray(env));
    if (kit::isInstanceOf(env, target, ClassNumber::qxSlideDraw))
        dp::listen(env, self, f->m_oHandlers, target, "qx_slidedraw_update", Member::qxObjectTree_OnDrawUpdated);
    for (uint32_t i = 0; i < n; ++i) {
        Atom id = kit::get(env, Member::qxIObject_Id, kit::itemOf(env, list, i));
        Atom childObject = kit::call(env, Member::qxIObject_GetObjectByReference, target, id, trueAtom);
        kit::callWithFrame(env, Member::qxObjectTree_CreateObjectLink, self->toAtom(), childObject);
    }
}

tapestry::SpriteObject* qxObjectTree_CreateObjectLink(tapestry::SpriteObject* self, BaseObject* object, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace op = objecttreeparts;
    namespace P = mvmplus::api::Member;
    uint32_t count = op::childCount(env, self);
    double y = count > 0 ? op::bottomOf(env, op::child(env, self, count - 1)) : op::rowHeight(env, self);
    bool separator = op::fields(env, self)->m_bRoot && count > 0;
    Atom node = kit::construct(env, Type::qxObjectTree, kit::A(object),
        kit::Ai(env, op::kChildIndent + op::indent(env, self)), kit::num(env, op::rowWidth(env, self)), falseAtom,
        kit::A(separator));
    dp::addChildTo(env, self->toAtom(), node);
    dp::listen(env, self, op::handlers(env, self), node, "node_expanded", Member::qxObjectTree_HandleNodeExpanded);
    kit::set(env, Member::qxObjectTree_ChildIndex, node, kit::Ai(env, static_cast<int32_t>(count)));
    dp::setNumber(env, node, P::DisplayObject_y, y);
    kit::push(env, op::children(env, self), node);
    Atom last = op::child(env, self, op::childCount(env, self) - 1);
    op::fields(env, self)->m_nExpandedHeight = dp::toInt(op::bottomOf(env, last));
    return kit::objectOf<tapestry::SpriteObject>(node);
}

void qxObjectTree_UpdateNode(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace op = objecttreeparts;
    namespace P = mvmplus::api::Member;
    kit::callWithFrame(env, Member::qxObjectTree_DestroyChildNodes, self->toAtom());
    kit::callWithFrame(env, Member::qxObjectTree_CreateChildren, self->toAtom());
    qxObjectTreeInstanceSlots* f = op::fields(env, self);
    f->m_bHasChildren = op::childCount(env, self) > 0;
    Atom icon = kit::A(f->m_spIcon);
    if (!f->m_bHasChildren) {
        op::forgetIcon(env, self);
    } else if (kit::isNothing(icon)) {
        op::makeIcon(env, self);
        icon = kit::A(f->m_spIcon);
        dp::setNumber(env, icon, P::DisplayObject_x, op::indent(env, self));
        dp::setNumber(env, icon, P::DisplayObject_y,
            std::trunc(op::rowHeight(env, self) - dp::numberOf(env, icon, P::DisplayObject_height)) * 0.5 - 2);
        op::placeIconClickArea(env, self);
    }
    double y = op::rowHeight(env, self);
    uint32_t n = op::childCount(env, self);
    for (uint32_t i = 0; i < n; ++i) {
        Atom node = op::child(env, self, i);
        kit::set(env, Member::qxObjectTree_ChildIndex, node, kit::Ai(env, static_cast<int32_t>(i)));
        dp::setNumber(env, node, P::DisplayObject_y, y);
        y = op::bottomOf(env, node);
    }
    int32_t expanded = n > 0 ? dp::toInt(op::bottomOf(env, op::child(env, self, n - 1))) : op::rowHeight(env, self);
    if (n > 0 || kit::isNothing(op::children(env, self)))
        f->m_nExpandedHeight = expanded;
    f->m_bExpanded = true;
    kit::callWithFrame(env, Member::qxObjectTree_UpdateIconState, self->toAtom());
    op::sendExpanded(env, self);
}

void qxObjectTree_AdjustLayout(tapestry::SpriteObject* self, int32_t fromIndex, MethodEnv* env)
{
    namespace dp = tapestry::debugpanels;
    namespace op = objecttreeparts;
    namespace P = mvmplus::api::Member;
    uint32_t n = op::childCount(env, self);
    if (n == 0)
        return;
    for (uint32_t i = static_cast<uint32_t>(std::max(fromIndex, 1)); i < n; ++i)
        dp::setNumber(env, op::child(env, self, i), P::DisplayObject_y, op::bottomOf(env, op::child(env, self, i - 1)));
    op::fields(env, self)->m_nExpandedHeight = dp::toInt(op::bottomOf(env, op::child(env, self, n - 1)));
}

void qxObjectTree_HandleNodeExpanded(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    Atom node = kit::get(env, mvmplus::api::Member::Event_target, kit::A(event));
    if (!kit::isInstanceOf(env, node, ClassNumber::qxObjectTree))
        node = nullObjectAtom;
    qxObjectTree_AdjustLayout(self, atomToInt32(kit::get(env, Member::qxObjectTree_ChildIndex, node)), env);
    kit::call(env, mvmplus::api::Member::EventDispatcher_dispatchEvent, self->toAtom(), kit::A(event));
}

void qxObjectTree_ToggleExpanded(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace op = objecttreeparts;
    namespace P = mvmplus::api::Member;
    qxObjectTreeInstanceSlots* f = op::fields(env, self);
    bool expanded = !f->m_bExpanded;
    f->m_bExpanded = expanded;
    if (!f->m_bChildrenCreated)
        kit::callWithFrame(env, Member::qxObjectTree_CreateChildren, self->toAtom());
    kit::callWithFrame(env, Member::qxObjectTree_UpdateIconState, self->toAtom());
    if (expanded) {
        op::eachChild(env, self, P::DisplayObjectContainer_addChild);
    } else {
        op::eachChild(env, self, P::DisplayObjectContainer_removeChild);
        kit::callWithFrame(env, Member::qxObjectTree_DestroyChildNodes, self->toAtom());
    }
    op::sendExpanded(env, self);
}

void qxObjectTree_Collapse(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace op = objecttreeparts;
    qxObjectTreeInstanceSlots* f = op::fields(env, self);
    if (!f->m_bExpanded)
        return;
    f->m_bExpanded = false;
    kit::callWithFrame(env, Member::qxObjectTree_UpdateIconState, self->toAtom());
    for (uint32_t i = 0, n = op::childCount(env, self); i < n; ++i)
        tapestry::debugpanels::removeFromParent(env, op::child(env, self, i));
    kit::callWithFrame(env, Member::qxObjectTree_DestroyChildNodes, self->toAtom());
    op::sendExpanded(env, self);
}

// The nodes leave the display whatever the stage says: a branch rebuilt while the tree is off the
// stage must not keep its old rows under the new ones.
void qxObjectTree_DestroyChildNodes(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace op = objecttreeparts;
    qxObjectTreeInstanceSlots* f = op::fields(env, self);
    f->m_bChildrenCreated = false;
    Atom list = op::children(env, self);
    if (!kit::isNothing(list)) {
        for (int64_t n = kit::lengthOf(env, list); n >= 0; --n) {
            Atom node = kit::itemOf(env, list, static_cast<uint32_t>(n));
            if (!kit::isNothing(node))
                dp::removeFromParent(env, node);
            list = kit::callStatic(env, Member::qxUtils_static_RemoveArrayItem, list, kit::num(env, double(n)));
        }
        kit::store(self, &f->m_arrChildren, list);
    }
    if (kit::lengthOf(env, kit::call(env, Member::qxIObject_GetObjectList, op::object(env, self))) == 0) {
        f->m_bHasChildren = false;
        op::forgetIcon(env, self);
    }
}

void qxObjectTree_UpdateIconState(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    qxObjectTreeInstanceSlots* f = objecttreeparts::fields(env, self);
    Atom icon = kit::A(f->m_spIcon);
    if (kit::isNothing(icon))
        return;
    kit::set(
        env, Member::qxIcon_IconId, icon, kit::textAtom(env, f->m_bExpanded ? "icon_tree_open" : "icon_tree_closed"));
}

void qxObjectTree_OnDrawUpdated(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::kit::callWithFrame(env, Member::qxObjectTree_UpdateNode, self->toAtom());
}

// ---- selection, clicks and hover ----

bool qxObjectTree_Selected_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return objecttreeparts::fields(env, self)->m_bSelected;
}

void qxObjectTree_Selected_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    namespace op = objecttreeparts;
    op::fields(env, self)->m_bSelected = value;
    if (value)
        op::showSelection(env, self);
    else
        tapestry::debugpanels::removeFromParent(env, tapestry::kit::A(op::fields(env, self)->m_shSelected));
    tapestry::kit::callWithFrame(env, Member::qxObjectTree_UpdateTextState, self->toAtom());
}

void qxObjectTree_NotifyClicked(tapestry::SpriteObject* self, bool notifyFrame, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    Atom event = kit::construct(env, Type::wgEventNavTree, kit::textAtom(env, "node_clicked"), trueAtom, falseAtom);
    kit::set(env, Member::wgEventNavTree_TreeNode, event, self->toAtom());
    kit::set(env, Member::wgEventNavTree_NotifyFrame, event, kit::A(notifyFrame));
    kit::call(env, mvmplus::api::Member::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

bool qxObjectTree_SetSelectedSlide(tapestry::SpriteObject* self, String* slideId, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace op = objecttreeparts;
    qxObjectTreeInstanceSlots* f = op::fields(env, self);
    std::u16string wanted = slideId ? kit::units(slideId) : u"null";
    std::u16string own = f->m_strSlideId ? kit::units(f->m_strSlideId) : u"null";
    if (wanted == own) {
        if (!f->m_bSelected) {
            kit::callWithFrame(env, Member::qxObjectTree_NotifyClicked, self->toAtom(), falseAtom);
            f->m_bSelected = true;
            op::showSelection(env, self);
            kit::callWithFrame(env, Member::qxObjectTree_UpdateTextState, self->toAtom());
        }
        return true;
    }
    for (uint32_t i = 0, n = op::childCount(env, self); i < n; ++i) {
        if (atomToBoolean(
                kit::call(env, Member::qxObjectTree_SetSelectedSlide, op::child(env, self, i), kit::A(slideId))))
            return true;
    }
    return false;
}

void qxObjectTree_TextMouseDown(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace op = objecttreeparts;
    op::fields(env, self)->m_bMouseDown = true;
    op::stageListen(env, self, Member::qxObjectTree_TextMouseUp, true);
}

void qxObjectTree_TextMouseUp(tapestry::SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace op = objecttreeparts;
    qxObjectTreeInstanceSlots* f = op::fields(env, self);
    f->m_bMouseDown = false;
    op::stageListen(env, self, Member::qxObjectTree_TextMouseUp, false);
    if (kit::get(env, mvmplus::api::Member::Event_target, kit::A(event)) == kit::A(f->m_spTextClickArea)) {
        kit::callWithFrame(env, Member::qxObjectTree_NotifyClicked, self->toAtom(), trueAtom);
    } else if (f->m_bHovering) {
        f->m_bHovering = false;
        tapestry::debugpanels::removeFromParent(env, kit::A(f->m_shHover));
    }
}

void qxObjectTree_TextMouseOver(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace op = objecttreeparts;
    kit::call(env, Member::qxIObject_Highlight, op::object(env, self), trueAtom);
    qxObjectTreeInstanceSlots* f = op::fields(env, self);
    if (f->m_bSelected)
        return;
    if (kit::statics<qxUtilsClassSlots>(env)->MouseDown) {
        f->m_bWaitingMouseUp = true;
        op::stageListen(env, self, Member::qxObjectTree_HoverMouseUp, true);
    } else {
        f->m_bHovering = true;
        kit::call(env, mvmplus::api::Member::DisplayObjectContainer_addChildAt, self->toAtom(), kit::A(f->m_shHover),
            kit::Ai(env, 0));
    }
}

void qxObjectTree_HoverMouseUp(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    objecttreeparts::stageListen(env, self, Member::qxObjectTree_HoverMouseUp, false);
    tapestry::kit::callWithFrame(env, Member::qxObjectTree_TextMouseOver, self->toAtom(), nullObjectAtom);
}

void qxObjectTree_TextMouseOut(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace op = objecttreeparts;
    kit::call(env, Member::qxIObject_Highlight, op::object(env, self), falseAtom);
    qxObjectTreeInstanceSlots* f = op::fields(env, self);
    if (!f->m_bMouseDown && f->m_bHovering) {
        f->m_bHovering = false;
        tapestry::debugpanels::removeFromParent(env, kit::A(f->m_shHover));
    }
    if (f->m_bWaitingMouseUp) {
        f->m_bWaitingMouseUp = false;
        op::stageListen(env, self, Member::qxObjectTree_HoverMouseUp, false);
    }
}

// ---- text state ----

void qxObjectTree_UpdateTextReady(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace op = objecttreeparts;
    Atom slide = kit::get(env, mvmplus::api::Member::Event_target, kit::A(event));
    op::fields(env, self)->m_bDisplayReady = atomToBoolean(kit::get(env, Member::qxSlide_DisplayReady, slide));
    kit::callWithFrame(env, Member::qxObjectTree_UpdateTextState, self->toAtom());
    kit::callWithFrame(env, Member::qxObjectTree_UpdateNode, self->toAtom());
    kit::callWithFrame(env, Member::qxObjectTree_Collapse, self->toAtom());
}

void qxObjectTree_UpdateTextState(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace op = objecttreeparts;
    qxObjectTreeInstanceSlots* f = op::fields(env, self);
    Atom text = kit::A(f->m_spText);
    if (f->m_bDisplayReady) {
        kit::set(env, Member::qxDebugText_TextFill, text, op::colour(env, self, "ready_text"));
        kit::set(env, Member::qxDebugText_Bold, text, trueAtom);
        return;
    }
    kit::set(env, Member::qxDebugText_Bold, text, falseAtom);
    kit::set(env, Member::qxDebugText_TextFill, text, op::colour(env, self, f->m_bSelected ? "selected_text" : "text"));
}

// ---- plain properties ----

bool qxObjectTree_SeperatorLine_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return objecttreeparts::fields(env, self)->m_bSeperatorLine;
}
void qxObjectTree_SeperatorLine_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    objecttreeparts::fields(env, self)->m_bSeperatorLine = value;
    tapestry::debugpanels::queueRedraw(env, self);
}
bool qxObjectTree_Root_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return objecttreeparts::fields(env, self)->m_bRoot;
}
void qxObjectTree_Root_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    objecttreeparts::fields(env, self)->m_bRoot = value;
}
int32_t qxObjectTree_ChildIndex_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return objecttreeparts::fields(env, self)->m_nChildIndex;
}
void qxObjectTree_ChildIndex_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    objecttreeparts::fields(env, self)->m_nChildIndex = value;
}
String* qxObjectTree_Text_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return objecttreeparts::fields(env, self)->m_strText;
}
void qxObjectTree_Text_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    tapestry::kit::store(self, &objecttreeparts::fields(env, self)->m_strText, value);
}
String* qxObjectTree_SlideId_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return objecttreeparts::fields(env, self)->m_strSlideId;
}
BaseObject* qxObjectTree_ObjectPtr_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return objecttreeparts::fields(env, self)->m_oObject;
}
bool qxObjectTree_HasChildren_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return objecttreeparts::fields(env, self)->m_bHasChildren;
}
void qxObjectTree_HasChildren_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    objecttreeparts::fields(env, self)->m_bHasChildren = value;
}

} // namespace mvmplus::courseplayer::compiled
