// The course controller's windows and containers: the windows' shade and placement, windows found
// through the window manager. Windows, their manager and the player root belong to the slide
// engine, above: their members go by their public names.

#include "courseplayer/triggers/ResumeText.h"
#include "courseplayer/triggers/handler/HandlerSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using namespace handler;
namespace P = mvmplus::api::Member;

namespace {

// Where a window of a size goes along one side of the area: at the start, at the end or centred
// (any other alignment leaves it).
bool placeAlong(
    MethodEnv* env, Atom align, const char16_t* start, const char16_t* end, double area, double size, int32_t& place)
{
    // An absent alignment reads as the empty text and matches no case. For an area of 800 and a
    // size of 301, the end is 499 and the centre 249.5, stored as 249; a size of 1000 at the end
    // gives -200, so an oversized window starts outside the area.
    std::u16string alignment = isNothing(align) ? std::u16string() : textOf(env, align);
    if (alignment == start)
        place = 0;
    else if (alignment == end)
        place = doubleToInt32(area - size);
    else if (alignment == u"center")
        place = doubleToInt32((area - size) / 2);
    else
        return false;
    // True tells the caller that the place was written. On false it still holds its earlier value,
    // which matters because OnOpenWindow uses one variable for both axes.
    return true;
}

} // namespace

// Paints the window's shade over the player's area, puts shade and window on the player's top
// layer, then aligns the window. Without a player the shade is drawn with no size and nothing is
// added to a layer.
void qxActionHandler_OnOpenWindow(EventDispatcherObject* self, Atom event, MethodEnv* env)
{
    Atom window = getAbove(env, event, "Window");
    Atom screen = getAbove(env, window, "ModalScreen");
    Atom graphics = get(env, P::Sprite_graphics, screen);
    // Earlier drawing on this screen is wiped first; a second translucent fill on top of an old
    // one would come out darker than the window's shade alpha.
    call(env, P::Graphics_clear, graphics);
    call(env, P::Graphics_beginFill, graphics, Ai(env, 0), getAbove(env, window, "ShadeAlpha"));
    call(env, P::Graphics_drawRect, graphics, Ai(env, 0), Ai(env, 0),
        Ai(env, qxActionHandler_PlayerWidth_get(self, env)), Ai(env, qxActionHandler_PlayerHeight_get(self, env)));
    call(env, P::Graphics_endFill, graphics);
    double width = 0, height = 0;
    Atom player = playerOf(env, self);
    if (atomIsObject(player)) {
        Atom top = getAbove(env, player, "TopLayer");
        // The shade goes in before the window because a child added later lies in front. The other
        // way round, the shade would cover the window.
        call(env, P::DisplayObjectContainer_addChild, top, screen);
        call(env, P::DisplayObjectContainer_addChild, top, getAbove(env, window, "DisplayObj"));
        height = toNumber(get(env, P::DisplayObject_height, player));
        width = toNumber(get(env, P::DisplayObject_width, player));
    }
    // Each axis is written only when its alignment is known, so a window with neither keeps the x
    // and y it came with.
    int32_t place = 0;
    Atom align = getAbove(env, window, "Align");
    if (placeAlong(env, align, u"left", u"right", width, toNumber(getAbove(env, window, "width")), place))
        setAbove(env, window, "x", Ai(env, place));
    Atom valign = getAbove(env, window, "VAlign");
    if (placeAlong(env, valign, u"top", u"bottom", height, toNumber(getAbove(env, window, "height")), place))
        setAbove(env, window, "y", Ai(env, place));
}

// A closed window either has its slide played again or hands control back to the controller's
// current slide. Both ways end by updating the resume data.
void qxActionHandler_OnWindowClosed(EventDispatcherObject* self, Atom event, MethodEnv* env)
{
    Atom window = getAbove(env, event, "Window");
    Atom slide = atomIsObject(window) ? getAbove(env, window, "CurrentSlide") : nullObjectAtom;
    // A slide still held by the window but not on stage is sent back into the same window, found
    // by its id.
    if (atomIsObject(slide) && !atomToBoolean(getAbove(env, slide, "OnStage"))) {
        // The window lets go of the slide before the jump, so the jump does not find that slide
        // still set as current. The local variable keeps it at hand for its absolute id.
        setAbove(env, window, "CurrentSlide", nullObjectAtom);
        call(env, Member::qxActionHandler_GotoAndPlaySlide, self_(self), get(env, Member::qxIObject_AbsoluteId, slide),
            getAbove(env, window, "Id"), nullObjectAtom, falseAtom, falseAtom, trueAtom, falseAtom, falseAtom);
    } else {
        // Also reached when the event carries no window. The slide asked to resume is the
        // controller's current one, not the closed window's.
        Atom current = qxActionHandler_CurrentSlide_get(self, env);
        if (atomIsObject(current))
            callAbove(env, current, "ResumeOnCloseWindow");
    }
    call(env, Member::qxActionHandler_UpdateResumeData, self_(self), nullObjectAtom);
}

// Tries the name as a window id first, then as a reference to an object that can supply its own
// window through GetWndInfo. Without a window manager the answer is null, and the reference is not
// tried.
Atom qxActionHandler_GetSlideWindow(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    Atom manager = windowManagerOf(env, self);
    if (atomIsObject(manager)) {
        Atom window = callAbove(env, manager, "GetWindowById", { A(name) });
        if (atomIsObject(window))
            return window;
    }
    if (!atomIsObject(manager))
        return nullObjectAtom;
    Atom frame = call(env, Member::qxIObject_GetObjectByReference, self_(self), A(name), falseAtom);
    return atomIsObject(frame) && hasAbove(env, frame, "GetWndInfo") ? callAbove(env, frame, "GetWndInfo")
                                                                     : nullObjectAtom;
}

// Events for the frame go to the attached frame.
void qxActionHandler_DispatchFrameEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    // With no frame attached the event is dropped, not held for a later one.
    Atom frame = frameOf(env, self);
    if (atomIsObject(frame))
        call(env, P::EventDispatcher_dispatchEvent, frame, A(event));
}

// A player that does not offer this method is left alone, so the request has no effect and raises
// no error.
void qxActionHandler_ShowWaitCursor(EventDispatcherObject* self, bool withVideo, MethodEnv* env)
{
    Atom player = playerOf(env, self);
    if (atomIsObject(player) && hasAbove(env, player, "ShowWaitCursor"))
        callAbove(env, player, "ShowWaitCursor", { trueAtom, A(withVideo) });
}

// Hiding uses the player's ShowWaitCursor too, with false as its first argument; that is why the
// test asks for the same member name.
void qxActionHandler_HideWaitCursor(EventDispatcherObject* self, MethodEnv* env)
{
    Atom player = playerOf(env, self);
    if (atomIsObject(player) && hasAbove(env, player, "ShowWaitCursor"))
        callAbove(env, player, "ShowWaitCursor", { falseAtom, trueAtom });
}

// Returns the player's shade object after hiding as well as after showing, so a result that is not
// null does not mean the shade is visible.
Atom qxActionHandler_ShowModalShade(EventDispatcherObject* self, bool show, MethodEnv* env)
{
    Atom player = playerOf(env, self);
    if (!atomIsObject(player) || !hasAbove(env, player, "ShowModalShade"))
        return nullObjectAtom;
    callAbove(env, player, "ShowModalShade", { A(show) });
    return getAbove(env, player, "ModalShade");
}

Atom qxActionHandler_GetTopLevelContainer(EventDispatcherObject* self, MethodEnv* env)
{
    Atom player = playerOf(env, self);
    return atomIsObject(player) && hasAbove(env, player, "TopLayer") ? getAbove(env, player, "TopLayer")
                                                                     : nullObjectAtom;
}

// The width loses its fraction on the way to a whole number, and is 0 without a player.
// OnOpenWindow sizes the shade with it.
int32_t qxActionHandler_PlayerWidth_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom player = playerOf(env, self);
    return atomIsObject(player) ? doubleToInt32(toNumber(get(env, P::DisplayObject_width, player))) : 0;
}

int32_t qxActionHandler_PlayerHeight_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom player = playerOf(env, self);
    return atomIsObject(player) ? doubleToInt32(toNumber(get(env, P::DisplayObject_height, player))) : 0;
}

// The player scope's children by id (the data names the ids).
void qxActionHandler_AddChildObject(EventDispatcherObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = engineFields(env, self)->m_listChildren;
    // Children are keyed by the id they have at this moment, so a child needs its id before it is
    // added.
    String* id = atomToString(env->core(), get(env, Member::qxIObject_Id, child));
    // The first child under an id stays. A second one is reported and turned away before the map
    // changes, and no addition is noted for it.
    if (!isNothing(keyed(env, children, id))) {
        trace(env,
            u"ERROR: An object with id '" + units(id) + u" already exists in the scope "
                + textOf(env, get(env, Member::qxIObject_AbsoluteId, self_(self))));
        return;
    }
    setDynamicProperty(env, children, id, child);
    tapestry::triggers::noteChildAdded(env, self_(self), child);
}

void qxActionHandler_RemoveChildObject(EventDispatcherObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = engineFields(env, self)->m_listChildren;
    // Removal goes by the child's present id, not by comparing objects, so the id must still be
    // the one it was added under. The removal is noted even when there is no map.
    if (atomIsObject(children))
        atomObject(children)->deleteAtomProperty(
            stringAtom(atomToString(env->core(), get(env, Member::qxIObject_Id, child))));
    tapestry::triggers::noteChildRemoved(env, self_(self), child);
}

// The answer is null whatever the argument, so callers that work on any scope object have to allow
// for having no container.
tapestry::DisplayObjectContainer* qxActionHandler_GetContainer(EventDispatcherObject*, bool, MethodEnv*)
{
    return nullptr;
}

// The controller has no rectangle of its own: a call is reported in the trace and gets null, and
// the course goes on.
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
    // Just the window with this id follows the frame's slide area; slides in other windows keep
    // their rectangles.
    Atom window = callAbove(env, manager, "GetWindowById", { textAtom(env, "_frame") });
    Atom slide = atomIsObject(window) ? getAbove(env, window, "CurrentSlide") : nullObjectAtom;
    // A slide without a parent is not on display and is left alone. Otherwise the window works out
    // the rectangle and the slide receives it.
    if (atomIsObject(slide) && atomIsObject(get(env, P::DisplayObject_parent, slide)))
        setAbove(env, slide, "DisplayRect", callAbove(env, window, "GetSlideRect"));
}

} // namespace mvmplus::courseplayer::compiled
