// The course controller's action links, web objects, browser requests and frame controls.

#include "courseplayer/triggers/handler/HandlerSupport.h"
#include <string>
#include <utility>

#include <string>
#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace handler;

// The movie, video and printing requests have no effect on this platform.
void qxActionHandler_OpenSwf(
    EventDispatcherObject*, String*, int32_t, int32_t, bool, bool, bool, bool, bool, bool, MethodEnv*)
{
}
void qxActionHandler_OpenVideo(EventDispatcherObject*, String*, String*, int32_t, int32_t, int32_t, bool, int32_t, bool,
    bool, bool, bool, bool, bool, bool, String*, MethodEnv*)
{
}
void qxActionHandler_PrintResults(
    EventDispatcherObject*, String*, Atom, bool, String*, bool, bool, bool, bool, MethodEnv*)
{
}

namespace {
// The window of the origin's slide; without one the current window; null when neither is there.
Atom originWindow(MethodEnv* env, EventDispatcherObject* self, Atom origin)
{
    Atom slide = qxActionHandler_GetSlideOrigin(self, origin, env);
    Atom window = hasMember(env, slide, "Window") ? getProperty(env, slide, "Window") : nullObjectAtom;
    if (atomIsObject(window))
        return window;
    return qxActionHandler_GetSlideWindow(self, newText(env, "_current"), env);
}
} // namespace

void qxActionHandler_EnableWindowControl(
    EventDispatcherObject* self, String* control, bool enable, Atom origin, MethodEnv* env)
{
    Atom window = originWindow(env, self, origin);
    if (atomIsObject(window))
        callMethod(env, window, "EnableWindowControl", { A(control), A(enable) });
}

void qxActionHandler_SetWindowControlLayout(EventDispatcherObject* self, String* layout, Atom origin, MethodEnv* env)
{
    Atom window = originWindow(env, self, origin);
    if (atomIsObject(window))
        callMethod(env, window, "SetControlLayout", { A(layout) });
}

} // namespace mvmplus::courseplayer::compiled
