// The shared steps of the matching pair and the word bank: colour lists, the fill rule of their
// shapes, dotted lines, the "_SelectedItem" variable, the pointer and the start and end of a drag.

#include "courseplayer/controls/DragDropSupport.h"

#include "courseplayer/controls/DragControls.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/controls/Ids/qxDragEvent.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdColor.h"
#include "generated/courseplayer/model/Slots/qdColor.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/objects/Slots/qxText.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <limits>

namespace tapestry::controls {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
namespace N = mvmplus::courseplayer::ClassNumber;
namespace Member = mvmplus::courseplayer::Member;
namespace Type = mvmplus::courseplayer::Type;
namespace api = mvmplus::api;
using mvmplus::courseplayer::qdColorInstanceSlots;
using mvmplus::courseplayer::qxObjectSpriteInstanceSlots;
using mvmplus::courseplayer::qxTextInstanceSlots;
using mvmplus::courseplayer::qxUtilsClassSlots;
using so::present;

// The display API's own default for lineStyle, spelled out because fillPath passes the whole
// argument list.
constexpr double kMiterLimit = 3;
// createSelectedItem adds the variable under this name and selectedVariable looks it up by it, so
// both must use the same text.
constexpr const char* kSelectedItem = "_SelectedItem";
// The script's null-reference error (TypeError 1009).
constexpr int32_t kDragDropNullAccess = 1009;

// A solid default passes its colour alone and leaves the rest to the fill's constructor. A
// gradient passes two groups of colour, alpha and ratio: `top` at 0 and `bottom` at 255, the two
// ends of the ratio range a gradient fill takes.
Atom defaultFill(MethodEnv* env, const ColorDefault& color)
{
    if (!color.gradient)
        return kit::construct(env, Type::qxFill, kit::num(env, color.top));
    return kit::construct(env, Type::qxFill, kit::num(env, color.top), kit::num(env, 1), kit::num(env, 0),
        kit::num(env, color.bottom), kit::num(env, 1), kit::num(env, 255));
}

// Gives null both for an object without a variable manager and for a manager without the variable,
// so callers need a single test.
Atom selectedVariable(MethodEnv* env, BaseObject* self)
{
    Atom manager = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
    if (!present(manager))
        return mvmplus::nullObjectAtom;
    Atom variable = kit::call(env, Member::qxVariableManager_GetVariable, manager, kit::textAtom(env, kSelectedItem));
    return present(variable) ? variable : mvmplus::nullObjectAtom;
}

mvmplus::courseplayer::qxStageObjectInstanceSlots* objectFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxStageObjectInstanceSlots>(env, self);
}

} // namespace

void buildColorList(MethodEnv* env, BaseObject* self, Atom* list, Atom colors, std::span<const ColorDefault> defaults)
{
    // The list is filled in a local and stored at the very end, so the slot keeps its former list
    // until the new one is complete.
    Atom made = kit::newPlainObject(env);
    uint32_t count = present(colors) ? kit::lengthOf(env, colors) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom color = kit::itemOf(env, colors, i);
        // Empty entries in the data are passed over. They add no name, so a default can still
        // supply one.
        if (!present(color))
            continue;
        // Each record gets a fill of its own, loaded from the record's fill data, and is stored
        // under the record's name.
        Atom fill = kit::construct(env, Type::qxFill);
        kit::call(env, Member::qxFill_SetFillData, fill,
            kit::fieldIfAny(env, color, TAPESTRY_SLOT(qdColorInstanceSlots, fill)));
        kit::setDynamicProperty(env, made,
            kit::newText(env, so::textOf(env, kit::fieldIfAny(env, color, TAPESTRY_SLOT(qdColorInstanceSlots, name)))),
            fill);
    }
    // Names the data supplied are left alone. If the table itself repeats a name, its first entry
    // wins, whereas among the data's records the last one does.
    for (const ColorDefault& color : defaults) {
        mvmplus::String* key = kit::newText(env, color.name);
        if (!kit::hasDynamicProperty(env, made, key) || !present(kit::dynamicProperty(env, made, key)))
            kit::setDynamicProperty(env, made, key, defaultFill(env, color));
    }
    kit::storeCoerced(self, list, made);
}

Atom namedFill(MethodEnv* env, Atom list, const char* name)
{
    mvmplus::String* key = kit::newText(env, name);
    // The lookup is guarded so that an unknown name gives null and not undefined. fillPath throws
    // on such a null, so callers that may miss a name have to check first.
    if (!present(list) || !kit::hasDynamicProperty(env, list, key))
        return mvmplus::nullObjectAtom;
    return kit::dynamicProperty(env, list, key);
}

void fillPath(MethodEnv* env, Atom g, Atom fill, double x, double y, double width, double height,
    std::initializer_list<PathPoint> points)
{
    // A thickness of NaN switches the outline off. Without this call, a line style set earlier on
    // the same graphics would stroke the path.
    kit::call(env, api::Member::Graphics_lineStyle, g, kit::num(env, std::numeric_limits<double>::quiet_NaN()),
        kit::num(env, 0), kit::num(env, 1), mvmplus::falseAtom, kit::textAtom(env, "normal"), mvmplus::nullObjectAtom,
        mvmplus::nullObjectAtom, kit::num(env, kMiterLimit));
    // A fill is required. The check follows the lineStyle call, so when the error is thrown the
    // line style has already been reset but no fill has begun.
    if (!present(fill))
        env->toplevel()->throwTypeError(kDragDropNullAccess);
    Atom colors = kit::get(env, Member::qxFill_Colors, fill);
    Atom alphas = kit::get(env, Member::qxFill_Alphas, fill);
    uint32_t colorCount = present(colors) ? kit::lengthOf(env, colors) : 0;
    // Two colours or more take the gradient branch, with a matrix the fill works out for the given
    // box. One colour or none takes the solid branch, where the box plays no part.
    if (colorCount > 1) {
        Atom matrix = kit::call(env, Member::qxFill_GetMatrix, fill, kit::num(env, x), kit::num(env, y),
            kit::num(env, width), kit::num(env, height));
        kit::call(env, api::Member::Graphics_beginGradientFill, g, kit::get(env, Member::qxFill_Type, fill), colors,
            alphas, kit::get(env, Member::qxFill_Stops, fill), matrix, kit::textAtom(env, "pad"),
            kit::textAtom(env, "rgb"), kit::num(env, 0));
    } else {
        // An empty or absent list yields undefined, which becomes NaN as a number, so no item is
        // read past the end of a list.
        Atom colour = colorCount > 0 ? kit::itemOf(env, colors, 0) : mvmplus::undefinedAtom;
        Atom alpha
            = present(alphas) && kit::lengthOf(env, alphas) > 0 ? kit::itemOf(env, alphas, 0) : mvmplus::undefinedAtom;
        // Going through a 32-bit integer keeps all the bits of a large colour value: 4294967295
        // wraps to -1 and returns to 4294967295 as unsigned.
        kit::call(env, api::Member::Graphics_beginFill, g,
            mvmplus::uintAtom(env->core(), static_cast<uint32_t>(mvmplus::doubleToInt32(kit::toNumber(colour)))),
            kit::num(env, kit::toNumber(alpha)));
    }
    // The first point only moves the pen. Starting with a line would join the path to wherever the
    // pen was left. Four points therefore give one move and three lines, and endFill closes the
    // area back to the first point, which need not be repeated. With no points, the fill begins
    // and ends without drawing.
    bool first = true;
    for (const PathPoint& p : points) {
        if (first)
            kit::call(env, api::Member::Graphics_moveTo, g, kit::num(env, p.x), kit::num(env, p.y));
        else
            kit::call(env, api::Member::Graphics_lineTo, g, kit::num(env, p.x), kit::num(env, p.y));
        first = false;
    }
    kit::call(env, api::Member::Graphics_endFill, g);
}

void dottedLine(MethodEnv* env, Atom g, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Atom fill)
{
    kit::callStatic(env, Member::qxArt_static_DrawDottedLine, g, kit::Ai(env, x1), kit::Ai(env, y1), kit::Ai(env, x2),
        kit::Ai(env, y2), fill);
}

Atom newShape(MethodEnv* env) { return kit::construct(env, api::Type::Shape); }

// Reads the property by Shape's member, which matches the displays that newShape makes.
Atom graphicsOf(MethodEnv* env, Atom display) { return kit::get(env, api::Member::Shape_graphics, display); }

void clearGraphics(MethodEnv* env, Atom display)
{
    kit::call(env, api::Member::Graphics_clear, graphicsOf(env, display));
}

void createSelectedItem(MethodEnv* env, BaseObject* self)
{
    Atom manager = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
    if (!present(manager)) {
        manager = kit::construct(env, Type::qxVariableManager, mvmplus::nullObjectAtom, self->toAtom());
        // The new manager goes into the object's slot, because selectedVariable looks there
        // whenever the item is read or written later.
        kit::storeCoerced(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager, manager);
    }
    // The initial value is handed over as text along with the type "number". selectedItem converts
    // what it reads, so it answers -1 until something is selected.
    kit::call(env, Member::qxVariableManager_AddVariable, manager, kit::textAtom(env, kSelectedItem),
        kit::textAtom(env, "number"), kit::textAtom(env, "-1"), mvmplus::trueAtom);
}

int32_t selectedItem(MethodEnv* env, BaseObject* self)
{
    Atom variable = selectedVariable(env, self);
    if (!present(variable))
        return -1;
    double value = kit::toNumber(kit::get(env, Member::qxVariable_Value, variable));
    // Only NaN differs from itself. Without this test NaN would convert to 0, which reads as a
    // selection and not as none.
    return value == value ? mvmplus::doubleToInt32(value) : -1;
}

// Does nothing until createSelectedItem has made the variable. It sets the value alone and, unlike
// writeBoundVariable, makes no NotifyValueChanged call of its own.
void setSelectedItem(MethodEnv* env, BaseObject* self, int32_t value)
{
    Atom variable = selectedVariable(env, self);
    if (present(variable))
        kit::set(env, Member::qxVariable_Value, variable, kit::Ai(env, value));
}

Atom pointerIn(MethodEnv* env, Atom display)
{
    return kit::callStatic(env, Member::qxUtils_static_GetMousePos, display);
}
double pointX(MethodEnv* env, Atom point)
{
    return kit::toNumber(kit::fieldOf(env, point, TAPESTRY_SLOT(api::PointInstanceSlots, x)));
}
double pointY(MethodEnv* env, Atom point)
{
    return kit::toNumber(kit::fieldOf(env, point, TAPESTRY_SLOT(api::PointInstanceSlots, y)));
}

Atom stageOf(MethodEnv* env, Atom display)
{
    // The stage is absent while the object is off the display list; the answer is then a plain
    // null.
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, display);
    return present(stage) ? stage : mvmplus::nullObjectAtom;
}

// Looks one level up only. An object inside a container that is itself off the stage still counts
// as shown, and visibility is not considered.
bool isShown(MethodEnv* env, Atom display)
{
    return present(display) && present(kit::get(env, api::Member::DisplayObject_parent, display));
}

// Asks the object for its current parent, so callers need not know which container holds it. An
// absent object or one without a parent is left as it is.
void removeFromParent(MethodEnv* env, Atom display)
{
    if (!present(display))
        return;
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, display);
    if (present(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, display);
}

// True for a direct child only: an object nested one container deeper has a different parent and
// gives false.
bool isChildOf(MethodEnv* env, Atom container, Atom child)
{
    return present(child) && present(container) && kit::get(env, api::Member::DisplayObject_parent, child) == container;
}

// The platform's getChildIndex throws when the object is not a child of the container, so
// establish that first, for example with isChildOf.
int32_t childIndex(MethodEnv* env, Atom container, Atom child)
{
    return mvmplus::atomToInt32(kit::call(env, api::Member::DisplayObjectContainer_getChildIndex, container, child));
}

// The platform compares bounding boxes here, so two objects can hit each other although their
// drawn shapes do not touch.
bool hitsObject(MethodEnv* env, Atom a, Atom b)
{
    return present(a) && present(b)
        && mvmplus::atomToBoolean(kit::call(env, api::Member::DisplayObject_hitTestObject, a, b));
}

bool pointerOnShape(MethodEnv* env, Atom display)
{
    Atom stage = stageOf(env, display);
    if (!present(stage))
        return false;
    // hitTestPoint expects stage coordinates, hence the pointer is read in the stage's space and
    // not the object's. The final true asks for the drawn pixels instead of the bounding box.
    Atom p = pointerIn(env, stage);
    return mvmplus::atomToBoolean(kit::call(env, api::Member::DisplayObject_hitTestPoint, display,
        kit::num(env, pointX(env, p)), kit::num(env, pointY(env, p)), mvmplus::trueAtom));
}

void beginItemDrag(MethodEnv* env, BaseObject* self, Atom* container)
{
    Atom me = self->toAtom();
    Atom parent = so::displayParent(env, self);
    // The item's x and y are measured in its parent's space, so the pointer has to be read there
    // too. The item itself serves only when it has no parent.
    Atom p = pointerIn(env, present(parent) ? parent : me);
    double x = kit::toNumber(kit::get(env, Member::qxSpriteBase_x, me)),
           y = kit::toNumber(kit::get(env, Member::qxSpriteBase_y, me));
    // The offset is pointer minus item, cut to a whole number. With the pointer at 130 and the
    // item at 100 it is 30; when the pointer reaches 180, followPointerWhileDragged puts the item
    // at 150.
    objectFields(env, self)->m_nDragStartX = mvmplus::doubleToInt32(pointX(env, p) - x);
    objectFields(env, self)->m_nDragStartY = mvmplus::doubleToInt32(pointY(env, p) - y);
    objectFields(env, self)->m_bDragging = true;
    // This flag belongs to the class and is shared by all items. endItemDrag clears the item's own
    // flag, not this one.
    kit::statics<qxUtilsClassSlots>(env)->Dragging = true;
    // Only an empty slot is filled, since on a later drag the parent may no longer be the original
    // container. For the same reason this has to run before moveToDragLayer, after which the
    // parent is the drag layer.
    if (!present(*container))
        kit::storeCoerced(self, container, present(parent) ? parent : mvmplus::nullObjectAtom);
}

void moveToDragLayer(MethodEnv* env, BaseObject* self)
{
    Atom me = self->toAtom();
    Atom slide = objectFields(env, self)->m_oSlideOwner;
    Atom layer = present(slide) ? kit::call(env, Member::qxSlideBase_GetDragLayer, slide) : mvmplus::nullObjectAtom;
    Atom parent = so::displayParent(env, self);
    // Without a slide, a drag layer or a parent the item stays where it is, and dragging goes on
    // in its present container.
    if (!present(layer) || !present(parent))
        return;
    Atom local = kit::construct(
        env, api::Type::Point, kit::get(env, Member::qxSpriteBase_x, me), kit::get(env, Member::qxSpriteBase_y, me));
    // Converts from the parent's space to the stage and from there to the layer's. With the parent
    // shifted by 40 and the layer by 10, an item at x 5 is at 45 on the stage and at 35 in the
    // layer. Such a shift moves pointer and item alike, so the grab offset taken in beginItemDrag
    // still holds.
    Atom at = kit::call(env, api::Member::DisplayObject_globalToLocal, layer,
        kit::call(env, api::Member::DisplayObject_localToGlobal, parent, local));
    kit::set(env, Member::qxStageObject_x, me, kit::fieldOf(env, at, TAPESTRY_SLOT(api::PointInstanceSlots, x)));
    kit::set(env, Member::qxStageObject_y, me, kit::fieldOf(env, at, TAPESTRY_SLOT(api::PointInstanceSlots, y)));
    // addChild takes the item out of its old parent by itself and places it on top of the layer's
    // other children.
    kit::call(env, api::Member::DisplayObjectContainer_addChild, layer, me);
}

bool followPointerWhileDragged(MethodEnv* env, BaseObject* self, bool force)
{
    if (!(objectFields(env, self)->m_bDragging != 0) && !force)
        return false;
    Atom me = self->toAtom();
    // The parent is looked up on each call because moveToDragLayer may have changed it since the
    // drag began.
    Atom parent = so::displayParent(env, self);
    Atom p = pointerIn(env, present(parent) ? parent : me);
    kit::set(env, Member::qxStageObject_x, me, kit::num(env, pointX(env, p) - objectFields(env, self)->m_nDragStartX));
    kit::set(env, Member::qxStageObject_y, me, kit::num(env, pointY(env, p) - objectFields(env, self)->m_nDragStartY));
    return true;
}

void dispatchDragEvent(MethodEnv* env, BaseObject* self, bool end)
{
    Atom me = self->toAtom();
    Atom point = mvmplus::nullObjectAtom;
    // Only the move event carries a point. An item that is off the stage falls back to its own
    // coordinates.
    if (!end) {
        Atom stage = stageOf(env, me);
        point = pointerIn(env, present(stage) ? stage : me);
    }
    // The two true values make the event bubble and cancelable, so containers above the item can
    // listen for it. The type texts must equal the constants that qxDragEvent defines.
    Atom event = kit::construct(env, Type::qxDragEvent, kit::textAtom(env, end ? "qx_drag_end" : "qx_drag_mousemove"),
        point, mvmplus::trueAtom, mvmplus::trueAtom);
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, me, event);
}

bool endItemDrag(MethodEnv* env, BaseObject* self)
{
    if (!(objectFields(env, self)->m_bDragging != 0))
        return false;
    Atom me = self->toAtom();
    // Cleared first, so if a listener below ends the drag again, that call returns false and
    // nothing is sent twice.
    objectFields(env, self)->m_bDragging = false;
    // Removal works because objectUnlisten takes the bound handler from the item's cache, the same
    // one objectListen registers.
    objectUnlisten(env, self, stageOf(env, me), "enterFrame", Member::qxStageObject_UpdateDragHover);
    // The drag flag is already down, so followPointerWhileDragged would refuse an ordinary update;
    // the true argument forces it. It runs before the two events, so their listeners meet the item
    // after its last hover update.
    kit::call(env, Member::qxStageObject_UpdateDragHover, me, mvmplus::nullObjectAtom, mvmplus::trueAtom);
    dispatchDragEvent(env, self, true);
    so::dispatchAction(env, self, "ondragend");
    return true;
}

// Writes the four fields directly. Nothing here lays the text out again.
void setMargins(MethodEnv* env, BaseObject* self, int32_t top, int32_t bottom, int32_t left, int32_t right)
{
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginTop = top;
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginBottom = bottom;
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginLeft = left;
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginRight = right;
}

void handleMouseInternally(MethodEnv* env, BaseObject* self)
{
    mvmplus::courseplayer::qxStageObjectInstanceSlots* f = objectFields(env, self);
    f->m_bInternalOverride = true;
    f->m_bInternalRelease = true;
    f->m_bInternalPress = true;
    f->m_bInternalRollover = true;
    f->m_bInternalRollout = true;
}

// The result is an array even without a slide or a match, so callers can loop over it without a
// null check.
Atom slideObjectsOfType(MethodEnv* env, BaseObject* self, const char* type)
{
    Atom slide = objectFields(env, self)->m_oSlideOwner;
    if (!present(slide))
        return kit::newArray(env);
    Atom list = kit::call(env, Member::qxSlideBase_GetObjectsOfType, slide, kit::textAtom(env, type));
    return present(list) ? list : kit::newArray(env);
}

} // namespace tapestry::controls
