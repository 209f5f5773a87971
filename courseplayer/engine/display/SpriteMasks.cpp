// The animation mask and colour effects of qxSprite: the mask shape is made on first use and kept
// for the sprite's life; applied, it is the sprite's top child (outside any transform wrapper) and
// its mask, and the mask it replaced is remembered; removed, it is cleared and detached and the
// remembered mask is back.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/animation/Ids/qxAnimationMask.h"
#include "generated/courseplayer/animation/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/qxSprite.h"
#include "runtime/api/natives/ColorTransformClass.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

using namespace tapestry::engine;

namespace {

Atom maskOf(MethodEnv* env, BaseObject* self)
{
    BaseObject* mask = spriteFields(self, env)->m_oAnimationMask;
    // Looks without creating, unlike the AnimationMask getter, so it can tell that no mask was
    // made yet.
    return mask ? mask->toAtom() : nullObjectAtom;
}

Atom parentOf(MethodEnv* env, Atom object) { return kit::getWithFrame(env, api::Member::DisplayObject_parent, object); }

} // namespace

void qxSprite_CreateAnimationMask(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Makes the call repeatable: the getter and ApplyAnimationMask both call this first, and the
    // one shape is kept.
    if (spriteFields(self, env)->m_oAnimationMask)
        return;
    Atom mask = kit::construct(env, Type::qxAnimationMask, self->toAtom());
    // Object fields in this code are stored through storeObject with the sprite as owner, not by
    // plain assignment; new ones should follow.
    kit::storeObject(self, &spriteFields(self, env)->m_oAnimationMask, atomObject(mask));
}

tapestry::ShapeObject* qxSprite_AnimationMask_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Reading this property therefore has a side effect: it leaves the sprite with a mask shape,
    // though not yet applied.
    kit::callWithFrame(env, Member::qxSprite_CreateAnimationMask, self->toAtom());
    return spriteFields(self, env)->m_oAnimationMask;
}

void qxSprite_ApplyAnimationMask(tapestry::SpriteObject* self, MethodEnv* env)
{
    kit::callWithFrame(env, Member::qxSprite_CreateAnimationMask, self->toAtom());
    Atom mask = maskOf(env, self);
    // As a child, the mask shares the sprite's position, turn and scale. One that is already
    // attached is left where it is.
    if (parentOf(env, mask) != self->toAtom())
        kit::callSuper(env, api::Member::DisplayObjectContainer_addChild, self, mask);
    Atom current = kit::getWithFrame(env, api::Member::DisplayObject_mask, self->toAtom());
    // Applying twice finds the animation mask itself in place. Without the second test it would be
    // remembered as the previous mask, and removing it would put it straight back. This must come
    // before the assignment below, which overwrites the current mask.
    if (!isNothing(current) && current != mask)
        kit::storeObject(self, &spriteFields(self, env)->m_doPreviousMask, atomObject(current));
    kit::setWithFrame(env, api::Member::DisplayObject_mask, self->toAtom(), mask);
}

void qxSprite_RemoveAnimationMask(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom mask = maskOf(env, self);
    // No shape was ever made, so nothing can be applied, and none is created just to be removed.
    if (isNothing(mask))
        return;
    // The shape is kept for the next use, so its drawing has to be emptied here.
    kit::callWithFrame(env, api::Member::Graphics_clear, kit::getWithFrame(env, api::Member::Shape_graphics, mask));
    // The test avoids the platform's error for removing an object that is not a child, for
    // instance on a second removal.
    if (parentOf(env, mask) == self->toAtom())
        kit::callSuper(env, api::Member::DisplayObjectContainer_removeChild, self, mask);
    // If something else has been set as the mask in the meantime, it stays. With no remembered
    // mask the sprite ends up unmasked.
    if (kit::getWithFrame(env, api::Member::DisplayObject_mask, self->toAtom()) == mask) {
        BaseObject* previous = spriteFields(self, env)->m_doPreviousMask;
        kit::setWithFrame(
            env, api::Member::DisplayObject_mask, self->toAtom(), previous ? previous->toAtom() : nullObjectAtom);
    }
}

void qxSprite_RepositionAnimationMask(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Goes through the getter, so repositioning works before the mask was first applied, creating
    // it if needed.
    Atom mask = kit::getWithFrame(env, Member::qxSprite_AnimationMask, self->toAtom());
    kit::callWithFrame(env, Member::qxAnimationMask_Reposition, mask);
}

tapestry::ColorTransformObject* qxSprite_QXColorTransform_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Answers the very object last set, without asking the platform.
    return spriteFields(self, env)->m_oColorTransform;
}

void qxSprite_QXColorTransform_set(tapestry::SpriteObject* self, tapestry::ColorTransformObject* value, MethodEnv* env)
{
    kit::storeObject(self, &spriteFields(self, env)->m_oColorTransform, value);
    // Changing the kept object's values later does not change the display; the property has to be
    // set again.
    Atom transform = kit::getWithFrame(env, api::Member::DisplayObject_transform, self->toAtom());
    kit::setWithFrame(env, api::Member::Transform_colorTransform, transform, value ? value->toAtom() : nullObjectAtom);
}

BaseObject* qxSprite_ColorMatrix_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return spriteFields(self, env)->m_oColorMatrix;
}

// The filter list without the sprite's colour-matrix effect (its platform filter), not assigned back.
ArrayObject* qxSprite_ClearColorMatrix(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom filters = kit::getWithFrame(env, api::Member::DisplayObject_filters, self->toAtom());
    BaseObject* effect = spriteFields(self, env)->m_oColorMatrix;
    if (effect && !isNothing(filters)) {
        Atom filter = kit::getWithFrame(env, Member::qxColorMatrixFilter_Filter, effect->toAtom());
        int32_t index = atomToInt32(kit::callWithFrame(env, builtin::Member::Array_indexOf, filters, filter));
        // indexOf answers -1 for a filter that is not in the list, and splice at -1 would take out
        // the last filter, an unrelated one.
        if (!isNothing(filter) && index >= 0)
            kit::callWithFrame(
                env, builtin::Member::Array_splice, filters, intAtom(env->core(), index), intAtom(env->core(), 1));
    }
    return isNothing(filters) ? nullptr : reinterpret_cast<ArrayObject*>(atomObject(filters));
}

// Nothing in the player assigns it; a new effect replaces the old one's filter in the list.
void qxSprite_ColorMatrix_set(tapestry::SpriteObject* self, BaseObject* value, MethodEnv* env)
{
    // Setting the same effect again returns at once and leaves the list alone.
    if (spriteFields(self, env)->m_oColorMatrix == value)
        return;
    // Must run before the new effect is stored: the clearing finds the old filter through the
    // field, and would otherwise look for the new one and leave the old in the list.
    Atom filters = kit::callWithFrame(env, Member::qxSprite_ClearColorMatrix, self->toAtom());
    kit::storeObject(self, &spriteFields(self, env)->m_oColorMatrix, value);
    if (value && !isNothing(filters)) {
        Atom filter = kit::getWithFrame(env, Member::qxColorMatrixFilter_Filter, value->toAtom());
        // The new filter goes to the end, so it works on the result of the others, wherever the
        // old one stood.
        if (!isNothing(filter))
            kit::callWithFrame(env, builtin::Member::Array_push, filters, filter);
    }
    // The platform hands out a copy of its filters, so the edited list counts only once assigned.
    // This runs for a null value too, which is how an effect is taken off.
    if (!isNothing(filters))
        kit::setWithFrame(env, api::Member::DisplayObject_filters, self->toAtom(), filters);
}

} // namespace mvmplus::courseplayer::compiled
