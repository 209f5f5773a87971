// The course root's requests that leave the slide: the frame's action links and the viewed set the
// resume data keeps, web objects handed to the web-object manager, URLs and e-mail addresses handed
// to the platform's URL opener, leaving the course, and the frame's layout and controls. The
// slides, the frame and its events, the player root and the web-object manager belong to the rooms
// above: their members go by their public names.

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/triggers/TriggerRoles.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/courseplayer/model/Ids/qdActionLink.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Slots/qdActionLink.h"
#include "generated/courseplayer/model/Slots/qdContent.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Slots/qxActionHandler.h"
#include "generated/courseplayer/triggers/qxActionHandler.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Toplevel.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
using tapestry::triggers::trace;

namespace {

namespace actionlinks {

namespace P = mvmplus::api::Member;

qxActionHandlerInstanceSlots* own(MethodEnv* env, EventDispatcherObject* self)
{
    return slots<qxActionHandlerInstanceSlots>(env, self);
}

// The course data's action links (undefined without them).
Atom linksOf(MethodEnv* env, EventDispatcherObject* self)
{
    return fieldIfAny(env, own(env, self)->m_dataContent, TAPESTRY_SLOT(qdContentInstanceSlots, actionlinks));
}

// The first link of that id, or null.
Atom linkById(MethodEnv* env, EventDispatcherObject* self, Atom id)
{
    // The lookup is skipped when the course data hold no links. Both that case and an unknown id
    // come back as null, so callers need just one atomIsObject test.
    Atom links = linksOf(env, self);
    if (isNothing(links))
        return nullObjectAtom;
    Atom found = callStatic(env, Member::qdDataUtils_static_GetInstanceByAttr, links, textAtom(env, "id"), id);
    return isNothing(found) ? nullObjectAtom : found;
}

// TAPESTRY_SLOT fills the last two parameters at once, the member pointer and the field's name, so
// a caller writes one macro where the signature shows two arguments.
Atom linkField(MethodEnv* env, Atom link, String* qdActionLinkInstanceSlots::*field, const char* name)
{
    return fieldOf(env, link, field, name);
}

void traceMissingLink(MethodEnv* env, Atom id)
{
    trace(env, u"ERROR: The actionlink with id " + textOf(env, id) + u" does not exist");
}

Atom currentSlide(MethodEnv* env, EventDispatcherObject* self)
{
    return get(env, Member::qxActionHandler_CurrentSlide, self->toAtom());
}

// Without a current slide, or with one that has no SlideLock member, the answer is false: links
// stay usable unless a slide exists and says that it is locked. The hasAbove test comes first
// because SlideLock is read by name from an object whose class isn't known here.
bool slideLocked(MethodEnv* env, EventDispatcherObject* self)
{
    Atom slide = currentSlide(env, self);
    return atomIsObject(slide) && hasAbove(env, slide, "SlideLock") && atomToBoolean(getAbove(env, slide, "SlideLock"));
}

// The id comes back as a text atom whatever type the event carries, so it can be compared with the
// ids of the link records. A null event gives the empty text.
Atom eventId(MethodEnv* env, EventObject* event)
{
    return event ? textAtom(env, textOf(env, getAbove(env, event->toAtom(), "Id"))) : textAtom(env, u"");
}

// A field that holds no object comes back as null. The web object requests below test for this and
// then do nothing, so a player without a manager ignores them.
Atom webObjects(MethodEnv* env, EventDispatcherObject* self)
{
    Atom manager = own(env, self)->m_oWebObjectMgr;
    return atomIsObject(manager) ? manager : nullObjectAtom;
}

// Handed to the platform's URL opener as a request without a window name.
void openInSystem(MethodEnv* env, const std::u16string& url)
{
    // The url text goes into the request unchanged. The opener is looked up by package and name at
    // the call, not through a member id as most calls here are.
    Atom request = construct(env, mvmplus::api::Type::URLRequest, textAtom(env, url));
    callFunction(env, definition(env, "lumen.net", "navigateToURL"), { request });
}

Atom frameOf(MethodEnv* env, EventDispatcherObject* self)
{
    Atom frame = own(env, self)->m_oFrame;
    return atomIsObject(frame) ? frame : nullObjectAtom;
}

} // namespace actionlinks

namespace al = actionlinks;

} // namespace

// ---- action links ----

void qxActionHandler_OnGetActionLinkTitle(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom id = al::eventId(env, event);
    Atom link = al::linkById(env, self, id);
    // The answer travels back on the event itself: the sender reads ReturnData once the handler
    // has returned. For an unknown id the handler writes a trace line and leaves ReturnData as the
    // sender set it.
    if (!atomIsObject(link)) {
        al::traceMissingLink(env, id);
        return;
    }
    Atom title = al::linkField(env, link, TAPESTRY_SLOT(qdActionLinkInstanceSlots, title));
    setAbove(env, event->toAtom(), "ReturnData", textAtom(env, textOf(env, title)));
}

void qxActionHandler_OnGetActionLinkViewed(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    // The viewed set is a plain object keyed by link id, and its values are positions in the link
    // list. The test therefore asks whether a value is there, not whether it is true: the first
    // link is stored with 0, which would count as not viewed if it were read as a boolean.
    Atom viewed = al::own(env, self)->m_listViewedActionLinks;
    String* id = newText(env, textOf(env, al::eventId(env, event)));
    bool seen
        = atomIsObject(viewed) && hasDynamicProperty(env, viewed, id) && !isNothing(dynamicProperty(env, viewed, id));
    setAbove(env, event->toAtom(), "ReturnData", A(seen));
}

// Records a link under its id with its position in the course data. With links "a", "b" and "c",
// marking "b" stores 1 under the key "b". Marking it again stores the same number, so repeated
// calls do no harm. An id that matches no link leaves the set unchanged, which keeps stray names
// out of the resume data.
void qxActionHandler_SetActionLinkViewed(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom links = al::linksOf(env, self);
    Atom viewed = al::own(env, self)->m_listViewedActionLinks;
    if (isNothing(links) || !atomIsObject(viewed))
        return;
    // A null id is searched for as the empty text.
    std::u16string wanted = id ? units(id) : u"";
    uint32_t count = lengthOf(env, links);
    // The search stops at the first match, so of two links with the same id the lower position is
    // the one stored.
    for (uint32_t i = 0; i < count; ++i) {
        Atom link = itemOf(env, links, i);
        if (atomIsObject(link)
            && textOf(env, al::linkField(env, link, TAPESTRY_SLOT(qdActionLinkInstanceSlots, id))) == wanted) {
            setDynamicProperty(env, viewed, newText(env, wanted), Ai(env, static_cast<int32_t>(i)));
            return;
        }
    }
}

void qxActionHandler_NotifyLinkSelected(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    // The link is marked before the slide is looked up and before the event goes out. It therefore
    // counts as viewed even when there is no current slide, and a listener that asks for the
    // viewed state during the event already gets true.
    qxActionHandler_SetActionLinkViewed(self, id, env);
    Atom slide = al::currentSlide(env, self);
    if (!atomIsObject(slide))
        return;
    // The event class is found by its role because it belongs to the player's side and has no type
    // id here. The id is attached as Data after construction, unchanged, so a null id stays null.
    Atom event
        = constructClass(env, courseClass(env, tapestry::course::classFor(tapestry::course::TriggerRole::PlayerEvent)),
            { textAtom(env, "qx_actionlink_selected"), nullObjectAtom, trueAtom, falseAtom });
    setAbove(env, event, "Data", A(id));
    call(env, al::P::IEventDispatcher_dispatchEvent, slide, event);
}

// A link chosen in the frame runs its actions unless the slide is locked.
void qxActionHandler_HandleActionLink(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    // The lock is tested before anything else, so a click on a locked slide neither marks the link
    // as viewed nor runs its actions.
    if (al::slideLocked(env, self))
        return;
    Atom id = al::eventId(env, event);
    Atom links = al::linksOf(env, self);
    // Unlike the title request, this takes the list of links with that id, because
    // GetActionLinkActions works on a list. If an id occurs twice, both links are handed over,
    // while the viewed set records just the first. An empty list is treated like a missing one.
    Atom found = isNothing(links)
        ? nullObjectAtom
        : callStatic(env, Member::qdDataUtils_static_FilterVectorByAttr, links, textAtom(env, "id"), id);
    if (isNothing(found) || lengthOf(env, found) == 0) {
        al::traceMissingLink(env, id);
        return;
    }
    qxActionHandler_SetActionLinkViewed(self, atomToString(env->core(), id), env);
    Atom actions = callStatic(env, Member::qdDataUtils_static_GetActionLinkActions, found);
    // The actions aren't run here. They are wrapped in an event that the handler dispatches on
    // itself, so running them is up to whoever listens for "qx_executeactions". The link has
    // already been marked as viewed by then.
    Atom execute = construct(env, Type::qxExecuteActionEvent, textAtom(env, "qx_executeactions"), self->toAtom(),
        actions, nullObjectAtom, falseAtom, falseAtom);
    call(env, al::P::EventDispatcher_dispatchEvent, self->toAtom(), execute);
}

void qxActionHandler_HandleGotoSlide(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    if (!event || al::slideLocked(env, self))
        return;
    Atom slideId = al::eventId(env, event);
    // The window id is turned into text like the slide id, so GotoAndPlaySlide gets two texts
    // whatever types the event held.
    Atom windowId = textAtom(env, textOf(env, getAbove(env, event->toAtom(), "WindowId")));
    call(env, Member::qxActionHandler_GotoAndPlaySlide, self->toAtom(), slideId, windowId, nullObjectAtom, falseAtom,
        falseAtom, falseAtom, falseAtom, falseAtom);
}

// ---- web objects ----

void qxActionHandler_OpenWebObject(EventDispatcherObject* self, String* id, String* url, int32_t x, int32_t y,
    int32_t width, int32_t height, Atom parent, bool addToSlide, MethodEnv* env)
{
    // The manager is tested first, so that without one the slide isn't told of a web object that
    // would never open.
    Atom manager = al::webObjects(env, self);
    if (!atomIsObject(manager))
        return;
    // A web object tied to a slide needs a parent, and a missing one throws a TypeError before the
    // manager is called. The parent learns the id before the object opens. Without addToSlide the
    // parent is passed on as it is and may be null.
    if (addToSlide) {
        if (!atomIsObject(parent))
            env->toplevel()->throwTypeError(1009);
        callAbove(env, parent, "AddWebObject", { A(id) });
    }
    callAbove(env, manager, "OpenWebObject",
        { A(id), A(url), Ai(env, x), Ai(env, y), Ai(env, width), Ai(env, height), parent });
}

void qxActionHandler_CloseWebObject(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom manager = al::webObjects(env, self);
    if (atomIsObject(manager))
        callAbove(env, manager, "CloseWebObject", { A(id) });
}

void qxActionHandler_CloseAllWebObjects(EventDispatcherObject* self, bool store, MethodEnv* env)
{
    Atom manager = al::webObjects(env, self);
    if (atomIsObject(manager))
        callAbove(env, manager, "CloseAllWebObjects", { A(store) });
}

void qxActionHandler_RestoreWebObjects(EventDispatcherObject* self, MethodEnv* env)
{
    Atom manager = al::webObjects(env, self);
    if (atomIsObject(manager))
        callAbove(env, manager, "RestoreWebObjects");
}

// The hosting page learns where the slide's top-left corner sits in its display rectangle (a
// rectangle, or an object made alike).
void qxActionHandler_UpdateWebObjectPosition(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    if (!atomIsObject(slide))
        return;
    Atom rect = getAbove(env, slide, "DisplayRect");
    if (!atomIsObject(rect))
        return;
    using RectangleSlots = mvmplus::api::RectangleInstanceSlots;
    double rectWidth = toNumber(fieldOf(env, rect, TAPESTRY_SLOT(RectangleSlots, width)));
    double rectHeight = toNumber(fieldOf(env, rect, TAPESTRY_SLOT(RectangleSlots, height)));
    // Half of the spare room centres the slide in the rectangle. The offset is cut to a whole
    // number: a rectangle 1000 wide with left 10 and a slide 720 wide give (1000 - 720) / 2 = 140,
    // so 150 is sent. A slide larger than the rectangle gives a negative offset: 700 against 720
    // gives -10.
    int32_t dx = doubleToInt32((rectWidth - toNumber(get(env, al::P::DisplayObject_width, slide))) / 2);
    int32_t dy = doubleToInt32((rectHeight - toNumber(get(env, al::P::DisplayObject_height, slide))) / 2);
    // The cut applies to the offset alone, so a fraction in the rectangle's own corner is kept:
    // left 10.5 with offset 140 sends 150.5.
    Atom left = num(env, toNumber(get(env, al::P::Rectangle_left, rect)) + dx);
    Atom top = num(env, toNumber(get(env, al::P::Rectangle_top, rect)) + dy);
    call(env, Member::qxActionHandler_SendHtmlMessage, self->toAtom(), textAtom(env, "QX_UpdateWebObjects"), left, top);
}

// ---- browser requests and leaving ----

// The window name, size and browser options of the course data are accepted and not used.
void qxActionHandler_OpenUrl(EventDispatcherObject*, String* url, String*, String*, int32_t, int32_t, bool, bool, bool,
    bool, bool, bool, bool, MethodEnv* env)
{
    // A null url still makes a request, with the empty text.
    al::openInSystem(env, url ? units(url) : u"");
}

// The address follows "mailto:" as it is, without any escaping.
void qxActionHandler_EmailTo(EventDispatcherObject*, String* address, MethodEnv* env)
{
    al::openInSystem(env, u"mailto:" + (address ? units(address) : std::u16string()));
}

// Closing means asking the player root to show the course explorer; nothing is torn down here. A
// player root without that member ignores the request.
void qxActionHandler_ClosePlayer(EventDispatcherObject* self, MethodEnv* env)
{
    Atom player = al::own(env, self)->m_oPlayer;
    if (atomIsObject(player) && hasAbove(env, player, "ShowCourseExplorer"))
        callAbove(env, player, "ShowCourseExplorer");
}

// ---- the frame's layout and controls ----

void qxActionHandler_SetFrameLayout(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    // The frame may be absent, and the three requests of this section then do nothing. The names
    // are passed on unchecked, null included, so the frame itself has to deal with names it
    // doesn't know.
    Atom frame = al::frameOf(env, self);
    if (atomIsObject(frame))
        callAbove(env, frame, "SetLayout", { A(name) });
}

void qxActionHandler_SetFrameControlLayout(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    Atom frame = al::frameOf(env, self);
    if (atomIsObject(frame))
        callAbove(env, frame, "SetControlLayout", { A(name) });
}

void qxActionHandler_EnableFrameControl(EventDispatcherObject* self, String* name, bool enable, MethodEnv* env)
{
    Atom frame = al::frameOf(env, self);
    if (atomIsObject(frame))
        callAbove(env, frame, "EnableFrameControl", { A(name), A(enable) });
}

} // namespace mvmplus::courseplayer::compiled
