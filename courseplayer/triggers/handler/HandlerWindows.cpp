// The course controller's windows and containers: the windows' shade and placement, windows found
// through the window manager.

#include "courseplayer/triggers/ResumeText.h"
#include "courseplayer/triggers/handler/HandlerSupport.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include <string>
#include <utility>

#include <string>
#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace handler;

void qxActionHandler_OnOpenWindow(EventDispatcherObject* self, Atom event, MethodEnv* env)
{
    Atom window = getProperty(env, event, "Window");
    Atom screen = getProperty(env, window, "ModalScreen");
    Atom graphics = getProperty(env, screen, "graphics");
    callMethod(env, graphics, "clear");
    callMethod(env, graphics, "beginFill", { Ai(env, 0), getProperty(env, window, "ShadeAlpha") });
    callMethod(env, graphics, "drawRect",
        { Ai(env, 0), Ai(env, 0), Ai(env, qxActionHandler_PlayerWidth_get(self, env)),
            Ai(env, qxActionHandler_PlayerHeight_get(self, env)) });
    callMethod(env, graphics, "endFill");
    double width = 0, height = 0;
    Atom player = playerOf(env, self);
    if (atomIsObject(player)) {
        Atom top = getProperty(env, player, "TopLayer");
        callMethod(env, top, "addChild", { screen });
        callMethod(env, top, "addChild", { getProperty(env, window, "DisplayObj") });
        height = toNumber(getProperty(env, player, "height"));
        width = toNumber(getProperty(env, player, "width"));
    }
    auto place = [&](const char* alignName, const char* axis, const char* sizeName, double area, const char16_t* start,
                     const char16_t* end) {
        std::u16string align = textField(env, window, alignName);
        double size = toNumber(getProperty(env, window, sizeName));
        if (align == start)
            setProperty(env, window, axis, Ai(env, 0));
        else if (align == end)
            setProperty(env, window, axis, Ai(env, doubleToInt32(area - size)));
        else if (align == u"center")
            setProperty(env, window, axis, Ai(env, doubleToInt32((area - size) / 2)));
    };
    place("Align", "x", "width", width, u"left", u"right");
    place("VAlign", "y", "height", height, u"top", u"bottom");
}

void qxActionHandler_OnWindowClosed(EventDispatcherObject* self, Atom event, MethodEnv* env)
{
    Atom window = getProperty(env, event, "Window");
    Atom slide = atomIsObject(window) ? getProperty(env, window, "CurrentSlide") : nullObjectAtom;
    if (atomIsObject(slide) && !flag(env, slide, "OnStage")) {
        setProperty(env, window, "CurrentSlide", nullObjectAtom);
        callMethod(env, self_(self), "GotoAndPlaySlide",
            { getProperty(env, slide, "AbsoluteId"), getProperty(env, window, "Id"), nullObjectAtom, falseAtom,
                falseAtom, trueAtom, falseAtom, falseAtom });
    } else {
        Atom current = qxActionHandler_CurrentSlide_get(self, env);
        if (atomIsObject(current))
            callMethod(env, current, "ResumeOnCloseWindow");
    }
    callMethod(env, self_(self), "UpdateResumeData", { nullObjectAtom });
}

Atom qxActionHandler_GetSlideWindow(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    Atom manager = windowManagerOf(env, self);
    if (atomIsObject(manager)) {
        Atom window = callMethod(env, manager, "GetWindowById", { A(name) });
        if (atomIsObject(window))
            return window;
    }
    if (!atomIsObject(manager))
        return nullObjectAtom;
    Atom frame = callMethod(env, self_(self), "GetObjectByReference", { A(name), falseAtom });
    return hasMember(env, frame, "GetWndInfo") ? callMethod(env, frame, "GetWndInfo") : nullObjectAtom;
}

// Events for the frame go to the attached frame.
void qxActionHandler_DispatchFrameEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom frame = field(env, self, "m_oFrame");
    if (atomIsObject(frame))
        callMethod(env, frame, "dispatchEvent", { A(event) });
}

void qxActionHandler_ShowWaitCursor(EventDispatcherObject* self, bool withVideo, MethodEnv* env)
{
    Atom player = playerOf(env, self);
    if (hasMember(env, player, "ShowWaitCursor"))
        callMethod(env, player, "ShowWaitCursor", { trueAtom, A(withVideo) });
}

void qxActionHandler_HideWaitCursor(EventDispatcherObject* self, MethodEnv* env)
{
    Atom player = playerOf(env, self);
    if (hasMember(env, player, "ShowWaitCursor"))
        callMethod(env, player, "ShowWaitCursor", { falseAtom, trueAtom });
}

Atom qxActionHandler_ShowModalShade(EventDispatcherObject* self, bool show, MethodEnv* env)
{
    Atom player = playerOf(env, self);
    if (!hasMember(env, player, "ShowModalShade"))
        return nullObjectAtom;
    callMethod(env, player, "ShowModalShade", { A(show) });
    return getProperty(env, player, "ModalShade");
}

Atom qxActionHandler_GetTopLevelContainer(EventDispatcherObject* self, MethodEnv* env)
{
    Atom player = playerOf(env, self);
    return hasMember(env, player, "TopLayer") ? getProperty(env, player, "TopLayer") : nullObjectAtom;
}

int32_t qxActionHandler_PlayerWidth_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom player = playerOf(env, self);
    return atomIsObject(player) ? doubleToInt32(toNumber(getProperty(env, player, "width"))) : 0;
}

int32_t qxActionHandler_PlayerHeight_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom player = playerOf(env, self);
    return atomIsObject(player) ? doubleToInt32(toNumber(getProperty(env, player, "height"))) : 0;
}

void qxActionHandler_AddChildObject(EventDispatcherObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = field(env, self, "m_listChildren");
    String* id = atomToString(env->core(), getProperty(env, child, "Id"));
    if (!isNothing(keyed(env, children, id))) {
        trace(env,
            u"ERROR: An object with id '" + units(id) + u" already exists in the scope "
                + textOf(env, getProperty(env, self_(self), "AbsoluteId")));
        return;
    }
    setPublicMember(env, children, id, child);
    noteChildAdded(env, self_(self), child);
}

void qxActionHandler_RemoveChildObject(EventDispatcherObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = field(env, self, "m_listChildren");
    if (atomIsObject(children))
        atomObject(children)->deleteAtomProperty(stringAtom(atomToString(env->core(), getProperty(env, child, "Id"))));
    noteChildRemoved(env, self_(self), child);
}

tapestry::DisplayObjectContainer* qxActionHandler_GetContainer(EventDispatcherObject*, bool, MethodEnv*)
{
    return nullptr;
}

tapestry::RectangleObject* qxActionHandler_GetRect(EventDispatcherObject*, MethodEnv* env)
{
    trace(env, u"ERROR: INVALID METHOD CALL - qxActionHandler::GetRect");
    return nullptr;
}

void qxActionHandler_AddToStage(EventDispatcherObject*, BaseObject*, MethodEnv* env)
{
    trace(env, u"ERROR: INVALID METHOD CALL - qxActionHandler::AddToStage");
}

void qxActionHandler_SlideRectChanged(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom manager = windowManagerOf(env, self);
    if (!atomIsObject(manager))
        return;
    Atom window = callMethod(env, manager, "GetWindowById", { textAtom(env, "_frame") });
    Atom slide = atomIsObject(window) ? getProperty(env, window, "CurrentSlide") : nullObjectAtom;
    if (atomIsObject(slide) && atomIsObject(getProperty(env, slide, "parent")))
        setProperty(env, slide, "DisplayRect", callMethod(env, window, "GetSlideRect"));
}

} // namespace mvmplus::courseplayer::compiled
