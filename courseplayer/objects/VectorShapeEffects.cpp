// The vector shape's group under the stage object's effects: colour effects reach the text, border
// and fill parts their flags name, transparency reaches the drawn parts and not the object, and a
// shape with letter or word sprites scaled to zero keeps the scale 1 and is hidden instead.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/courseplayer/animation/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/animation/Ids/qxColorTransform.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/objects/qxVectorShape.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"

#include <vector>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace shapeeffects {

namespace so = tapestry::stageobjects;
namespace P = mvmplus::api::Member;
using Parts = ArrayObject* qxVectorShapeInstanceSlots::*;

// Copies a VM list into a vector, leaving out absent entries; an absent list gives an empty
// vector. Callers can therefore loop over the result with no checks of their own, and since the
// length is read once up front, later changes to the list do not alter which targets they visit.
std::vector<Atom> listOf(MethodEnv* env, Atom list)
{
    std::vector<Atom> out;
    uint32_t count = so::present(list) ? kit::lengthOf(env, list) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = kit::itemOf(env, list, i);
        if (so::present(item))
            out.push_back(item);
    }
    return out;
}
// The pointer to member picks which of the shape's array fields is read, so one helper serves the
// text, border, fill, reflection, letter and word lists alike.
std::vector<Atom> partsOf(MethodEnv* env, SpriteObject* self, Parts parts)
{
    return listOf(env, kit::A(ob::vectorShapeFields(env, self)->*parts));
}
// The text sprites and the display sprites beside them.
std::vector<Atom> textTargets(MethodEnv* env, SpriteObject* self)
{
    std::vector<Atom> out = partsOf(env, self, &qxVectorShapeInstanceSlots::m_vecTextSprites);
    // GetNonTextGraphics is asked on every call and its answer is added after the text sprites, so
    // the targets follow the shape's current state and nothing is cached between effects.
    for (Atom display : listOf(env, kit::call(env, Member::qxVectorShape_GetNonTextGraphics, self->toAtom())))
        out.push_back(display);
    return out;
}
// When this flag is set, a fill effect goes to the single m_spShape and the m_vecFillSprites list
// is not used. The apply and remove functions for colour branch on it.
bool picture(MethodEnv* env, SpriteObject* self) { return bool(ob::vectorShapeFields(env, self)->m_bPNGFallback); }
Atom shape(MethodEnv* env, SpriteObject* self) { return kit::A(ob::vectorShapeFields(env, self)->m_spShape); }
// Reads one of the effect's own flags by its member id; the same helper serves colour matrices and
// colour transforms, whose ids differ.
template <class Flag> bool effectFlag(MethodEnv* env, Atom effect, const Flag& flag)
{
    return atomToBoolean(kit::get(env, flag, effect));
}
// The effect is the receiver and the target its argument, so how a target is changed is decided by
// the effect's class. An empty target vector makes no call.
template <class Apply> void applyTo(MethodEnv* env, Atom effect, const Apply& apply, const std::vector<Atom>& targets)
{
    for (Atom target : targets)
        kit::call(env, apply, effect, target);
}
// The effect class's clearing of each target; a colour matrix's answers the filters it keeps, which
// replace the target's.
template <class Clear>
void clear(MethodEnv* env, const Clear& clearing, bool replacesFilters, const std::vector<Atom>& targets)
{
    for (Atom target : targets) {
        Atom kept = kit::callStatic(env, clearing, target);
        // The answer is written back only for a colour matrix. For a colour transform it is
        // dropped, and the target's filters list stays as it was.
        if (replacesFilters)
            kit::set(env, P::DisplayObject_filters, target, kept);
    }
}
// Every part a removal clears when the shape is not one picture.
std::vector<Atom> allParts(MethodEnv* env, SpriteObject* self)
{
    // Gathers text sprites, non-text graphics, border shapes and fill sprites in that order,
    // without looking at any effect flags: a removal has no effect object to ask, so it must cover
    // every part that an apply could have reached.
    std::vector<Atom> out = textTargets(env, self);
    for (Parts parts :
        { &qxVectorShapeInstanceSlots::m_vecBorderShapes, &qxVectorShapeInstanceSlots::m_vecFillSprites })
        for (Atom part : partsOf(env, self, parts))
            out.push_back(part);
    return out;
}
bool hasTextChildren(MethodEnv* env, SpriteObject* self)
{
    return atomToBoolean(kit::get(env, Member::qxVectorShape_HasTextChildren, self->toAtom()));
}
// Records whether the requested scale is zero, hands the base setter a usable scale, then
// refreshes the hiding. With text children, a request for 0 sets the axis flag and applies 1; a
// later request for 0.5 clears the flag and applies 0.5. Without text children 0 is applied as it
// is, though the flag is still set.
void setScale(MethodEnv* env, SpriteObject* self, bool horizontal, double value)
{
    auto* f = ob::vectorShapeFields(env, self);
    (horizontal ? f->m_bZeroXScale : f->m_bZeroYScale) = value == 0;
    double applied = value == 0 && hasTextChildren(env, self) ? 1 : value;
    kit::callBase(env, self, horizontal ? Dispatch::qxSprite_scaleX_set : Dispatch::qxSprite_scaleY_set,
        { kit::num(env, applied) });
    // Must come after the flag is written, because the update works out visibility from both axis
    // flags.
    kit::call(env, Member::qxVectorShape_UpdateHidingFromZeroScale, self->toAtom());
}
// Answers 0 while a zero is being stood in for, so callers read back the value they set and not
// the 1 that was really applied. In all other cases the base getter's value is returned.
double getScale(MethodEnv* env, SpriteObject* self, bool horizontal)
{
    auto* f = ob::vectorShapeFields(env, self);
    if ((horizontal ? f->m_bZeroXScale : f->m_bZeroYScale) && hasTextChildren(env, self))
        return 0;
    return so::numberOf(
        kit::callBase(env, self, horizontal ? Dispatch::qxSpriteBase_scaleX_get : Dispatch::qxSpriteBase_scaleY_get));
}
// Writes visible on each sprite with no regard to its former state, so the same call both hides
// and reveals.
void showAll(MethodEnv* env, const std::vector<Atom>& sprites, bool visible)
{
    for (Atom sprite : sprites)
        kit::set(env, P::DisplayObject_visible, sprite, kit::A(visible));
}

} // namespace shapeeffects

} // namespace

namespace se2 = shapeeffects;

// Sends the matrix to each group of parts whose flag is set; the flags are independent, so one
// matrix may reach text, border and fill together. An absent matrix changes nothing and does not
// remove earlier ones.
void qxVectorShape_ApplyColorMatrix(SpriteObject* self, Atom matrix, MethodEnv* env)
{
    if (!tapestry::stageobjects::present(matrix))
        return;
    constexpr auto apply = Member::qxColorMatrixFilter_Apply;
    // As one picture the shape has no separate parts to colour, so only the fill flag counts here;
    // a matrix flagged for text or border alone has no effect.
    if (se2::picture(env, self)) {
        if (se2::effectFlag(env, matrix, Member::qxColorMatrixFilter_ApplyToFill)
            && tapestry::stageobjects::present(se2::shape(env, self)))
            se2::applyTo(env, matrix, apply, { se2::shape(env, self) });
        return;
    }
    if (se2::effectFlag(env, matrix, Member::qxColorMatrixFilter_ApplyToText))
        se2::applyTo(env, matrix, apply, se2::textTargets(env, self));
    if (se2::effectFlag(env, matrix, Member::qxColorMatrixFilter_ApplyToBorder))
        se2::applyTo(env, matrix, apply, se2::partsOf(env, self, &qxVectorShapeInstanceSlots::m_vecBorderShapes));
    if (se2::effectFlag(env, matrix, Member::qxColorMatrixFilter_ApplyToFill))
        se2::applyTo(env, matrix, apply, se2::partsOf(env, self, &qxVectorShapeInstanceSlots::m_vecFillSprites));
}

// Clears without needing the matrix that was applied. The true passed to clear makes each target
// take the filters that the static clearing hands back, so without it the matrix would stay in the
// target's filters.
void qxVectorShape_RemoveColorMatrixes(SpriteObject* self, MethodEnv* env)
{
    if (se2::picture(env, self)) {
        if (tapestry::stageobjects::present(se2::shape(env, self)))
            se2::clear(env, Member::qxColorMatrixFilter_static_ClearColorMatrix, true, { se2::shape(env, self) });
        return;
    }
    se2::clear(env, Member::qxColorMatrixFilter_static_ClearColorMatrix, true, se2::allParts(env, self));
}

// Works like the matrix version with one difference: being a picture changes only where the fill
// goes. Text and border flags are still followed to their own lists.
void qxVectorShape_ApplyColorTransform(SpriteObject* self, Atom transform, MethodEnv* env)
{
    if (!tapestry::stageobjects::present(transform))
        return;
    constexpr auto apply = Member::qxColorTransform_Apply;
    if (se2::effectFlag(env, transform, Member::qxColorTransform_ApplyToText))
        se2::applyTo(env, transform, apply, se2::textTargets(env, self));
    if (se2::effectFlag(env, transform, Member::qxColorTransform_ApplyToBorder))
        se2::applyTo(env, transform, apply, se2::partsOf(env, self, &qxVectorShapeInstanceSlots::m_vecBorderShapes));
    if (se2::effectFlag(env, transform, Member::qxColorTransform_ApplyToFill)) {
        // The fill is either the list of fill sprites or the one drawn shape, never both, so a
        // single transform is not applied to the fill twice.
        if (!se2::picture(env, self))
            se2::applyTo(env, transform, apply, se2::partsOf(env, self, &qxVectorShapeInstanceSlots::m_vecFillSprites));
        else if (tapestry::stageobjects::present(se2::shape(env, self)))
            se2::applyTo(env, transform, apply, { se2::shape(env, self) });
    }
}

// Passes false to clear because a colour transform is not kept in the filters list, so there is
// nothing to write back.
void qxVectorShape_RemoveColorTransforms(SpriteObject* self, MethodEnv* env)
{
    if (se2::picture(env, self)) {
        if (tapestry::stageobjects::present(se2::shape(env, self)))
            se2::clear(env, Member::qxColorTransform_static_ClearColorTransform, false, { se2::shape(env, self) });
        return;
    }
    se2::clear(env, Member::qxColorTransform_static_ClearColorTransform, false, se2::allParts(env, self));
}

// Takes a percentage and writes the 0 to 1 alpha that display objects use: 50 becomes 0.5. The
// value is not clamped here. The drawing, the text targets and the reflection sprites all get the
// same figure, so they fade together.
void qxVectorShape_UpdateAlpha(SpriteObject* self, double percent, MethodEnv* env)
{
    // The targets are all collected before the first alpha is written, so GetNonTextGraphics runs
    // while the parts still have their old values.
    std::vector<Atom> parts;
    if (tapestry::stageobjects::present(se2::shape(env, self)))
        parts.push_back(se2::shape(env, self));
    for (Atom part : se2::textTargets(env, self))
        parts.push_back(part);
    for (Atom part : se2::partsOf(env, self, &qxVectorShapeInstanceSlots::m_vecReflectionSprites))
        parts.push_back(part);
    for (Atom part : parts)
        kit::set(env, se2::P::DisplayObject_alpha, part, kit::num(env, percent / 100));
}

// The inherited update runs first, so that UpdateAnimatingText then reads the animation flags as
// that update leaves them.
void qxVectorShape_UpdateAnimating(SpriteObject* self, bool value, MethodEnv* env)
{
    kit::callSuper(env, Member::qxStageObject_UpdateAnimating, self, kit::A(value));
    kit::call(env, Member::qxVectorShape_UpdateAnimatingText, self->toAtom());
}

// Same order as UpdateAnimating, for a change in the parent's state; both paths end in the one
// check below.
void qxVectorShape_UpdateParentAnimating(SpriteObject* self, bool value, MethodEnv* env)
{
    kit::callSuper(env, Member::qxStageObject_UpdateParentAnimating, self, kit::A(value));
    kit::call(env, Member::qxVectorShape_UpdateAnimatingText, self->toAtom());
}

// A shape that starts animating before it has drawn draws at once.
void qxVectorShape_UpdateAnimatingText(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    // Either flag is enough: a shape that is still itself but sits in an animating parent also has
    // to be drawn.
    bool animating = bool(ob::stageObjectFields(env, self)->m_bAnimating)
        || bool(ob::stageObjectFields(env, self)->m_bParentAnimating);
    // The m_bDrawn test keeps later animation changes from redrawing a shape that already has its
    // drawing.
    if (animating && !bool(ob::vectorShapeFields(env, self)->m_bDrawn))
        kit::callWithFrame(env, Member::qxStageObject_Redraw, self->toAtom());
}

// The non-text graphics are shown before the inherited reset begins, so that reset already finds
// them shown.
void qxVectorShape_ResetForAnimation(SpriteObject* self, MethodEnv* env)
{
    kit::call(env, Member::qxVectorShape_ShowNonTextGraphics, self->toAtom());
    kit::callSuper(env, Member::qxStageObject_ResetForAnimation, self);
}

// Letter and word sprites are made visible again after the inherited reset, whatever the value of
// limited, which is only passed on. A shape without such sprites has empty lists, and the two
// calls do nothing.
void qxVectorShape_ResetObject(SpriteObject* self, bool limited, MethodEnv* env)
{
    kit::callSuper(env, Member::qxStageObject_ResetObject, self, kit::A(limited));
    se2::showAll(env, se2::partsOf(env, self, &qxVectorShapeInstanceSlots::m_vecCharSprites), true);
    se2::showAll(env, se2::partsOf(env, self, &qxVectorShapeInstanceSlots::m_vecWordSprites), true);
}

// Does nothing when the rotation is already the requested one, which spares the text layer a
// needless repositioning. The comparison is exact: at 45, a request for 45 stops here, while 405
// goes through to the base setter.
void qxVectorShape_rotation_set(SpriteObject* self, double value, MethodEnv* env)
{
    if (tapestry::stageobjects::numberOf(kit::get(env, se2::P::DisplayObject_rotation, self->toAtom())) == value)
        return;
    kit::callBase(env, self, Dispatch::qxSprite_rotation_set, { kit::num(env, value) });
    // Follows the base setter so that the text layer is placed by the new rotation and not the old
    // one.
    kit::call(env, Member::qxVectorShape_RepositionTextLayer, self->toAtom());
}

double qxVectorShape_scaleX_get(SpriteObject* self, MethodEnv* env) { return se2::getScale(env, self, true); }
void qxVectorShape_scaleX_set(SpriteObject* self, double value, MethodEnv* env)
{
    se2::setScale(env, self, true, value);
}
double qxVectorShape_scaleY_get(SpriteObject* self, MethodEnv* env) { return se2::getScale(env, self, false); }
void qxVectorShape_scaleY_set(SpriteObject* self, double value, MethodEnv* env)
{
    se2::setScale(env, self, false, value);
}

// The drawing and its text sprites are hidden while a zero scale stands in for a scale of 1; the
// letter and word sprites are left as they are.
void qxVectorShape_UpdateHidingFromZeroScale(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    // Before there is a drawing the function leaves the text sprites alone too. The axis flags
    // stay set, so a later call can still work out the right visibility.
    Atom drawn = se2::shape(env, self);
    if (!so::present(drawn))
        return;
    // One zero axis is enough to hide: scaleX 0 with scaleY 1 hides the shape, and it shows again
    // only when both flags are clear. Without text children the real zero scale is in force, so
    // nothing has to be hidden.
    bool hidden = se2::hasTextChildren(env, self)
        && (bool(ob::vectorShapeFields(env, self)->m_bZeroXScale)
            || bool(ob::vectorShapeFields(env, self)->m_bZeroYScale));
    kit::set(env, se2::P::DisplayObject_visible, drawn, kit::A(!hidden));
    se2::showAll(env, se2::partsOf(env, self, &qxVectorShapeInstanceSlots::m_vecTextSprites), !hidden);
}

} // namespace mvmplus::courseplayer::compiled
