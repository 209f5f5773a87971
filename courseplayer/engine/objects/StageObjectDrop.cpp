// qxStageObject: what conditions and other objects read of drag and drop (the switches, the id sets,
// the connection, the scaled snap point, the centre the tile layout compares, the pile's place), a
// connection restored from resume data, the stacking test between two objects and the point test
// against the object's shape.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::boolField;
using so::intField;
using so::present;
using tapestry::SpriteObject;

Atom dropField(MethodEnv* env, SpriteObject* self, const char* name)
{
    Atom value = rt::field(env, self, name);
    return present(value) ? value : nullObjectAtom;
}

String* idOf(MethodEnv* env, Atom object)
{
    return rt::newText(env, present(object) ? rt::textField(env, object, "Id") : u"");
}

// The truncation towards zero of the script's int conversion, with wrap-around.
int32_t truncatedScaled(double value) { return doubleToInt32(value); }

// The child indices of the object's ancestors below the slide, outermost first.
std::vector<double> ancestorIndices(MethodEnv* env, Atom object)
{
    std::vector<double> out;
    Atom at = rt::getProperty(env, object, "parent");
    while (atomIsObject(at) && !rt::isInstanceOf(env, at, ClassNumber::qxSlide)) {
        Atom up = rt::getProperty(env, at, "parent");
        if (!atomIsObject(up))
            break;
        out.insert(out.begin(), rt::toNumber(rt::callMethod(env, up, "getChildIndex", { at })));
        at = up;
    }
    return out;
}

} // namespace

Atom qxStageObject_DragRotation_get(SpriteObject* self, MethodEnv* env)
{
    return dropField(env, self, "m_oDragRotation");
}
bool qxStageObject_MultiDrop_get(SpriteObject* self, MethodEnv* env) { return boolField(env, self, "m_bMultiDrop"); }
bool qxStageObject_DropEnabled_get(SpriteObject* self, MethodEnv* env)
{
    return boolField(env, self, "m_bDropEnabled");
}
bool qxStageObject_DragOverEnabled_get(SpriteObject* self, MethodEnv* env)
{
    return boolField(env, self, "m_bDragOverEnabled");
}
Atom qxStageObject_DragDropIds_get(SpriteObject* self, MethodEnv* env)
{
    return dropField(env, self, "m_listDragDropIds");
}
Atom qxStageObject_DragOverIds_get(SpriteObject* self, MethodEnv* env)
{
    return dropField(env, self, "m_listDragOverIds");
}
Atom qxStageObject_DragCompleteIds_get(SpriteObject* self, MethodEnv* env)
{
    return dropField(env, self, "m_listDragCompleteIds");
}

// -1 while the item is not dropped on a target, whatever the stored index.
int32_t qxStageObject_DropIndex_get(SpriteObject* self, MethodEnv* env)
{
    return present(rt::field(env, self, "m_oDragConnected")) ? intField(env, self, "m_nDropIndex") : -1;
}

void qxStageObject_DropIndex_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::setInt(env, self, "m_nDropIndex", value);
}

bool qxStageObject_DragConnected_get(SpriteObject* self, MethodEnv* env)
{
    if (boolField(env, self, "m_bDragEnabled"))
        return present(rt::field(env, self, "m_oDragConnected"));
    if (boolField(env, self, "m_bDropEnabled")) {
        Atom list = rt::field(env, self, "m_arrDragConnected");
        return present(list) && rt::lengthOf(env, list) > 0;
    }
    return false;
}

String* qxStageObject_DropTargetId_get(SpriteObject* self, MethodEnv* env)
{
    return idOf(env, rt::field(env, self, "m_oDragConnected"));
}

String* qxStageObject_DragOverId_get(SpriteObject* self, MethodEnv* env)
{
    return idOf(env, rt::field(env, self, "m_oDragOver"));
}

int32_t qxStageObject_SnapX_get(SpriteObject* self, MethodEnv* env)
{
    return truncatedScaled(intField(env, self, "m_nSnapX") * tapestry::engine::spriteFields(self, env)->m_nXScale);
}

int32_t qxStageObject_SnapY_get(SpriteObject* self, MethodEnv* env)
{
    return truncatedScaled(intField(env, self, "m_nSnapY") * tapestry::engine::spriteFields(self, env)->m_nYScale);
}

double qxStageObject_XCenterOffset_get(SpriteObject* self, MethodEnv* env)
{
    auto f = tapestry::engine::spriteFields(self, env);
    return rt::toNumber(rt::getProperty(env, self->toAtom(), "x")) + f->m_nRotateXPos * f->m_nXScale;
}

double qxStageObject_YCenterOffset_get(SpriteObject* self, MethodEnv* env)
{
    auto f = tapestry::engine::spriteFields(self, env);
    return rt::toNumber(rt::getProperty(env, self->toAtom(), "y")) + f->m_nRotateYPos * f->m_nYScale;
}

int32_t qxStageObject_StackRandomQuadrant_get(SpriteObject* self, MethodEnv* env)
{
    return intField(env, self, "m_nStackRandomQuadrant");
}
void qxStageObject_StackRandomQuadrant_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::setInt(env, self, "m_nStackRandomQuadrant", value);
}
int32_t qxStageObject_StackRandomXPos_get(SpriteObject* self, MethodEnv* env)
{
    return intField(env, self, "m_nStackRandomXPos");
}
void qxStageObject_StackRandomXPos_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::setInt(env, self, "m_nStackRandomXPos", value);
}
int32_t qxStageObject_StackRandomYPos_get(SpriteObject* self, MethodEnv* env)
{
    return intField(env, self, "m_nStackRandomYPos");
}
void qxStageObject_StackRandomYPos_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::setInt(env, self, "m_nStackRandomYPos", value);
}

// Whether the item matches the target it is over for dragging over.
bool qxStageObject_CheckDragOver(SpriteObject* self, MethodEnv* env)
{
    Atom over = rt::field(env, self, "m_oDragOver");
    if (!present(over) || !rt::flag(env, over, "DragOverEnabled"))
        return false;
    Atom mine = rt::field(env, self, "m_listDragOverIds");
    Atom theirs = rt::getProperty(env, over, "DragOverIds");
    if (!present(mine) || !present(theirs))
        return false;
    for (Atom key : rt::keysOf(env, mine)) {
        String* name = atomString(key);
        if (rt::hasPublicMember(env, theirs, name) && present(rt::getPublicMember(env, theirs, name)))
            return true;
    }
    return false;
}

void qxStageObject_DragDropConnectResume(SpriteObject* self, Atom item, MethodEnv* env)
{
    Atom list = rt::field(env, self, "m_arrDragConnected");
    if (!present(list)) {
        list = rt::newArray(env);
        rt::setField(env, self, "m_arrDragConnected", list);
    }
    rt::push(env, list, item);
}

Atom qxStageObject_GetLastDragItem(SpriteObject* self, MethodEnv* env)
{
    Atom list = rt::field(env, self, "m_arrDragConnected");
    uint32_t count = present(list) ? rt::lengthOf(env, list) : 0;
    return count > 0 ? rt::itemOf(env, list, count - 1) : nullObjectAtom;
}

int32_t qxStageObject_DragConnectedCount_get(SpriteObject* self, MethodEnv* env)
{
    Atom list = rt::field(env, self, "m_arrDragConnected");
    return present(list) ? static_cast<int32_t>(rt::lengthOf(env, list)) : 0;
}

// In one container the depths decide; across containers, the first container below the slide that
// the two do not share, by its place among its parent's children.
bool qxStageObject_IsObjectAbove(SpriteObject* self, Atom other, MethodEnv* env)
{
    if (!atomIsObject(other))
        return false;
    Atom mine = rt::field(env, self, "m_oObjectParent");
    if (mine == rt::getProperty(env, other, "ObjectParent"))
        return intField(env, self, "m_nDepth") < so::intOf(rt::getProperty(env, other, "Depth"));
    std::vector<double> a = ancestorIndices(env, self->toAtom());
    std::vector<double> b = ancestorIndices(env, other);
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
    double alpha = f->m_nAlpha;
    bool added = !f->m_bOnStage;
    if (added) {
        rt::setProperty(env, self->toAtom(), "alpha", rt::num(env, 0));
        Atom container = rt::field(env, self, "m_oObjectParent");
        if (present(container))
            rt::callMethod(env, container, "AddToStage", { self->toAtom() });
        auto g = tapestry::engine::spriteFields(self, env);
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_OffsetCenter,
            { rt::field(env, self, "m_nShuffleXPos"), rt::field(env, self, "m_nShuffleYPos"),
                rt::num(env, g->m_nXScale), rt::num(env, g->m_nYScale), rt::num(env, g->m_nRotation), trueAtom });
    }
    if (tapestry::engine::spriteFields(self, env)->m_bDirty)
        rt::callMethod(env, self->toAtom(), "Redraw");
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    bool result = false;
    if (present(slide)) {
        Atom cls = rt::definition(env, "lumen.geom", "Point");
        Atom local
            = rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), { rt::Ai(env, x), rt::Ai(env, y) });
        Atom p = rt::callMethod(env, slide, "localToGlobal", { local });
        result = atomToBoolean(rt::callMethod(env, self->toAtom(), "hitTestPoint",
            { rt::getProperty(env, p, "x"), rt::getProperty(env, p, "y"), trueAtom }));
    }
    if (added) {
        rt::setProperty(env, self->toAtom(), "alpha", rt::num(env, alpha));
        Atom parent = so::displayParent(env, self);
        if (present(parent))
            rt::callMethod(env, parent, "removeChild", { self->toAtom() });
    }
    return result;
}

} // namespace mvmplus::courseplayer::compiled
