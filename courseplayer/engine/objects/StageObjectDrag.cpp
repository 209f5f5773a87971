// qxStageObject as a drag item: a press arms the drag and the first move starts it; the item rides
// on its slide's drag layer and follows the pointer, the target under it is chosen once a frame by
// the overlap of drop zones, and the release hands it to an accepting target or back to a
// container. The drop zones (the click areas drawn into invisible bitmaps, a target's cut by the
// objects above it), the collision tests between them and the object's collision triggers.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/BitmapObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::boolField;
using so::present;
using tapestry::SpriteObject;

constexpr double kDragPi = 3.141592653589793;

bool dragInGroup(MethodEnv* env, Atom container)
{
    return rt::isInstanceOf(env, container, tapestry::course::classFor(tapestry::course::EngineRole::ObjectGroup));
}

Atom dragStage(MethodEnv* env, SpriteObject* self)
{
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    return present(stage) ? stage : nullObjectAtom;
}

Atom dragGeom(MethodEnv* env, const char* name, std::initializer_list<Atom> arguments)
{
    Atom cls = rt::definition(env, "lumen.geom", name);
    return rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), arguments);
}

Atom dragPoint(MethodEnv* env, double x, double y)
{
    return dragGeom(env, "Point", { rt::num(env, x), rt::num(env, y) });
}

double dragNumber(MethodEnv* env, Atom object, const char* name)
{
    return rt::toNumber(rt::getProperty(env, object, name));
}

// The pointer in the coordinates of the object's display parent (the object's own when it has none).
Atom dragPointer(MethodEnv* env, SpriteObject* self)
{
    Atom parent = so::displayParent(env, self);
    return rt::callMethod(env, so::utilsClass(env), "GetMousePos", { present(parent) ? parent : self->toAtom() });
}

bool dragOverMatches(MethodEnv* env, SpriteObject* self)
{
    return atomToBoolean(rt::callMethod(env, self->toAtom(), "CheckDragOver"));
}

// Whether a key of the item's set is held, with a value, by the target's set.
bool dragSharesKey(MethodEnv* env, Atom mine, Atom theirs)
{
    if (!present(mine) || !present(theirs))
        return false;
    for (Atom key : rt::keysOf(env, mine)) {
        String* name = atomToString(env->core(), key);
        if (rt::hasPublicMember(env, theirs, name) && present(rt::getPublicMember(env, theirs, name)))
            return true;
    }
    return false;
}

std::vector<Atom> dragCandidates(MethodEnv* env, SpriteObject* self)
{
    std::vector<Atom> out;
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    if (!present(slide))
        return out;
    Atom list = rt::callMethod(env, slide, "GetDragOverTargets", { rt::field(env, self, "m_listDragCompleteIds") });
    uint32_t count = present(list) ? rt::lengthOf(env, list) : 0;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(rt::itemOf(env, list, i));
    return out;
}

void dragListen(MethodEnv* env, SpriteObject* self, bool on)
{
    Atom stage = dragStage(env, self);
    if (on) {
        so::listenOn(env, self, stage, "mouseMove", "InitObjectDrag");
        so::listenOn(env, self, stage, "mouseUp", "StopCheckDrag");
    } else {
        so::stopListening(env, self, stage, "mouseMove", "InitObjectDrag");
        so::stopListening(env, self, stage, "mouseUp", "StopCheckDrag");
    }
}

// The point (x, y) of `from`'s coordinates in `to`'s.
Atom dragMoved(MethodEnv* env, Atom from, Atom to, double x, double y)
{
    Atom global = rt::callMethod(env, from, "localToGlobal", { dragPoint(env, x, y) });
    return rt::callMethod(env, to, "globalToLocal", { global });
}

void dragSetPosition(MethodEnv* env, SpriteObject* self, Atom point)
{
    rt::setProperty(env, self->toAtom(), "x", rt::getProperty(env, point, "x"));
    rt::setProperty(env, self->toAtom(), "y", rt::getProperty(env, point, "y"));
}

// Back into its container after a release over no target, kept inside the container's size.
void dragKeepInside(MethodEnv* env, SpriteObject* self)
{
    Atom container = rt::field(env, self, "m_oObjectParent");
    Atom parent = so::displayParent(env, self);
    if (!present(container) || !present(parent))
        return;
    Atom rect = rt::callMethod(env, container, "GetRect");
    if (!present(rect))
        return;
    double width = dragNumber(env, rect, "width");
    double height = dragNumber(env, rect, "height");
    if (rt::isInstanceOf(env, container, tapestry::course::classFor(tapestry::course::EngineRole::ScrollArea)))
        height = dragNumber(env, container, "ContentHeight");
    Atom me = self->toAtom();
    Atom b = rt::callMethod(env, me, "getBounds", { parent });
    double bx = dragNumber(env, b, "x"), by = dragNumber(env, b, "y");
    double bw = dragNumber(env, b, "width"), bh = dragNumber(env, b, "height");
    double x = dragNumber(env, me, "x"), y = dragNumber(env, me, "y");
    if (bx + bw > width)
        rt::setProperty(env, me, "x", rt::num(env, width - bw - (bx - x)));
    if (by + bh > height)
        rt::setProperty(env, me, "y", rt::num(env, height - bh - (by - y)));
    if (dragNumber(env, me, "x") < 0)
        rt::setProperty(env, me, "x", rt::num(env, 0));
    if (dragNumber(env, me, "y") < 0)
        rt::setProperty(env, me, "y", rt::num(env, 0));
}

} // namespace

// ---- arming and the start ----

// A press on a drag item arms it: the first move starts the drag, a release without one disarms.
// A member of a draggable group drags the group.
void qxStageObject_CheckObjectDrag(SpriteObject* self, MethodEnv* env)
{
    if (!boolField(env, self, "m_bDragEnabled")) {
        Atom container = rt::field(env, self, "m_oObjectParent");
        if (dragInGroup(env, container))
            rt::callMethod(env, container, "CheckObjectDrag");
        return;
    }
    Atom pointer = dragPointer(env, self);
    Atom me = self->toAtom();
    so::setInt(env, self, "m_nDragStartX", doubleToInt32(dragNumber(env, pointer, "x") - dragNumber(env, me, "x")));
    so::setInt(env, self, "m_nDragStartY", doubleToInt32(dragNumber(env, pointer, "y") - dragNumber(env, me, "y")));
    dragListen(env, self, true);
}

void qxStageObject_InitObjectDrag(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    dragListen(env, self, false);
    rt::callMethod(env, self->toAtom(), "StartObjectDrag");
}

void qxStageObject_StopCheckDrag(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    dragListen(env, self, false);
}

void qxStageObject_StartObjectDrag(SpriteObject* self, MethodEnv* env)
{
    if (boolField(env, self, "m_bDragging"))
        return;
    Atom me = self->toAtom();
    rt::callMethod(env, me, "BuildDragDropZone", { trueAtom });
    rt::callMethod(env, me, "CreateDropZones");
    so::setBool(env, self, "m_bDragging", true);
    rt::setProperty(env, so::utilsClass(env), "Dragging", trueAtom);
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    Atom layer = present(slide) ? rt::callMethod(env, slide, "GetDragLayer") : nullObjectAtom;
    Atom parent = so::displayParent(env, self);
    if (present(layer) && present(parent)) {
        Atom at = dragMoved(env, parent, layer, dragNumber(env, me, "x"), dragNumber(env, me, "y"));
        dragSetPosition(env, self, at);
        rt::callMethod(env, layer, "addChild", { me });
    }
    so::listenOn(env, self, dragStage(env, self), "enterFrame", "UpdateDragHover");
    Atom connected = rt::field(env, self, "m_oDragConnected");
    if (present(connected)) {
        rt::setField(env, self, "m_oDragLastConnected", connected);
        rt::callMethod(env, connected, "DropDragDisconnect", { me });
        rt::setField(env, self, "m_oDragConnected", nullObjectAtom);
        so::dispatchAction(env, self, "ondragdisconnect");
    }
    rt::setField(env, self, "m_oDragOver", nullObjectAtom);
    so::dispatchAction(env, self, "ondragstart");
    rt::callMethod(env, me, "UpdateDragHover", { nullObjectAtom, falseAtom });
}

// ---- the hover evaluation ----

// Once a frame while dragging: the item follows the pointer and the candidate it overlaps most (the
// earlier of equals) becomes the target it is over. An unmoved pointer changes nothing.
void qxStageObject_UpdateDragHover(SpriteObject* self, tapestry::EventObject*, bool force, MethodEnv* env)
{
    if (!boolField(env, self, "m_bDragging") && !force)
        return;
    Atom me = self->toAtom();
    Atom pointer = dragPointer(env, self);
    double px = dragNumber(env, pointer, "x"), py = dragNumber(env, pointer, "y");
    Atom last = rt::field(env, self, "m_ptLastDragPos");
    if (present(last) && dragNumber(env, last, "x") == px && dragNumber(env, last, "y") == py)
        return;
    rt::setField(env, self, "m_ptLastDragPos", pointer);
    rt::setProperty(env, me, "x", rt::num(env, px - so::intField(env, self, "m_nDragStartX")));
    rt::setProperty(env, me, "y", rt::num(env, py - so::intField(env, self, "m_nDragStartY")));
    Atom best = nullObjectAtom;
    int32_t bestArea = 0;
    for (Atom candidate : dragCandidates(env, self)) {
        int32_t area = atomToInt32(rt::callMethod(env, me, "CheckDropCollision", { candidate }));
        if (area > bestArea) {
            bestArea = area;
            best = candidate;
        }
    }
    Atom over = rt::field(env, self, "m_oDragOver");
    if (present(best)) {
        rt::callMethod(env, best, "DropDragAdjustConnected", { me });
        if (best != over) {
            if (present(over)) {
                if (dragOverMatches(env, self))
                    so::dispatchAction(env, self, "ondragout");
                rt::callMethod(env, over, "DropDragOut");
            }
            rt::setField(env, self, "m_oDragOver", best);
            if (dragOverMatches(env, self))
                so::dispatchAction(env, self, "ondragover");
            rt::callMethod(env, best, "DropDragOver", { me });
        }
    } else if (present(over)) {
        if (dragOverMatches(env, self))
            so::dispatchAction(env, self, "ondragout");
        rt::callMethod(env, over, "DropDragOut");
        rt::setField(env, self, "m_oDragOver", nullObjectAtom);
    }
}

// ---- the release ----

void qxStageObject_StopObjectDrag(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!boolField(env, self, "m_bDragEnabled")) {
        Atom container = rt::field(env, self, "m_oObjectParent");
        if (dragInGroup(env, container))
            rt::callMethod(env, container, "StopObjectDrag");
        return;
    }
    if (boolField(env, self, "m_bDragging")) {
        so::setBool(env, self, "m_bDragging", false);
        so::stopListening(env, self, dragStage(env, self), "enterFrame", "UpdateDragHover");
        rt::callMethod(env, me, "UpdateDragHover", { nullObjectAtom, trueAtom });

        Atom over = rt::field(env, self, "m_oDragOver");
        if (present(over)) {
            bool accepted = rt::flag(env, over, "DropEnabled")
                && dragSharesKey(
                    env, rt::field(env, self, "m_listDragDropIds"), rt::getProperty(env, over, "DragDropIds"));
            if (!accepted) {
                so::dispatchAction(env, self, "ondragout");
                rt::callMethod(env, over, "DropDragOut");
                rt::setField(env, self, "m_oDragOver", nullObjectAtom);
                over = nullObjectAtom;
            }
        }
        Atom layer = so::displayParent(env, self);
        Atom global = present(layer) ? rt::callMethod(env, layer, "localToGlobal",
                          { dragPoint(env, dragNumber(env, me, "x"), dragNumber(env, me, "y")) })
                                     : nullObjectAtom;
        auto placeAt = [&]() {
            Atom parent = so::displayParent(env, self);
            if (present(parent) && present(global))
                dragSetPosition(env, self, rt::callMethod(env, parent, "globalToLocal", { global }));
        };
        if (present(over)) {
            Atom container = rt::getProperty(env, over, "ObjectParent");
            rt::setField(env, self, "m_oObjectParent", container);
            so::setInt(env, self, "m_nDepth", -1);
            if (present(container))
                rt::callMethod(env, container, "AddToStage", { me });
            placeAt();
        } else {
            Atom initial = rt::field(env, self, "m_oInitParent");
            Atom slide = rt::field(env, self, "m_oSlideOwner");
            if (initial != slide && !boolField(env, self, "m_bDragReturn")) {
                bool back = present(initial) && atomToBoolean(rt::callMethod(env, initial, "hitTestObject", { me }));
                rt::setField(env, self, "m_oObjectParent", back ? initial : slide);
            }
            Atom container = rt::field(env, self, "m_oObjectParent");
            if (present(container))
                rt::callMethod(env, container, "AddToStage", { me });
            placeAt();
            dragKeepInside(env, self);
        }
        if (present(over)) {
            if (rt::field(env, self, "m_oDragConnected") != rt::field(env, self, "m_oDragLastConnected"))
                so::setInt(env, self, "m_nStackRandomQuadrant", -1);
            rt::setField(env, self, "m_oDragConnected", over);
            rt::callMethod(env, over, "DropDragConnect", { me });
            so::dispatchAction(env, self, "ondragend");
            so::dispatchAction(env, self, "ondragconnect");
        } else {
            if (boolField(env, self, "m_bDragReturn")) {
                so::setInt(env, self, "m_nStackRandomQuadrant", -1);
                auto f = tapestry::engine::spriteFields(self, env);
                tapestry::engine::callVirtual(env, me, Dispatch::qxSprite_OffsetCenter,
                    { rt::field(env, self, "m_nShuffleXPos"), rt::field(env, self, "m_nShuffleYPos"),
                        rt::num(env, f->m_nXScale), rt::num(env, f->m_nYScale), rt::num(env, f->m_nRotation),
                        trueAtom });
            } else {
                rt::callMethod(env, me, "BringToFront");
                so::setInt(env, self, "m_nStackRandomQuadrant", -1);
            }
            so::dispatchAction(env, self, "ondragend");
        }
        rt::setField(env, self, "m_oDragLastConnected", nullObjectAtom);
    }
    rt::callMethod(env, me, "DestroyDropZones", { falseAtom });
}

// ---- drop zones ----

// The click areas drawn into an invisible bitmap (covered pixels black at alpha 1, a border of one
// pixel) that rides on the object; a target's zone leaves out what the objects above it cover. A
// zone the bitmap limits would refuse stays empty, with a trace, so a drag never raises here.
void qxStageObject_BuildDragDropZone(SpriteObject* self, bool own, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom bitmapClass = rt::definition(env, "lumen.display", "Bitmap");
    auto newBitmap = [&](Atom data) {
        return rt::constructClass(
            env, static_cast<ClassClosure*>(atomObject(bitmapClass)), { data, rt::textAtom(env, "auto"), falseAtom });
    };
    rt::setField(env, self, "m_bitDropZone", newBitmap(nullObjectAtom));
    Atom ct = dragGeom(env, "ColorTransform",
        { rt::num(env, 0), rt::num(env, 0), rt::num(env, 0), rt::num(env, 0), rt::num(env, 0), rt::num(env, 0),
            rt::num(env, 0), rt::num(env, 1) });
    Atom areas = rt::callMethod(env, me, "GetClickAreas");
    std::vector<std::pair<Atom, Atom>> sized; // (area, its bounds in the object's coordinates)
    uint32_t count = present(areas) ? rt::lengthOf(env, areas) : 0;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom area = rt::itemOf(env, areas, i);
        if (!present(area))
            continue;
        Atom r = rt::callMethod(env, area, "getBounds", { me });
        double w = dragNumber(env, r, "width"), h = dragNumber(env, r, "height");
        if (!(w > 0 && h > 0))
            continue;
        double x = dragNumber(env, r, "x"), y = dragNumber(env, r, "y");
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
    if (left > 0) {
        ox = 0;
        left = 0;
    }
    if (top > 0) {
        oy = 0;
        top = 0;
    }
    double width = right - left, height = bottom - top;
    double pixelsWide = std::ceil(width) + 2, pixelsHigh = std::ceil(height) + 2;
    if (!atomToBoolean(rt::callMethod(
            env, so::utilsClass(env), "isValidBitmapSize", { rt::num(env, pixelsWide), rt::num(env, pixelsHigh) }))) {
        so::traceWithId(env, self, u"WARNING: The drop zone is too large for a bitmap and stays empty: ");
        return;
    }
    Atom dataClass = rt::definition(env, "lumen.display", "BitmapData");
    Atom data = rt::constructClass(env, static_cast<ClassClosure*>(atomObject(dataClass)),
        { rt::Ai(env, doubleToInt32(pixelsWide)), rt::Ai(env, doubleToInt32(pixelsHigh)), trueAtom, rt::Ai(env, 0) });
    for (auto& [area, r] : sized) {
        Atom matrix = dragGeom(env, "Matrix",
            { rt::num(env, 1), rt::num(env, 0), rt::num(env, 0), rt::num(env, 1),
                rt::num(env, dragNumber(env, r, "x") - left + 1), rt::num(env, dragNumber(env, r, "y") - top + 1) });
        rt::callMethod(env, data, "draw", { area, matrix, ct });
    }
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    if (!own && present(slide)) {
        Atom u = dragGeom(
            env, "Rectangle", { rt::num(env, left), rt::num(env, top), rt::num(env, width), rt::num(env, height) });
        Atom above = rt::callMethod(env, slide, "GetCollidingObjectsDrop", { me, u });
        uint32_t aboveCount = present(above) ? rt::lengthOf(env, above) : 0;
        Atom parent = so::displayParent(env, self);
        Atom erase = dragGeom(env, "ColorTransform",
            { rt::num(env, 0), rt::num(env, 0), rt::num(env, 0), rt::num(env, 0), rt::num(env, 255), rt::num(env, 0),
                rt::num(env, 0), rt::num(env, 255) });
        double x = dragNumber(env, me, "x"), y = dragNumber(env, me, "y");
        double turn = tapestry::engine::spriteFields(self, env)->m_nRotation * kDragPi / -180;
        // The covers are drawn into a bitmap of their own and every pixel they reach is cleared in
        // the zone: the same cut as drawing them with the "erase" blend, which the bitmap drawing
        // of display objects does not apply.
        Atom covers = aboveCount > 0 ? rt::constructClass(env, static_cast<ClassClosure*>(atomObject(dataClass)),
                          { rt::Ai(env, doubleToInt32(pixelsWide)), rt::Ai(env, doubleToInt32(pixelsHigh)), trueAtom,
                              rt::Ai(env, 0) })
                                     : nullObjectAtom;
        for (uint32_t i = 0; i < aboveCount; ++i) {
            Atom cover = rt::itemOf(env, above, i);
            if (!present(cover))
                continue;
            Atom b = rt::callMethod(env, cover, "getBounds", { present(parent) ? parent : me });
            Atom matrix = dragGeom(env, "Matrix", {});
            rt::callMethod(env, matrix, "translate",
                { rt::num(env, 1 - (x - (dragNumber(env, b, "x") - left))),
                    rt::num(env, 1 - (y - (dragNumber(env, b, "y") - top))) });
            rt::callMethod(env, matrix, "rotate", { rt::num(env, turn) });
            rt::callMethod(env, covers, "draw", { cover, matrix, erase });
        }
        if (present(covers)) {
            rt::callMethod(env, data, "threshold",
                { covers, rt::getProperty(env, covers, "rect"), dragPoint(env, 0, 0), rt::textAtom(env, ">"),
                    rt::num(env, 0), rt::num(env, 0), rt::num(env, 0xFF000000u), falseAtom });
            rt::callMethod(env, covers, "dispose");
        }
    }
    Atom zone = newBitmap(data);
    rt::setProperty(env, zone, "x", rt::num(env, ox - 1));
    rt::setProperty(env, zone, "y", rt::num(env, oy - 1));
    rt::setField(env, self, "m_bitDropZone", zone);
    rt::callMethod(env, me, "addChild", { zone });
}

void qxStageObject_CreateDropZones(SpriteObject* self, MethodEnv* env)
{
    for (Atom candidate : dragCandidates(env, self))
        rt::callMethod(env, candidate, "BuildDragDropZone", { falseAtom });
}

void qxStageObject_DestroyDropZones(SpriteObject* self, bool keepOwn, MethodEnv* env)
{
    for (Atom candidate : dragCandidates(env, self))
        rt::callMethod(env, candidate, "KillDropZone");
    if (!keepOwn)
        rt::callMethod(env, self->toAtom(), "KillDropZone");
}

void qxStageObject_KillDropZone(SpriteObject* self, MethodEnv* env)
{
    Atom zone = rt::field(env, self, "m_bitDropZone");
    if (present(zone)) {
        Atom parent = rt::getProperty(env, zone, "parent");
        if (present(parent))
            rt::callMethod(env, parent, "removeChild", { zone });
    }
    rt::setField(env, self, "m_bitDropZone", nullObjectAtom);
}

int32_t qxStageObject_CheckDropCollision(SpriteObject* self, Atom candidate, MethodEnv* env)
{
    Atom zone = rt::field(env, self, "m_bitDropZone");
    if (candidate == self->toAtom() || !present(zone) || !present(candidate))
        return 0;
    return atomToInt32(rt::callMethod(env, candidate, "CheckCollision", { zone }));
}

// The overlap of the given zone with the object's own; none while a modal layer of its slide is open.
int32_t qxStageObject_CheckCollision(SpriteObject* self, tapestry::BitmapObject* zone, MethodEnv* env)
{
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    if (rt::isInstanceOf(env, slide, ClassNumber::qxSlide)
        && atomToInt32(rt::callMethod(env, slide, "GetModalCount")) > 0)
        return 0;
    Atom own = rt::field(env, self, "m_bitDropZone");
    if (!present(own) || !zone)
        return 0;
    Atom holder = rt::getProperty(env, self->toAtom(), "SlideContainer");
    Atom container = present(holder) ? rt::callMethod(env, holder, "GetContainer", { trueAtom }) : nullObjectAtom;
    return atomToInt32(
        rt::callMethod(env, so::utilsClass(env), "CollisionTest", { container, own, rt::A(zone), trueAtom }));
}

// ---- collision triggers ----

void qxStageObject_CreateCollisionEvents(SpriteObject* self, MethodEnv* env)
{
    Atom data = so::record(env, self);
    if (!present(data) || boolField(env, self, "m_bCollisionCreated"))
        return;
    so::setBool(env, self, "m_bCollisionCreated", true);
    Atom events = so::memberOf(env, data, "events");
    Atom holder = rt::getProperty(env, self->toAtom(), "SlideContainer");
    if (!present(events) || !present(holder) || !rt::hasPublicMember(env, holder, rt::newText(env, "AddCollisionSet")))
        return;
    Atom utils = rt::courseClass(env, ClassNumber::qdDataUtils)->toAtom();
    for (const char* name : { "oncollisionstart", "oncollisionend" }) {
        Atom found = rt::callMethod(env, utils, "FilterVectorByNodeName", { events, rt::textAtom(env, name) });
        uint32_t count = present(found) ? rt::lengthOf(env, found) : 0;
        for (uint32_t i = 0; i < count; ++i)
            rt::callMethod(env, holder, "AddCollisionSet", { self->toAtom(), rt::itemOf(env, found, i) });
    }
}

} // namespace mvmplus::courseplayer::compiled
