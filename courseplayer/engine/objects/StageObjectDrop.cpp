// qxStageObject: what conditions and other objects read of drag and drop (the switches, the id sets,
// the connection, the scaled snap point, the centre the tile layout compares, the pile's place), a
// connection restored from resume data, the stacking test between two objects and the point test
// against the object's shape.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace so = tapestry::stageobjects;
using so::present;
using tapestry::SpriteObject;

// An object field of the stage object, null for nothing.
Atom dropField(MethodEnv* env, SpriteObject* self, Atom qxStageObjectInstanceSlots::*field)
{
    // The member pointer lets this one function serve the rotation getter and the three id set
    // getters. A field that holds nothing comes out as the null atom, so script callers have a
    // single empty value to test for.
    Atom value = so::fields(env, self)->*field;
    return present(value) ? value : nullObjectAtom;
}

// Gives the id as text for the two id getters, DropTargetId and DragOverId. Nothing connected or
// nothing hovered gives an empty string, not null, and the property is read only after the object
// is known to be there.
String* idOf(MethodEnv* env, Atom object)
{
    return kit::newText(
        env, present(object) ? kit::textOrEmpty(env, kit::get(env, Member::qxObjectSprite_Id, object)) : u"");
}

// The truncation towards zero of the script's int conversion, with wrap-around.
int32_t truncatedScaled(double value) { return doubleToInt32(value); }

// The child indices of the object's ancestors below the slide, outermost first.
std::vector<double> ancestorIndices(MethodEnv* env, Atom object)
{
    // The object's own index is not in the list, only those of the containers around it. With the
    // object in B, B at index 1 of A and A at index 3 of the slide, the result is 3, 1. An object
    // placed directly on the slide gives an empty list.
    std::vector<double> out;
    Atom at = kit::get(env, api::Member::DisplayObject_parent, object);
    while (atomIsObject(at) && !kit::isInstanceOf(env, at, ClassNumber::qxSlide)) {
        Atom up = kit::get(env, api::Member::DisplayObject_parent, at);
        // A chain that ends without meeting a slide stops here, since the topmost object has no
        // parent to ask for its index. The indices gathered so far are kept.
        if (!atomIsObject(up))
            break;
        // The walk goes from the inside out, so each index is put in front. IsObjectAbove relies
        // on this to compare the outermost containers first.
        out.insert(
            out.begin(), kit::toNumber(kit::call(env, api::Member::DisplayObjectContainer_getChildIndex, up, at)));
        at = up;
    }
    return out;
}

} // namespace

Atom qxStageObject_DragRotation_get(SpriteObject* self, MethodEnv* env)
{
    return dropField(env, self, &qxStageObjectInstanceSlots::m_oDragRotation);
}
bool qxStageObject_MultiDrop_get(SpriteObject* self, MethodEnv* env) { return so::fields(env, self)->m_bMultiDrop; }
bool qxStageObject_DropEnabled_get(SpriteObject* self, MethodEnv* env) { return so::fields(env, self)->m_bDropEnabled; }
bool qxStageObject_DragOverEnabled_get(SpriteObject* self, MethodEnv* env)
{
    return so::fields(env, self)->m_bDragOverEnabled;
}
Atom qxStageObject_DragDropIds_get(SpriteObject* self, MethodEnv* env)
{
    return dropField(env, self, &qxStageObjectInstanceSlots::m_listDragDropIds);
}
Atom qxStageObject_DragOverIds_get(SpriteObject* self, MethodEnv* env)
{
    return dropField(env, self, &qxStageObjectInstanceSlots::m_listDragOverIds);
}
Atom qxStageObject_DragCompleteIds_get(SpriteObject* self, MethodEnv* env)
{
    return dropField(env, self, &qxStageObjectInstanceSlots::m_listDragCompleteIds);
}

// -1 while the item is not dropped on a target, whatever the stored index.
int32_t qxStageObject_DropIndex_get(SpriteObject* self, MethodEnv* env)
{
    return present(so::fields(env, self)->m_oDragConnected) ? so::fields(env, self)->m_nDropIndex : -1;
}

// The value is stored even while nothing is connected. The getter keeps answering -1 until
// m_oDragConnected is set, and then shows what was stored here.
void qxStageObject_DropIndex_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::fields(env, self)->m_nDropIndex = value;
}

bool qxStageObject_DragConnected_get(SpriteObject* self, MethodEnv* env)
{
    // A draggable object answers from its own target alone. If it is also a drop target, the list
    // of items dropped on it is not looked at, because this branch returns first.
    if (so::fields(env, self)->m_bDragEnabled)
        return present(so::fields(env, self)->m_oDragConnected);
    if (so::fields(env, self)->m_bDropEnabled) {
        Atom list = kit::A(so::fields(env, self)->m_arrDragConnected);
        return present(list) && kit::lengthOf(env, list) > 0;
    }
    return false;
}

String* qxStageObject_DropTargetId_get(SpriteObject* self, MethodEnv* env)
{
    return idOf(env, so::fields(env, self)->m_oDragConnected);
}

String* qxStageObject_DragOverId_get(SpriteObject* self, MethodEnv* env)
{
    return idOf(env, so::fields(env, self)->m_oDragOver);
}

int32_t qxStageObject_SnapX_get(SpriteObject* self, MethodEnv* env)
{
    // The scaled value loses its fraction and is not rounded: a snap of 15 at scale 0.5 is 7.5 and
    // gives 7, and -15 gives -7.
    return truncatedScaled(so::fields(env, self)->m_nSnapX * tapestry::engine::spriteFields(self, env)->m_nXScale);
}

int32_t qxStageObject_SnapY_get(SpriteObject* self, MethodEnv* env)
{
    return truncatedScaled(so::fields(env, self)->m_nSnapY * tapestry::engine::spriteFields(self, env)->m_nYScale);
}

double qxStageObject_XCenterOffset_get(SpriteObject* self, MethodEnv* env)
{
    auto f = tapestry::engine::spriteFields(self, env);
    // The rotation point is held unscaled, so it is scaled before being added to the position.
    // With x 100, a rotation point of 40 and scale 0.5 the result is 120. Unlike SnapX, the
    // fraction is kept.
    return kit::toNumber(kit::get(env, Member::qxSpriteBase_x, self->toAtom())) + f->m_nRotateXPos * f->m_nXScale;
}

double qxStageObject_YCenterOffset_get(SpriteObject* self, MethodEnv* env)
{
    auto f = tapestry::engine::spriteFields(self, env);
    return kit::toNumber(kit::get(env, Member::qxSpriteBase_y, self->toAtom())) + f->m_nRotateYPos * f->m_nYScale;
}

int32_t qxStageObject_StackRandomQuadrant_get(SpriteObject* self, MethodEnv* env)
{
    return so::fields(env, self)->m_nStackRandomQuadrant;
}
void qxStageObject_StackRandomQuadrant_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::fields(env, self)->m_nStackRandomQuadrant = value;
}
int32_t qxStageObject_StackRandomXPos_get(SpriteObject* self, MethodEnv* env)
{
    return so::fields(env, self)->m_nStackRandomXPos;
}
void qxStageObject_StackRandomXPos_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::fields(env, self)->m_nStackRandomXPos = value;
}
int32_t qxStageObject_StackRandomYPos_get(SpriteObject* self, MethodEnv* env)
{
    return so::fields(env, self)->m_nStackRandomYPos;
}
void qxStageObject_StackRandomYPos_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::fields(env, self)->m_nStackRandomYPos = value;
}

// Whether the item matches the target it is over for dragging over.
bool qxStageObject_CheckDragOver(SpriteObject* self, MethodEnv* env)
{
    // Only the target's DragOverEnabled switch is consulted; the item's own switch plays no part
    // in the answer.
    Atom over = so::fields(env, self)->m_oDragOver;
    if (!present(over) || !atomToBoolean(kit::get(env, Member::qxStageObject_DragOverEnabled, over)))
        return false;
    Atom mine = so::fields(env, self)->m_listDragOverIds;
    Atom theirs = kit::get(env, Member::qxStageObject_DragOverIds, over);
    if (!present(mine) || !present(theirs))
        return false;
    // One shared key is enough. The item counts by its keys alone, while the target must also hold
    // a value under that key. With keys a and b here and b and c on the target, b decides for
    // true.
    for (Atom key : kit::keysOf(env, mine)) {
        String* name = atomString(key);
        if (kit::hasDynamicProperty(env, theirs, name) && present(kit::dynamicProperty(env, theirs, name)))
            return true;
    }
    return false;
}

void qxStageObject_DragDropConnectResume(SpriteObject* self, Atom item, MethodEnv* env)
{
    // Creates the list on first use and appends without looking for duplicates. The order of calls
    // matters, because GetLastDragItem returns the newest entry. Only this side is recorded: the
    // item's own m_oDragConnected and drop index are left untouched.
    Atom list = kit::A(so::fields(env, self)->m_arrDragConnected);
    if (!present(list)) {
        list = kit::newArray(env);
        kit::store(self, &so::fields(env, self)->m_arrDragConnected, list);
    }
    kit::push(env, list, item);
}

Atom qxStageObject_GetLastDragItem(SpriteObject* self, MethodEnv* env)
{
    Atom list = kit::A(so::fields(env, self)->m_arrDragConnected);
    uint32_t count = present(list) ? kit::lengthOf(env, list) : 0;
    // The count is unsigned, so the test for zero must come before the subtraction, or count - 1
    // would wrap to a huge index.
    return count > 0 ? kit::itemOf(env, list, count - 1) : nullObjectAtom;
}

int32_t qxStageObject_DragConnectedCount_get(SpriteObject* self, MethodEnv* env)
{
    // Counts the entries whatever the drag and drop switches say, unlike DragConnected, which
    // looks at the list only for a drop target that is not draggable.
    Atom list = kit::A(so::fields(env, self)->m_arrDragConnected);
    return present(list) ? static_cast<int32_t>(kit::lengthOf(env, list)) : 0;
}

// In one container the depths decide; across containers, the first container below the slide that
// the two do not share, by its place among its parent's children.
bool qxStageObject_IsObjectAbove(SpriteObject* self, Atom other, MethodEnv* env)
{
    if (!atomIsObject(other))
        return false;
    Atom mine = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent;
    // Within one parent the smaller depth gives true: 2 against 5 is true, while 5 against 2 and
    // equal depths are false.
    if (mine == kit::get(env, Member::qxObjectSprite_ObjectParent, other))
        return so::fields(env, self)->m_nDepth < so::intOf(kit::get(env, Member::qxStageObject_Depth, other));
    std::vector<double> a = ancestorIndices(env, self->toAtom());
    std::vector<double> b = ancestorIndices(env, other);
    // The first differing index decides, and the smaller one gives true: 3, 1 against 3, 4 is true
    // at the second step. If one path is the start of the other, such as 3 against 3, 1, no index
    // differs and the answer is false whichever object asks.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] < b[i])
            return true;
        if (a[i] > b[i])
            return false;
    }
    return false;
}

// The point in slide coordinates on the object's shape; an object not shown answers for its start
// position and is taken off the stage again, its alpha unchanged.
bool qxStageObject_HitTestSlidePoint(SpriteObject* self, int32_t x, int32_t y, MethodEnv* env)
{
    auto f = tapestry::engine::spriteFields(self, env);
    // Read before anything is changed, because the alpha is set to 0 below and has to be put back
    // at the end.
    double alpha = f->m_nAlpha;
    bool added = !f->m_bOnStage;
    if (added) {
        // Made fully transparent before it is added, so that the temporary placement cannot be
        // seen. The shape test does not depend on alpha.
        kit::set(env, Member::qxSprite_alpha, self->toAtom(), kit::num(env, 0));
        Atom container = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent;
        if (present(container))
            kit::call(env, Member::qxIObjectContainer_AddToStage, container, self->toAtom());
        // The sprite fields are fetched again after the call into the container, so scale and
        // rotation are those in force once the object has been added. The shuffle position serves
        // as the start position.
        auto g = tapestry::engine::spriteFields(self, env);
        kit::callWithFrame(env, Member::qxSprite_OffsetCenter, self->toAtom(),
            kit::Ai(env, so::fields(env, self)->m_nShuffleXPos), kit::Ai(env, so::fields(env, self)->m_nShuffleYPos),
            kit::num(env, g->m_nXScale), kit::num(env, g->m_nYScale), kit::num(env, g->m_nRotation), trueAtom);
    }
    // The test below works on drawn pixels, so a pending redraw has to happen first. The flag is
    // read afresh because adding and placing the object may have changed it.
    if (tapestry::engine::spriteFields(self, env)->m_bDirty)
        kit::call(env, Member::qxStageObject_Redraw, self->toAtom());
    Atom slide = so::fields(env, self)->m_oSlideOwner;
    bool result = false;
    // Without an owning slide the result stays false, but control still reaches the clean-up
    // below.
    if (present(slide)) {
        Atom local = kit::construct(env, api::Type::Point, kit::Ai(env, x), kit::Ai(env, y));
        // hitTestPoint expects stage coordinates, so the slide converts the point first. The final
        // true asks for the actual shape; without it the bounding box would count as a hit.
        Atom p = kit::call(env, api::Member::DisplayObject_localToGlobal, slide, local);
        result = atomToBoolean(kit::call(env, api::Member::DisplayObject_hitTestPoint, self->toAtom(),
            kit::fieldOf(env, p, TAPESTRY_SLOT(api::PointInstanceSlots, x)),
            kit::fieldOf(env, p, TAPESTRY_SLOT(api::PointInstanceSlots, y)), trueAtom));
    }
    // Undoes only what this call did. An object that was already on the stage keeps its place and
    // its alpha was never touched. The parent is looked up now, and removal is skipped if there is
    // none, as when no container was there to add it to.
    if (added) {
        kit::set(env, Member::qxSprite_alpha, self->toAtom(), kit::num(env, alpha));
        Atom parent = so::displayParent(env, self);
        if (present(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, self->toAtom());
    }
    return result;
}

} // namespace mvmplus::courseplayer::compiled
