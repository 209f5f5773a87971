#pragma once

#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/VideoSupport.h"
#include "generated/courseplayer/media/Ids/qxStageVideoManager.h"

// What the stage video's files share: the manager in the registry, the stream's and plane's
// members, its frame listeners and its "buffered" readiness.
namespace tapestry::media::stagevideo {

using namespace tapestry::media::video;

// qxUtils.StageManager (null without one).
Atom manager(MethodEnv* env);
// A method of the manager, when there is one.
template <class Method, class... Arguments>
void callManager(MethodEnv* env, const Method& method, Arguments... arguments)
{
    Atom found = manager(env);
    if (present(found))
        kit::call(env, method, found, arguments...);
}
Atom netStream(MethodEnv* env, BaseObject* self);
double streamSeconds(MethodEnv* env, BaseObject* self);
// The object's own listener of "enterFrame" or "exitFrame" (strong, priority 0), straight on it.
template <class Method> void onFrame(MethodEnv* env, BaseObject* self, const char* type, const Method& handler, bool on)
{
    if (on)
        listenDirect(env, self, self->toAtom(), type, handler);
    else
        unlistenDirect(env, self, self->toAtom(), type, handler);
}
// The runtime timer (getTimer), ms.
int32_t timerMs(MethodEnv* env);
// Ten minutes or longer, not viewed locally, and not on Wi-Fi.
bool heldOffWifi(MethodEnv* env, BaseObject* self);
void removeFromParent(MethodEnv* env, Atom display);

} // namespace tapestry::media::stagevideo
