#pragma once

// What the script objects over a platform view (StageText, StageWebView) share about the stage sprite
// each one owns: making the sprite, and letting it go when the owner ends.

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/VTable.h"

#include <cstdint>

namespace mvmplus {
class MvmCore;
}

namespace tapestry {

class CorePlayer;

// Constructs a sprite of the API class `classNumber` for `owner` with `creator`, the class's native
// instance maker.
mvmplus::BaseObject* makeNativeViewSprite(
    mvmplus::BaseObject* owner, uint32_t classNumber, mvmplus::CreateInstanceProc creator);

// Whether the player behind `core` and `player` goes on after a view's owner ends: only then is the
// platform view detached from the stage before it goes.
bool nativeViewPlayerGoesOn(mvmplus::MvmCore* core, CorePlayer* player);

// Lets an ending owner's sprite go: at the collector's final teardown, or when the sprite dies in the
// same collection, the member is only forgotten; otherwise the sprite loses its owner.
template <class Sprite>
void releaseNativeViewSprite(
    tbgc::GCMember<mvmplus::BaseObject>& member, Sprite* sprite, tbgc::GC* gc, bool finalTeardown)
{
    if (finalTeardown || (sprite && gc->isDying(sprite))) {
        member.forget();
        return;
    }
    if (sprite)
        sprite->setOwner(nullptr);
    member = nullptr;
}

} // namespace tapestry
