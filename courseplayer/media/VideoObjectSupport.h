#pragma once

#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/VideoSupport.h"
#include "generated/courseplayer/media/Ids/qxIVideo.h"
#include "runtime/vm/core/AtomConversions.h"

namespace tapestry {
class SpriteObject;
}

// What the video object's two files share: its player and the owning slide's state.
namespace tapestry::media::video {

Atom playerOf(MethodEnv* env, BaseObject* self);
bool hasPlayer(MethodEnv* env, BaseObject* self);
// The player's property (a member of the players' contract), or `fallback` without a player or
// when it reads as nothing.
template <class Property>
int32_t playerInt(MethodEnv* env, BaseObject* self, const Property& property, int32_t fallback = 0)
{
    Atom player = playerOf(env, self);
    if (!present(player))
        return fallback;
    Atom value = kit::get(env, property, player);
    return kit::isNothing(value) ? fallback : mvmplus::atomToInt32(value);
}
template <class Property> bool playerFlag(MethodEnv* env, BaseObject* self, const Property& property)
{
    Atom player = playerOf(env, self);
    return present(player) && mvmplus::atomToBoolean(kit::get(env, property, player));
}
// A player method called when there is a player.
template <class Method, class... Arguments>
void playerCall(MethodEnv* env, BaseObject* self, const Method& method, Arguments... arguments)
{
    Atom player = playerOf(env, self);
    if (present(player))
        kit::call(env, method, player, arguments...);
}
// The owning slide's SlideIn and Seeking; an object without a slide counts as in and not seeking.
bool slideIn(MethodEnv* env, BaseObject* self);
bool slideSeeking(MethodEnv* env, BaseObject* self);
// "onmediacomplete" from the object.
void fireComplete(MethodEnv* env, BaseObject* self);
void decrementReady(MethodEnv* env, BaseObject* self);

} // namespace tapestry::media::video
