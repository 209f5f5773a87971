/*
 * Builds the stage sprite behind a script object over a platform view, and finds the core, player
 * and stage behind such an object, so that the owner template in the header needs none of the
 * lookups itself.
 */
#include "runtime/api/natives/NativeViewSprites.h"

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"

namespace tapestry {

mvmplus::BaseObject* makeNativeViewSprite(
    mvmplus::BaseObject* owner, uint32_t classNumber, mvmplus::CreateInstanceProc creator)
{
    mvmplus::ClassClosure* cls = PlayerToplevel::of(owner)->apiClass(classNumber);
    // The argument count below is 0, yet argv holds one atom: slot 0 is the receiver, here the
    // class.
    mvmplus::Atom argv[1] = { cls->toAtom() };
    return mvmplus::atomObject(cls->constructWith(creator, 0, argv));
}

bool nativeViewPlayerGoesOn(CorePlayer* player) { return player && !player->isClosed(); }

PlayerMvmCore* nativeViewOwnerCore(mvmplus::BaseObject* owner)
{
    auto* core = dynamic_cast<PlayerMvmCore*>(owner->vtable()->toplevel()->core());
    return core && core->player() ? core : nullptr;
}

StageObject* nativeViewSpriteStage(DisplayObject* sprite)
{
    return sprite ? mvmplus::api::native::DisplayObject_stage_get(sprite) : nullptr;
}

} // namespace tapestry
