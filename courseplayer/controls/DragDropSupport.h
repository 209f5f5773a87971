#pragma once

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/objects/Ids/qxText.h"

#include <cstdint>
#include <initializer_list>
#include <span>

// What the matching pair and the word bank share: the named colour lists and the fill rule of their
// shapes, the outlines they draw, the "_SelectedItem" variable, the pointer, the drag layer move and
// the display-list steps they take on their own shapes.
namespace tapestry::controls {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;

// A default of a colour list: a solid colour, or a top-to-bottom gradient from `top` to `bottom`.
struct ColorDefault {
    const char* name;
    uint32_t top;
    uint32_t bottom;
    bool gradient;
};
constexpr ColorDefault solidColor(const char* name, uint32_t color) { return { name, color, color, false }; }
constexpr ColorDefault gradientColor(const char* name, uint32_t top, uint32_t bottom)
{
    return { name, top, bottom, true };
}

// The object's colour list (its `m_listColors`, given as its slot) made anew: a fill per named colour
// of the data's colour records (a later name replaces an earlier one), then the defaults for every
// name of the table without one.
void buildColorList(MethodEnv* env, BaseObject* self, Atom* list, Atom colors, std::span<const ColorDefault> defaults);
// The fill stored under `name` in a colour list, or null.
Atom namedFill(MethodEnv* env, Atom list, const char* name);
// The colour `name` of a colour table (a plain object of the data's colour names), undefined when
// the table has none of that name or there is no table.
inline Atom tableColour(MethodEnv* env, Atom table, const char* name)
{
    return kit::isNothing(table) ? mvmplus::undefinedAtom : kit::dynamicProperty(env, table, name);
}

struct PathPoint {
    double x;
    double y;
};
// One filled path: no line, the fill begun over the box (a gradient for several colours, else the
// first colour and alpha), a move to the first point and lines through the rest, then endFill.
void fillPath(MethodEnv* env, Atom g, Atom fill, double x, double y, double width, double height,
    std::initializer_list<PathPoint> points);
// The art library's dotted line (`qxArt.DrawDottedLine`).
void dottedLine(MethodEnv* env, Atom g, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Atom fill);

// A text property (its id, its connect data) of the item an area holds; empty when it holds none.
template <class Property> mvmplus::String* heldItemText(MethodEnv* env, Atom item, const Property& property)
{
    return kit::newText(
        env, stageobjects::present(item) ? stageobjects::textOf(env, kit::get(env, property, item)) : u"");
}

Atom newShape(MethodEnv* env);
Atom graphicsOf(MethodEnv* env, Atom display);
void clearGraphics(MethodEnv* env, Atom display);

// The object's number variable "_SelectedItem" (initial -1, resumable), made in its variable manager
// (the manager made first when the object has none).
void createSelectedItem(MethodEnv* env, BaseObject* self);
int32_t selectedItem(MethodEnv* env, BaseObject* self);
void setSelectedItem(MethodEnv* env, BaseObject* self, int32_t value);

// The pointer in `display`'s coordinates.
Atom pointerIn(MethodEnv* env, Atom display);
double pointX(MethodEnv* env, Atom point);
double pointY(MethodEnv* env, Atom point);
Atom stageOf(MethodEnv* env, Atom display);
// Whether the display object has a display parent.
bool isShown(MethodEnv* env, Atom display);
void removeFromParent(MethodEnv* env, Atom display);
// Whether `child` is a child of `container`, and its index there.
bool isChildOf(MethodEnv* env, Atom container, Atom child);
int32_t childIndex(MethodEnv* env, Atom container, Atom child);
bool hitsObject(MethodEnv* env, Atom a, Atom b);
// Whether the pointer, in stage coordinates, lies on the drawn shape of `display` (false off stage).
bool pointerOnShape(MethodEnv* env, Atom display);

// The accessors the two styles' drop areas share: the object type, the base's with the area's own
// kind appended ("/smoothmatchdroparea"), and the held item's (an `Item`'s) id and connect data.
// Expanded where the area's generated ids and slots are known.
#define TAPESTRY_DROP_AREA_ACCESSORS(Class, Item, kind)                                                                \
    String* Class##_ObjectType_get(SpriteObject* self, MethodEnv* env)                                                 \
    {                                                                                                                  \
        Atom base = tapestry::kit::getSuper(env, Member::qxText_ObjectType, self);                                     \
        return tapestry::kit::newText(env, tapestry::stageobjects::textOf(env, base) + u"/" kind);                     \
    }                                                                                                                  \
    String* Class##_SelectedId_get(SpriteObject* self, MethodEnv* env)                                                 \
    {                                                                                                                  \
        return tapestry::controls::heldItemText(env,                                                                   \
            tapestry::kit::slots<Class##InstanceSlots>(env, self)->m_spCurrentDragItem, Member::qxObjectSprite_Id);    \
    }                                                                                                                  \
    String* Class##_DragConnectData_get(SpriteObject* self, MethodEnv* env)                                            \
    {                                                                                                                  \
        return tapestry::controls::heldItemText(env,                                                                   \
            tapestry::kit::slots<Class##InstanceSlots>(env, self)->m_spCurrentDragItem, Member::Item##_ConnectData);   \
    }

// The start of a drag of a drag-and-drop item: the grab offset from the pointer, the drag flags and
// the container the item came from (kept from its first drag on).
// The container is the item's own `m_spObjectContainer`, given as its slot.
void beginItemDrag(MethodEnv* env, BaseObject* self, Atom* container);
// The item moved into its slide's drag layer with its place on screen kept.
void moveToDragLayer(MethodEnv* env, BaseObject* self);
// The start of a hover update: false when the item is not dragged and the update is not forced;
// otherwise the item takes its place from the pointer and its grab offset, and true.
bool followPointerWhileDragged(MethodEnv* env, BaseObject* self, bool force);
// "qx_drag_mousemove" with the pointer in stage coordinates, or "qx_drag_end" without a point.
void dispatchDragEvent(MethodEnv* env, BaseObject* self, bool end);
// The end of an item's drag, up to where the item is dropped: false when it was not dragged;
// otherwise the drag flag is cleared and the per-frame listener removed, the hover is brought up to
// date once more (a forced `UpdateDragHover`), "qx_drag_end" and then the item's "ondragend" go
// out, and true.
bool endItemDrag(MethodEnv* env, BaseObject* self);
// The text margins (top, bottom, left, right) of a text object.
void setMargins(MethodEnv* env, BaseObject* self, int32_t top, int32_t bottom, int32_t left, int32_t right);
// The object listens to its own "onrollout" and "onrollover" with its `OnRollout` and `OnRollover`
// (each read as a method of the object, bound afresh).
template <class Method>
void listenToRolls(MethodEnv* env, BaseObject* self, const Method& onRollout, const Method& onRollover)
{
    Atom me = self->toAtom();
    kit::call(env, mvmplus::api::Member::EventDispatcher_addEventListener, me, kit::textAtom(env, "onrollout"),
        kit::boundMethod(env, self, mvmplus::undefinedAtom, onRollout));
    kit::call(env, mvmplus::api::Member::EventDispatcher_addEventListener, me, kit::textAtom(env, "onrollover"),
        kit::boundMethod(env, self, mvmplus::undefinedAtom, onRollover));
}
// The five internal-handling flags set, so the object hears press, release and rolls on its own.
void handleMouseInternally(MethodEnv* env, BaseObject* self);
// The slide's objects whose type string contains `type`.
Atom slideObjectsOfType(MethodEnv* env, BaseObject* self, const char* type);

} // namespace tapestry::controls
