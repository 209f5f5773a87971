// qxCompoundMask: mask shapes combined into one mask. Its children are added and removed only
// through AddMask, RemoveMask and RemoveAllMasks (with the platform's own child operations); the
// platform's child operations on it are refused with a debug line and change nothing.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/Typed.h"
#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/courseplayer/engine/Ids/qxCompoundMask.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/qxCompoundMask.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

using namespace tapestry::engine;

// Keeps a set of display objects as direct children of one sprite. There is no list beside the
// platform's own: membership, emptiness and clearing are all read from the child list. The
// overrides of the public child operations only trace a message, so the mask calls reach the
// platform's versions through callSuper, which goes past those overrides.
void script_qxCompoundMask_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxCompoundMask });
}

void qxCompoundMask_classInit(ClassClosure*, MethodEnv*) { }

void qxCompoundMask_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    mvmplus::api::compiled::Sprite_constructor(self, env);
}

// The child is handed back although it was not added, so the result does not tell a caller whether
// the list changed.
tapestry::DisplayObject* qxCompoundMask_addChild(
    tapestry::SpriteObject*, tapestry::DisplayObject* child, MethodEnv* env)
{
    debugTrace(env, "Cannot add child directly. Use AddMask to add a mask.");
    return child;
}

tapestry::DisplayObject* qxCompoundMask_addChildAt(
    tapestry::SpriteObject*, tapestry::DisplayObject* child, int32_t, MethodEnv* env)
{
    debugTrace(env, "Cannot add child directly. Use AddMask to add a mask.");
    return child;
}

// Unlike the refused adds, a refused removal answers null and not the child.
tapestry::DisplayObject* qxCompoundMask_removeChild(tapestry::SpriteObject*, tapestry::DisplayObject*, MethodEnv* env)
{
    debugTrace(env, "Cannot remove child directly. Use RemoveMask to remove a mask.");
    return nullptr;
}

tapestry::DisplayObject* qxCompoundMask_removeChildAt(tapestry::SpriteObject*, int32_t, MethodEnv* env)
{
    debugTrace(env, "Cannot remove child directly. Use RemoveMask to remove a mask.");
    return nullptr;
}

// The platform's contains is also true for the sprite itself and for descendants at any depth, so
// true here does not mean a direct child.
bool qxCompoundMask_ContainsMask(tapestry::SpriteObject* self, tapestry::DisplayObject* mask, MethodEnv*)
{
    return mvmplus::api::native::DisplayObjectContainer_contains(self, mask);
}

tapestry::DisplayObject* qxCompoundMask_AddMask(
    tapestry::SpriteObject* self, tapestry::DisplayObject* mask, MethodEnv* env)
{
    // A mask already inside keeps its place, so adding it twice neither duplicates nor reorders
    // it. This holds for a nested one too: it stays under its present parent.
    if (!qxCompoundMask_ContainsMask(self, mask, env))
        kit::callSuper(env, api::Member::DisplayObjectContainer_addChild, self, mask ? mask->toAtom() : nullObjectAtom);
    return mask;
}

tapestry::DisplayObject* qxCompoundMask_RemoveMask(
    tapestry::SpriteObject* self, tapestry::DisplayObject* mask, MethodEnv* env)
{
    // Only a mask it holds as a child: a deeper descendant (or the compound mask itself) is no mask
    // of its own, and removing it would fail.
    if (mask && qxCompoundMask_ContainsMask(self, mask, env)
        && mvmplus::api::native::DisplayObject_parent_get(mask) == self)
        kit::callSuper(env, api::Member::DisplayObjectContainer_removeChild, self, mask->toAtom());
    return mask;
}

void qxCompoundMask_RemoveAllMasks(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Index 0 is removed each time because the rest move down and the count is read anew: 3, 2, 1,
    // 0. The sprite's own removeChildAt would remove nothing, and this loop would never end.
    while (mvmplus::api::native::DisplayObjectContainer_numChildren_get(self) > 0)
        kit::callSuper(env, api::Member::DisplayObjectContainer_removeChildAt, self, intAtom(env->core(), 0));
}

bool qxCompoundMask_Empty_get(tapestry::SpriteObject* self, MethodEnv*)
{
    return mvmplus::api::native::DisplayObjectContainer_numChildren_get(self) == 0;
}

} // namespace mvmplus::courseplayer::compiled
