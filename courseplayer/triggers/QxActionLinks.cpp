// The course root's requests that leave the slide: the frame's action links and the viewed set the
// resume data keeps, web objects handed to the web-object manager, URLs and e-mail addresses handed
// to the platform's URL opener, leaving the course, and the frame's layout and controls.

#include "courseplayer/triggers/EngineBodies.h"
#include "courseplayer/triggers/TriggerRoles.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/qxActionHandler.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Toplevel.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;

namespace {

namespace actionlinks {

Atom linksOf(MethodEnv* env, EventDispatcherObject* self)
{
    Atom content = getProperty(env, self->toAtom(), "m_dataContent");
    return atomIsObject(content) ? optionalMember(env, content, "actionlinks") : undefinedAtom;
}

Atom dataUtils(MethodEnv* env) { return courseClass(env, ClassNumber::qdDataUtils)->toAtom(); }

// The first link of that id, or null.
Atom linkById(MethodEnv* env, EventDispatcherObject* self, Atom id)
{
    Atom links = linksOf(env, self);
    if (isNothing(links))
        return nullObjectAtom;
    Atom found = callMethod(env, dataUtils(env), "GetInstanceByAttr", { links, textAtom(env, "id"), id });
    return isNothing(found) ? nullObjectAtom : found;
}

void traceMissingLink(MethodEnv* env, Atom id)
{
    trace(env, u"ERROR: The actionlink with id " + textOf(env, id) + u" does not exist");
}

bool slideLocked(MethodEnv* env, EventDispatcherObject* self)
{
    Atom slide = getProperty(env, self->toAtom(), "CurrentSlide");
    return atomIsObject(slide) && !isNothing(optionalMember(env, slide, "SlideLock"))
        && atomToBoolean(getProperty(env, slide, "SlideLock"));
}

Atom eventId(MethodEnv* env, EventObject* event)
{
    return event ? textAtom(env, textOf(env, getProperty(env, event->toAtom(), "Id"))) : textAtom(env, u"");
}

Atom webObjects(MethodEnv* env, EventDispatcherObject* self)
{
    Atom manager = field(env, self, "m_oWebObjectMgr");
    return atomIsObject(manager) ? manager : nullObjectAtom;
}

// Handed to the platform's URL opener as a request without a window name.
void openInSystem(MethodEnv* env, const std::u16string& url)
{
    Atom request = constructClass(
        env, objectOf<ClassClosure>(definition(env, "lumen.net", "URLRequest")), { textAtom(env, url) });
    callFunction(env, definition(env, "lumen.net", "navigateToURL"), { request });
}

Atom frameOf(MethodEnv* env, EventDispatcherObject* self)
{
    Atom frame = field(env, self, "m_oFrame");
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
    if (!atomIsObject(link)) {
        al::traceMissingLink(env, id);
        return;
    }
    setProperty(env, event->toAtom(), "ReturnData", textAtom(env, textOf(env, getProperty(env, link, "title"))));
}

void qxActionHandler_OnGetActionLinkViewed(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    Atom viewed = field(env, self, "m_listViewedActionLinks");
    String* id = newText(env, textOf(env, al::eventId(env, event)));
    bool seen
        = atomIsObject(viewed) && hasPublicMember(env, viewed, id) && !isNothing(getPublicMember(env, viewed, id));
    setProperty(env, event->toAtom(), "ReturnData", A(seen));
}

void qxActionHandler_SetActionLinkViewed(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom links = al::linksOf(env, self);
    Atom viewed = field(env, self, "m_listViewedActionLinks");
    if (isNothing(links) || !atomIsObject(viewed))
        return;
    std::u16string wanted = id ? units(id) : u"";
    uint32_t count = lengthOf(env, links);
    for (uint32_t i = 0; i < count; ++i) {
        Atom link = itemOf(env, links, i);
        if (atomIsObject(link) && textOf(env, getProperty(env, link, "id")) == wanted) {
            setPublicMember(env, viewed, newText(env, wanted), Ai(env, static_cast<int32_t>(i)));
            return;
        }
    }
}

void qxActionHandler_NotifyLinkSelected(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    qxActionHandler_SetActionLinkViewed(self, id, env);
    Atom slide = getProperty(env, self->toAtom(), "CurrentSlide");
    if (!atomIsObject(slide))
        return;
    Atom event
        = constructClass(env, courseClass(env, tapestry::course::classFor(tapestry::course::TriggerRole::PlayerEvent)),
            { textAtom(env, "qx_actionlink_selected"), nullObjectAtom, trueAtom, falseAtom });
    setProperty(env, event, "Data", A(id));
    callMethod(env, slide, "dispatchEvent", { event });
}

// A link chosen in the frame runs its actions unless the slide is locked.
void qxActionHandler_HandleActionLink(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    if (al::slideLocked(env, self))
        return;
    Atom id = al::eventId(env, event);
    Atom links = al::linksOf(env, self);
    Atom found = isNothing(links)
        ? nullObjectAtom
        : callMethod(env, al::dataUtils(env), "FilterVectorByAttr", { links, textAtom(env, "id"), id });
    if (isNothing(found) || lengthOf(env, found) == 0) {
        al::traceMissingLink(env, id);
        return;
    }
    qxActionHandler_SetActionLinkViewed(self, atomToString(env->core(), id), env);
    Atom actions = callMethod(env, al::dataUtils(env), "GetActionLinkActions", { found });
    callMethod(env, self->toAtom(), "dispatchEvent",
        { construct(env, ClassNumber::qxExecuteActionEvent,
            { textAtom(env, "qx_executeactions"), self->toAtom(), actions, nullObjectAtom, falseAtom, falseAtom }) });
}

void qxActionHandler_HandleGotoSlide(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    if (!event || al::slideLocked(env, self))
        return;
    callMethod(env, self->toAtom(), "GotoAndPlaySlide",
        { al::eventId(env, event), textAtom(env, textOf(env, getProperty(env, event->toAtom(), "WindowId"))),
            nullObjectAtom, falseAtom, falseAtom, falseAtom, falseAtom, falseAtom });
}

// ---- web objects ----

void qxActionHandler_OpenWebObject(EventDispatcherObject* self, String* id, String* url, int32_t x, int32_t y,
    int32_t width, int32_t height, Atom parent, bool addToSlide, MethodEnv* env)
{
    Atom manager = al::webObjects(env, self);
    if (!atomIsObject(manager))
        return;
    if (addToSlide) {
        if (!atomIsObject(parent))
            env->toplevel()->throwTypeError(1009);
        callMethod(env, parent, "AddWebObject", { A(id) });
    }
    callMethod(env, manager, "OpenWebObject",
        { A(id), A(url), Ai(env, x), Ai(env, y), Ai(env, width), Ai(env, height), parent });
}

void qxActionHandler_CloseWebObject(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom manager = al::webObjects(env, self);
    if (atomIsObject(manager))
        callMethod(env, manager, "CloseWebObject", { A(id) });
}

void qxActionHandler_CloseAllWebObjects(EventDispatcherObject* self, bool store, MethodEnv* env)
{
    Atom manager = al::webObjects(env, self);
    if (atomIsObject(manager))
        callMethod(env, manager, "CloseAllWebObjects", { A(store) });
}

void qxActionHandler_RestoreWebObjects(EventDispatcherObject* self, MethodEnv* env)
{
    Atom manager = al::webObjects(env, self);
    if (atomIsObject(manager))
        callMethod(env, manager, "RestoreWebObjects");
}

// The hosting page learns where the slide's top-left corner sits in its display rectangle.
void qxActionHandler_UpdateWebObjectPosition(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    if (!atomIsObject(slide))
        return;
    Atom rect = getProperty(env, slide, "DisplayRect");
    if (!atomIsObject(rect))
        return;
    auto half = [&](const char* span, const char* size) {
        return doubleToInt32((toNumber(getProperty(env, rect, span)) - toNumber(getProperty(env, slide, size))) / 2);
    };
    int32_t dx = half("width", "width"), dy = half("height", "height");
    callMethod(env, self->toAtom(), "SendHtmlMessage",
        { textAtom(env, "QX_UpdateWebObjects"), num(env, toNumber(getProperty(env, rect, "left")) + dx),
            num(env, toNumber(getProperty(env, rect, "top")) + dy) });
}

// ---- browser requests and leaving ----

// The window name, size and browser options of the course data are accepted and not used.
void qxActionHandler_OpenUrl(EventDispatcherObject*, String* url, String*, String*, int32_t, int32_t, bool, bool, bool,
    bool, bool, bool, bool, MethodEnv* env)
{
    al::openInSystem(env, url ? units(url) : u"");
}

// The address follows "mailto:" as it is, without any escaping.
void qxActionHandler_EmailTo(EventDispatcherObject*, String* address, MethodEnv* env)
{
    al::openInSystem(env, u"mailto:" + (address ? units(address) : std::u16string()));
}

void qxActionHandler_ClosePlayer(EventDispatcherObject* self, MethodEnv* env)
{
    Atom player = field(env, self, "m_oPlayer");
    if (atomIsObject(player) && !isNothing(optionalMember(env, player, "ShowCourseExplorer")))
        callMethod(env, player, "ShowCourseExplorer");
}

// ---- the frame's layout and controls ----

void qxActionHandler_SetFrameLayout(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    Atom frame = al::frameOf(env, self);
    if (atomIsObject(frame))
        callMethod(env, frame, "SetLayout", { A(name) });
}

void qxActionHandler_SetFrameControlLayout(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    Atom frame = al::frameOf(env, self);
    if (atomIsObject(frame))
        callMethod(env, frame, "SetControlLayout", { A(name) });
}

void qxActionHandler_EnableFrameControl(EventDispatcherObject* self, String* name, bool enable, MethodEnv* env)
{
    Atom frame = al::frameOf(env, self);
    if (atomIsObject(frame))
        callMethod(env, frame, "EnableFrameControl", { A(name), A(enable) });
}

} // namespace mvmplus::courseplayer::compiled
