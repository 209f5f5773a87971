// qxSmoothDroplist: the drop-down list. The closed face is the text machinery of its base showing
// the chosen row's text, drawn over a rounded face with an arrow button; the rows live in a scroll
// area inside the drop area, which opens into the top-level container at the slide's scale. The
// choice is published as the object's variable "_SelectedItem" (the row's data index).

#include "courseplayer/controls/DragControls.h"
#include "courseplayer/controls/DragDropSupport.h"
#include "courseplayer/controls/ListText.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ScrollMechanics.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/courseplayer/controls/Ids/qxDroplistEvent.h"
#include "generated/courseplayer/controls/Ids/qxSmoothDroplist.h"
#include "generated/courseplayer/controls/Ids/qxSmoothListItem.h"
#include "generated/courseplayer/controls/Slots/qxSmoothDroplist.h"
#include "generated/courseplayer/controls/qxSmoothDroplist.h"
#include "generated/courseplayer/engine/Ids/qxAcc.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdObjDroplist.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Ids/qdTextData.h"
#include "generated/courseplayer/model/Slots/qdObjDroplist.h"
#include "generated/courseplayer/model/Slots/qdObjectData.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdTextData.h"
#include "generated/courseplayer/objects/Ids/qxScrollArea.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/objects/Slots/qxScrollArea.h"
#include "generated/courseplayer/objects/Slots/qxText.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace ctl = tapestry::controls;

namespace {

// The slots that the list itself declares. Members it inherits are reached through the slot
// structs of qxText, qxStageObject, qxObjectSprite and the sprite fields, so a field missing here
// has to be looked for there.
qxSmoothDroplistInstanceSlots* listFields(MethodEnv* env, BaseObject* self)
{
    return tapestry::kit::slots<qxSmoothDroplistInstanceSlots>(env, self);
}

namespace droplistparts {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;
namespace sc = tapestry::scrolling;
namespace lt = tapestry::listtext;
using tapestry::SpriteObject;

// Width of the arrow button at the face's right end. The divider in front of it stands at the
// face's width minus 25, and the right text margin of 29 set in InitData keeps the text short of
// that; a wider button needs a wider margin too.
constexpr double kButtonWidth = 23;
// Lowest height of the closed face. Redraw raises the object's own height to it, so the clip in
// showReview and the position of the drop area follow the raised value as well.
constexpr int32_t kMinHeight = 22;
// Key codes as KeyboardEvent.keyCode reports them; HandleArrowKeys lets other keys pass untouched.
constexpr uint32_t kKeyUp = 38;
constexpr uint32_t kKeyDown = 40;
constexpr uint32_t kRoleList = 33;

// The list's colours by their names in its colour table.
Atom colour(MethodEnv* env, BaseObject* self, const char* name)
{
    return ctl::tableColour(env, listFields(env, self)->m_listColors, name);
}
// Null when the list has no variable manager yet, so callers test the result with present() before
// they read or write the variable.
Atom selectionVariable(MethodEnv* env, BaseObject* self)
{
    Atom manager = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
    return so::present(manager)
        ? kit::call(env, Member::qxVariableManager_GetVariable, manager, kit::textAtom(env, "_SelectedItem"))
        : nullObjectAtom;
}
// The value published is the row's ObjectIndex, its place in the data, and not its place on
// screen. With three rows shown in the order 2, 0, 1, choosing the top row publishes 2. Without
// the variable nothing is published.
void publishSelection(MethodEnv* env, BaseObject* self, Atom row)
{
    Atom variable = selectionVariable(env, self);
    if (!so::present(variable))
        return;
    // The value goes in before the notification, so whoever is notified reads the new choice.
    kit::set(env, Member::qxVariable_Value, variable,
        kit::Ai(env, so::intOf(kit::get(env, Member::qxStageObject_ObjectIndex, row))));
    kit::call(env, Member::qxVariable_NotifyValueChanged, variable);
}
// Copies the list into a vector, so a loop over the result isn't disturbed when a call inside it
// changes the list. A null list gives an empty vector, which lets callers loop without a test of
// their own.
std::vector<Atom> itemsOf(MethodEnv* env, Atom list)
{
    std::vector<Atom> out;
    if (!so::present(list))
        return out;
    for (uint32_t i = 0, n = kit::lengthOf(env, list); i < n; ++i)
        out.push_back(kit::itemOf(env, list, i));
    return out;
}
Atom num(MethodEnv* env, double value) { return kit::num(env, value); }

// The two drop-area pieces leave the top-level container together.
void takeDropAreaAway(MethodEnv* env, BaseObject* self)
{
    // Only the area is tested, because ToggleExpand adds area and mask together. While the list is
    // closed the test fails and nothing happens, so Collapse and Destroy can call this without
    // looking at m_bExpanded.
    Atom area = kit::A(listFields(env, self)->m_spDropArea);
    if (!lt::onStage(env, area))
        return;
    lt::removeFromParent(env, area);
    lt::removeFromParent(env, kit::A(listFields(env, self)->m_spDropMask));
}

// The flags say which corners are round, in the order top left, top right, bottom left, bottom
// right: the button at the right end passes false, true, false, true. They are read by position,
// so the list must hold four values.
void cornerBorder(MethodEnv* env, Atom g, double x, double y, double w, double h, std::initializer_list<bool> corners,
    int32_t radius, Atom fill)
{
    auto c = corners.begin();
    kit::callStatic(env, Member::qxArt_static_DrawRoundCornerBorderFill, g, num(env, x), num(env, y), num(env, w),
        num(env, h), kit::A(c[0]), kit::A(c[1]), kit::A(c[2]), kit::A(c[3]), kit::Ai(env, radius), kit::Ai(env, 1),
        fill);
}
// Takes the corner flags in the same order as cornerBorder. Callers draw the border first and then
// this fill one unit further in with a radius one smaller, which leaves the border showing as a
// thin line.
void cornerFill(MethodEnv* env, Atom g, double x, double y, double w, double h, std::initializer_list<bool> corners,
    int32_t radius, Atom fill)
{
    auto c = corners.begin();
    kit::callStatic(env, Member::qxArt_static_DrawRoundCornerFillRect, g, num(env, x), num(env, y), num(env, w),
        num(env, h), kit::A(c[0]), kit::A(c[1]), kit::A(c[2]), kit::A(c[3]), kit::Ai(env, radius), fill);
}
void roundFill(MethodEnv* env, Atom g, double x, double y, double w, double h, int32_t radius, Atom fill)
{
    kit::callStatic(env, Member::qxArt_static_DrawRoundFillRect, g, num(env, x), num(env, y), num(env, w), num(env, h),
        kit::Ai(env, radius), fill);
}
void roundBorder(MethodEnv* env, Atom g, double x, double y, double w, double h, int32_t radius, Atom fill)
{
    kit::callStatic(env, Member::qxArt_static_DrawRoundBorderFill, g, num(env, x), num(env, y), num(env, w),
        num(env, h), kit::Ai(env, radius), kit::Ai(env, 1), fill);
}

// Draws the open list's background and its mask for a width and height that Redraw has worked out.
// Both graphics are cleared first, since DrawDropMask only adds to what it is given and old
// outlines would otherwise pile up at each redraw.
void drawDropArea(MethodEnv* env, SpriteObject* self, double w, double h)
{
    Atom g = kit::get(env, api::Member::Sprite_graphics, kit::A(listFields(env, self)->m_spDropArea));
    kit::call(env, api::Member::Graphics_clear, g);
    kit::call(env, api::Member::Graphics_clear,
        kit::get(env, api::Member::Shape_graphics, kit::A(listFields(env, self)->m_spDropMask)));
    // Redraw sizes the scroll area and redraws it before it calls here, so the answer belongs to
    // the current height. While the rows scroll, the bottom right corner is square, here and in
    // the mask alike.
    bool scrolls = mvmplus::atomToBoolean(
        kit::get(env, Member::qxScrollArea_ScrollVisible, kit::A(listFields(env, self)->m_spScrollArea)));
    // The outline starts 8 above the area's origin and ends at h, and the fill lies one unit
    // inside it. For h = 100 the outline runs from -8 to 100 and the fill from -7 to 99. The mask
    // begins at 0, so the outline's top edge stays hidden and the box seems to come out from under
    // the face.
    cornerBorder(env, g, 0, -8, w, h + 8, { false, false, true, !scrolls }, 14, colour(env, self, "scroll_stroke"));
    cornerFill(env, g, 1, -7, w - 2, h + 6, { false, false, true, !scrolls }, 13, colour(env, self, "scroll_bg"));
    Atom mask = kit::A(listFields(env, self)->m_spDropMask);
    kit::call(env, Member::qxSmoothDroplist_DrawDropMask, self->toAtom(),
        kit::get(env, api::Member::Sprite_graphics, mask), num(env, 0), num(env, 0), num(env, w), num(env, h));
    kit::set(env, api::Member::DisplayObject_mask, kit::A(listFields(env, self)->m_spScrollArea), mask);
    kit::set(env, api::Member::DisplayObject_mask, kit::A(listFields(env, self)->m_spDropArea), mask);
}

// A triangle that points down, 8 wide and depth high. The point given is its top left corner and
// not its centre; the tip lies at cx + 4, cy + depth.
void triangle(MethodEnv* env, Atom g, double cx, double cy, double depth, Atom fill)
{
    kit::call(env, api::Member::Graphics_beginFill, g, kit::get(env, Member::qxFill_Color, fill),
        kit::get(env, Member::qxFill_Alpha, fill));
    kit::call(env, api::Member::Graphics_moveTo, g, num(env, cx), num(env, cy));
    kit::call(env, api::Member::Graphics_lineTo, g, num(env, cx + 8), num(env, cy));
    kit::call(env, api::Member::Graphics_lineTo, g, num(env, cx + 4), num(env, cy + depth));
    kit::call(env, api::Member::Graphics_lineTo, g, num(env, cx), num(env, cy));
    kit::call(env, api::Member::Graphics_endFill, g);
}

// Paints the closed face back to front: background, outline, the button's inner border and fill,
// the divider, then the arrow. The order matters, as each step covers part of the one before. The
// hover look goes into a shape of its own, so that hovering needs no redraw of the face.
void drawFace(MethodEnv* env, SpriteObject* self, double w, double h)
{
    Atom g = kit::get(env, api::Member::Shape_graphics, kit::A(listFields(env, self)->m_shButtonBg));
    kit::call(env, api::Member::Graphics_clear, g);
    roundFill(env, g, 0, 0, w, h, 9, colour(env, self, "bg"));
    roundBorder(env, g, 0, 0, w, h, 9, colour(env, self, "stroke"));
    // Only the right corners are round, to follow the face's end. For w = 200 the inner border
    // spans 176 to 199 and the button's fill 177 to 198, so the face's outline, the inner border
    // and the fill lie inside one another.
    cornerBorder(env, g, w - (kButtonWidth + 1), 1, kButtonWidth, h - 2, { false, true, false, true }, 9,
        colour(env, self, "inner"));
    cornerFill(env, g, w - kButtonWidth, 2, kButtonWidth - 2, h - 4, { false, true, false, true }, 8,
        colour(env, self, "button_bg"));
    // The divider between text and button: one unit wide, with square corners, over the full
    // height. For w = 200 it stands at 175, directly left of the inner border. The truncation
    // keeps it on a whole unit when w is not whole.
    roundFill(env, g, mvmplus::doubleToInt32(w - (kButtonWidth + 2)), 0, 1, h, 0, colour(env, self, "stroke"));
    // Left edge and top of the arrow, cut to whole units. For w = 200 and h = 30 this gives 200 -
    // 16.5 = 183.5, cut to 183, and 13; the arrow then spans 183 to 191, about the middle of the
    // button's fill.
    double cx = mvmplus::doubleToInt32(w - (kButtonWidth + 10) * 0.5);
    double cy = mvmplus::doubleToInt32((h - 4) * 0.5);
    // Zero thickness and zero alpha: the triangles get no visible outline, whatever line style the
    // drawing above has left in force.
    kit::call(env, api::Member::Graphics_lineStyle, g, num(env, 0), num(env, 0), num(env, 0));
    // The shadow is the same triangle one unit lower. It has to be drawn first, so that the icon
    // covers all of it but the lower edge.
    triangle(env, g, cx, cy + 1, 4, colour(env, self, "icon_shadow"));
    triangle(env, g, cx, cy, 4, colour(env, self, "icon"));
    // Redrawn along with the face so that it keeps the button's place when the width changes.
    // Whether it shows is decided by StartHover and EndHover, which add the shape and take it off.
    Atom hover = kit::get(env, api::Member::Shape_graphics, kit::A(listFields(env, self)->m_shButtonHover));
    kit::call(env, api::Member::Graphics_clear, hover);
    cornerBorder(env, hover, w - (kButtonWidth + 1), 1, kButtonWidth, h - 2, { false, true, false, true }, 8,
        colour(env, self, "button_hover"));
}

// In review mode a wrong (or missing) answer shows in the "incorrect_text" colour; the text shows
// only within the face's text width.
void showReview(MethodEnv* env, SpriteObject* self)
{
    // A missing review index reads as -1 and then nothing is recoloured. Otherwise the index is
    // compared with the chosen row's data index, and no choice at all counts as wrong. With a
    // right answer the text keeps the fill it has.
    Atom data = listFields(env, self)->m_dataDroplist;
    int32_t correct = so::intOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjDroplistInstanceSlots, reviewindex)), -1);
    Atom chosen = kit::A(listFields(env, self)->m_spSelectedItem);
    if (correct >= 0
        && (!so::present(chosen) || so::intOf(kit::get(env, Member::qxStageObject_ObjectIndex, chosen)) != correct))
        kit::set(env, Member::qxText_TextFill, self->toAtom(), colour(env, self, "incorrect_text"));
    // Up to three objects can carry the text, depending on its kind, and those not in use are
    // passed over. The clip uses the text width and height as Redraw left them: for an object 300
    // wide at half width it is 300 * 0.5 - 35 = 115 wide.
    auto* sprite = tapestry::engine::spriteFields(self, env);
    for (Atom d : { kit::A(kit::slots<qxTextInstanceSlots>(env, self)->m_tfText),
             kit::A(kit::slots<qxTextInstanceSlots>(env, self)->m_mcEmfText),
             kit::A(kit::slots<qxTextInstanceSlots>(env, self)->m_spVectorText) }) {
        if (so::present(d))
            kit::set(env, api::Member::DisplayObject_scrollRect, d,
                sc::newRectangle(
                    env, 0, 0, kit::slots<qxTextInstanceSlots>(env, self)->m_nTextWidth, sprite->m_nHeight));
    }
}

Atom pointAt(MethodEnv* env, double x, double y)
{
    return kit::construct(env, api::Type::Point, num(env, x), num(env, y));
}

} // namespace droplistparts

} // namespace

void qxSmoothDroplist_classInit(ClassClosure*, MethodEnv*) { }

// Works in two halves around constructBase. Before it come the data block, the child tables, the
// shapes and the list's own listeners, so that an override reached from the base's constructor
// finds them in place. After it come the steps that need a finished text object: child shapes,
// colours, the variable, the accessibility role, and the focus and key listeners.
void qxSmoothDroplist_constructor(
    tapestry::SpriteObject* self, Atom handler, Atom container, Atom data, Atom slide, MethodEnv* env)
{
    namespace dp = droplistparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace lt = tapestry::listtext;
    // Stored ahead of the base's construction, because InitData and Redraw both read their data
    // from this field and not from an argument.
    kit::storeCoerced(self, &listFields(env, self)->m_dataDroplist, data);
    kit::store(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listChildren, kit::newPlainObject(env));
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bTabSupported = true;
    Atom area = kit::construct(env, Type::qxScrollArea);
    // One unit in from the left, so that the rows leave the drop area's outline visible there.
    kit::set(env, Member::qxSprite_x, area, kit::num(env, 1));
    kit::storeCoerced(self, &listFields(env, self)->m_spScrollArea, area);
    kit::store(self, &kit::slots<qxStageObjectInstanceSlots>(env, self)->m_arrAccChildren, kit::newArray(env));
    kit::storeCoerced(self, &listFields(env, self)->m_spDropArea, kit::construct(env, api::Type::Sprite));
    kit::storeCoerced(self, &listFields(env, self)->m_spDropMask, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(self, &listFields(env, self)->m_shButtonBg, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(self, &listFields(env, self)->m_shButtonHover, kit::construct(env, api::Type::Shape));
    // Its own handlers, each read as a method of the list (bound afresh).
    for (const auto& [type, handler] : { std::pair { "onrollout", Member::qxSmoothDroplist_OnRollout },
             std::pair { "onrollover", Member::qxSmoothDroplist_OnRollover },
             std::pair { "onrelease", Member::qxSmoothDroplist_OnRelease } })
        kit::call(env, api::Member::EventDispatcher_addEventListener, self->toAtom(), kit::textAtom(env, type),
            kit::boundMethod(env, self, undefinedAtom, handler));
    // The base is a text object, so it is given a text block made from the list's data and not the
    // list's data itself. Without data it gets null.
    Atom textData
        = so::present(data) ? kit::callStatic(env, Member::qdDataUtils_static_CreateTextObj, data) : nullObjectAtom;
    kit::constructBase(env, self, { handler, container, textData, slide, trueAtom, nullStringAtom, trueAtom });
    // The scroll area goes into the drop area, but the drop area is not added to anything here: it
    // enters a display list only when ToggleExpand opens the list.
    kit::call(env, api::Member::DisplayObjectContainer_addChild, kit::A(listFields(env, self)->m_spDropArea), area);
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), kit::A(listFields(env, self)->m_shButtonBg));
    qxSmoothDroplist_BuildColorList(self, env);
    // The base may have set up a variable manager already. A new one is made only when there is
    // none, so variables that exist are kept.
    Atom manager = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
    if (!so::present(manager)) {
        manager = kit::construct(env, Type::qxVariableManager, nullObjectAtom, self->toAtom());
        kit::storeCoerced(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager, manager);
    }
    // Starts at -1, which stands for no choice: row indexes begin at 0, and SetResumeData takes a
    // negative value as nothing to restore.
    kit::call(env, Member::qxVariableManager_AddVariable, manager, kit::textAtom(env, "_SelectedItem"),
        kit::textAtom(env, "number"), kit::textAtom(env, "-1"), trueAtom);
    kit::call(env, Member::qxStageObject_SetAccProperties, self->toAtom(), kit::textAtom(env, ""),
        mvmplus::uintAtom(env->core(), dp::kRoleList));
    // Both listeners sit on the list itself. Focus that leaves it can close the list, and the
    // arrow keys work while key events reach it, whether the list is open or closed.
    ctl::objectListen(env, self, self->toAtom(), "focusOut", Member::qxSmoothDroplist_CollapseOnBlur);
    ctl::objectListen(env, self, self->toAtom(), "keyDown", Member::qxSmoothDroplist_HandleArrowKeys);
}

// The rows, one per item in data order, stacked in a shuffled display order.
void qxSmoothDroplist_InitData(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // The text base sets its fields to their initial values as it is constructed: the face's
    // placement by position and its margins (the right one keeps the text clear of the arrow
    // button) are taken here.
    kit::slots<qxTextInstanceSlots>(env, self)->m_bUsePosition = true;
    // The left and right margins add up to 35, which Redraw takes off the object's width to get
    // the text width: an object 200 wide leaves 165 for the text.
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginTop = 2;
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginBottom = 2;
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginLeft = 6;
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginRight = 29;
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bInternalOverride = true;
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bInternalRelease = true;
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bInternalRollover = true;
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bInternalRollout = true;
    // Called after the settings above, so that the base's InitData already runs with this
    // placement, these margins and these flags.
    kit::callSuper(env, Member::qxText_InitData, self);
    Atom items = kit::newArray(env);
    kit::storeCoerced(self, &listFields(env, self)->m_arrItems, items);
    // Each step copes with a missing link, so absent data, an absent data block or an absent item
    // list all end as a null list. The rows array is then empty and the content height stays at 1.
    Atom list = kit::fieldIfAny(env,
        kit::fieldIfAny(env, listFields(env, self)->m_dataDroplist, TAPESTRY_SLOT(qdStageObjectInstanceSlots, data)),
        TAPESTRY_SLOT(qdObjectDataInstanceSlots, itemlist));
    kit::storeCoerced(self, &listFields(env, self)->m_dataListItem, so::present(list) ? list : nullObjectAtom);
    uint32_t n = so::present(list) ? kit::lengthOf(env, list) : 0;
    Atom indexes = kit::newArray(env);
    for (uint32_t i = 0; i < n; ++i)
        kit::push(env, indexes, kit::Ai(env, int32_t(i)));
    // What is shuffled is a list of the indexes 0 to n - 1 and not the rows, so the data order
    // survives in m_arrItems and the display order is kept apart from it.
    Atom order = kit::callStatic(env, Member::qxUtils_static_ShuffleArray, indexes, self->toAtom());
    Atom content = kit::fieldOf(env, kit::A(listFields(env, self)->m_spScrollArea),
        TAPESTRY_SLOT(qxScrollAreaInstanceSlots, m_spObjectContainer));
    // Begins at 1, so the content is one unit taller than its rows: three rows of 20 give 61.
    int32_t contentHeight = 1;
    int32_t width = tapestry::engine::spriteFields(self, env)->m_nWidth;
    Atom children = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listChildren;
    // The constructor has stored a table already, but the base's construction comes in between and
    // the field may be empty again by now. Without a table the rows could not be entered below.
    if (!so::present(children)) {
        children = kit::newPlainObject(env);
        kit::storeCoerced(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listChildren, children);
    }
    for (uint32_t i = 0; i < n; ++i) {
        // Every row gets the list as its container and its own entry of the data, and the suffix
        // "_listitem" plus its data index, so the names stay apart and don't depend on the
        // shuffle.
        Atom row = kit::construct(env, Type::qxSmoothListItem,
            kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler, self->toAtom(),
            kit::itemOf(env, list, i), kit::slots<qxStageObjectInstanceSlots>(env, self)->m_oSlideOwner,
            kit::textAtom(env, u"_listitem" + kit::u(std::to_string(i).c_str())));
        // Entered under the row's Id, the same key that AddChildObject and RemoveChildObject use
        // on this table.
        kit::setDynamicProperty(
            env, children, atomToString(env->core(), kit::get(env, Member::qxObjectSprite_Id, row)), row);
        // Two units less than the list, one for the outline on either side. It is set before the
        // height is read further down, so a height that depends on the width is read correctly.
        kit::set(env, Member::qxSprite_width, row, kit::num(env, width - 2));
        kit::call(env, api::Member::DisplayObjectContainer_addChild, content, row);
        // One handler serves all rows and finds out from the event's target which one was chosen.
        // SetResumeData relies on this listener too.
        ctl::objectListen(env, self, row, "qx_evt_selected", Member::qxSmoothDroplist_ItemSelected);
        // The data index, given once and untouched by the shuffle. It is what publishSelection
        // puts into the variable and what the review index is compared with.
        kit::set(env, Member::qxStageObject_ObjectIndex, row, kit::Ai(env, int32_t(i)));
        kit::push(env, items, row);
        contentHeight += mvmplus::doubleToInt32(so::numberOf(kit::get(env, Member::qxSprite_height, row)));
    }
    listFields(env, self)->m_nContentHeight = contentHeight;
    // From here on there are two orders. m_arrItems holds the rows in data order, while
    // m_arrAccChildren holds them as they appear from top to bottom. m_nCurrentIndex and the
    // accessibility focus count in the second, the published value in the first.
    Atom shown = kit::newArray(env);
    kit::storeCoerced(self, &kit::slots<qxStageObjectInstanceSlots>(env, self)->m_arrAccChildren, shown);
    // Stacks the rows by their own heights. With heights 20, 30 and 20 and the order 2, 0, 1, row
    // 2 goes to 0, row 0 to 20 and row 1 to 40. Heights are truncated just as in the content
    // height above, so the two sums agree.
    int32_t y = 0;
    for (uint32_t j = 0, shuffled = so::present(order) ? kit::lengthOf(env, order) : 0; j < shuffled; ++j) {
        uint32_t k = uint32_t(so::intOf(kit::itemOf(env, order, j)));
        // Drops an index that names no row. A negative one becomes a very large number in the
        // unsigned cast and is caught here as well.
        if (k >= n)
            continue;
        Atom row = kit::itemOf(env, items, k);
        kit::push(env, shown, row);
        kit::set(env, Member::qxStageObject_y, row, kit::num(env, y));
        y += mvmplus::doubleToInt32(so::numberOf(kit::get(env, Member::qxSprite_height, row)));
    }
}

// Runs from the text outwards: the text width, the base's redraw, the rows' width, the scroll
// area, then the drop area and the face, and the review marking at the end. Later steps read what
// earlier ones have set, the object's height and the scroll bar's visibility above all, so the
// order has to stay.
void qxSmoothDroplist_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace dp = droplistparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom data = listFields(env, self)->m_dataDroplist;
    Atom textData = kit::fieldIfAny(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdStageObjectInstanceSlots, data)),
        TAPESTRY_SLOT(qdObjectDataInstanceSlots, textdata));
    // One text serves twice, as the stored alternative text and as the name given to
    // accessibility.
    Atom alt = kit::textAtom(
        env, so::textOf(env, kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, alttext))));
    kit::storeCoerced(self, &kit::slots<qxStageObjectInstanceSlots>(env, self)->m_strAltText, alt);
    kit::set(env, Member::qxStageObject_AccName, self->toAtom(), alt);
    auto* sprite = tapestry::engine::spriteFields(self, env);
    double margins = kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginLeft
        + kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginRight;
    double w = sprite->m_nWidth;
    // With a review width of zero or more, review mode halves the control. An object 300 wide gets
    // a face and drop area of 150 and a text width of 150 - 35 = 115. The object's own width field
    // isn't changed, so a later redraw doesn't halve it again.
    if ((kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bReviewMode != 0)
        && so::intOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjDroplistInstanceSlots, reviewwidth))) >= 0) {
        w = mvmplus::doubleToInt32(sprite->m_nWidth * 0.5);
        kit::slots<qxTextInstanceSlots>(env, self)->m_nTextWidth = sprite->m_nWidth * 0.5 - margins;
    } else {
        kit::slots<qxTextInstanceSlots>(env, self)->m_nTextWidth = sprite->m_nWidth - margins;
    }
    // The text width must be settled before this call, because the base lays the text out here.
    kit::callSuper(env, Member::qxText_Redraw, self);
    // The rows got their width from the full object in InitData; here they follow w, which may be
    // half of it.
    for (Atom row : dp::itemsOf(env, kit::A(listFields(env, self)->m_arrItems)))
        kit::set(env, Member::qxSprite_width, row, kit::num(env, w - 2));
    // Comes after the base's redraw and before the face is drawn, so the face and the review clip
    // both use the raised height.
    if (dp::kMinHeight > sprite->m_nHeight)
        sprite->m_nHeight = dp::kMinHeight;
    // Height of the open list: the content plus 8 for the strip hidden behind the face, but no
    // more than the room below it and never under 10. With a content of 61, a room of 300 gives 69
    // and a scroll area of 61; a room of 50 gives 50 and 42; no room, or a negative one, gives 10
    // and 2.
    double h
        = std::max(10, std::min(listFields(env, self)->m_nScrollHeight, listFields(env, self)->m_nContentHeight + 8));
    Atom area = kit::A(listFields(env, self)->m_spScrollArea);
    kit::set(env, Member::qxSprite_width, area, kit::num(env, w - 1));
    kit::set(env, Member::qxSprite_height, area, kit::num(env, h - 8));
    // Size and content height are handed over before the scroll area's redraw, and drawDropArea
    // then asks it whether its scroll bar shows. Drawing the drop area earlier could give it the
    // wrong bottom right corner.
    kit::set(env, Member::qxScrollArea_ContentHeight, area, kit::Ai(env, listFields(env, self)->m_nContentHeight));
    kit::set(env, Member::qxSprite_y, area, kit::num(env, 8));
    kit::call(env, Member::qxScrollArea_Redraw, area);
    dp::drawDropArea(env, self, w, h);
    dp::drawFace(env, self, w, sprite->m_nHeight);
    // Left until the height is final, as the clip is made from it.
    if ((kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bReviewMode != 0))
        dp::showReview(env, self);
}

// Closes an open list at once. To open one, it finds the spot under the face in the top-level
// container's coordinates, fits the list's height to the room there, and places drop area and mask
// at the slide's scale. The flag is set at the very end, so an attempt that gives up early leaves
// the list closed.
void qxSmoothDroplist_ToggleExpand(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace dp = droplistparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if ((listFields(env, self)->m_bExpanded != 0)) {
        dp::takeDropAreaAway(env, self);
        listFields(env, self)->m_bExpanded = false;
        return;
    }
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    Atom top
        = so::present(handler) ? kit::call(env, Member::qxActionHandler_GetTopLevelContainer, handler) : nullObjectAtom;
    // Without an action handler or a top-level container there is nowhere to open the list, and it
    // stays closed. HandleArrowKeys goes on with its selection all the same.
    if (!so::present(top))
        return;
    auto* sprite = tapestry::engine::spriteFields(self, env);
    // The point lies 8 above the face's lower edge, so for a face 30 high it is 0, 22. The open
    // list thereby overlaps the face by the 8 units of the mask's ears, which run up beside the
    // face's rounded lower corners. Going through stage coordinates brings the point into the
    // container's own system.
    Atom global = kit::call(
        env, api::Member::DisplayObject_localToGlobal, self->toAtom(), dp::pointAt(env, 0, sprite->m_nHeight - 8));
    Atom origin = kit::call(env, api::Member::DisplayObject_globalToLocal, top, global);
    double ox = so::numberOf(kit::fieldOf(env, origin, TAPESTRY_SLOT(api::PointInstanceSlots, x))),
           oy = so::numberOf(kit::fieldOf(env, origin, TAPESTRY_SLOT(api::PointInstanceSlots, y)));
    // The room from the list's top down to the player's lower edge, less 5 units kept free. With a
    // player height of 600 and oy = 400 it is 195. It can turn out negative near the edge; Redraw
    // then falls back on its smallest height.
    int32_t room
        = mvmplus::doubleToInt32(so::numberOf(kit::get(env, Member::qxActionHandler_PlayerHeight, handler)) - (oy + 5));
    // Redraw takes the list's height from m_nScrollHeight, so a changed room needs a redraw before
    // the area is shown. When the list opens at the same spot again, this is skipped.
    if (room != listFields(env, self)->m_nScrollHeight) {
        listFields(env, self)->m_nScrollHeight = room;
        kit::callWithFrame(env, Member::qxStageObject_Redraw, self->toAtom());
    }
    // The drop area hangs in the top-level container, outside the slide, so it doesn't inherit the
    // slide's scaling and has to be given it. A slide that reports no scale counts as 1.
    Atom slide = kit::get(env, Member::qxStageObject_SlideContainer, self->toAtom());
    double scale = so::numberOf(kit::getIfAny(env, Member::qxSlide_SlideScale, slide), 1);
    // Area and mask get the same position, scale and parent. The mask's outline is drawn in the
    // area's coordinates, so a difference between the two would cut the list in the wrong place.
    for (Atom p : { kit::A(listFields(env, self)->m_spDropArea), kit::A(listFields(env, self)->m_spDropMask) }) {
        kit::set(env, api::Member::DisplayObject_x, p, kit::num(env, ox));
        kit::set(env, api::Member::DisplayObject_y, p, kit::num(env, oy));
        kit::set(env, api::Member::DisplayObject_scaleX, p, kit::num(env, scale));
        kit::set(env, api::Member::DisplayObject_scaleY, p, kit::num(env, scale));
        kit::call(env, api::Member::DisplayObjectContainer_addChild, top, p);
    }
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    // Listens on the stage and not on the list, so that a mouse release anywhere can close it.
    // Collapse takes the listener off again.
    if (so::present(stage))
        ctl::objectListen(env, self, stage, "mouseUp", Member::qxSmoothDroplist_Collapse);
    listFields(env, self)->m_bExpanded = true;
}

// Serves as the stage's mouseUp listener and as a plain call to close. With an event, a release
// inside the drop area leaves the list open; with null, as ItemSelected and CollapseOnBlur pass
// it, the list closes in any case.
void qxSmoothDroplist_Collapse(tapestry::SpriteObject* self, tapestry::MouseEventObject* e, MethodEnv* env)
{
    namespace dp = droplistparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom area = kit::A(listFields(env, self)->m_spDropArea);
    // A release on a row or on the scroll bar belongs to the open list. The last argument makes
    // the test go by the drawn shape and not by its bounding box.
    if (e && so::present(area)
        && so::boolOf(kit::call(env, api::Member::DisplayObject_hitTestPoint, area,
            kit::get(env, api::Member::MouseEvent_stageX, e->toAtom()),
            kit::get(env, api::Member::MouseEvent_stageY, e->toAtom()), trueAtom)))
        return;
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    // The counterpart of the listener added in ToggleExpand. If the list has left the stage there
    // is no stage to ask, but the drop area is still taken away and the flag cleared below.
    if (so::present(stage))
        ctl::objectUnlisten(env, self, stage, "mouseUp", Member::qxSmoothDroplist_Collapse);
    dp::takeDropAreaAway(env, self);
    listFields(env, self)->m_bExpanded = false;
}

// Focus that stays with the control or moves into its open drop area keeps the list open.
void qxSmoothDroplist_CollapseOnBlur(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    Atom focus = so::present(stage) ? kit::get(env, api::Member::Stage_focus, stage) : nullObjectAtom;
    // When nothing holds the focus the list stays as it is; only focus that has gone to another
    // object can close it.
    if (!so::present(focus))
        return;
    Atom me = self->toAtom();
    // The drop area has to be asked separately: while open it is a child of the top-level
    // container, so the list's own contains() knows nothing of the rows.
    if (focus == me || so::boolOf(kit::call(env, api::Member::DisplayObjectContainer_contains, me, focus))
        || so::boolOf(kit::call(
            env, api::Member::DisplayObjectContainer_contains, kit::A(listFields(env, self)->m_spDropArea), focus)))
        return;
    qxSmoothDroplist_Collapse(self, nullptr, env);
}

// Moves the choice by one row in display order and wraps around at the ends. The new row is chosen
// and published at once, with no confirming key, and a closed list is opened on the way.
void qxSmoothDroplist_HandleArrowKeys(tapestry::SpriteObject* self, tapestry::KeyboardEventObject* e, MethodEnv* env)
{
    namespace dp = droplistparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (!e || !so::present(kit::get(env, api::Member::DisplayObject_stage, self->toAtom())))
        return;
    uint32_t key = uint32_t(so::intOf(kit::get(env, api::Member::KeyboardEvent_keyCode, e->toAtom())));
    if (key != dp::kKeyUp && key != dp::kKeyDown)
        return;
    std::vector<Atom> shown
        = dp::itemsOf(env, kit::A(kit::slots<qxStageObjectInstanceSlots>(env, self)->m_arrAccChildren));
    // With three rows last is 2: down from 2 gives 3 and wraps to 0, up from 0 gives -1 and wraps
    // to 2. With no choice yet, at -1, down leads to the first row. Without rows last is -1, and
    // whatever comes out is stopped by the range test further down.
    int32_t last = int32_t(shown.size()) - 1;
    int32_t index = listFields(env, self)->m_nCurrentIndex + (key == dp::kKeyDown ? 1 : -1);
    if (index > last)
        index = 0;
    if (index < 0)
        index = last;
    listFields(env, self)->m_nCurrentIndex = index;
    // The focus id counts from 1, so the first row has id 1, and 0 is left for the case where no
    // row is current. ItemSelected and the notification below use the same numbering.
    kit::storeCoerced(self, &kit::slots<qxStageObjectInstanceSlots>(env, self)->m_nAccFocusId,
        mvmplus::uintAtom(env->core(), uint32_t(index + 1)));
    if (index < 0 || index > last)
        return; // no rows
    Atom candidate = shown[size_t(index)];
    Atom previous = kit::A(listFields(env, self)->m_spSelectedItem);
    // Happens when a list of one row wraps onto itself. Nothing is published again, and a closed
    // list isn't opened.
    if (candidate == previous)
        return;
    if (!(listFields(env, self)->m_bExpanded != 0))
        qxSmoothDroplist_ToggleExpand(self, env);
    // The old row loses both marks, because it may have been chosen by key, which gives it the
    // hover look, or by click.
    if (so::present(previous)) {
        kit::call(env, Member::qxSmoothListItem_EndHover, previous);
        kit::call(env, Member::qxSmoothListItem_SetSelected, previous, falseAtom);
    }
    // The field must be set before the next call, which takes the row from it and not from an
    // argument.
    kit::storeCoerced(self, &listFields(env, self)->m_spSelectedItem, candidate);
    qxSmoothDroplist_UpdateSelectedText(self, env);
    kit::call(env, Member::qxSmoothListItem_StartHover, candidate);
    // Published after the field and the face have changed, so a listener that asks for the
    // selected item's data gets the new row.
    dp::publishSelection(env, self, candidate);
    Atom acc = kit::slots<qxStageObjectInstanceSlots>(env, self)->m_accImpl;
    if (so::present(acc))
        kit::call(env, Member::qxAcc_NotifyFocus, acc, mvmplus::uintAtom(env->core(), uint32_t(index + 1)));
}

// Reached when a row reports that it was chosen, by the user or through SetResumeData. It moves
// the mark, the display index and the face's text to the new row, then closes the list and
// publishes the choice.
void qxSmoothDroplist_ItemSelected(tapestry::SpriteObject* self, tapestry::EventObject* e, MethodEnv* env)
{
    namespace dp = droplistparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (!e)
        return;
    Atom row = kit::get(env, api::Member::Event_target, e->toAtom());
    // Only a target that is itself a list item is taken, since the code below calls members of
    // that class on it.
    if (!kit::isInstanceOf(env, row, ClassNumber::qxSmoothListItem))
        return;
    Atom previous = kit::A(listFields(env, self)->m_spSelectedItem);
    // Choosing the current row again skips the update, but the list still closes and the variable
    // is published once more, so its listeners are notified again.
    if (row != previous) {
        if (so::present(previous))
            kit::call(env, Member::qxSmoothListItem_SetSelected, previous, falseAtom);
        kit::storeCoerced(self, &listFields(env, self)->m_spSelectedItem, row);
        std::vector<Atom> shown
            = dp::itemsOf(env, kit::A(kit::slots<qxStageObjectInstanceSlots>(env, self)->m_arrAccChildren));
        // The index is the place in display order, so that the arrow keys go on from the clicked
        // row. A row that isn't among those shown gives -1, and with it the focus id 0.
        auto at = std::find(shown.begin(), shown.end(), row);
        int32_t index = at == shown.end() ? -1 : int32_t(at - shown.begin());
        listFields(env, self)->m_nCurrentIndex = index;
        kit::storeCoerced(self, &kit::slots<qxStageObjectInstanceSlots>(env, self)->m_nAccFocusId,
            mvmplus::uintAtom(env->core(), uint32_t(index + 1)));
        qxSmoothDroplist_UpdateSelectedText(self, env);
    }
    kit::call(env, Member::qxSmoothListItem_EndHover, row);
    // Null, because the choice usually comes from a click inside the drop area, where Collapse
    // would keep the list open if it were given an event. Closing comes before publishing, so
    // listeners find the list already closed.
    qxSmoothDroplist_Collapse(self, nullptr, env);
    dp::publishSelection(env, self, row);
}

// The chosen row's text block becomes the face's text.
void qxSmoothDroplist_UpdateSelectedText(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace lt = tapestry::listtext;
    Atom row = kit::A(listFields(env, self)->m_spSelectedItem);
    // Without a chosen row, or with a row that has no text block, the face keeps what it shows.
    Atom textData = so::present(row) ? kit::get(env, Member::qxSmoothListItem_TextData, row) : nullObjectAtom;
    if (!so::present(textData))
        return;
    // Has to come first: the variable text and vector text flags tested below are among the
    // members copied from the row's text block.
    lt::copyTextMembers(env, self, textData);
    if ((kit::slots<qxTextInstanceSlots>(env, self)->m_bVarText != 0))
        kit::call(env, Member::qxText_AddVarListeners, self->toAtom());
    if ((kit::slots<qxTextInstanceSlots>(env, self)->m_bVectorText != 0)) {
        Atom factory = kit::A(kit::slots<qxTextInstanceSlots>(env, self)->m_oVectorFactory);
        // The factory is made at the first vector text and kept in its field; later choices only
        // have it draw again.
        if (!so::present(factory)) {
            factory = kit::construct(env, Type::qxVectorFactory,
                kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler, self->toAtom());
            kit::storeCoerced(self, &kit::slots<qxTextInstanceSlots>(env, self)->m_oVectorFactory, factory);
        }
        kit::call(env, Member::qxVectorFactory_Redraw, factory,
            kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, vectortext)));
        // The former sprite leaves the list before the field is overwritten, since afterwards
        // nothing here would refer to it and the old text would stay under the new one.
        lt::removeFromParent(env, kit::A(kit::slots<qxTextInstanceSlots>(env, self)->m_spVectorText));
        Atom sprite = kit::get(env, Member::qxVectorFactory_DisplaySprite, factory);
        kit::storeCoerced(self, &kit::slots<qxTextInstanceSlots>(env, self)->m_spVectorText, sprite);
        if (so::present(sprite)) {
            kit::call(env, Member::qxSprite_addChild, self->toAtom(), sprite);
            // Only when no text size is known at all. The offset before the drawing is counted
            // again after it: bounds with x = 4 and width 100 give 4 + 100 + 4 = 108, and y = 3
            // with height 20 gives 26. Redraw sets the text width from the object's width, so this
            // one lasts only until then.
            if (kit::slots<qxTextInstanceSlots>(env, self)->m_nTextWidth == 0
                && kit::slots<qxTextInstanceSlots>(env, self)->m_nTextHeight == 0) {
                Atom bounds = kit::call(env, api::Member::DisplayObject_getBounds, sprite, sprite);
                kit::slots<qxTextInstanceSlots>(env, self)->m_nTextWidth
                    = 2 * so::numberOf(kit::fieldOf(env, bounds, TAPESTRY_SLOT(api::RectangleInstanceSlots, x)))
                    + so::numberOf(kit::fieldOf(env, bounds, TAPESTRY_SLOT(api::RectangleInstanceSlots, width)));
                kit::slots<qxTextInstanceSlots>(env, self)->m_nTextHeight
                    = 2 * so::numberOf(kit::fieldOf(env, bounds, TAPESTRY_SLOT(api::RectangleInstanceSlots, y)))
                    + so::numberOf(kit::fieldOf(env, bounds, TAPESTRY_SLOT(api::RectangleInstanceSlots, height)));
            }
        }
        // The sprite and perhaps the text size are new, so the text has to be placed again.
        kit::call(env, Member::qxText_UpdateTextPosition, self->toAtom());
    } else {
        Atom emf = kit::A(kit::slots<qxTextInstanceSlots>(env, self)->m_mcEmfText);
        if (lt::onStage(env, emf))
            lt::removeFromParent(env, emf);
        // Cleared whether or not the clip was on the stage; showReview passes over an empty field.
        kit::storeObject(self, &kit::slots<qxTextInstanceSlots>(env, self)->m_mcEmfText, nullptr);
    }
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bStateDirty = false;
    // Goes through the object's Redraw member, so the face and the text width are worked out
    // afresh for the new text.
    kit::callWithFrame(env, Member::qxStageObject_Redraw, self->toAtom());
}

// A click opens or closes the list only when its point lies on the closed face.
void qxSmoothDroplist_OnRelease(tapestry::SpriteObject* self, Atom, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    if (!so::present(stage))
        return;
    // The mouse position is tested against the face's drawn shape, so a release in one of the
    // cut-off corners outside the rounding does nothing. The hover shape and the rows play no part
    // in the test.
    Atom p = kit::callStatic(env, Member::qxUtils_static_GetMousePos, stage);
    if (so::boolOf(kit::call(env, api::Member::DisplayObject_hitTestPoint, kit::A(listFields(env, self)->m_shButtonBg),
            kit::get(env, api::Member::DisplayObject_x, p), kit::get(env, api::Member::DisplayObject_y, p), trueAtom)))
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
    // The shape has been drawn by drawFace already, so showing the hover look takes no drawing,
    // only a place among the list's children.
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), kit::A(listFields(env, self)->m_shButtonHover));
}

void qxSmoothDroplist_EndHover(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom hover = kit::A(listFields(env, self)->m_shButtonHover);
    // A rollout without a rollover before it finds no parent and changes nothing.
    if (tapestry::listtext::hasParent(env, hover))
        tapestry::listtext::removeFromParent(env, hover);
}

void qxSmoothDroplist_BuildColorList(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace sc = tapestry::scrolling;
    // The colours used where the data gives no others. drawFace, drawDropArea and showReview look
    // them up by exactly these names, so a name changed here must be changed there too.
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
    Atom colours = sc::buildColourTable(env, self, listFields(env, self)->m_dataDroplist, defaults);
    // These two have no default above, so they reach the rows only when the table holds them, and
    // otherwise the rows keep their own colours. The row knows the second one as "selected",
    // without the "item_" in front.
    Atom hover = kit::dynamicProperty(env, colours, "item_hover");
    Atom selected = kit::dynamicProperty(env, colours, "item_selected");
    // Reaches only rows that exist already. Before InitData has filled m_arrItems the loop has
    // nothing to run over.
    for (Atom row : droplistparts::itemsOf(env, kit::A(listFields(env, self)->m_arrItems))) {
        if (so::present(hover))
            kit::call(env, Member::qxSmoothListItem_SetColor, row, kit::textAtom(env, "item_hover"), hover);
        if (so::present(selected))
            kit::call(env, Member::qxSmoothListItem_SetColor, row, kit::textAtom(env, "selected"), selected);
    }
}

// The mask's outline: two ears up to y at the outer edges, square bottom-right while the rows scroll.
void qxSmoothDroplist_DrawDropMask(
    tapestry::SpriteObject* self, tapestry::GraphicsObject* g, double x, double y, double w, double h, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (!g)
        return;
    // For x = y = 0, w = 200 and h = 100 the path goes from 8,8 to 192,8, curves up to 200,0, runs
    // down to 200,86, curves to 186,100, on to 14,100, curves to 0,86, up to 0,0 and curves back
    // to 8,8.
    Atom graphics = g->toAtom();
    auto line = [&](double px, double py) {
        kit::call(env, api::Member::Graphics_lineTo, graphics, kit::num(env, px), kit::num(env, py));
    };
    auto curve = [&](double cx, double cy, double px, double py) {
        kit::call(env, api::Member::Graphics_curveTo, graphics, kit::num(env, cx), kit::num(env, cy), kit::num(env, px),
            kit::num(env, py));
    };
    kit::call(env, api::Member::Graphics_moveTo, graphics, kit::num(env, x + 8), kit::num(env, y + 8));
    // The colour is never seen: a mask only decides which part of the masked object shows.
    kit::call(env, api::Member::Graphics_beginFill, graphics, kit::num(env, 0xFF0000), kit::num(env, 1));
    line(x + w - 8, y + 8);
    curve(x + w, y + 8, x + w, y);
    // The rounding of 14 is the radius drawDropArea uses for its outline, and the square corner
    // depends on the same scroll test. If the two drift apart, the outline is cut off or the
    // background shows past it.
    if (mvmplus::atomToBoolean(
            kit::get(env, Member::qxScrollArea_ScrollVisible, kit::A(listFields(env, self)->m_spScrollArea)))) {
        line(x + w, y + h);
    } else {
        line(x + w, y + h - 14);
        curve(x + w, y + h, x + w - 14, y + h);
    }
    line(x + 14, y + h);
    curve(x, y + h, x, y + h - 14);
    line(x, y);
    curve(x, y + 8, x + 8, y + 8);
    kit::call(env, api::Member::Graphics_endFill, graphics);
}

String* qxSmoothDroplist_SelectedItemData_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    // The chosen row's item data as text, or empty text while nothing is chosen.
    Atom row = kit::A(listFields(env, self)->m_spSelectedItem);
    if (!tapestry::stageobjects::present(row))
        return kit::newText(env, "");
    return kit::newText(
        env, tapestry::stageobjects::textOf(env, kit::get(env, Member::qxSmoothListItem_ItemData, row)));
}

bool qxSmoothDroplist_ReviewCorrect_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return (listFields(env, self)->m_bReviewCorrect != 0);
}

String* qxSmoothDroplist_ObjectType_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Adds to the base's type instead of replacing it, so a check for the base's type as a prefix
    // still holds for this list.
    Atom base = kit::getSuper(env, Member::qxText_ObjectType, self);
    return kit::newText(env, tapestry::stageobjects::textOf(env, base) + u"/smoothdroplist");
}

// A restored selection is chosen again through its row; a value that names no row (resume data
// from elsewhere) restores no selection and is traced.
void qxSmoothDroplist_SetResumeData(tapestry::SpriteObject* self, String* data, MethodEnv* env)
{
    namespace dp = droplistparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // The base deals with the resume data first, and the variable is read only after that.
    kit::callSuper(env, Member::qxStageObject_SetResumeData, self, kit::A(data));
    Atom variable = dp::selectionVariable(env, self);
    if (!so::present(variable))
        return;
    double value = kit::toNumber(kit::get(env, Member::qxVariable_Value, variable));
    // Written as a negation so that NaN leaves here too, along with -1, the value for no choice.
    if (!(value >= 0))
        return;
    std::vector<Atom> rows = dp::itemsOf(env, kit::A(listFields(env, self)->m_arrItems));
    // The value is a data index, so it is checked against m_arrItems and not against the display
    // order. With three rows 1 is accepted, while 3 and 1.5 are traced. The size test stands first
    // and keeps values too large for an int32_t away from the cast.
    if (value >= double(rows.size()) || value != double(int32_t(value))) {
        so::traceWithId(env, self,
            (u"_SelectedItem " + kit::numberText(env, value) + u" names no row of the drop-down list ").c_str());
        return;
    }
    // Sends the row's own event, so ItemSelected does the rest just as for a click: it updates the
    // face, sets the current index and publishes. This needs the rows and their listeners that
    // InitData has made.
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, rows[size_t(value)],
        kit::construct(env, Type::qxDroplistEvent, kit::textAtom(env, "qx_evt_selected")));
}

void qxSmoothDroplist_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    // An open drop area belongs to the top-level container and would stay on screen after the list
    // is gone, so it is taken away before the base's Destroy runs.
    droplistparts::takeDropAreaAway(env, self);
    listFields(env, self)->m_bExpanded = false;
    kit::callSuper(env, Member::qxStageObject_Destroy, self);
}

void qxSmoothDroplist_AddChildObject(tapestry::SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom children = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listChildren;
    if (!so::present(children) || !so::present(child))
        return;
    // Keyed by the child's Id, so a second child with the same Id takes the first one's entry.
    kit::setDynamicProperty(
        env, children, atomToString(env->core(), kit::get(env, Member::qxObjectSprite_Id, child)), child);
    // The child is entered in the table first; from then on a child that isn't ready holds back
    // the list and its slide.
    tapestry::listtext::awaitChildReady(env, self, child);
}

void qxSmoothDroplist_RemoveChildObject(tapestry::SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    Atom children = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listChildren;
    if (!tapestry::stageobjects::present(children) || !tapestry::stageobjects::present(child))
        return;
    // The entry is set to null and not deleted, so the key stays in the table and code that walks
    // it has to expect null values. The child's place on the display list isn't touched here.
    kit::setDynamicProperty(
        env, children, atomToString(env->core(), kit::get(env, Member::qxObjectSprite_Id, child)), nullObjectAtom);
}

tapestry::DisplayObjectContainer* qxSmoothDroplist_GetContainer(tapestry::SpriteObject* self, bool, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    // Children go among the rows, into the scroll area's container, and not into the list's own
    // sprite. The flag passed in is ignored, as the scroll area is always asked with true.
    Atom area = kit::A(listFields(env, self)->m_spScrollArea);
    if (!tapestry::stageobjects::present(area))
        return nullptr;
    return kit::objectOf<tapestry::DisplayObjectContainer>(
        kit::call(env, Member::qxScrollArea_GetContainer, area, trueAtom));
}

void qxSmoothDroplist_AddToStage(tapestry::SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    tapestry::DisplayObjectContainer* container = qxSmoothDroplist_GetContainer(self, true, env);
    if (!container || !tapestry::stageobjects::present(child))
        return;
    // The position is worked out while the child is still where it was. A child already in the
    // container is only moved to that index; any other is inserted there.
    int32_t index = qxSmoothDroplist_GetObjectPosition(self, child, container, env);
    bool inside = kit::get(env, api::Member::DisplayObject_parent, child) == container->toAtom();
    kit::callMethod(env, container->toAtom(), inside ? "setChildIndex" : "addChildAt", { child, kit::Ai(env, index) });
}

tapestry::RectangleObject* qxSmoothDroplist_GetRect(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // The visible window of the scroll area from its own origin. While the rows scroll, its height
    // is less than the content height.
    Atom area = kit::A(listFields(env, self)->m_spScrollArea);
    Atom rect = tapestry::scrolling::newRectangle(env, 0, 0, so::numberOf(kit::get(env, Member::qxSprite_width, area)),
        so::numberOf(kit::get(env, Member::qxSprite_height, area)));
    return kit::objectOf<tapestry::RectangleObject>(rect);
}

int32_t qxSmoothDroplist_GetObjectPosition(
    tapestry::SpriteObject*, Atom child, tapestry::DisplayObjectContainer* container, MethodEnv* env)
{
    // Position 0, the bottom of the stack, when there is no container to compare depths in.
    return container ? tapestry::stageobjects::depthPosition(env, child, container->toAtom()) : 0;
}

} // namespace mvmplus::courseplayer::compiled
