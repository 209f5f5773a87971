#pragma once

#include "courseplayer/media/VideoSupport.h"

namespace tapestry {
class SpriteObject;
}

// What the video object's two files share: its player and the owning slide's state.
namespace tapestry::media::video {

Atom playerOf(MethodEnv* env, BaseObject* self);
bool hasPlayer(MethodEnv* env, BaseObject* self);
// The player's member, or `fallback` without a player.
int32_t playerInt(MethodEnv* env, BaseObject* self, const char* name, int32_t fallback = 0);
bool playerFlag(MethodEnv* env, BaseObject* self, const char* name);
// A player method called when there is a player.
void playerCall(MethodEnv* env, BaseObject* self, const char* name, std::initializer_list<Atom> arguments = {});
// The owning slide's SlideIn and Seeking; an object without a slide counts as in and not seeking.
bool slideIn(MethodEnv* env, BaseObject* self);
bool slideSeeking(MethodEnv* env, BaseObject* self);
// "onmediacomplete" from the object.
void fireComplete(MethodEnv* env, BaseObject* self);
void decrementReady(MethodEnv* env, BaseObject* self);

} // namespace tapestry::media::video
