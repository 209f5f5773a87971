// The rotated geometry of qxSprite: the rotation point (half the scaled size at its first read), the
// rotation summed up the display tree, the axis-aligned box of the rotated sprite in its parent, the
// bounds of the drawing, and OffsetCenter, which keeps the rotation point in place while the sprite
// is scaled and turned.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/qxSprite.h"
#include "generated/courseplayer/vector/Ids/qxTextLayer.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::engine;
namespace apiDispatch = mvmplus::api::Dispatch;

namespace {

constexpr double kDegree = 0.01745329;

struct Pt {
    double x, y;
};

double num(MethodEnv* env, Atom object, const char* name) { return atomToNumber(getPublic(env, object, name)); }

Atom newPoint(MethodEnv* env, double x, double y)
{
    ClassClosure* cls = apiClass(env, mvmplus::api::ClassNumber::Point);
    Atom argv[3] = { cls->toAtom(), numberAtom(env->core(), x), numberAtom(env->core(), y) };
    return cls->construct(2, argv);
}

Atom newRectangle(MethodEnv* env, double x, double y, double width, double height)
{
    MvmCore* core = env->core();
    ClassClosure* cls = apiClass(env, mvmplus::api::ClassNumber::Rectangle);
    Atom argv[5] = { cls->toAtom(), numberAtom(core, x), numberAtom(core, y), numberAtom(core, width),
        numberAtom(core, height) };
    return cls->construct(4, argv);
}

// p after identity, rotate(radians), scale(sx, sy).
Pt rotateScale(Pt p, double radians, double sx, double sy)
{
    double c = std::cos(radians), s = std::sin(radians);
    return { (p.x * c - p.y * s) * sx, (p.x * s + p.y * c) * sy };
}

// TL, BR, BL, TR of the logical rectangle in parent coordinates. The sprite's matrix is the one
// UpdateMatrix writes from the stored values; they are mapped here in full precision (the
// platform's own mapping of points goes through twips, a twentieth of a pixel).
std::array<Pt, 4> corners(MethodEnv* env, BaseObject* self)
{
    double w = spriteFields(self, env)->m_nWidth;
    double h = spriteFields(self, env)->m_nHeight;
    courseplayer::qxSpriteBaseInstanceSlots* m = spriteBaseFields(self, env);
    auto map = [&](double x, double y) {
        Pt p = rotateScale({ x, y }, m->m_nMatrixRotation * kDegree, m->m_nMatrixScaleX, m->m_nMatrixScaleY);
        return Pt { p.x + m->m_nMatrixX, p.y + m->m_nMatrixY };
    };
    return { map(0, 0), map(w, h), map(0, h), map(w, 0) };
}

// The stored matrix value of qxSpriteBase at `dispatchId` (x, y, scaleX, scaleY), through the
// receiver's own getter.
double stored(MethodEnv* env, BaseObject* self, uint32_t dispatchId)
{
    return atomToNumber(callVirtual(env, self->toAtom(), dispatchId));
}

double rotateXPos(MethodEnv* env, BaseObject* self)
{
    return atomToNumber(callVirtual(env, self->toAtom(), Dispatch::qxSprite_RotateXPos_get));
}
double rotateYPos(MethodEnv* env, BaseObject* self)
{
    return atomToNumber(callVirtual(env, self->toAtom(), Dispatch::qxSprite_RotateYPos_get));
}

} // namespace

double qxSprite_RotateXPos_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (std::isnan(spriteFields(self, env)->m_nRotateXPos)) {
        double width = atomToNumber(getPublic(env, self->toAtom(), "width"));
        spriteFields(self, env)->m_nRotateXPos = width / 2;
    }
    return spriteFields(self, env)->m_nRotateXPos;
}

double qxSprite_RotateYPos_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (std::isnan(spriteFields(self, env)->m_nRotateYPos)) {
        double height = atomToNumber(getPublic(env, self->toAtom(), "height"));
        spriteFields(self, env)->m_nRotateYPos = height / 2;
    }
    return spriteFields(self, env)->m_nRotateYPos;
}

void qxSprite_RotateXPos_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    spriteFields(self, env)->m_nRotateXPos = value;
}
void qxSprite_RotateYPos_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    spriteFields(self, env)->m_nRotateYPos = value;
}

// The rotations of the ancestors up to, not including, the nearest slide base (a slide or layer
// turns its objects as a whole), text layers not counted.
double qxSprite_ParentGlobalRotation_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    double sum = 0;
    for (Atom parent = getPublic(env, self->toAtom(), "parent"); !isNothing(parent);
         parent = getPublic(env, parent, "parent")) {
        if (isCourseInstance(env, parent, ClassNumber::qxSlideBase))
            break;
        if (!isCourseInstance(env, parent, ClassNumber::qxTextLayer))
            sum += num(env, parent, "rotation");
    }
    return sum;
}

double qxSprite_GlobalRotation_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    double parents = atomToNumber(callVirtual(env, self->toAtom(), Dispatch::qxSprite_ParentGlobalRotation_get));
    return parents + num(env, self->toAtom(), "rotation");
}

tapestry::PointObject* qxSprite_OriginPt_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom parent = getPublic(env, self->toAtom(), "parent");
    if (spriteFields(self, env)->m_nRotation == 0 || isNothing(parent))
        return static_cast<tapestry::PointObject*>(atomObject(newPoint(env, 0, 0)));
    std::array<Pt, 4> c = corners(env, self);
    double minX = std::min({ c[0].x, c[1].x, c[2].x, c[3].x });
    double minY = std::min({ c[0].y, c[1].y, c[2].y, c[3].y });
    double x = stored(env, self, apiDispatch::DisplayObject_x_get);
    double y = stored(env, self, apiDispatch::DisplayObject_y_get);
    return static_cast<tapestry::PointObject*>(atomObject(newPoint(env, std::trunc(minX) - x, std::trunc(minY) - y)));
}

double qxSprite_RotatedWidth_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom parent = getPublic(env, self->toAtom(), "parent");
    if (spriteFields(self, env)->m_nRotation == 0 || isNothing(parent))
        return spriteFields(self, env)->m_nWidth;
    std::array<Pt, 4> c = corners(env, self);
    return std::max(std::fabs(c[1].x - c[0].x), std::fabs(c[3].x - c[2].x));
}

double qxSprite_RotatedHeight_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom parent = getPublic(env, self->toAtom(), "parent");
    if (spriteFields(self, env)->m_nRotation == 0 || isNothing(parent))
        return spriteFields(self, env)->m_nHeight;
    std::array<Pt, 4> c = corners(env, self);
    return std::max(std::fabs(c[1].y - c[0].y), std::fabs(c[2].y - c[3].y));
}

tapestry::RectangleObject* qxSprite_RotatedBounds_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom origin = callVirtual(env, self->toAtom(), Dispatch::qxSprite_OriginPt_get);
    double width = atomToNumber(callVirtual(env, self->toAtom(), Dispatch::qxSprite_RotatedWidth_get));
    double height = atomToNumber(callVirtual(env, self->toAtom(), Dispatch::qxSprite_RotatedHeight_get));
    double x = stored(env, self, apiDispatch::DisplayObject_x_get);
    double y = stored(env, self, apiDispatch::DisplayObject_y_get);
    return static_cast<tapestry::RectangleObject*>(
        atomObject(newRectangle(env, x + num(env, origin, "x"), y + num(env, origin, "y"), width, height)));
}

// The bounds of the drawing in the sprite's own space, or null when empty. The animation mask is
// taken out while measuring (through the platform's own child operations) and put back on top.
tapestry::RectangleObject* qxSprite_GetBoundingRect(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom mask = callVirtual(env, self->toAtom(), Dispatch::qxSprite_AnimationMask_get);
    bool detached = getPublic(env, mask, "parent") == self->toAtom();
    if (detached)
        callBase(env, self, apiDispatch::DisplayObjectContainer_removeChild, { mask });
    Atom bounds = callPublic(env, self->toAtom(), "getBounds", { self->toAtom() });
    if (detached)
        callBase(env, self, apiDispatch::DisplayObjectContainer_addChild, { mask });
    if (num(env, bounds, "width") == 0 || num(env, bounds, "height") == 0)
        return nullptr;
    return static_cast<tapestry::RectangleObject*>(atomObject(bounds));
}

tapestry::RectangleObject* qxSprite_GetGlobalRotatedBounds(
    tapestry::SpriteObject* self, tapestry::PointObject* offset, MethodEnv* env)
{
    Atom rect = callVirtual(env, self->toAtom(), Dispatch::qxSprite_GetBoundingRect);
    bool aboutRotationPoint = isNothing(rect);
    if (aboutRotationPoint)
        rect = newRectangle(env, 0, 0, spriteFields(self, env)->m_nWidth, spriteFields(self, env)->m_nHeight);
    if (offset)
        callPublic(env, rect, "offsetPoint", { offset->toAtom() });
    double rx = aboutRotationPoint ? rotateXPos(env, self) : 0;
    double ry = aboutRotationPoint ? rotateYPos(env, self) : 0;
    double radians = atomToNumber(callVirtual(env, self->toAtom(), Dispatch::qxSprite_GlobalRotation_get)) * kDegree;
    double sx = stored(env, self, apiDispatch::DisplayObject_scaleX_get);
    double sy = stored(env, self, apiDispatch::DisplayObject_scaleY_get);
    double left = num(env, rect, "left"), right = num(env, rect, "right");
    double top = num(env, rect, "top"), bottom = num(env, rect, "bottom");
    std::array<Pt, 4> c = { Pt { left, top }, Pt { right, top }, Pt { left, bottom }, Pt { right, bottom } };
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (Pt p : c) {
        Pt q = rotateScale({ p.x - rx, p.y - ry }, radians, sx, sy);
        q.x += rx;
        q.y += ry;
        minX = std::min(minX, q.x);
        minY = std::min(minY, q.y);
        maxX = std::max(maxX, q.x);
        maxY = std::max(maxY, q.y);
    }
    return static_cast<tapestry::RectangleObject*>(atomObject(newRectangle(env, minX, minY, maxX - minX, maxY - minY)));
}

double qxSprite_RotatedMidXOffset_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom bounds = callVirtual(env, self->toAtom(), Dispatch::qxSprite_GetGlobalRotatedBounds, { nullObjectAtom });
    return num(env, bounds, "width") * 0.5;
}

double qxSprite_RotatedMidYOffset_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom bounds = callVirtual(env, self->toAtom(), Dispatch::qxSprite_GetGlobalRotatedBounds, { nullObjectAtom });
    return num(env, bounds, "height") * 0.5;
}

void qxSprite_OffsetCenter(tapestry::SpriteObject* self, double x, double y, double scaleX, double scaleY,
    double rotation, bool applyRotation, MethodEnv* env)
{
    MvmCore* core = env->core();
    Atom me = self->toAtom();
    if (std::isnan(x))
        x = spriteFields(self, env)->m_nRawXPos;
    if (std::isnan(y))
        y = spriteFields(self, env)->m_nRawYPos;
    if (std::isnan(scaleX))
        scaleX = stored(env, self, apiDispatch::DisplayObject_scaleX_get);
    if (std::isnan(scaleY))
        scaleY = stored(env, self, apiDispatch::DisplayObject_scaleY_get);
    double targetX = x, targetY = y;
    if (applyRotation) {
        if (std::isnan(rotation))
            rotation = spriteFields(self, env)->m_nRotation;
        double rx = rotateXPos(env, self);
        double ry = rotateYPos(env, self);
        Pt p { 0, 0 };
        if (scaleX != 0 && scaleY != 0)
            p = rotateScale({ rx, ry }, rotation * kDegree, scaleX, scaleY);
        callVirtual(env, me, apiDispatch::DisplayObject_rotation_set, { numberAtom(core, rotation) });
        targetX = x + rx - p.x;
        targetY = y + ry - p.y;
    }
    callVirtual(env, me, apiDispatch::DisplayObject_scaleX_set, { numberAtom(core, scaleX) });
    callVirtual(env, me, apiDispatch::DisplayObject_scaleY_set, { numberAtom(core, scaleY) });
    callVirtual(env, me, apiDispatch::DisplayObject_x_set, { numberAtom(core, targetX) });
    callVirtual(env, me, apiDispatch::DisplayObject_y_set, { numberAtom(core, targetY) });
    spriteFields(self, env)->m_nRawXPos = doubleToInt32(x);
    spriteFields(self, env)->m_nRawYPos = doubleToInt32(y);
}

} // namespace mvmplus::courseplayer::compiled
