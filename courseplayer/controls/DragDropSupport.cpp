// The shared steps of the matching pair and the word bank: colour lists, the fill rule of their
// shapes, dotted lines, the "_SelectedItem" variable, the pointer and the start and end of a drag.

#include "courseplayer/controls/DragDropSupport.h"
#include "generated/courseplayer/controls/Ids/qxDragEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <limits>

namespace tapestry::controls {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
namespace N = mvmplus::courseplayer::ClassNumber;
using so::present;

constexpr double kMiterLimit = 3;
constexpr const char* kSelectedItem = "_SelectedItem";
// The script's null-reference error (TypeError 1009).
constexpr int32_t kDragDropNullAccess = 1009;

Atom defaultFill(MethodEnv* env, const ColorDefault& color)
{
    if (!color.gradient)
        return rt::construct(env, N::qxFill, { rt::num(env, color.top) });
    return rt::construct(env, N::qxFill,
        { rt::num(env, color.top), rt::num(env, 1), rt::num(env, 0), rt::num(env, color.bottom), rt::num(env, 1),
            rt::num(env, 255) });
}

Atom selectedVariable(MethodEnv* env, BaseObject* self)
{
    Atom manager = rt::field(env, self, "m_oVariableManager");
    if (!present(manager))
        return mvmplus::nullObjectAtom;
    Atom variable = rt::callMethod(env, manager, "GetVariable", { rt::textAtom(env, kSelectedItem) });
    return present(variable) ? variable : mvmplus::nullObjectAtom;
}

} // namespace

void buildColorList(MethodEnv* env, BaseObject* self, Atom data, std::span<const ColorDefault> defaults)
{
    Atom list = rt::newPlainObject(env);
    Atom colors = so::memberOf(env, data, "colors");
    uint32_t count = present(colors) ? rt::lengthOf(env, colors) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom color = rt::itemOf(env, colors, i);
        if (!present(color))
            continue;
        Atom fill = rt::construct(env, N::qxFill, {});
        rt::callMethod(env, fill, "SetFillData", { so::memberOf(env, color, "fill") });
        rt::setPublicMember(env, list, rt::newText(env, so::textOf(env, so::memberOf(env, color, "name"))), fill);
    }
    for (const ColorDefault& color : defaults) {
        mvmplus::String* key = rt::newText(env, color.name);
        if (!rt::hasPublicMember(env, list, key) || !present(rt::getPublicMember(env, list, key)))
            rt::setPublicMember(env, list, key, defaultFill(env, color));
    }
    rt::setField(env, self, "m_listColors", list);
}

Atom namedFill(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom list = rt::field(env, self, "m_listColors");
    mvmplus::String* key = rt::newText(env, name);
    if (!present(list) || !rt::hasPublicMember(env, list, key))
        return mvmplus::nullObjectAtom;
    return rt::getPublicMember(env, list, key);
}

void fillPath(MethodEnv* env, Atom g, Atom fill, double x, double y, double width, double height,
    std::initializer_list<PathPoint> points)
{
    rt::callMethod(env, g, "lineStyle",
        { rt::num(env, std::numeric_limits<double>::quiet_NaN()), rt::num(env, 0), rt::num(env, 1), mvmplus::falseAtom,
            rt::textAtom(env, "normal"), mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, rt::num(env, kMiterLimit) });
    if (!present(fill))
        env->toplevel()->throwTypeError(kDragDropNullAccess);
    Atom colors = rt::getProperty(env, fill, "Colors");
    Atom alphas = rt::getProperty(env, fill, "Alphas");
    uint32_t colorCount = present(colors) ? rt::lengthOf(env, colors) : 0;
    if (colorCount > 1) {
        Atom matrix = rt::callMethod(
            env, fill, "GetMatrix", { rt::num(env, x), rt::num(env, y), rt::num(env, width), rt::num(env, height) });
        rt::callMethod(env, g, "beginGradientFill",
            { rt::getProperty(env, fill, "Type"), colors, alphas, rt::getProperty(env, fill, "Stops"), matrix,
                rt::textAtom(env, "pad"), rt::textAtom(env, "rgb"), rt::num(env, 0) });
    } else {
        Atom colour = colorCount > 0 ? rt::itemOf(env, colors, 0) : mvmplus::undefinedAtom;
        Atom alpha
            = present(alphas) && rt::lengthOf(env, alphas) > 0 ? rt::itemOf(env, alphas, 0) : mvmplus::undefinedAtom;
        rt::callMethod(env, g, "beginFill",
            { mvmplus::uintAtom(env->core(), static_cast<uint32_t>(mvmplus::doubleToInt32(rt::toNumber(colour)))),
                rt::num(env, rt::toNumber(alpha)) });
    }
    bool first = true;
    for (const PathPoint& p : points) {
        rt::callMethod(env, g, first ? "moveTo" : "lineTo", { rt::num(env, p.x), rt::num(env, p.y) });
        first = false;
    }
    rt::callMethod(env, g, "endFill");
}

void dottedLine(MethodEnv* env, Atom g, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Atom fill)
{
    rt::callMethod(env, rt::courseClass(env, N::qxArt)->toAtom(), "DrawDottedLine",
        { g, rt::Ai(env, x1), rt::Ai(env, y1), rt::Ai(env, x2), rt::Ai(env, y2), fill });
}

mvmplus::String* heldItemText(MethodEnv* env, BaseObject* area, const char* name)
{
    Atom item = rt::field(env, area, "m_spCurrentDragItem");
    return rt::newText(env, so::present(item) ? so::textOf(env, rt::getProperty(env, item, name)) : u"");
}

Atom newShape(MethodEnv* env)
{
    Atom cls = rt::definition(env, "lumen.display", "Shape");
    return rt::constructClass(env, static_cast<mvmplus::ClassClosure*>(mvmplus::atomObject(cls)), {});
}

Atom graphicsOf(MethodEnv* env, Atom display) { return rt::getProperty(env, display, "graphics"); }

void clearGraphics(MethodEnv* env, Atom display) { rt::callMethod(env, graphicsOf(env, display), "clear"); }

void createSelectedItem(MethodEnv* env, BaseObject* self)
{
    Atom manager = rt::field(env, self, "m_oVariableManager");
    if (!present(manager)) {
        manager = rt::construct(env, N::qxVariableManager, { mvmplus::nullObjectAtom, self->toAtom() });
        rt::setField(env, self, "m_oVariableManager", manager);
    }
    rt::callMethod(env, manager, "AddVariable",
        { rt::textAtom(env, kSelectedItem), rt::textAtom(env, "number"), rt::textAtom(env, "-1"), mvmplus::trueAtom });
}

int32_t selectedItem(MethodEnv* env, BaseObject* self)
{
    Atom variable = selectedVariable(env, self);
    if (!present(variable))
        return -1;
    double value = rt::toNumber(rt::getProperty(env, variable, "Value"));
    return value == value ? mvmplus::doubleToInt32(value) : -1;
}

void setSelectedItem(MethodEnv* env, BaseObject* self, int32_t value)
{
    Atom variable = selectedVariable(env, self);
    if (present(variable))
        rt::setProperty(env, variable, "Value", rt::Ai(env, value));
}

Atom pointerIn(MethodEnv* env, Atom display)
{
    return rt::callMethod(env, so::utilsClass(env), "GetMousePos", { display });
}
double pointX(MethodEnv* env, Atom point) { return rt::toNumber(rt::getProperty(env, point, "x")); }
double pointY(MethodEnv* env, Atom point) { return rt::toNumber(rt::getProperty(env, point, "y")); }

Atom stageOf(MethodEnv* env, Atom display)
{
    Atom stage = rt::getProperty(env, display, "stage");
    return present(stage) ? stage : mvmplus::nullObjectAtom;
}

bool isShown(MethodEnv* env, Atom display)
{
    return present(display) && present(rt::getProperty(env, display, "parent"));
}

void removeFromParent(MethodEnv* env, Atom display)
{
    if (!present(display))
        return;
    Atom parent = rt::getProperty(env, display, "parent");
    if (present(parent))
        rt::callMethod(env, parent, "removeChild", { display });
}

bool isChildOf(MethodEnv* env, Atom container, Atom child)
{
    return present(child) && present(container) && rt::getProperty(env, child, "parent") == container;
}

int32_t childIndex(MethodEnv* env, Atom container, Atom child)
{
    return mvmplus::atomToInt32(rt::callMethod(env, container, "getChildIndex", { child }));
}

bool hitsObject(MethodEnv* env, Atom a, Atom b)
{
    return present(a) && present(b) && mvmplus::atomToBoolean(rt::callMethod(env, a, "hitTestObject", { b }));
}

bool pointerOnShape(MethodEnv* env, Atom display)
{
    Atom stage = stageOf(env, display);
    if (!present(stage))
        return false;
    Atom p = pointerIn(env, stage);
    return mvmplus::atomToBoolean(rt::callMethod(env, display, "hitTestPoint",
        { rt::num(env, pointX(env, p)), rt::num(env, pointY(env, p)), mvmplus::trueAtom }));
}

bool isCourseKind(MethodEnv* env, Atom value, const char* name)
{
    if (!mvmplus::atomIsObject(value))
        return false;
    Atom cls = rt::definitionIfAny(env, "com.brightlane.qx.v3_0.objects", name);
    return mvmplus::atomIsObject(cls)
        && static_cast<mvmplus::ClassClosure*>(mvmplus::atomObject(cls))->isInstance(value);
}

void beginItemDrag(MethodEnv* env, BaseObject* self, const char* containerField)
{
    Atom me = self->toAtom();
    Atom parent = so::displayParent(env, self);
    Atom p = pointerIn(env, present(parent) ? parent : me);
    double x = rt::toNumber(rt::getProperty(env, me, "x")), y = rt::toNumber(rt::getProperty(env, me, "y"));
    so::setInt(env, self, "m_nDragStartX", mvmplus::doubleToInt32(pointX(env, p) - x));
    so::setInt(env, self, "m_nDragStartY", mvmplus::doubleToInt32(pointY(env, p) - y));
    so::setBool(env, self, "m_bDragging", true);
    rt::setProperty(env, so::utilsClass(env), "Dragging", mvmplus::trueAtom);
    if (!present(rt::field(env, self, containerField)))
        rt::setField(env, self, containerField, present(parent) ? parent : mvmplus::nullObjectAtom);
}

void moveToDragLayer(MethodEnv* env, BaseObject* self)
{
    Atom me = self->toAtom();
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    Atom layer = present(slide) ? rt::callMethod(env, slide, "GetDragLayer") : mvmplus::nullObjectAtom;
    Atom parent = so::displayParent(env, self);
    if (!present(layer) || !present(parent))
        return;
    Atom cls = rt::definition(env, "lumen.geom", "Point");
    Atom local = rt::constructClass(env, static_cast<mvmplus::ClassClosure*>(mvmplus::atomObject(cls)),
        { rt::getProperty(env, me, "x"), rt::getProperty(env, me, "y") });
    Atom at = rt::callMethod(env, layer, "globalToLocal", { rt::callMethod(env, parent, "localToGlobal", { local }) });
    rt::setProperty(env, me, "x", rt::getProperty(env, at, "x"));
    rt::setProperty(env, me, "y", rt::getProperty(env, at, "y"));
    rt::callMethod(env, layer, "addChild", { me });
}

bool followPointerWhileDragged(MethodEnv* env, BaseObject* self, bool force)
{
    if (!so::boolField(env, self, "m_bDragging") && !force)
        return false;
    Atom me = self->toAtom();
    Atom parent = so::displayParent(env, self);
    Atom p = pointerIn(env, present(parent) ? parent : me);
    rt::setProperty(env, me, "x", rt::num(env, pointX(env, p) - so::intField(env, self, "m_nDragStartX")));
    rt::setProperty(env, me, "y", rt::num(env, pointY(env, p) - so::intField(env, self, "m_nDragStartY")));
    return true;
}

void dispatchDragEvent(MethodEnv* env, BaseObject* self, bool end)
{
    Atom me = self->toAtom();
    Atom point = mvmplus::nullObjectAtom;
    if (!end) {
        Atom stage = stageOf(env, me);
        point = pointerIn(env, present(stage) ? stage : me);
    }
    Atom event = rt::construct(env, N::qxDragEvent,
        { rt::textAtom(env, end ? "qx_drag_end" : "qx_drag_mousemove"), point, mvmplus::trueAtom, mvmplus::trueAtom });
    rt::callMethod(env, me, "dispatchEvent", { event });
}

bool endItemDrag(MethodEnv* env, BaseObject* self)
{
    if (!so::boolField(env, self, "m_bDragging"))
        return false;
    Atom me = self->toAtom();
    so::setBool(env, self, "m_bDragging", false);
    so::stopListening(env, self, stageOf(env, me), "enterFrame", "UpdateDragHover");
    rt::callMethod(env, me, "UpdateDragHover", { mvmplus::nullObjectAtom, mvmplus::trueAtom });
    dispatchDragEvent(env, self, true);
    so::dispatchAction(env, self, "ondragend");
    return true;
}

void setMargins(MethodEnv* env, BaseObject* self, int32_t top, int32_t bottom, int32_t left, int32_t right)
{
    so::setInt(env, self, "m_nMarginTop", top);
    so::setInt(env, self, "m_nMarginBottom", bottom);
    so::setInt(env, self, "m_nMarginLeft", left);
    so::setInt(env, self, "m_nMarginRight", right);
}

void listenToRolls(MethodEnv* env, BaseObject* self)
{
    Atom me = self->toAtom();
    rt::callMethod(
        env, me, "addEventListener", { rt::textAtom(env, "onrollout"), rt::getProperty(env, me, "OnRollout") });
    rt::callMethod(
        env, me, "addEventListener", { rt::textAtom(env, "onrollover"), rt::getProperty(env, me, "OnRollover") });
}

void handleMouseInternally(MethodEnv* env, BaseObject* self)
{
    for (const char* name : { "m_bInternalOverride", "m_bInternalRelease", "m_bInternalPress", "m_bInternalRollover",
             "m_bInternalRollout" })
        so::setBool(env, self, name, true);
}

Atom slideObjectsOfType(MethodEnv* env, BaseObject* self, const char* type)
{
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    if (!present(slide))
        return rt::newArray(env);
    Atom list = rt::callMethod(env, slide, "GetObjectsOfType", { rt::textAtom(env, type) });
    return present(list) ? list : rt::newArray(env);
}

} // namespace tapestry::controls
