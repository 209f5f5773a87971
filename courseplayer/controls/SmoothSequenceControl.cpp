// qxSmoothSequenceControl: the ordering question. Items and their position numbers live in a
// scrolling panel; the display order starts shuffled, changes by dragging an item to a gap, and is
// published as "_pos<j>" (the item data shown at position j) and "_ItemOrder" (one digit of the
// 64-symbol alphabet per position: the authored index shown there).

#include "courseplayer/controls/DragDropSupport.h"
#include "courseplayer/controls/ListText.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ScrollMechanics.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/controls/Ids/qxSmoothScrollArea.h"
#include "generated/courseplayer/controls/Ids/qxSmoothSequenceControl.h"
#include "generated/courseplayer/controls/Ids/qxSmoothSequenceItem.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/Slots/qxSmoothSequenceControl.h"
#include "generated/courseplayer/controls/qxSmoothSequenceControl.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdDisplayObject.h"
#include "generated/courseplayer/model/Ids/qdListItemData.h"
#include "generated/courseplayer/model/Ids/qdObjScrollArea.h"
#include "generated/courseplayer/model/Ids/qdObjSequenceControl.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdDisplayObject.h"
#include "generated/courseplayer/model/Slots/qdObjSequenceControl.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/model/Slots/qdObjectData.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace ctl = tapestry::controls;

namespace {

// Builds and runs the drag-to-reorder list. InitData turns the authored item list into numbered
// labels and item sprites inside a scroll panel and shuffles the items. A drag passes through
// StartSequenceDrag, MoveCursor and EndSequenceDrag. Those steps and the resume methods share
// m_arrItems, which holds the items in display order; layOut rewrites it together with positions,
// ObjectIndex and the "_pos<j>" variables, so a change of order has to go through layOut. The
// constructor must have made the panel, ghost and cursor before InitData, dragging or Redraw can
// work.
qxSmoothSequenceControlInstanceSlots* sequenceFields(MethodEnv* env, BaseObject* self)
{
    return tapestry::kit::slots<qxSmoothSequenceControlInstanceSlots>(env, self);
}

namespace sequenceparts {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;
namespace sc = tapestry::scrolling;
namespace lt = tapestry::listtext;

// Horizontal gaps in pixels: label to the left edge, content to the right edge, and label to item.
// columns and placeLabel both add these up, so a change here moves labels and items together.
constexpr int32_t kMarginLeft = 5;
constexpr int32_t kMarginRight = 5;
constexpr int32_t kMarginNumberRight = 4;
// Vertical gap between two items. Half of it, 8, also places the insertion cursor inside the gap,
// and kFirstY is worked out from it by hand, so the two must be changed together.
constexpr double kItemSpace = 16;
constexpr int32_t kFirstY = 11; // int(3 + kItemSpace * 0.5)

// Copies a script array into a vector. The result is a snapshot: erasing, inserting or sorting in
// it leaves the script array as it was until layOut stores a new one. An absent list gives an
// empty vector, which lets callers loop without a check of their own, for instance after Destroy
// has cleared the fields.
std::vector<Atom> listOf(MethodEnv* env, Atom list)
{
    std::vector<Atom> out;
    for (uint32_t i = 0, n = so::present(list) ? kit::lengthOf(env, list) : 0; i < n; ++i)
        out.push_back(kit::itemOf(env, list, i));
    return out;
}
std::vector<Atom> items(MethodEnv* env, BaseObject* self)
{
    return listOf(env, kit::A(sequenceFields(env, self)->m_arrItems));
}
std::vector<Atom> labels(MethodEnv* env, BaseObject* self)
{
    return listOf(env, kit::A(sequenceFields(env, self)->m_arrOrderText));
}
Atom arrayOf(MethodEnv* env, const std::vector<Atom>& values)
{
    Atom list = kit::newArray(env);
    for (Atom value : values)
        kit::push(env, list, value);
    return list;
}
// The scroll panel's inner container, where items, labels and the insertion cursor live. Item y
// values and the pointer position in insertionIndex are both in its coordinates, which is why
// scrolling needs no correction there.
Atom content(MethodEnv* env, BaseObject* self)
{
    Atom panel = kit::A(sequenceFields(env, self)->m_spScrollArea);
    return so::present(panel) ? kit::call(env, Member::qxSmoothScrollArea_GetContainer, panel, trueAtom)
                              : nullObjectAtom;
}
int32_t barWidth(MethodEnv* env, BaseObject* self)
{
    return so::intOf(
        kit::get(env, Member::qxSmoothScrollArea_BarWidth, kit::A(sequenceFields(env, self)->m_spScrollArea)));
}
Atom variables(MethodEnv* env, BaseObject* self)
{
    return kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
}
// Looks a variable up by name, giving the null atom when there is no manager. Callers test the
// result with present before they read or write its value.
Atom variable(MethodEnv* env, BaseObject* self, const std::u16string& name)
{
    Atom manager = variables(env, self);
    return so::present(manager)
        ? kit::call(env, Member::qxVariableManager_GetVariable, manager, kit::textAtom(env, name))
        : nullObjectAtom;
}
// Counts from zero, unlike the visible labels: the item labelled "1." is described by "_pos0".
std::u16string positionName(size_t j) { return u"_pos" + kit::u(std::to_string(j).c_str()); }
// Puts the full stop on the far side of the digits for right-to-left text: number 3 gives "3." or,
// with m_bRTL set, ".3".
std::u16string labelText(MethodEnv* env, BaseObject* self, int32_t number)
{
    std::u16string digits = kit::u(std::to_string(number).c_str());
    return (sequenceFields(env, self)->m_bRTL != 0) ? u"." + digits : digits + u".";
}

// The items at their display positions from y 11 down, each position's label beside its item and
// "_pos<j>" holding its item data (set without a notification).
void layOut(MethodEnv* env, BaseObject* self, const std::vector<Atom>& order)
{
    // Labels belong to positions and not to items: label j stays number j + 1 while items move
    // past it, so only its y is adjusted to the item now shown there.
    std::vector<Atom> numberLabels = labels(env, self);
    int32_t y = kFirstY;
    for (size_t j = 0; j < order.size(); ++j) {
        Atom item = order[j];
        double h = so::numberOf(kit::get(env, Member::qxSprite_height, item));
        kit::set(env, Member::qxStageObject_y, item, kit::num(env, y));
        // Centres the label on its item's height. With y 11, an item 40 high and a label 24 high,
        // the label goes to 11 + (40 - 24) * 0.5 = 19.
        if (j < numberLabels.size())
            kit::set(env, api::Member::DisplayObject_y, numberLabels[j],
                kit::num(env,
                    y + (h - so::numberOf(kit::get(env, api::Member::DisplayObject_height, numberLabels[j]))) * 0.5));
        // EndSequenceDrag reads ObjectIndex back as the item's old position, so it has to match
        // the index in m_arrItems after every reorder.
        kit::set(env, Member::qxStageObject_ObjectIndex, item, kit::Ai(env, int32_t(j)));
        // The position variables are added by InitData before its first layOut; a position without
        // a variable is skipped here and not created.
        Atom position = variable(env, self, positionName(j));
        if (so::present(position))
            kit::set(
                env, Member::qxVariable_Value, position, kit::get(env, Member::qxSmoothSequenceItem_ItemData, item));
        // The sum is cut to a whole number at each item, so fractions do not build up. Two items
        // 40 high start at y 11 and 67. InitData repeats this same arithmetic for the content
        // height, and the two must stay alike.
        y = mvmplus::doubleToInt32(y + h + kItemSpace);
    }
    // Stores a fresh array as the new display order. Code that copied the list through items()
    // beforehand still holds the old order.
    kit::storeCoerced(self, &sequenceFields(env, self)->m_arrItems, arrayOf(env, order));
}

// The position before the first item whose bottom edge is below the pointer (in the content's
// coordinates); past the last item, the end.
int32_t insertionIndex(MethodEnv* env, BaseObject* self)
{
    int32_t p
        = mvmplus::doubleToInt32(so::numberOf(kit::get(env, api::Member::DisplayObject_mouseY, content(env, self))));
    // Takes the order as shown, with the dragged item still counted at its old place.
    // EndSequenceDrag allows for that when it turns the result into a target index.
    std::vector<Atom> shown = items(env, self);
    for (size_t i = 0; i < shown.size(); ++i) {
        // With items at y 11 and 67, both 40 high, the bottoms are 51 and 107: pointer y 30 gives
        // 0, 51 or 60 gives 1, and 107 or more gives 2. The gap below an item thus counts towards
        // the next position.
        if (p < so::numberOf(kit::get(env, Member::qxSpriteBase_y, shown[i]))
                + so::numberOf(kit::get(env, Member::qxSprite_height, shown[i])))
            return int32_t(i);
    }
    return int32_t(shown.size());
}

// Makes one position label, 18 point, bold and black. It takes no mouse input, so it cannot be
// selected or catch the pointer during a drag.
Atom newLabel(MethodEnv* env, BaseObject* self, int32_t number)
{
    Atom label = kit::construct(env, api::Type::TextField);
    kit::set(env, api::Member::TextField_selectable, label, falseAtom);
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, label, falseAtom);
    // Auto-sizing makes the field's width follow its text. InitData measures that width to find
    // the number column, and placeLabel uses it to align labels on the right.
    kit::set(env, api::Member::TextField_autoSize, label, kit::textAtom(env, "left"));
    Atom format = kit::construct(
        env, api::Type::TextFormat, kit::textAtom(env, "Brightlane"), kit::num(env, 18), kit::num(env, 0), trueAtom);
    // The default format applies to text inserted afterwards, so it is set before the text;
    // otherwise the label would be measured in the wrong font.
    kit::set(env, api::Member::TextField_defaultTextFormat, label, format);
    kit::set(env, api::Member::TextField_text, label, kit::textAtom(env, labelText(env, self, number)));
    return label;
}

// The item's x and width, and each label's x, for the current direction and scrolling.
struct Columns {
    int32_t itemX;
    int32_t itemWidth;
};
// Needs m_bRTL and m_nMaxNumberWidth to be set already. Take a control 400 wide, numbers 20 wide
// and a scroll bar of 15: left to right gives x 29 and width 366, or 351 when scrolling; right to
// left gives x 5 and width 351.
Columns columns(MethodEnv* env, BaseObject* self, bool scrolls)
{
    double w = tapestry::engine::spriteFields(self, env)->m_nWidth;
    double numbers = sequenceFields(env, self)->m_nMaxNumberWidth;
    // Right to left, the numbers stand at the right next to the scroll bar, so the bar's width is
    // taken off whatever scrolls says. Items then keep one width in both cases.
    if ((sequenceFields(env, self)->m_bRTL != 0))
        return { kMarginLeft,
            mvmplus::doubleToInt32(
                w - (numbers + kMarginRight + barWidth(env, self) + kMarginLeft + kMarginNumberRight)) };
    // Left to right, x does not depend on scrolls; only the width shrinks. Redraw relies on this
    // when it asks for the non-scrolling columns just to place the cursor.
    int32_t x = mvmplus::doubleToInt32(numbers + kMarginLeft + kMarginNumberRight);
    if (scrolls)
        return { x, mvmplus::doubleToInt32(w - (x + 5 + barWidth(env, self))) };
    return { x, mvmplus::doubleToInt32(w - (numbers + kMarginLeft + kMarginRight + kMarginNumberRight)) };
}

// Sets a label's x by direction: a fixed left margin, or right-aligned so that numbers of
// different widths end at the same edge. At control width 400, bar 15 and label width 20, the
// right-to-left x is 400 - (20 + 5 + 15) = 360. The label must already have its text, because its
// width is read here.
void placeLabel(MethodEnv* env, BaseObject* self, Atom label)
{
    double w = tapestry::engine::spriteFields(self, env)->m_nWidth;
    if ((sequenceFields(env, self)->m_bRTL != 0))
        kit::set(env, api::Member::DisplayObject_x, label,
            kit::num(env,
                w
                    - (so::numberOf(kit::get(env, api::Member::DisplayObject_width, label)) + kMarginRight
                        + barWidth(env, self))));
    else
        kit::set(env, api::Member::DisplayObject_x, label, kit::num(env, kMarginLeft));
}

// Sets the colour twice on purpose: the default format covers text assigned later, and textColor
// recolours the characters already in the field. Without a fill the label keeps the colour it has.
void colourLabel(MethodEnv* env, Atom label, Atom fill)
{
    if (!so::present(fill))
        return;
    Atom colour = kit::get(env, Member::qxFill_Color, fill);
    Atom format = kit::get(env, api::Member::TextField_defaultTextFormat, label);
    kit::set(env, api::Member::TextFormat_color, format, colour);
    kit::set(env, api::Member::TextField_defaultTextFormat, label, format);
    kit::set(env, api::Member::TextField_textColor, label, colour);
}

// A restored order names every item once, in the 64-symbol alphabet; anything else keeps the
// shown order (the reason is traced).
bool isPermutation(const std::u16string& order, size_t count, std::u16string& why)
{
    // The length test comes first and carries the proof: when count characters are all in range
    // and none repeats, each index must occur exactly once, so no final pass over seen is needed.
    if (order.size() != count) {
        why = u"its length differs from the item count";
        return false;
    }
    std::vector<bool> seen(count, false);
    for (char16_t c : order) {
        // Digit values run 0-9, then a-z as 10 to 35, A-Z as 36 to 61, then "_" and "$". Case
        // matters: "a" is 10 and "A" is 36. With 64 symbols and no repeats allowed, a list of more
        // than 64 items cannot pass.
        int32_t digit = c >= u'0' && c <= u'9' ? c - u'0'
            : c >= u'a' && c <= u'z'           ? 10 + (c - u'a')
            : c >= u'A' && c <= u'Z'           ? 36 + (c - u'A')
            : c == u'_'                        ? 62
            : c == u'$'                        ? 63
                                               : -1;
        if (digit < 0) {
            why = u"it holds a character outside the order alphabet";
            return false;
        }
        // For three items "201" passes, "001" names an index twice and "0a1" names index 10, past
        // the items. The range test stands first because seen has just count entries.
        if (size_t(digit) >= count || seen[size_t(digit)]) {
            why = size_t(digit) >= count ? u"it names an index past the items" : u"it names an index twice";
            return false;
        }
        seen[size_t(digit)] = true;
    }
    return true;
}

} // namespace sequenceparts

} // namespace

void script_qxSmoothSequenceControl_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxSmoothSequenceItem, ClassNumber::qxSmoothSequenceControl });
}

void qxSmoothSequenceControl_classInit(ClassClosure*, MethodEnv*) { }

void qxSmoothSequenceControl_constructor(
    tapestry::SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace lt = tapestry::listtext;
    // The label list and the data are stored before the base constructor runs, and so are the
    // panel, ghost and cursor below, so a method reached during base construction finds them.
    // InitData appends to this array and does not create it.
    kit::store(self, &sequenceFields(env, self)->m_arrOrderText, kit::newArray(env));
    kit::storeCoerced(self, &sequenceFields(env, self)->m_dataSequence, data);
    // A missing data object is the null-reference error, before anything is made.
    Atom width = kit::fieldOf(env, data, TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, width));
    // The panel gets a data object of its own, made up from the control's: same size and rotation
    // point, but scale fixed at 100, so the control's own scale is not applied a second time
    // inside it.
    Atom scrollData = kit::construct(env, Type::qdObjScrollArea);
    kit::setFieldOf(env, scrollData, TAPESTRY_SLOT(qdObjectInstanceSlots, id), kit::textAtom(env, "_scroll"));
    kit::setFieldOf(env, scrollData, TAPESTRY_SLOT(qdStageObjectInstanceSlots, xscale), kit::num(env, 100));
    kit::setFieldOf(env, scrollData, TAPESTRY_SLOT(qdStageObjectInstanceSlots, yscale), kit::num(env, 100));
    kit::setFieldOf(env, scrollData, TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, width), width);
    kit::setFieldOf(env, scrollData, TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, height),
        kit::fieldOf(env, data, TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, height)));
    kit::setFieldOf(env, scrollData, TAPESTRY_SLOT(qdStageObjectInstanceSlots, rotatexpos),
        kit::fieldOf(env, data, TAPESTRY_SLOT(qdStageObjectInstanceSlots, rotatexpos)));
    kit::setFieldOf(env, scrollData, TAPESTRY_SLOT(qdStageObjectInstanceSlots, rotateypos),
        kit::fieldOf(env, data, TAPESTRY_SLOT(qdStageObjectInstanceSlots, rotateypos)));
    kit::storeCoerced(self, &sequenceFields(env, self)->m_spScrollArea,
        kit::construct(env, Type::qxSmoothScrollArea, handler, parent, scrollData, slide));
    // The ghost is one item reused for every drag. It starts with empty item data;
    // StartSequenceDrag gives it the content and size of the item being dragged.
    Atom ghost = kit::construct(env, Type::qxSmoothSequenceItem, handler, parent,
        kit::construct(env, Type::qdListItemData), slide, kit::textAtom(env, "_dragholder"));
    kit::set(env, Member::qxSmoothSequenceItem_DragMode, ghost, trueAtom);
    kit::storeCoerced(self, &sequenceFields(env, self)->m_spDrag, ghost);
    kit::storeCoerced(self, &sequenceFields(env, self)->m_shCursor, kit::construct(env, api::Type::Shape));
    kit::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
    // The panel is made with the control's parent as its parent argument, but it is shown inside
    // the control. This has to wait until the base constructor has set up the sprite.
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), kit::A(sequenceFields(env, self)->m_spScrollArea));
    qxSmoothSequenceControl_BuildColorList(self, env);
}

void qxSmoothSequenceControl_InitData(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // Uses the manager already in place, or makes one owned by this control. The "_pos<j>" and
    // "_ItemOrder" variables need a manager to live in.
    Atom manager = sp::variables(env, self);
    if (!so::present(manager)) {
        manager = kit::construct(env, Type::qxVariableManager, nullObjectAtom, self->toAtom());
        kit::storeCoerced(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager, manager);
    }
    // Added before the base InitData runs, so the variable exists, with empty text, for whatever
    // the base does with the control's variables.
    kit::call(env, Member::qxVariableManager_AddVariable, manager, kit::textAtom(env, "_ItemOrder"),
        kit::textAtom(env, "string"), kit::textAtom(env, ""), trueAtom);
    kit::callSuper(env, Member::qxStageObject_InitData, self);
    Atom data = sequenceFields(env, self)->m_dataSequence;
    if (!so::present(data))
        return;
    // Read before any label is made: labelText, placeLabel and columns all depend on the
    // direction.
    sequenceFields(env, self)->m_bRTL
        = so::boolOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjSequenceControlInstanceSlots, rtl)));
    kit::store(self, &sequenceFields(env, self)->m_arrItems, kit::newArray(env));
    Atom byId = kit::newPlainObject(env);
    // Filled in the item loop below, with item ids as keys. The ids are the authored indexes as
    // text, so the keys do not change when the display order does.
    kit::storeCoerced(self, &sequenceFields(env, self)->m_listItems, byId);
    Atom list = kit::fieldIfAny(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdStageObjectInstanceSlots, data)),
        TAPESTRY_SLOT(qdObjectDataInstanceSlots, itemlist));
    if (!so::present(list))
        return;
    // Has to be stored before the count is taken, because GetItemCount reads this field.
    kit::storeCoerced(self, &sequenceFields(env, self)->m_vectListItemData, list);
    int32_t n = qxSmoothSequenceControl_GetItemCount(self, env);
    Atom container = sp::content(env, self);
    Atom labels = kit::A(sequenceFields(env, self)->m_arrOrderText);
    // Labels come before items because the widest number decides where the item column starts.
    // With ten items, the "10." label normally sets the width for the whole list.
    double widest = 0;
    for (int32_t i = 0; i < n; ++i) {
        Atom label = sp::newLabel(env, self, i + 1);
        sp::placeLabel(env, self, label);
        kit::call(env, api::Member::DisplayObjectContainer_addChild, container, label);
        kit::push(env, labels, label);
        widest = std::max(widest, so::numberOf(kit::get(env, api::Member::DisplayObject_width, label)));
    }
    sequenceFields(env, self)->m_nMaxNumberWidth = mvmplus::doubleToInt32(widest);
    // Items are first sized as if no scrolling were needed. Whether it is needed depends on the
    // total height, which is known only once the items exist; the end of this method narrows them
    // if so.
    sp::Columns c = sp::columns(env, self, false);
    sequenceFields(env, self)->m_nItemWidth = c.itemWidth;
    std::vector<Atom> authored;
    for (int32_t j = 0; j < n; ++j) {
        Atom item = kit::construct(env, Type::qxSmoothSequenceItem,
            kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler, self->toAtom(),
            kit::itemOf(env, list, uint32_t(j)), kit::slots<qxStageObjectInstanceSlots>(env, self)->m_oSlideOwner,
            kit::textAtom(env, kit::u(std::to_string(j).c_str())));
        // ReviewIndex counts from one, to match the visible numbers, while the id and InitIndex
        // count from zero. The third authored item has id "2", InitIndex 2 and ReviewIndex 3.
        kit::set(env, Member::qxSmoothSequenceItem_ReviewIndex, item, kit::Ai(env, j + 1));
        kit::set(env, Member::qxStageObject_x, item, kit::num(env, c.itemX));
        kit::set(env, Member::qxSprite_width, item, kit::num(env, c.itemWidth));
        kit::call(env, api::Member::DisplayObjectContainer_addChild, container, item);
        authored.push_back(item);
        kit::setDynamicProperty(
            env, byId, atomToString(env->core(), kit::get(env, Member::qxObjectSprite_Id, item)), item);
    }
    Atom indexes = kit::newArray(env);
    for (int32_t i = 0; i < n; ++i)
        kit::push(env, indexes, kit::Ai(env, i));
    // Shuffles indexes instead of items, so the authored index stays known for each one. A result
    // of 2, 0, 1 shows the third authored item first.
    Atom order = kit::callStatic(env, Member::qxUtils_static_ShuffleArray, indexes, self->toAtom());
    std::vector<Atom> shown;
    for (Atom k : sp::listOf(env, order)) {
        uint32_t index = uint32_t(so::intOf(k));
        // An index outside the authored items is skipped. A negative one turns into a huge
        // unsigned value and is caught by the same test.
        if (index >= authored.size())
            continue;
        Atom item = authored[index];
        // Named by shown.size() and not by the loop count, so the positions stay without gaps even
        // if an index was skipped. layOut fills existing variables and does not add them, so they
        // must all be added before it runs.
        kit::call(env, Member::qxVariableManager_AddVariable, manager,
            kit::textAtom(env, sp::positionName(shown.size())), kit::textAtom(env, "string"),
            kit::get(env, Member::qxSmoothSequenceItem_ItemData, item), falseAtom);
        // Records the item's authored place for good. GetResumeData writes it out and
        // SetResumeData sorts by it; dragging changes ObjectIndex instead.
        kit::set(env, Member::qxSmoothSequenceItem_InitIndex, item, kit::Ai(env, int32_t(index)));
        shown.push_back(item);
    }
    sp::layOut(env, self, shown);
    int32_t y = sp::kFirstY;
    for (Atom item : shown)
        y = mvmplus::doubleToInt32(y + so::numberOf(kit::get(env, Member::qxSprite_height, item)) + sp::kItemSpace);
    // The height includes the gap after the last item: two items 40 high give 11 + 56 + 56 = 123.
    // Redraw hands this value to the scroll panel.
    sequenceFields(env, self)->m_nContentHeight = y;
    // If the content is taller than the control, the items give up the scroll bar's width.
    // m_nItemWidth is updated as well because DrawCursor takes the length of its bar from it.
    // Content exactly as high as the control does not count as scrolling.
    if (tapestry::engine::spriteFields(self, env)->m_nHeight < y) {
        int32_t width = sp::columns(env, self, true).itemWidth;
        sequenceFields(env, self)->m_nItemWidth = width;
        for (Atom item : shown)
            kit::set(env, Member::qxSprite_width, item, kit::num(env, width));
    }
}

// Counts the authored data entries and not the sprites, so InitData can use it before any item is
// made. It is 0 while no list is stored.
int32_t qxSmoothSequenceControl_GetItemCount(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom list = sequenceFields(env, self)->m_vectListItemData;
    return tapestry::stageobjects::present(list) ? int32_t(kit::lengthOf(env, list)) : 0;
}

// The scroll panel decides whether the question counts as viewed; the control keeps no flag of its
// own.
bool qxSmoothSequenceControl_Viewed_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return mvmplus::atomToBoolean(
        kit::get(env, Member::qxSmoothScrollArea_Viewed, kit::A(sequenceFields(env, self)->m_spScrollArea)));
}

// Passes the setting on to the items in the list as well as to the base, since the items are
// objects with a click state of their own. The ghost is left alone.
void qxSmoothSequenceControl_ClickEnabled_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    kit::setSuper(env, Member::qxStageObject_ClickEnabled, self, kit::A(value));
    for (Atom item : sequenceparts::items(env, self))
        kit::set(env, Member::qxStageObject_ClickEnabled, item, kit::A(value));
}

String* qxSmoothSequenceControl_GetResumeData(tapestry::SpriteObject* self, bool force, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // With resuming off and no force, the method leaves before it touches "_ItemOrder", so the
    // variable keeps its previous value.
    if (!(kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bResume != 0) && !force)
        return kit::newText(env, "");
    // Joins the authored index of each item in display order. If the third, first and second
    // authored items are shown in that order, the text is "201". A drop does not write this
    // variable; it is brought up to date here.
    std::u16string order;
    for (Atom item : sp::items(env, self))
        order += so::textOf(env,
            kit::callStatic(env, Member::qxChunk_static_UBase10toN,
                kit::get(env, Member::qxSmoothSequenceItem_InitIndex, item), kit::Ai(env, -1)));
    Atom orderVariable = sp::variable(env, self, u"_ItemOrder");
    // Written before the base call so that the base works with the current order when it builds
    // the resume text.
    if (so::present(orderVariable))
        kit::set(env, Member::qxVariable_Value, orderVariable, kit::textAtom(env, order));
    Atom data = kit::callSuper(env, Member::qxStageObject_GetResumeData, self, falseAtom);
    return kit::newText(env, so::textOf(env, data));
}

void qxSmoothSequenceControl_SetResumeData(tapestry::SpriteObject* self, String* data, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // The base goes first, so that an order it restores into "_ItemOrder" is there to be read
    // below.
    kit::callSuper(env, Member::qxStageObject_SetResumeData, self, kit::A(data));
    Atom orderVariable = sp::variable(env, self, u"_ItemOrder");
    if (!so::present(orderVariable))
        return;
    std::u16string order = so::textOf(env, kit::get(env, Member::qxVariable_Value, orderVariable));
    std::vector<Atom> sorted = sp::items(env, self);
    std::u16string why;
    if (!sp::isPermutation(order, sorted.size(), why)) {
        // An empty order means nothing was saved, so it is passed over without a trace; other
        // rejected text is reported with its reason. Either way the shuffled order stays on
        // screen.
        if (!order.empty())
            so::traceWithId(env, self, (u"The item order \"" + order + u"\" is not restored: " + why + u"; ").c_str());
        return;
    }
    // The items are in shuffled order at this point. Sorting by InitIndex puts authored item k at
    // sorted[k], which is what the digits of the order refer to.
    std::sort(sorted.begin(), sorted.end(), [&](Atom a, Atom b) {
        return so::intOf(kit::get(env, Member::qxSmoothSequenceItem_InitIndex, a))
            < so::intOf(kit::get(env, Member::qxSmoothSequenceItem_InitIndex, b));
    });
    std::vector<Atom> shown;
    // "201" picks sorted[2], sorted[0] and sorted[1]. The index is used without a range test
    // because isPermutation has already held each digit below the item count; this relies on
    // UBaseNto10 reading the same alphabet.
    for (char16_t c : order) {
        int32_t index = so::intOf(
            kit::callStatic(env, Member::qxChunk_static_UBaseNto10, kit::textAtom(env, std::u16string(1, c))));
        shown.push_back(sorted[size_t(index)]);
    }
    sp::layOut(env, self, shown);
}

void qxSmoothSequenceControl_StartSequenceDrag(tapestry::SpriteObject* self, Atom item, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (!so::present(item))
        return;
    kit::storeCoerced(self, &sequenceFields(env, self)->m_spCurrentItem, item);
    // Keeps where the item was grabbed. MoveCursor subtracts this point from the pointer, so the
    // ghost hangs from the grabbed spot and does not jump its corner to the pointer.
    kit::storeCoerced(
        self, &sequenceFields(env, self)->m_ptStart, kit::callStatic(env, Member::qxUtils_static_GetMousePos, item));
    Atom ghost = kit::A(sequenceFields(env, self)->m_spDrag);
    // The ghost takes on the item's content and size, while the item itself stays in the list. The
    // gaps therefore do not shift under the pointer during the drag.
    kit::set(env, Member::qxSmoothSequenceItem_ListItemData, ghost,
        kit::get(env, Member::qxSmoothSequenceItem_ListItemData, item));
    kit::set(env, Member::qxSprite_width, ghost, kit::get(env, Member::qxSprite_width, item));
    kit::set(env, Member::qxSprite_height, ghost, kit::get(env, Member::qxSprite_height, item));
    Atom slide = kit::slots<qxStageObjectInstanceSlots>(env, self)->m_oSlideOwner;
    Atom layer = so::present(slide) ? kit::call(env, Member::qxSlideBase_GetDragLayer, slide) : nullObjectAtom;
    Atom container = sp::content(env, self);
    // Without a drag layer no ghost is shown, but the drag still goes on with the insertion cursor
    // alone.
    if (so::present(layer)) {
        // The item's x and y are in the scrolling content's coordinates, while the ghost lives in
        // the slide's drag layer. Going through stage coordinates takes scroll offset and scaling
        // into account, so the ghost starts right over the item.
        Atom at = kit::construct(env, api::Type::Point, kit::get(env, Member::qxSpriteBase_x, item),
            kit::get(env, Member::qxSpriteBase_y, item));
        Atom there = kit::call(env, api::Member::DisplayObject_globalToLocal, layer,
            kit::call(env, api::Member::DisplayObject_localToGlobal, container, at));
        kit::set(
            env, Member::qxStageObject_x, ghost, kit::fieldOf(env, there, TAPESTRY_SLOT(api::PointInstanceSlots, x)));
        kit::set(
            env, Member::qxStageObject_y, ghost, kit::fieldOf(env, there, TAPESTRY_SLOT(api::PointInstanceSlots, y)));
        kit::set(env, Member::qxSprite_alpha, ghost, kit::num(env, 0.5));
        kit::call(env, api::Member::DisplayObjectContainer_addChild, layer, ghost);
    }
    // The cursor joins the same container as the items, so its y can be worked out from theirs and
    // it scrolls with them. Being added last puts it on top.
    kit::call(
        env, api::Member::DisplayObjectContainer_addChild, container, kit::A(sequenceFields(env, self)->m_shCursor));
}

// Moves both drag marks to the pointer: the ghost follows it freely, and the insertion cursor
// snaps to the gap that insertionIndex finds. It changes no order, so it can run on each pointer
// move.
void qxSmoothSequenceControl_MoveCursor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom ghost = kit::A(sequenceFields(env, self)->m_spDrag);
    Atom layer = kit::get(env, api::Member::DisplayObject_parent, ghost);
    Atom start = kit::A(sequenceFields(env, self)->m_ptStart);
    // The ghost has a parent only while it is in the drag layer; without one it is left where it
    // is, and the cursor is still updated.
    if (so::present(layer) && so::present(start)) {
        // Pointer minus grab point: if the item was grabbed at 12, 7 and the pointer is at 200,
        // 150 in the layer, the ghost goes to 188, 143.
        kit::set(env, Member::qxStageObject_x, ghost,
            kit::num(env,
                so::numberOf(kit::get(env, api::Member::DisplayObject_mouseX, layer))
                    - so::numberOf(kit::fieldOf(env, start, TAPESTRY_SLOT(api::PointInstanceSlots, x)))));
        kit::set(env, Member::qxStageObject_y, ghost,
            kit::num(env,
                so::numberOf(kit::get(env, api::Member::DisplayObject_mouseY, layer))
                    - so::numberOf(kit::fieldOf(env, start, TAPESTRY_SLOT(api::PointInstanceSlots, y)))));
    }
    std::vector<Atom> shown = sp::items(env, self);
    // With no items there is no gap to mark, and shown.back() below would have nothing to return.
    if (shown.empty())
        return;
    size_t i = size_t(sp::insertionIndex(env, self));
    // The cursor goes 11 above the item it precedes: items at y 11 and 67 give 0 and 56. After a
    // last item ending at 107 it goes to 107 + 5 = 112, which is likewise 11 above where a next
    // item would start, at 123.
    double y = i < shown.size()
        ? so::numberOf(kit::get(env, Member::qxSpriteBase_y, shown[i])) - (3 + sp::kItemSpace * 0.5)
        : so::numberOf(kit::get(env, Member::qxSpriteBase_y, shown.back()))
            + so::numberOf(kit::get(env, Member::qxSprite_height, shown.back())) + (sp::kItemSpace * 0.5 - 3);
    kit::set(env, api::Member::DisplayObject_y, kit::A(sequenceFields(env, self)->m_shCursor), kit::num(env, y));
}

// A drop onto the item's own gap changes nothing; elsewhere the item moves there.
void qxSmoothSequenceControl_EndSequenceDrag(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace lt = tapestry::listtext;
    // The drag marks are taken off first, so they disappear on each path out of this method,
    // including a drop that changes nothing. The objects are kept for the next drag.
    lt::removeFromParent(env, kit::A(sequenceFields(env, self)->m_shCursor));
    lt::removeFromParent(env, kit::A(sequenceFields(env, self)->m_spDrag));
    int32_t i = sp::insertionIndex(env, self);
    Atom current = kit::A(sequenceFields(env, self)->m_spCurrentItem);
    if (!so::present(current))
        return;
    int32_t old = so::intOf(kit::get(env, Member::qxStageObject_ObjectIndex, current));
    // Both the gap before the item and the gap after it mean its present place. For the item at
    // index 1 these are gaps 1 and 2.
    if (i == old || i == old + 1)
        return;
    std::vector<Atom> shown = sp::items(env, self);
    if (old < 0 || size_t(old) >= shown.size())
        return;
    shown.erase(shown.begin() + old);
    // The gap was counted with the item still in the list, so once it is removed, later gaps move
    // down by one. In A B C D, dragging A to gap 3 inserts at 2 and gives B C A D; dragging D up
    // to gap 1 needs no shift and gives A D B C.
    size_t at = size_t(old < i ? i - 1 : i);
    shown.insert(shown.begin() + std::min(at, shown.size()), current);
    // Applies the new order in one step: positions, ObjectIndex, the "_pos<j>" variables and the
    // stored list.
    sp::layOut(env, self, shown);
}

void qxSmoothSequenceControl_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    kit::callSuper(env, Member::qxStageObject_Redraw, self);
    auto* sprite = tapestry::engine::spriteFields(self, env);
    Atom panel = kit::A(sequenceFields(env, self)->m_spScrollArea);
    // The control's current size and the content height from InitData are passed to the panel,
    // which does the scrolling.
    kit::set(env, Member::qxSprite_width, panel, kit::num(env, sprite->m_nWidth));
    kit::set(env, Member::qxSprite_height, panel, kit::num(env, sprite->m_nHeight));
    kit::set(env, Member::qxSmoothScrollArea_ContentHeight, panel,
        kit::Ai(env, sequenceFields(env, self)->m_nContentHeight));
    Atom cursor = kit::A(sequenceFields(env, self)->m_shCursor);
    Atom g = kit::get(env, api::Member::Shape_graphics, cursor);
    // The cursor shape is kept between redraws, so old lines must be cleared or the new ones would
    // pile up on them.
    kit::call(env, api::Member::Graphics_clear, g);
    Atom colours = sequenceFields(env, self)->m_listColors;
    // The shadow is drawn first and one pixel lower; the stroke then covers all but its lower
    // edge. Swapping the two calls would put the shadow on top.
    kit::call(env, Member::qxSmoothSequenceControl_DrawCursor, self->toAtom(), g, kit::Ai(env, 0), kit::Ai(env, 1),
        ctl::tableColour(env, colours, "cursor_shadow"));
    kit::call(env, Member::qxSmoothSequenceControl_DrawCursor, self->toAtom(), g, kit::Ai(env, 0), kit::Ai(env, 0),
        ctl::tableColour(env, colours, "cursor_stroke"));
    kit::set(env, api::Member::DisplayObject_x, cursor, kit::num(env, sp::columns(env, self, false).itemX));
    // A resting place only: MoveCursor sets y during a drag, and the shape is not in the panel
    // until StartSequenceDrag adds it.
    kit::set(env, api::Member::DisplayObject_y, cursor, kit::num(env, 10));
    bool review = (kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bReviewMode != 0);
    rt::trace(env, review ? u"REVIEW MODE: true" : u"REVIEW MODE: false");
    if (!review)
        return;
    std::vector<Atom> numberLabels = sp::labels(env, self);
    std::vector<Atom> shown = sp::items(env, self);
    // In review the labels stop counting positions and show each item's authored number, coloured
    // by whether it matches the place. For authored items 1, 3, 2 on display the labels read "1.",
    // "3.", "2."; the first is in the correct colour and the other two in the incorrect one.
    for (size_t i = 0; i < shown.size() && i < numberLabels.size(); ++i) {
        int32_t authored = so::intOf(kit::get(env, Member::qxSmoothSequenceItem_ReviewIndex, shown[i]));
        kit::set(
            env, api::Member::TextField_text, numberLabels[i], kit::textAtom(env, sp::labelText(env, self, authored)));
        Atom fill = ctl::tableColour(env, colours, authored == int32_t(i + 1) ? "correct_stroke" : "incorrect_stroke");
        kit::set(env, api::Member::TextField_textColor, numberLabels[i], kit::get(env, Member::qxFill_Color, fill));
    }
}

// The insertion cursor: a bar of two lines between two small arrow heads, W = the item width.
void qxSmoothSequenceControl_DrawCursor(
    tapestry::SpriteObject* self, tapestry::GraphicsObject* g, int32_t x, int32_t y, Atom fill, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // A colour table without the named entry leaves that pass of the cursor undrawn.
    if (!g || !so::present(fill))
        return;
    Atom graphics = g->toAtom();
    // Read at drawing time, so the bar has the narrowed width if InitData found that the list
    // scrolls.
    double w = sequenceFields(env, self)->m_nItemWidth;
    Atom colour = kit::get(env, Member::qxFill_Color, fill), alpha = kit::get(env, Member::qxFill_Alpha, fill);
    auto to = [&](const char* what, double px, double py) {
        kit::callMethod(env, graphics, what, { kit::num(env, px), kit::num(env, py) });
    };
    // A one-pixel line without pixel hinting, with normal scaling and default caps and joints; the
    // last argument is the miter limit.
    kit::call(env, api::Member::Graphics_lineStyle, graphics, kit::num(env, 1), colour, alpha, falseAtom,
        kit::textAtom(env, "normal"), nullObjectAtom, nullObjectAtom, kit::num(env, 3));
    // The left head is a filled shape through (0,0), (2,2), (2,3) and (0,5), relative to x and y:
    // wide at the outer edge and narrowing towards the bar.
    to("moveTo", x, y);
    kit::call(env, api::Member::Graphics_beginFill, graphics, colour, alpha);
    to("lineTo", x + 2, y + 2);
    to("lineTo", x + 2, y + 3);
    to("lineTo", x, y + 5);
    to("lineTo", x, y);
    kit::call(env, api::Member::Graphics_endFill, graphics);
    // The two bar lines lie outside both fills, so they are plain strokes at heights 2 and 3 that
    // meet the narrow ends of the heads.
    to("moveTo", x + 2, y + 2);
    to("lineTo", x + w, y + 2);
    to("moveTo", x + 2, y + 3);
    to("lineTo", x + w, y + 3);
    // The right head mirrors the left one and reaches 2 past the item width: with w 366 the whole
    // cursor runs from x to x + 368 and is 5 high.
    to("moveTo", x + w, y + 2);
    kit::call(env, api::Member::Graphics_beginFill, graphics, colour, alpha);
    to("lineTo", x + w + 2, y);
    to("lineTo", x + w + 2, y + 5);
    to("lineTo", x + w, y + 3);
    to("lineTo", x + w, y + 2);
    kit::call(env, api::Member::Graphics_endFill, graphics);
}

// Builds the colour table from the control's data and the defaults below, then hands colours to
// the items and labels that exist at that moment. Those made later are not reached by this call.
void qxSmoothSequenceControl_BuildColorList(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace sc = tapestry::scrolling;
    const sc::DefaultColour defaults[] = {
        { "cursor_shadow", sc::solid(0xEEEEEE) },
        { "cursor_stroke", sc::solid(0x000000) },
        { "correct_stroke", sc::solid(0x008520) },
        { "incorrect_stroke", sc::solid(0xDB0000) },
        { "number_text", sc::solid(0x000000) },
    };
    Atom colours = sc::buildColourTable(env, self, sequenceFields(env, self)->m_dataSequence, defaults);
    for (Atom item : sp::items(env, self)) {
        // These four names have no default above, so an item is given a colour only where the
        // table holds one, and otherwise keeps its own.
        for (const char* name : { "bg", "hover", "inner", "stroke" }) {
            Atom fill = ctl::tableColour(env, colours, name);
            if (so::present(fill))
                kit::call(env, Member::qxSmoothSequenceItem_SetColor, item, kit::textAtom(env, name), fill);
        }
    }
    for (Atom label : sp::labels(env, self))
        sp::colourLabel(env, label, ctl::tableColour(env, colours, "number_text"));
}

void qxSmoothSequenceControl_AddChildObject(tapestry::SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (!so::present(child))
        return;
    Atom children = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listChildren;
    // The table of children is made on first use, so a control without children has none;
    // RemoveChildObject allows for that.
    if (!so::present(children)) {
        children = kit::newPlainObject(env);
        kit::storeCoerced(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listChildren, children);
    }
    String* id = atomToString(env->core(), kit::get(env, Member::qxObjectSprite_Id, child));
    // The first child with an id keeps it: a second one is traced and left out. An entry that
    // exists but holds null counts as free and may be taken.
    if (kit::hasDynamicProperty(env, children, id) && so::present(kit::dynamicProperty(env, children, id))) {
        rt::trace(env,
            u"ERROR: An object with id '" + kit::units(id) + u"' already exists in the scope "
                + kit::textOrEmpty(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, self->toAtom())));
        return;
    }
    kit::setDynamicProperty(env, children, id, child);
    // Reached only by a child that was registered, so a refused duplicate is not waited for.
    tapestry::listtext::awaitChildReady(env, self, child);
}

void qxSmoothSequenceControl_RemoveChildObject(tapestry::SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    Atom children = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listChildren;
    if (!tapestry::stageobjects::present(children) || !tapestry::stageobjects::present(child))
        return;
    String* id = atomToString(env->core(), kit::get(env, Member::qxObjectSprite_Id, child));
    // The entry is emptied and then deleted, so the id no longer shows up as a key when the table
    // is walked and can be used again.
    kit::setDynamicProperty(env, children, id, nullObjectAtom);
    atomObject(children)->deleteAtomProperty(stringAtom(id));
}

// Gives the panel's scrolling content and not the control itself, so objects added through it
// scroll along with the items. The flag makes no difference.
tapestry::DisplayObjectContainer* qxSmoothSequenceControl_GetContainer(
    tapestry::SpriteObject* self, bool, MethodEnv* env)
{
    return kit::objectOf<tapestry::DisplayObjectContainer>(sequenceparts::content(env, self));
}

// Does nothing with the object passed in: the constructor places the panel, and InitData places
// the labels and items.
void qxSmoothSequenceControl_AddToStage(tapestry::SpriteObject*, BaseObject*, MethodEnv*) { }

// Reports no rectangle in any state, so callers have to cope with null.
tapestry::RectangleObject* qxSmoothSequenceControl_GetRect(tapestry::SpriteObject*, MethodEnv*) { return nullptr; }

void qxSmoothSequenceControl_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    kit::store(self, &sequenceFields(env, self)->m_listColors, nullObjectAtom);
    // The ghost is destroyed on its own because outside a drag it has no place in the display
    // tree.
    for (Atom object :
        { kit::A(sequenceFields(env, self)->m_spDrag), kit::A(sequenceFields(env, self)->m_spScrollArea) }) {
        if (so::present(object))
            kit::call(env, Member::qxStageObject_Destroy, object);
    }
    // Must run before m_arrItems is cleared below, since items() reads that field; in the other
    // order the loop would find nothing and the items would not be destroyed.
    for (Atom item : sp::items(env, self))
        kit::call(env, Member::qxStageObject_Destroy, item);
    // With the lists gone, items() and labels() return empty vectors, so a late call that loops
    // over them has nothing to do.
    kit::storeObject(self, &sequenceFields(env, self)->m_arrItems, nullptr);
    kit::storeObject(self, &sequenceFields(env, self)->m_arrOrderText, nullptr);
    kit::store(self, &sequenceFields(env, self)->m_listItems, nullObjectAtom);
    kit::store(self, &sequenceFields(env, self)->m_vectListItemData, nullObjectAtom);
    kit::storeObject(self, &sequenceFields(env, self)->m_ptStart, nullptr);
    kit::storeObject(self, &sequenceFields(env, self)->m_spCurrentItem, nullptr);
    kit::storeObject(self, &sequenceFields(env, self)->m_shCursor, nullptr);
    // The base comes last, after the control has let go of its own objects, because the steps
    // above still read fields of this instance.
    kit::callSuper(env, Member::qxStageObject_Destroy, self);
}

// Adds its own part to the base's type text, so the result still begins with the base type and a
// test for that prefix holds for this control too.
String* qxSmoothSequenceControl_ObjectType_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom base = kit::getSuper(env, Member::qxStageObject_ObjectType, self);
    return kit::newText(env, tapestry::stageobjects::textOf(env, base) + u"/smoothsequencecontrol");
}

} // namespace mvmplus::courseplayer::compiled
