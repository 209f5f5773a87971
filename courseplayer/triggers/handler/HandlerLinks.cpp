// The course controller's movie, video and printing requests, and the frame controls of a window.
// The slides and windows belong to the rooms above: their members go by their public names.

#include "courseplayer/triggers/handler/HandlerSupport.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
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
    Atom slide = call(env, Member::qxActionHandler_GetSlideOrigin, self_(self), origin);
    Atom window
        = atomIsObject(slide) && hasAbove(env, slide, "Window") ? getAbove(env, slide, "Window") : nullObjectAtom;
    if (atomIsObject(window))
        return window;
    return call(env, Member::qxActionHandler_GetSlideWindow, self_(self), textAtom(env, "_current"));
}
} // namespace

void qxActionHandler_EnableWindowControl(
    EventDispatcherObject* self, String* control, bool enable, Atom origin, MethodEnv* env)
{
    Atom window = originWindow(env, self, origin);
    if (atomIsObject(window))
        callAbove(env, window, "EnableWindowControl", { A(control), A(enable) });
}

void qxActionHandler_SetWindowControlLayout(EventDispatcherObject* self, String* layout, Atom origin, MethodEnv* env)
{
    Atom window = originWindow(env, self, origin);
    if (atomIsObject(window))
        callAbove(env, window, "SetControlLayout", { A(layout) });
}

} // namespace mvmplus::courseplayer::compiled
