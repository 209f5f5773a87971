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
    mvmplus::Atom argv[1] = { cls->toAtom() };
    return mvmplus::atomObject(cls->constructWith(creator, 0, argv));
}

bool nativeViewPlayerGoesOn(mvmplus::MvmCore* core, CorePlayer* player)
{
    auto* vm = dynamic_cast<PlayerMvmCore*>(core);
    return vm && !vm->isShuttingDown() && player && !player->isClosed();
}

CorePlayer* nativeViewOwnerPlayer(mvmplus::BaseObject* owner) { return PlayerMvmCore::corePlayerFromObject(owner); }

StageObject* nativeViewSpriteStage(DisplayObject* sprite)
{
    return sprite ? mvmplus::api::native::DisplayObject_stage_get(sprite) : nullptr;
}

} // namespace tapestry
