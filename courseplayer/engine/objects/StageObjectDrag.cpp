// qxStageObject as a drag item: a press arms the drag and the first move starts it; the item rides
// on its slide's drag layer and follows the pointer, the target under it is chosen once a frame by
// the overlap of drop zones, and the release hands it to an accepting target or back to a
// container. The drop zones (the click areas drawn into invisible bitmaps, a target's cut by the
// objects above it), the collision tests between them and the object's collision triggers.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/BitmapObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace so = tapestry::stageobjects;
using so::present;
using tapestry::SpriteObject;

constexpr double kDragPi = 3.141592653589793;

// The group class is found by its engine role. A drag item that is not enabled itself uses this
// test to pass a press or release on to its group.
bool dragInGroup(MethodEnv* env, Atom container)
{
    return kit::isInstanceOf(env, container, tapestry::course::classFor(tapestry::course::EngineRole::ObjectGroup));
}

// Null while the object is not in the display list, since a display object has a stage only there.
Atom dragStage(MethodEnv* env, SpriteObject* self)
{
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    return present(stage) ? stage : nullObjectAtom;
}

Atom dragPoint(MethodEnv* env, double x, double y)
{
    return kit::construct(env, api::Type::Point, kit::num(env, x), kit::num(env, y));
}

// A number of a point or rectangle (its field), or of a display object (its getter).
template <class S, class T> double dragNumber(MethodEnv* env, Atom object, T S::*field, const char* name)
{
    return kit::toNumber(kit::fieldOf(env, object, field, name));
}
template <class Property> double dragNumber(MethodEnv* env, Atom object, const Property& property)
{
    return kit::toNumber(kit::get(env, property, object));
}

// The pointer in the coordinates of the object's display parent (the object's own when it has none).
Atom dragPointer(MethodEnv* env, SpriteObject* self)
{
    Atom parent = so::displayParent(env, self);
    return kit::callStatic(env, Member::qxUtils_static_GetMousePos, present(parent) ? parent : self->toAtom());
}

// CheckDragOver gets no target as an argument, so callers must have m_oDragOver in the right state
// before asking.
bool dragOverMatches(MethodEnv* env, SpriteObject* self)
{
    return atomToBoolean(kit::call(env, Member::qxStageObject_CheckDragOver, self->toAtom()));
}

// Whether a key of the item's set is held, with a value, by the target's set.
bool dragSharesKey(MethodEnv* env, Atom mine, Atom theirs)
{
    if (!present(mine) || !present(theirs))
        return false;
    // One common key is enough. With {a, b} on the item and {b, c} on the target, b decides; a key
    // the target lists with an absent value does not count.
    for (Atom key : kit::keysOf(env, mine)) {
        String* name = atomToString(env->core(), key);
        if (kit::hasDynamicProperty(env, theirs, name) && present(kit::dynamicProperty(env, theirs, name)))
            return true;
    }
    return false;
}

// The possible targets as the slide reports them now, gathered into a vector before any caller
// loops over them. An object without a slide has none. The list may contain the item itself, which
// CheckDropCollision rules out.
std::vector<Atom> dragCandidates(MethodEnv* env, SpriteObject* self)
{
    std::vector<Atom> out;
    Atom slide = so::fields(env, self)->m_oSlideOwner;
    if (!present(slide))
        return out;
    Atom list
        = kit::call(env, Member::qxSlideBase_GetDragOverTargets, slide, so::fields(env, self)->m_listDragCompleteIds);
    uint32_t count = present(list) ? kit::lengthOf(env, list) : 0;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(kit::itemOf(env, list, i));
    return out;
}

// Both listeners sit on the stage, not on the object, so a move or release outside its area is
// heard too. They are switched on and off as a pair: whichever event comes first must also remove
// the other.
void dragListen(MethodEnv* env, SpriteObject* self, bool on)
{
    Atom stage = dragStage(env, self);
    if (on) {
        so::listenOn(env, self, stage, "mouseMove", Member::qxStageObject_InitObjectDrag);
        so::listenOn(env, self, stage, "mouseUp", Member::qxStageObject_StopCheckDrag);
    } else {
        so::stopListening(env, self, stage, "mouseMove", Member::qxStageObject_InitObjectDrag);
        so::stopListening(env, self, stage, "mouseUp", Member::qxStageObject_StopCheckDrag);
    }
}

// The point (x, y) of `from`'s coordinates in `to`'s.
Atom dragMoved(MethodEnv* env, Atom from, Atom to, double x, double y)
{
    // Goes through stage coordinates, so it works between any two display objects, whatever their
    // parents' positions and scales.
    Atom global = kit::call(env, api::Member::DisplayObject_localToGlobal, from, dragPoint(env, x, y));
    return kit::call(env, api::Member::DisplayObject_globalToLocal, to, global);
}

// Written through the x and y of qxStageObject, not those of the plain display object, so the
// object's own setters run.
void dragSetPosition(MethodEnv* env, SpriteObject* self, Atom point)
{
    kit::set(env, Member::qxStageObject_x, self->toAtom(),
        kit::fieldOf(env, point, TAPESTRY_SLOT(api::PointInstanceSlots, x)));
    kit::set(env, Member::qxStageObject_y, self->toAtom(),
        kit::fieldOf(env, point, TAPESTRY_SLOT(api::PointInstanceSlots, y)));
}

// Back into its container after a release over no target, kept inside the container's size.
void dragKeepInside(MethodEnv* env, SpriteObject* self)
{
    // The object parent is the container in the course's structure, the display parent the one it
    // is drawn in. The size comes from the first and the bounds are measured in the second, so
    // both are needed.
    Atom container = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent;
    Atom parent = so::displayParent(env, self);
    if (!present(container) || !present(parent))
        return;
    Atom rect = kit::call(env, Member::qxIObjectContainer_GetRect, container);
    if (!present(rect))
        return;
    double width = dragNumber(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, width));
    double height = dragNumber(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, height));
    // A scroll area is measured by its ContentHeight, not by its rect's height, so an item may be
    // dropped further down in the scrolled content.
    if (kit::isInstanceOf(env, container, tapestry::course::classFor(tapestry::course::EngineRole::ScrollArea)))
        height = kit::toNumber(kit::getAbove(env, container, "ContentHeight"));
    Atom me = self->toAtom();
    Atom b = kit::call(env, api::Member::DisplayObject_getBounds, me, parent);
    double bx = dragNumber(env, b, TAPESTRY_SLOT(api::RectangleInstanceSlots, x)),
           by = dragNumber(env, b, TAPESTRY_SLOT(api::RectangleInstanceSlots, y));
    double bw = dragNumber(env, b, TAPESTRY_SLOT(api::RectangleInstanceSlots, width)),
           bh = dragNumber(env, b, TAPESTRY_SLOT(api::RectangleInstanceSlots, height));
    double x = dragNumber(env, me, api::Member::DisplayObject_x), y = dragNumber(env, me, api::Member::DisplayObject_y);
    // bx - x is the distance from the object's origin to its left edge, which need not be 0. With
    // width 300, x 290, bx 280 and bw 50, the right edge is at 330; x becomes 300 - 50 + 10 = 260
    // and the edge lands on 300.
    if (bx + bw > width)
        kit::set(env, Member::qxStageObject_x, me, kit::num(env, width - bw - (bx - x)));
    if (by + bh > height)
        kit::set(env, Member::qxStageObject_y, me, kit::num(env, height - bh - (by - y)));
    // Comes last and so wins for an object wider than its container: with width 300, bw 400 and x
    // = bx = 10, the step above gives -100 and this one sets 0. It tests the origin, not the left
    // edge of the bounds.
    if (dragNumber(env, me, api::Member::DisplayObject_x) < 0)
        kit::set(env, Member::qxStageObject_x, me, kit::num(env, 0));
    if (dragNumber(env, me, api::Member::DisplayObject_y) < 0)
        kit::set(env, Member::qxStageObject_y, me, kit::num(env, 0));
}

} // namespace

// ---- arming and the start ----

// A press on a drag item arms it: the first move starts the drag, a release without one disarms.
// A member of a draggable group drags the group.
void qxStageObject_CheckObjectDrag(SpriteObject* self, MethodEnv* env)
{
    // A disabled item passes the press to its group, which runs this same method and may pass it
    // on again when it lies in a group itself. Outside a group the press does nothing.
    if (!so::fields(env, self)->m_bDragEnabled) {
        Atom container = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent;
        if (dragInGroup(env, container))
            kit::call(env, Member::qxStageObject_CheckObjectDrag, container);
        return;
    }
    Atom pointer = dragPointer(env, self);
    Atom me = self->toAtom();
    // The grip: how far the pointer is from the object's origin. With the pointer at 130 and x at
    // 100 it is 30, and a pointer at 150 later puts the object at 120. It is kept as a whole
    // number.
    so::fields(env, self)->m_nDragStartX
        = doubleToInt32(dragNumber(env, pointer, TAPESTRY_SLOT(api::PointInstanceSlots, x))
            - dragNumber(env, me, api::Member::DisplayObject_x));
    so::fields(env, self)->m_nDragStartY
        = doubleToInt32(dragNumber(env, pointer, TAPESTRY_SLOT(api::PointInstanceSlots, y))
            - dragNumber(env, me, api::Member::DisplayObject_y));
    dragListen(env, self, true);
}

// The first move after the press. Listening stops before the drag starts, so further moves do not
// arrive here and the release no longer counts as a press without a drag.
void qxStageObject_InitObjectDrag(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    dragListen(env, self, false);
    kit::call(env, Member::qxStageObject_StartObjectDrag, self->toAtom());
}

// The release came before any move: the item is disarmed, and nothing else has to be undone
// because no zone has been built yet.
void qxStageObject_StopCheckDrag(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    dragListen(env, self, false);
}

// Builds the zones, lifts the item onto the drag layer, separates it from the target it was
// connected to, and makes a first hover evaluation. StopObjectDrag undoes these steps on release.
void qxStageObject_StartObjectDrag(SpriteObject* self, MethodEnv* env)
{
    if (so::fields(env, self)->m_bDragging)
        return;
    Atom me = self->toAtom();
    // The item's own zone is built uncut, as it will lie above the others while dragged; the
    // candidates' zones are cut by what covers them.
    kit::call(env, Member::qxStageObject_BuildDragDropZone, me, trueAtom);
    kit::call(env, Member::qxStageObject_CreateDropZones, me);
    so::fields(env, self)->m_bDragging = true;
    kit::statics<qxUtilsClassSlots>(env)->Dragging = true;
    Atom slide = so::fields(env, self)->m_oSlideOwner;
    Atom layer = present(slide) ? kit::call(env, Member::qxSlideBase_GetDragLayer, slide) : nullObjectAtom;
    Atom parent = so::displayParent(env, self);
    if (present(layer) && present(parent)) {
        // Worked out while the item is still in its old parent. After addChild its display parent
        // is the layer, and the old coordinates could no longer be converted.
        Atom at = dragMoved(env, parent, layer, dragNumber(env, me, api::Member::DisplayObject_x),
            dragNumber(env, me, api::Member::DisplayObject_y));
        dragSetPosition(env, self, at);
        // Adding a display object to a new container also takes it out of the old one, so no
        // removal is needed.
        kit::call(env, api::Member::DisplayObjectContainer_addChild, layer, me);
    }
    // Evaluated by frame and not by mouse event, so several moves within one frame cost one round
    // of collision tests.
    so::listenOn(env, self, dragStage(env, self), "enterFrame", Member::qxStageObject_UpdateDragHover);
    Atom connected = so::fields(env, self)->m_oDragConnected;
    if (present(connected)) {
        // The old target is remembered in m_oDragLastConnected for the length of the drag, and
        // m_oDragConnected is cleared before the trigger, so "ondragdisconnect" actions find the
        // item already free.
        kit::storeCoerced(self, &so::fields(env, self)->m_oDragLastConnected, connected);
        kit::call(env, Member::qxStageObject_DropDragDisconnect, connected, me);
        kit::storeAtom(self, &so::fields(env, self)->m_oDragConnected, nullObjectAtom);
        so::dispatchAction(env, self, "ondragdisconnect");
    }
    // No target is hovered yet. A leftover from an earlier drag would otherwise receive a
    // DropDragOut it has no part in.
    kit::storeAtom(self, &so::fields(env, self)->m_oDragOver, nullObjectAtom);
    so::dispatchAction(env, self, "ondragstart");
    // Places the item and finds a first target at once, without waiting for the next frame. It
    // comes after "ondragstart", so a hover trigger follows the start.
    kit::call(env, Member::qxStageObject_UpdateDragHover, me, nullObjectAtom, falseAtom);
}

// ---- the hover evaluation ----

// Once a frame while dragging: the item follows the pointer and the candidate it overlaps most (the
// earlier of equals) becomes the target it is over. An unmoved pointer changes nothing.
void qxStageObject_UpdateDragHover(SpriteObject* self, tapestry::EventObject*, bool force, MethodEnv* env)
{
    // StopObjectDrag clears m_bDragging and then calls with force, so the last pointer position is
    // still evaluated. A frame event outside a drag ends here.
    if (!so::fields(env, self)->m_bDragging && !force)
        return;
    Atom me = self->toAtom();
    // Relative to the current display parent, which is the drag layer once the item has been
    // lifted, so the result can be used directly as a position there.
    Atom pointer = dragPointer(env, self);
    double px = dragNumber(env, pointer, TAPESTRY_SLOT(api::PointInstanceSlots, x)),
           py = dragNumber(env, pointer, TAPESTRY_SLOT(api::PointInstanceSlots, y));
    Atom last = kit::A(so::fields(env, self)->m_ptLastDragPos);
    if (present(last) && dragNumber(env, last, TAPESTRY_SLOT(api::PointInstanceSlots, x)) == px
        && dragNumber(env, last, TAPESTRY_SLOT(api::PointInstanceSlots, y)) == py)
        return;
    kit::store(self, &so::fields(env, self)->m_ptLastDragPos, pointer);
    // The inverse of the grip taken on the press: the point of the item that was gripped stays
    // under the pointer.
    kit::set(env, Member::qxStageObject_x, me, kit::num(env, px - so::fields(env, self)->m_nDragStartX));
    kit::set(env, Member::qxStageObject_y, me, kit::num(env, py - so::fields(env, self)->m_nDragStartY));
    Atom best = nullObjectAtom;
    // Starting at 0 with a strict comparison means that a candidate without overlap is not chosen,
    // and that of overlaps 40, 75 and 75 the second wins.
    int32_t bestArea = 0;
    for (Atom candidate : dragCandidates(env, self)) {
        int32_t area = atomToInt32(kit::call(env, Member::qxStageObject_CheckDropCollision, me, candidate));
        if (area > bestArea) {
            bestArea = area;
            best = candidate;
        }
    }
    Atom over = so::fields(env, self)->m_oDragOver;
    if (present(best)) {
        // Called on the best target at each evaluation, even when it is the one already hovered,
        // because the item may have moved within it.
        kit::call(env, Member::qxStageObject_DropDragAdjustConnected, best, me);
        if (best != over) {
            if (present(over)) {
                // Asked while m_oDragOver still holds the target being left. The new target is
                // stored after this and before the check for "ondragover", so each check meets its
                // own target.
                if (dragOverMatches(env, self))
                    so::dispatchAction(env, self, "ondragout");
                kit::call(env, Member::qxStageObject_DropDragOut, over);
            }
            kit::storeCoerced(self, &so::fields(env, self)->m_oDragOver, best);
            if (dragOverMatches(env, self))
                so::dispatchAction(env, self, "ondragover");
            // Told regardless of dragOverMatches: that check governs the item's triggers, not
            // whether the target learns of the item.
            kit::call(env, Member::qxStageObject_DropDragOver, best, me);
        }
    } else if (present(over)) {
        // No candidate overlaps any more: the old target is left in the same order as above, and
        // m_oDragOver is cleared last, after the check that may need it.
        if (dragOverMatches(env, self))
            so::dispatchAction(env, self, "ondragout");
        kit::call(env, Member::qxStageObject_DropDragOut, over);
        kit::storeAtom(self, &so::fields(env, self)->m_oDragOver, nullObjectAtom);
    }
}

// ---- the release ----

void qxStageObject_StopObjectDrag(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    // Mirrors CheckObjectDrag: when the press armed the group, the release has to reach the group
    // as well.
    if (!so::fields(env, self)->m_bDragEnabled) {
        Atom container = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent;
        if (dragInGroup(env, container))
            kit::call(env, Member::qxStageObject_StopObjectDrag, container);
        return;
    }
    if (so::fields(env, self)->m_bDragging) {
        // Cleared first, so a release that arrives again while triggers run does not go through
        // the drop a second time.
        so::fields(env, self)->m_bDragging = false;
        so::stopListening(env, self, dragStage(env, self), "enterFrame", Member::qxStageObject_UpdateDragHover);
        // Brings the item and its target up to the release point, which may differ from the last
        // frame's. It needs the drop zones, so they are destroyed at the very end.
        kit::call(env, Member::qxStageObject_UpdateDragHover, me, nullObjectAtom, trueAtom);

        Atom over = so::fields(env, self)->m_oDragOver;
        if (present(over)) {
            // Being hovered is not enough: the target must accept drops and share a key with the
            // item. Otherwise it is left like any other target, and the release continues as one
            // over no target.
            bool accepted = atomToBoolean(kit::get(env, Member::qxStageObject_DropEnabled, over))
                && dragSharesKey(env, so::fields(env, self)->m_listDragDropIds,
                    kit::get(env, Member::qxStageObject_DragDropIds, over));
            if (!accepted) {
                so::dispatchAction(env, self, "ondragout");
                kit::call(env, Member::qxStageObject_DropDragOut, over);
                kit::storeAtom(self, &so::fields(env, self)->m_oDragOver, nullObjectAtom);
                over = nullObjectAtom;
            }
        }
        Atom layer = so::displayParent(env, self);
        // The place on the screen, taken while the item is still on the drag layer. AddToStage
        // below changes the display parent, and this point is what keeps the item from jumping.
        Atom global = present(layer) ? kit::call(env, api::Member::DisplayObject_localToGlobal, layer,
                          dragPoint(env, dragNumber(env, me, api::Member::DisplayObject_x),
                              dragNumber(env, me, api::Member::DisplayObject_y)))
                                     : nullObjectAtom;
        // Asks for the display parent again at each call, because it is meant to run after
        // AddToStage. With no parent or no saved point the position stays as it is.
        auto placeAt = [&]() {
            Atom parent = so::displayParent(env, self);
            if (present(parent) && present(global))
                dragSetPosition(env, self, kit::call(env, api::Member::DisplayObject_globalToLocal, parent, global));
        };
        if (present(over)) {
            // The item moves into the container that holds the target, not into the target itself,
            // so the two become neighbours there.
            Atom container = kit::get(env, Member::qxIObject_ObjectParent, over);
            kit::storeCoerced(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent, container);
            // Set before AddToStage, so the container does not meet the depth the item had in its
            // former container.
            so::fields(env, self)->m_nDepth = -1;
            if (present(container))
                kit::call(env, Member::qxIObjectContainer_AddToStage, container, me);
            placeAt();
        } else {
            Atom initial = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oInitParent;
            Atom slide = so::fields(env, self)->m_oSlideOwner;
            // An item from an inner container goes back there if it still touches it and otherwise
            // to the slide; hitTestObject compares bounding boxes, so touching at a corner is
            // enough. Items that began on the slide or return by themselves keep the parent they
            // have.
            if (initial != slide && !so::fields(env, self)->m_bDragReturn) {
                bool back = present(initial)
                    && atomToBoolean(kit::call(env, api::Member::DisplayObject_hitTestObject, initial, me));
                kit::storeCoerced(
                    self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent, back ? initial : slide);
            }
            Atom container = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent;
            if (present(container))
                kit::call(env, Member::qxIObjectContainer_AddToStage, container, me);
            placeAt();
            // After placeAt, since it corrects the position in the new parent's coordinates. A
            // drop on a target is not corrected this way.
            dragKeepInside(env, self);
        }
        if (present(over)) {
            if (so::fields(env, self)->m_oDragConnected != so::fields(env, self)->m_oDragLastConnected)
                so::fields(env, self)->m_nStackRandomQuadrant = -1;
            kit::storeCoerced(self, &so::fields(env, self)->m_oDragConnected, over);
            // m_oDragConnected is stored before the target is told, and the triggers follow last,
            // so their actions find the connection complete on both sides.
            kit::call(env, Member::qxStageObject_DropDragConnect, over, me);
            so::dispatchAction(env, self, "ondragend");
            so::dispatchAction(env, self, "ondragconnect");
        } else {
            if (so::fields(env, self)->m_bDragReturn) {
                so::fields(env, self)->m_nStackRandomQuadrant = -1;
                auto f = tapestry::engine::spriteFields(self, env);
                // Overrides the place just set: a returning item goes to its stored shuffle
                // position with its current scale and rotation. The scale fields are fractions
                // already, so nothing is divided here.
                kit::callWithFrame(env, Member::qxSprite_OffsetCenter, me,
                    kit::Ai(env, so::fields(env, self)->m_nShuffleXPos),
                    kit::Ai(env, so::fields(env, self)->m_nShuffleYPos), kit::num(env, f->m_nXScale),
                    kit::num(env, f->m_nYScale), kit::num(env, f->m_nRotation), trueAtom);
            } else {
                // An item that stays where it was dropped goes on top of its neighbours; one that
                // returns keeps its place in the order.
                kit::call(env, Member::qxStageObject_BringToFront, me);
                so::fields(env, self)->m_nStackRandomQuadrant = -1;
            }
            so::dispatchAction(env, self, "ondragend");
        }
        // Needed only between the start and the end of one drag, so the next drag begins without
        // it.
        kit::storeAtom(self, &so::fields(env, self)->m_oDragLastConnected, nullObjectAtom);
    }
    // Runs for a release without a drag as well. That is harmless, since KillDropZone accepts an
    // object that has no zone.
    kit::call(env, Member::qxStageObject_DestroyDropZones, me, falseAtom);
}

// ---- drop zones ----

// The click areas drawn into an invisible bitmap (covered pixels black at alpha 1, a border of one
// pixel) that rides on the object; a target's zone leaves out what the objects above it cover. A
// zone the bitmap limits would refuse stays empty, with a trace, so a drag never raises here.
void qxStageObject_BuildDragDropZone(SpriteObject* self, bool own, MethodEnv* env)
{
    Atom me = self->toAtom();
    auto newBitmap = [&](Atom data) {
        return kit::construct(env, api::Type::Bitmap, data, kit::textAtom(env, "auto"), falseAtom);
    };
    // An empty bitmap is stored first, so each early return below leaves a zone that exists but
    // covers nothing. It is not added to the display list.
    kit::store(self, &so::fields(env, self)->m_bitDropZone, newBitmap(nullObjectAtom));
    // Multipliers of 0 drop the areas' own colours, and the single offset of 1 sets the alpha to 1
    // of 255: too faint to see, yet different from the 0 of uncovered pixels.
    Atom ct = kit::construct(env, api::Type::ColorTransform, kit::num(env, 0), kit::num(env, 0), kit::num(env, 0),
        kit::num(env, 0), kit::num(env, 0), kit::num(env, 0), kit::num(env, 0), kit::num(env, 1));
    Atom areas = kit::call(env, Member::qxStageObject_GetClickAreas, me);
    std::vector<std::pair<Atom, Atom>> sized; // (area, its bounds in the object's coordinates)
    uint32_t count = present(areas) ? kit::lengthOf(env, areas) : 0;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom area = kit::itemOf(env, areas, i);
        if (!present(area))
            continue;
        Atom r = kit::call(env, api::Member::DisplayObject_getBounds, area, me);
        double w = dragNumber(env, r, TAPESTRY_SLOT(api::RectangleInstanceSlots, width)),
               h = dragNumber(env, r, TAPESTRY_SLOT(api::RectangleInstanceSlots, height));
        // Written as a negated test so that a size that is not a number is skipped along with zero
        // and negative ones. Such an area must not stretch the box.
        if (!(w > 0 && h > 0))
            continue;
        double x = dragNumber(env, r, TAPESTRY_SLOT(api::RectangleInstanceSlots, x)),
               y = dragNumber(env, r, TAPESTRY_SLOT(api::RectangleInstanceSlots, y));
        // The first area sets the box outright. Starting from 0 would be wrong for areas left of
        // the origin: one from -50 to -20 must give a right edge of -20, not 0.
        if (sized.empty()) {
            left = x;
            top = y;
            right = x + w;
            bottom = y + h;
        } else {
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + w);
            bottom = std::max(bottom, y + h);
        }
        sized.push_back({ area, r });
    }
    if (sized.empty())
        return;
    // The zone reaches back to the object's origin when the areas lie right of or below it.
    double ox = left, oy = top;
    // With one area from 10 to 50, left becomes 0 and the width 50, not 40. With an area from -20
    // to 30, left stays -20 and the width is 50 as well.
    if (left > 0) {
        ox = 0;
        left = 0;
    }
    if (top > 0) {
        oy = 0;
        top = 0;
    }
    double width = right - left, height = bottom - top;
    // Rounded up, plus one pixel of border on either side: a width of 40.3 gives 41 + 2 = 43. The
    // later shifts by 1 in the matrices and in the zone's position belong to this border.
    double pixelsWide = std::ceil(width) + 2, pixelsHigh = std::ceil(height) + 2;
    if (!atomToBoolean(kit::callStatic(
            env, Member::qxUtils_static_isValidBitmapSize, kit::num(env, pixelsWide), kit::num(env, pixelsHigh)))) {
        so::traceWithId(env, self, u"WARNING: The drop zone is too large for a bitmap and stays empty: ");
        return;
    }
    // Transparent and filled with 0, so a pixel no area reaches has alpha 0.
    Atom data = kit::construct(env, api::Type::BitmapData, kit::Ai(env, doubleToInt32(pixelsWide)),
        kit::Ai(env, doubleToInt32(pixelsHigh)), trueAtom, kit::Ai(env, 0));
    for (auto& [area, r] : sized) {
        // Shift without scaling, from the object's coordinates into the bitmap's. For an area at
        // 10 with left 0 it is 11, and as the zone is placed at -1, bitmap column 11 lies on the
        // object's 10 again.
        Atom matrix = kit::construct(env, api::Type::Matrix, kit::num(env, 1), kit::num(env, 0), kit::num(env, 0),
            kit::num(env, 1),
            kit::num(env, dragNumber(env, r, TAPESTRY_SLOT(api::RectangleInstanceSlots, x)) - left + 1),
            kit::num(env, dragNumber(env, r, TAPESTRY_SLOT(api::RectangleInstanceSlots, y)) - top + 1));
        kit::call(env, api::Member::BitmapData_draw, data, area, matrix, ct);
    }
    Atom slide = so::fields(env, self)->m_oSlideOwner;
    // Skipped for the dragged item's own zone, and without a slide there is no one to ask for the
    // objects above.
    if (!own && present(slide)) {
        Atom u = kit::construct(env, api::Type::Rectangle, kit::num(env, left), kit::num(env, top),
            kit::num(env, width), kit::num(env, height));
        // The box is passed in the object's own coordinates together with the object, so the slide
        // can relate the two.
        Atom above = kit::call(env, Member::qxSlideBase_GetCollidingObjectsDrop, slide, me, u);
        uint32_t aboveCount = present(above) ? kit::lengthOf(env, above) : 0;
        Atom parent = so::displayParent(env, self);
        // Turns what a cover draws into opaque colour whatever its own alpha was, so faint parts
        // of a cover cut the zone as well.
        Atom erase
            = kit::construct(env, api::Type::ColorTransform, kit::num(env, 0), kit::num(env, 0), kit::num(env, 0),
                kit::num(env, 0), kit::num(env, 255), kit::num(env, 0), kit::num(env, 0), kit::num(env, 255));
        double x = dragNumber(env, me, api::Member::DisplayObject_x),
               y = dragNumber(env, me, api::Member::DisplayObject_y);
        // The object's rotation in radians with the sign reversed, because the zone lies in the
        // object's unrotated coordinates: 90 degrees gives -pi / 2.
        double turn = tapestry::engine::spriteFields(self, env)->m_nRotation * kDragPi / -180;
        // The covers are drawn into a bitmap of their own and every pixel they reach is cleared in
        // the zone: the same cut as drawing them with the "erase" blend, which the bitmap drawing
        // of display objects does not apply.
        Atom covers = aboveCount > 0
            ? kit::construct(env, api::Type::BitmapData, kit::Ai(env, doubleToInt32(pixelsWide)),
                kit::Ai(env, doubleToInt32(pixelsHigh)), trueAtom, kit::Ai(env, 0))
            : nullObjectAtom;
        for (uint32_t i = 0; i < aboveCount; ++i) {
            Atom cover = kit::itemOf(env, above, i);
            if (!present(cover))
                continue;
            // Measured in the parent's coordinates, the same ones as the object's x and y, so that
            // the two can be subtracted below.
            Atom b = kit::call(env, api::Member::DisplayObject_getBounds, cover, present(parent) ? parent : me);
            Atom matrix = kit::construct(env, api::Type::Matrix);
            // With the object at x 100, left -20 and a cover at 120, the shift is 1 - (100 - (120
            // + 20)) = 41. The zone's first column after the border stands for 80 in the parent,
            // and the cover begins 40 further right.
            kit::call(env, api::Member::Matrix_translate, matrix,
                kit::num(env, 1 - (x - (dragNumber(env, b, TAPESTRY_SLOT(api::RectangleInstanceSlots, x)) - left))),
                kit::num(env, 1 - (y - (dragNumber(env, b, TAPESTRY_SLOT(api::RectangleInstanceSlots, y)) - top))));
            kit::call(env, api::Member::Matrix_rotate, matrix, kit::num(env, turn));
            kit::call(env, api::Member::BitmapData_draw, covers, cover, matrix, erase);
        }
        if (present(covers)) {
            // The mask leaves just the alpha byte for the comparison: where the covers' alpha is
            // above 0 the zone's pixel is set to 0. With the last argument false, the other pixels
            // of the zone keep their value.
            kit::call(env, api::Member::BitmapData_threshold, data, covers,
                kit::get(env, api::Member::BitmapData_rect, covers), dragPoint(env, 0, 0), kit::textAtom(env, ">"),
                kit::num(env, 0), kit::num(env, 0), kit::num(env, 0xFF000000u), falseAtom);
            // The covers' bitmap serves for this cut alone, so its pixels are released at once and
            // not left to the collector.
            kit::call(env, api::Member::BitmapData_dispose, covers);
        }
    }
    Atom zone = newBitmap(data);
    // The border lies outside the areas' box, hence one pixel further left and up. With ox at -20
    // the zone sits at -21 and its second column falls on -20.
    kit::set(env, api::Member::DisplayObject_x, zone, kit::num(env, ox - 1));
    kit::set(env, api::Member::DisplayObject_y, zone, kit::num(env, oy - 1));
    kit::store(self, &so::fields(env, self)->m_bitDropZone, zone);
    // As a child of the object the zone moves, scales and turns with it, so it need not be rebuilt
    // while the item is dragged.
    kit::call(env, Member::qxSprite_addChild, me, zone);
}

// Gives each possible target its zone, cut by what lies above it. Called once at the start of a
// drag, so the cuts reflect how the objects lay at that moment.
void qxStageObject_CreateDropZones(SpriteObject* self, MethodEnv* env)
{
    for (Atom candidate : dragCandidates(env, self))
        kit::call(env, Member::qxStageObject_BuildDragDropZone, candidate, falseAtom);
}

// The candidates are asked for again from the slide, as no list of built zones is kept. keepOwn
// spares the zone of the object itself.
void qxStageObject_DestroyDropZones(SpriteObject* self, bool keepOwn, MethodEnv* env)
{
    for (Atom candidate : dragCandidates(env, self))
        kit::call(env, Member::qxStageObject_KillDropZone, candidate);
    if (!keepOwn)
        kit::call(env, Member::qxStageObject_KillDropZone, self->toAtom());
}

// Takes the zone off the object and forgets it. It may be called when there is no zone, or when
// the zone was left empty and has no parent to be removed from.
void qxStageObject_KillDropZone(SpriteObject* self, MethodEnv* env)
{
    Atom zone = kit::A(so::fields(env, self)->m_bitDropZone);
    if (present(zone)) {
        Atom parent = kit::get(env, api::Member::DisplayObject_parent, zone);
        if (present(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, zone);
    }
    kit::storeObject(self, &so::fields(env, self)->m_bitDropZone, nullptr);
}

// Hands the item's zone to the candidate, which compares it with its own. The result is 0 for the
// item itself and when either side is missing, so such a candidate cannot become the best one.
int32_t qxStageObject_CheckDropCollision(SpriteObject* self, Atom candidate, MethodEnv* env)
{
    Atom zone = kit::A(so::fields(env, self)->m_bitDropZone);
    if (candidate == self->toAtom() || !present(zone) || !present(candidate))
        return 0;
    return atomToInt32(kit::call(env, Member::qxStageObject_CheckCollision, candidate, zone));
}

// The overlap of the given zone with the object's own; none while a modal layer of its slide is open.
int32_t qxStageObject_CheckCollision(SpriteObject* self, tapestry::BitmapObject* zone, MethodEnv* env)
{
    Atom slide = so::fields(env, self)->m_oSlideOwner;
    // The class is tested first, because the slide owner may be another kind of slide without a
    // modal count.
    if (kit::isInstanceOf(env, slide, ClassNumber::qxSlide)
        && atomToInt32(kit::call(env, Member::qxSlide_GetModalCount, slide)) > 0)
        return 0;
    Atom own = kit::A(so::fields(env, self)->m_bitDropZone);
    if (!present(own) || !zone)
        return 0;
    // The slide's container is given to the test as common ground for the two zones, which belong
    // to different objects. Without a slide container null is passed.
    Atom holder = kit::get(env, Member::qxStageObject_SlideContainer, self->toAtom());
    Atom container
        = present(holder) ? kit::call(env, Member::qxSlideBase_GetContainer, holder, trueAtom) : nullObjectAtom;
    return atomToInt32(
        kit::callStatic(env, Member::qxUtils_static_CollisionTest, container, own, kit::A(zone), trueAtom));
}

// ---- collision triggers ----

void qxStageObject_CreateCollisionEvents(SpriteObject* self, MethodEnv* env)
{
    Atom data = so::record(env, self);
    // Nothing is registered without a record, and in that case the flag stays unset, so a later
    // call can still do the work.
    if (!present(data) || so::fields(env, self)->m_bCollisionCreated)
        return;
    // Set before the registration, so a further call cannot add the same collision sets twice.
    so::fields(env, self)->m_bCollisionCreated = true;
    Atom events = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjectInstanceSlots, events));
    Atom holder = kit::get(env, Member::qxStageObject_SlideContainer, self->toAtom());
    // The holder is asked whether it has AddCollisionSet at all, since other kinds of slide
    // container may lack it.
    if (!present(events) || !present(holder) || !kit::answers(env, Member::qxSlide_AddCollisionSet, holder))
        return;
    // One set is added for each event entry, so an object with two "oncollisionstart" entries and
    // one "oncollisionend" registers three times, the start events first.
    for (const char* name : { "oncollisionstart", "oncollisionend" }) {
        Atom found
            = kit::callStatic(env, Member::qdDataUtils_static_FilterVectorByNodeName, events, kit::textAtom(env, name));
        uint32_t count = present(found) ? kit::lengthOf(env, found) : 0;
        for (uint32_t i = 0; i < count; ++i)
            kit::call(env, Member::qxSlide_AddCollisionSet, holder, self->toAtom(), kit::itemOf(env, found, i));
    }
}

} // namespace mvmplus::courseplayer::compiled
