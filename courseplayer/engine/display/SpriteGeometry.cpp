// The rotated geometry of qxSprite: the rotation point (half the scaled size at its first read), the
// rotation summed up the display tree, the axis-aligned box of the rotated sprite in its parent, the
// bounds of the drawing, and OffsetCenter, which keeps the rotation point in place while the sprite
// is scaled and turned.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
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

namespace kit = tapestry::kit;

using namespace tapestry::engine;

namespace {

// Must equal the factor in UpdateMatrix, or the corners computed here drift from what is drawn.
constexpr double kDegree = 0.01745329;

// A plain value for the intermediate math, so mapping corners creates no engine objects.
struct Pt {
    double x, y;
};

// A number property, read through the receiver's own getter.
template <class Property> double numberOf(MethodEnv* env, const Property& property, Atom object)
{
    return atomToNumber(kit::getWithFrame(env, property, object));
}

api::RectangleInstanceSlots* rectangle(MethodEnv* env, Atom rect)
{
    // Gives direct access to the rectangle's stored fields, such as width and height; left, right,
    // top and bottom are derived properties and are read through numberOf.
    return kit::slotsOf<api::RectangleInstanceSlots>(env, rect);
}

Atom newPoint(MethodEnv* env, double x, double y)
{
    return kit::construct(env, api::Type::Point, numberAtom(env->core(), x), numberAtom(env->core(), y));
}

Atom newRectangle(MethodEnv* env, double x, double y, double width, double height)
{
    MvmCore* core = env->core();
    return kit::construct(env, api::Type::Rectangle, numberAtom(core, x), numberAtom(core, y), numberAtom(core, width),
        numberAtom(core, height));
}

// p after identity, rotate(radians), scale(sx, sy).
Pt rotateScale(Pt p, double radians, double sx, double sy)
{
    double c = std::cos(radians), s = std::sin(radians);
    // The scales multiply the already rotated coordinates, as in UpdateMatrix. For example (10, 0)
    // turned by 90 degrees with scales 2 and 3 becomes about (0, 30): the length now lies along y
    // and takes sy.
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
        // The position is added last, so it is neither rotated nor scaled.
        return Pt { p.x + m->m_nMatrixX, p.y + m->m_nMatrixY };
    };
    // The order matters to RotatedWidth and RotatedHeight: entries 0 and 1 are the ends of one
    // diagonal, entries 2 and 3 the ends of the other.
    return { map(0, 0), map(w, h), map(0, h), map(w, 0) };
}

// The stored matrix value of qxSpriteBase (x, y, scaleX, scaleY), through the receiver's own getter.
template <class Property> double stored(MethodEnv* env, BaseObject* self, const Property& property)
{
    return numberOf(env, property, self->toAtom());
}

double rotateXPos(MethodEnv* env, BaseObject* self)
{
    // Read through the property, not the field, so that a point still unset is filled in first.
    return atomToNumber(kit::getWithFrame(env, Member::qxSprite_RotateXPos, self->toAtom()));
}
double rotateYPos(MethodEnv* env, BaseObject* self)
{
    return atomToNumber(kit::getWithFrame(env, Member::qxSprite_RotateYPos, self->toAtom()));
}

} // namespace

double qxSprite_RotateXPos_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // NaN marks the point as unset. The first read turns it into half the current width and stores
    // that: a width of 200 fixes it at 100, and a later width of 300 leaves it at 100. A point set
    // to 0 is a real value and is kept.
    if (std::isnan(spriteFields(self, env)->m_nRotateXPos)) {
        double width = kit::toNumber(kit::getWithFrame(env, Member::qxSprite_width, self->toAtom()));
        spriteFields(self, env)->m_nRotateXPos = width / 2;
    }
    return spriteFields(self, env)->m_nRotateXPos;
}

double qxSprite_RotateYPos_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (std::isnan(spriteFields(self, env)->m_nRotateYPos)) {
        double height = kit::toNumber(kit::getWithFrame(env, Member::qxSprite_height, self->toAtom()));
        spriteFields(self, env)->m_nRotateYPos = height / 2;
    }
    return spriteFields(self, env)->m_nRotateYPos;
}

void qxSprite_RotateXPos_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    // Nothing is moved or redrawn here; the new point counts from the next OffsetCenter or bounds
    // request. Setting NaN makes the next read derive it afresh from the width.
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
    // The walk starts at the parent, so the sprite's own rotation is left out, and it runs to the
    // top of the tree if no slide base is met.
    for (Atom parent = kit::getWithFrame(env, api::Member::DisplayObject_parent, self->toAtom()); !isNothing(parent);
         parent = kit::getWithFrame(env, api::Member::DisplayObject_parent, parent)) {
        if (kit::isA(env, parent, Type::qxSlideBase))
            break;
        // A text layer is skipped but the walk goes on above it: parents of 30, a text layer of
        // 10, then 15 below the slide sum to 45. The sum is not brought back under 360, which the
        // sine and cosine do not mind.
        if (!kit::isA(env, parent, Type::qxTextLayer))
            sum += numberOf(env, api::Member::DisplayObject_rotation, parent);
    }
    return sum;
}

double qxSprite_GlobalRotation_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    double parents = atomToNumber(kit::getWithFrame(env, Member::qxSprite_ParentGlobalRotation, self->toAtom()));
    return parents + numberOf(env, api::Member::DisplayObject_rotation, self->toAtom());
}

tapestry::PointObject* qxSprite_OriginPt_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom parent = kit::getWithFrame(env, api::Member::DisplayObject_parent, self->toAtom());
    // The offset from the sprite's position to the corner of its rotated box is zero without
    // rotation, and a sprite without a parent has no parent space to measure in.
    if (spriteFields(self, env)->m_nRotation == 0 || isNothing(parent))
        return static_cast<tapestry::PointObject*>(atomObject(newPoint(env, 0, 0)));
    std::array<Pt, 4> c = corners(env, self);
    double minX = std::min({ c[0].x, c[1].x, c[2].x, c[3].x });
    double minY = std::min({ c[0].y, c[1].y, c[2].y, c[3].y });
    double x = stored(env, self, api::Member::DisplayObject_x);
    double y = stored(env, self, api::Member::DisplayObject_y);
    // The box corner is cut to a whole pixel toward zero before the position is subtracted: a
    // minimum of 79.3 at x 100 gives 79 - 100 = -21, and a minimum of -3.7 counts as -3.
    return static_cast<tapestry::PointObject*>(atomObject(newPoint(env, std::trunc(minX) - x, std::trunc(minY) - y)));
}

double qxSprite_RotatedWidth_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom parent = kit::getWithFrame(env, api::Member::DisplayObject_parent, self->toAtom());
    if (spriteFields(self, env)->m_nRotation == 0 || isNothing(parent))
        return spriteFields(self, env)->m_nWidth;
    std::array<Pt, 4> c = corners(env, self);
    // The box of a turned rectangle is as wide as the wider of its two diagonals. A 100 by 50
    // sprite at 30 degrees and scale 1 spans 61.6 on one diagonal and 111.6 on the other, so the
    // answer is 111.6.
    return std::max(std::fabs(c[1].x - c[0].x), std::fabs(c[3].x - c[2].x));
}

double qxSprite_RotatedHeight_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom parent = kit::getWithFrame(env, api::Member::DisplayObject_parent, self->toAtom());
    if (spriteFields(self, env)->m_nRotation == 0 || isNothing(parent))
        return spriteFields(self, env)->m_nHeight;
    std::array<Pt, 4> c = corners(env, self);
    // The same by height: for the 100 by 50 sprite at 30 degrees the diagonals span 93.3 and 6.7,
    // so 93.3 is answered.
    return std::max(std::fabs(c[1].y - c[0].y), std::fabs(c[2].y - c[3].y));
}

tapestry::RectangleObject* qxSprite_RotatedBounds_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom origin = kit::getWithFrame(env, Member::qxSprite_OriginPt, self->toAtom());
    double width = atomToNumber(kit::getWithFrame(env, Member::qxSprite_RotatedWidth, self->toAtom()));
    double height = atomToNumber(kit::getWithFrame(env, Member::qxSprite_RotatedHeight, self->toAtom()));
    double x = stored(env, self, api::Member::DisplayObject_x);
    double y = stored(env, self, api::Member::DisplayObject_y);
    // Adding the position back undoes the subtraction in OriginPt, so for a rotated sprite the
    // corner is the whole-pixel one, 79 in the example there. Width and height keep their
    // fractions.
    return static_cast<tapestry::RectangleObject*>(
        atomObject(newRectangle(env, x + kit::slotsOf<api::PointInstanceSlots>(env, origin)->x,
            y + kit::slotsOf<api::PointInstanceSlots>(env, origin)->y, width, height)));
}

// The bounds of the drawing in the sprite's own space, or null when empty. The animation mask is
// taken out while measuring (through the platform's own child operations) and put back on top.
tapestry::RectangleObject* qxSprite_GetBoundingRect(tapestry::SpriteObject* self, MethodEnv* env)
{
    // The getter creates the mask if there is none yet, so the parent read that follows has an
    // object to work on.
    Atom mask = kit::getWithFrame(env, Member::qxSprite_AnimationMask, self->toAtom());
    // Removing an object that is not a child is an error on the platform, so the mask is taken out
    // only when it is attached here, and only then put back.
    bool detached = kit::getWithFrame(env, api::Member::DisplayObject_parent, mask) == self->toAtom();
    if (detached)
        kit::callSuper(env, api::Member::DisplayObjectContainer_removeChild, self, mask);
    // Measured in the sprite's own space, so its position, rotation and scales are not in the
    // result; GetGlobalRotatedBounds applies the last two itself.
    Atom bounds = kit::callWithFrame(env, api::Member::DisplayObject_getBounds, self->toAtom(), self->toAtom());
    if (detached)
        kit::callSuper(env, api::Member::DisplayObjectContainer_addChild, self, mask);
    // One zero side is enough to count as empty, so a perfectly flat drawing also answers null and
    // callers must handle that.
    if (rectangle(env, bounds)->width == 0 || rectangle(env, bounds)->height == 0)
        return nullptr;
    return static_cast<tapestry::RectangleObject*>(atomObject(bounds));
}

tapestry::RectangleObject* qxSprite_GetGlobalRotatedBounds(
    tapestry::SpriteObject* self, tapestry::PointObject* offset, MethodEnv* env)
{
    Atom rect = kit::callWithFrame(env, Member::qxSprite_GetBoundingRect, self->toAtom());
    // With a drawing, its bounds are turned about the sprite's own origin. Without one, the
    // logical size stands in and is turned about the rotation point.
    bool aboutRotationPoint = isNothing(rect);
    if (aboutRotationPoint)
        rect = newRectangle(env, 0, 0, spriteFields(self, env)->m_nWidth, spriteFields(self, env)->m_nHeight);
    // The shift changes the rectangle in place and comes before the rotation, so the offset is
    // turned and scaled along with the corners.
    if (offset)
        kit::callWithFrame(env, api::Member::Rectangle_offsetPoint, rect, offset->toAtom());
    double rx = aboutRotationPoint ? rotateXPos(env, self) : 0;
    double ry = aboutRotationPoint ? rotateYPos(env, self) : 0;
    // The rotation covers the ancestors as well, while the scales read next are the sprite's own.
    double radians = atomToNumber(kit::getWithFrame(env, Member::qxSprite_GlobalRotation, self->toAtom())) * kDegree;
    double sx = stored(env, self, api::Member::DisplayObject_scaleX);
    double sy = stored(env, self, api::Member::DisplayObject_scaleY);
    double left = numberOf(env, api::Member::Rectangle_left, rect),
           right = numberOf(env, api::Member::Rectangle_right, rect);
    double top = numberOf(env, api::Member::Rectangle_top, rect),
           bottom = numberOf(env, api::Member::Rectangle_bottom, rect);
    std::array<Pt, 4> c = { Pt { left, top }, Pt { right, top }, Pt { left, bottom }, Pt { right, bottom } };
    // Starting from the infinities lets the first corner set all four limits.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (Pt p : c) {
        // Each corner is taken relative to the pivot, turned, and moved back. For 100 by 50 about
        // (50, 25) at 90 degrees, (0, 0) lands near (75, -25), and the four corners span 50 by
        // 100. The sprite's x and y are not added, so the box is relative to the sprite.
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
    // No offset is passed, since only the size is used.
    Atom bounds = kit::callWithFrame(env, Member::qxSprite_GetGlobalRotatedBounds, self->toAtom(), nullObjectAtom);
    return rectangle(env, bounds)->width * 0.5;
}

double qxSprite_RotatedMidYOffset_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom bounds = kit::callWithFrame(env, Member::qxSprite_GetGlobalRotatedBounds, self->toAtom(), nullObjectAtom);
    return rectangle(env, bounds)->height * 0.5;
}

void qxSprite_OffsetCenter(tapestry::SpriteObject* self, double x, double y, double scaleX, double scaleY,
    double rotation, bool applyRotation, MethodEnv* env)
{
    MvmCore* core = env->core();
    Atom me = self->toAtom();
    // NaN stands for "keep the present value". For the position that is the raw one saved by the
    // last call, not the x property, which may already hold the compensation computed below.
    if (std::isnan(x))
        x = spriteFields(self, env)->m_nRawXPos;
    if (std::isnan(y))
        y = spriteFields(self, env)->m_nRawYPos;
    if (std::isnan(scaleX))
        scaleX = stored(env, self, api::Member::DisplayObject_scaleX);
    if (std::isnan(scaleY))
        scaleY = stored(env, self, api::Member::DisplayObject_scaleY);
    double targetX = x, targetY = y;
    if (applyRotation) {
        if (std::isnan(rotation))
            rotation = spriteFields(self, env)->m_nRotation;
        // Read before the new scales are written, because a first read derives the point from the
        // size the sprite has at that moment.
        double rx = rotateXPos(env, self);
        double ry = rotateYPos(env, self);
        Pt p { 0, 0 };
        // If either scale is 0, both parts of the mapped point stay 0, and the sprite's origin is
        // put at the rotation point itself.
        if (scaleX != 0 && scaleY != 0)
            p = rotateScale({ rx, ry }, rotation * kDegree, scaleX, scaleY);
        kit::setWithFrame(env, api::Member::DisplayObject_rotation, me, numberAtom(core, rotation));
        // Moves the sprite so that its rotation point lands on x + rx. With the point (50, 25), 90
        // degrees and scale 1, p is about (-25, 50), so the target is (x + 75, y - 25), and
        // mapping the point from there gives (x + 50, y + 25) again.
        targetX = x + rx - p.x;
        targetY = y + ry - p.y;
    }
    kit::setWithFrame(env, api::Member::DisplayObject_scaleX, me, numberAtom(core, scaleX));
    kit::setWithFrame(env, api::Member::DisplayObject_scaleY, me, numberAtom(core, scaleY));
    kit::setWithFrame(env, api::Member::DisplayObject_x, me, numberAtom(core, targetX));
    kit::setWithFrame(env, api::Member::DisplayObject_y, me, numberAtom(core, targetY));
    // The requested position is saved, not the compensated target; otherwise repeated calls with
    // NaN would add the compensation again and the sprite would creep. The fraction is dropped:
    // 10.7 is saved as 10, though this call placed the sprite by 10.7.
    spriteFields(self, env)->m_nRawXPos = doubleToInt32(x);
    spriteFields(self, env)->m_nRawYPos = doubleToInt32(y);
}

} // namespace mvmplus::courseplayer::compiled
