// The animation mask and colour effects of qxSprite: the mask shape is made on first use and kept
// for the sprite's life; applied, it is the sprite's top child (outside any transform wrapper) and
// its mask, and the mask it replaced is remembered; removed, it is cleared and detached and the
// remembered mask is back.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/model/DataReading.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/courseplayer/animation/Ids/qxAnimationMask.h"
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

using namespace tapestry::engine;

namespace {

Atom maskOf(MethodEnv* env, BaseObject* self)
{
    BaseObject* mask = spriteFields(self, env)->m_oAnimationMask;
    return mask ? mask->toAtom() : nullObjectAtom;
}

Atom parentOf(MethodEnv* env, Atom object) { return getPublic(env, object, "parent"); }

} // namespace

void qxSprite_CreateAnimationMask(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (spriteFields(self, env)->m_oAnimationMask)
        return;
    ClassClosure* cls = courseClass(env, ClassNumber::qxAnimationMask);
    Atom argv[2] = { cls->toAtom(), self->toAtom() };
    Atom mask = cls->construct(1, argv);
    tapestry::model::storeObject(self, &spriteFields(self, env)->m_oAnimationMask, atomObject(mask));
}

tapestry::ShapeObject* qxSprite_AnimationMask_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    callVirtual(env, self->toAtom(), Dispatch::qxSprite_CreateAnimationMask);
    return spriteFields(self, env)->m_oAnimationMask;
}

void qxSprite_ApplyAnimationMask(tapestry::SpriteObject* self, MethodEnv* env)
{
    callVirtual(env, self->toAtom(), Dispatch::qxSprite_CreateAnimationMask);
    Atom mask = maskOf(env, self);
    if (parentOf(env, mask) != self->toAtom())
        callBase(env, self, mvmplus::api::Dispatch::DisplayObjectContainer_addChild, { mask });
    Atom current = getPublic(env, self->toAtom(), "mask");
    if (!isNothing(current) && current != mask)
        tapestry::model::storeObject(self, &spriteFields(self, env)->m_doPreviousMask, atomObject(current));
    setPublic(env, self->toAtom(), "mask", mask);
}

void qxSprite_RemoveAnimationMask(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom mask = maskOf(env, self);
    if (isNothing(mask))
        return;
    callPublic(env, getPublic(env, mask, "graphics"), "clear");
    if (parentOf(env, mask) == self->toAtom())
        callBase(env, self, mvmplus::api::Dispatch::DisplayObjectContainer_removeChild, { mask });
    if (getPublic(env, self->toAtom(), "mask") == mask) {
        BaseObject* previous = spriteFields(self, env)->m_doPreviousMask;
        setPublic(env, self->toAtom(), "mask", previous ? previous->toAtom() : nullObjectAtom);
    }
}

void qxSprite_RepositionAnimationMask(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom mask = callVirtual(env, self->toAtom(), Dispatch::qxSprite_AnimationMask_get);
    callPublic(env, mask, "Reposition");
}

tapestry::ColorTransformObject* qxSprite_QXColorTransform_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return spriteFields(self, env)->m_oColorTransform;
}

void qxSprite_QXColorTransform_set(tapestry::SpriteObject* self, tapestry::ColorTransformObject* value, MethodEnv* env)
{
    tapestry::model::storeObject(self, &spriteFields(self, env)->m_oColorTransform, value);
    Atom transform = getPublic(env, self->toAtom(), "transform");
    setPublic(env, transform, "colorTransform", value ? value->toAtom() : nullObjectAtom);
}

BaseObject* qxSprite_ColorMatrix_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return spriteFields(self, env)->m_oColorMatrix;
}

// The filter list without the sprite's colour-matrix effect (its platform filter), not assigned back.
ArrayObject* qxSprite_ClearColorMatrix(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom filters = getPublic(env, self->toAtom(), "filters");
    BaseObject* effect = spriteFields(self, env)->m_oColorMatrix;
    if (effect && !isNothing(filters)) {
        Atom filter = getPublic(env, effect->toAtom(), "Filter");
        int32_t index = atomToInt32(callPublic(env, filters, "indexOf", { filter }));
        if (!isNothing(filter) && index >= 0)
            callPublic(env, filters, "splice", { intAtom(env->core(), index), intAtom(env->core(), 1) });
    }
    return isNothing(filters) ? nullptr : reinterpret_cast<ArrayObject*>(atomObject(filters));
}

// Nothing in the player assigns it; a new effect replaces the old one's filter in the list.
void qxSprite_ColorMatrix_set(tapestry::SpriteObject* self, BaseObject* value, MethodEnv* env)
{
    if (spriteFields(self, env)->m_oColorMatrix == value)
        return;
    Atom filters = callVirtual(env, self->toAtom(), Dispatch::qxSprite_ClearColorMatrix);
    tapestry::model::storeObject(self, &spriteFields(self, env)->m_oColorMatrix, value);
    if (value && !isNothing(filters)) {
        Atom filter = getPublic(env, value->toAtom(), "Filter");
        if (!isNothing(filter))
            callPublic(env, filters, "push", { filter });
    }
    if (!isNothing(filters))
        setPublic(env, self->toAtom(), "filters", filters);
}

} // namespace mvmplus::courseplayer::compiled
