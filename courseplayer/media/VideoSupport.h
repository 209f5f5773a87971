#pragma once

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/CaptionSupport.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"

#include <functional>
#include <string>

// What the video object and its players share: their handlers bound once (kept in the object's
// `m_oHandlers`), the sprite base's listener registry, the players' reports, and the video data's
// members read with their defaults.
namespace tapestry::media::video {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;

inline bool present(Atom value) { return !kit::isNothing(value); }

// The object's handler cache (its `m_oHandlers`), made when it has none yet.
Atom handlerCache(MethodEnv* env, BaseObject* self);

// The object's method as one function, made once and kept in its handler cache, so that adding and
// removing a listener meet the same function.
template <class Method> Atom boundHandler(MethodEnv* env, BaseObject* self, const Method& handler)
{
    return kit::boundMethod(env, self, handlerCache(env, self), handler);
}
// Through the sprite base's registry (AddListener / RemoveListener), so that Destroy releases it.
template <class Method>
void listen(MethodEnv* env, BaseObject* self, Atom target, const char* type, const Method& handler)
{
    kit::call(env, mvmplus::courseplayer::Member::qxSprite_AddListener, self->toAtom(), target,
        kit::textAtom(env, type), boundHandler(env, self, handler), kit::Ai(env, 0));
}
template <class Method>
void unlisten(MethodEnv* env, BaseObject* self, Atom target, const char* type, const Method& handler)
{
    kit::call(env, mvmplus::courseplayer::Member::qxSprite_RemoveListener, self->toAtom(), target,
        kit::textAtom(env, type), boundHandler(env, self, handler));
}
// Straight on the target (for objects that are not sprites). A weak listener leaves the object's
// life to its other holders: the target alone does not keep it.
template <class Method>
void listenDirect(
    MethodEnv* env, BaseObject* self, Atom target, const char* type, const Method& handler, bool weak = false)
{
    kit::call(env, mvmplus::api::Member::EventDispatcher_addEventListener, target, kit::textAtom(env, type),
        boundHandler(env, self, handler), mvmplus::falseAtom, kit::Ai(env, 0), mvmplus::booleanAtom(weak));
}
template <class Method>
void unlistenDirect(MethodEnv* env, BaseObject* self, Atom target, const char* type, const Method& handler)
{
    kit::call(env, mvmplus::api::Member::EventDispatcher_removeEventListener, target, kit::textAtom(env, type),
        boundHandler(env, self, handler));
}

// A qxVideoEvent of type "qx_evt_video" with the action, dispatched from the player.
void report(MethodEnv* env, BaseObject* self, const char* action);

// A record's value as a whole number: ToInt32, 0 when absent.
inline int32_t intOf(Atom value) { return kit::isNothing(value) ? 0 : mvmplus::atomToInt32(value); }
// The integer value of a record's value by decimal parse, NaN counting as 0.
int32_t parsedIntOf(MethodEnv* env, Atom value);
// Whether the last four characters of the text are exactly `suffix`.
bool endsWith4(const std::u16string& text, const char16_t* suffix);

// Number to int as the language converts it: truncated toward zero and wrapped into 32 bits, NaN
// and infinities giving 0.
int32_t toInt(double value);

} // namespace tapestry::media::video

namespace tapestry::media::video {
// Runs the step; a script error raised in it is caught and swallowed, and false returned.
bool guarded(MethodEnv* env, const std::function<void()>& step);
} // namespace tapestry::media::video
