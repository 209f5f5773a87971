#pragma once

// What the course controller's bodies (qxActionHandler, handler/*.cpp) share: its own fields and
// its frame's listeners, its members that may be absent, and the host's external interface.

#include "courseplayer/triggers/EngineBodies.h"
#include "courseplayer/triggers/TriggerRoles.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/qxActionHandler.h"

#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
using tapestry::course::classFor;
using tapestry::course::TriggerRole;

namespace handler {

inline Atom self_(const BaseObject* self) { return self->toAtom(); }

inline void dispatchPlain(MethodEnv* env, EventDispatcherObject* self, const char* type)
{
    Atom event = constructClass(
        env, objectOf<ClassClosure>(definition(env, "lumen.events", "Event")), { textAtom(env, type) });
    callMethod(env, self_(self), "dispatchEvent", { event });
}

inline Atom contentOf(MethodEnv* env, EventDispatcherObject* self) { return field(env, self, "m_dataContent"); }
inline Atom member(MethodEnv* env, Atom object, const char* name)
{
    return isNothing(object) ? undefinedAtom : optionalMember(env, object, name);
}
// A member that is absent reads as null.
inline Atom memberOrNull(MethodEnv* env, Atom object, const char* name)
{
    Atom value = member(env, object, name);
    return isNothing(value) ? nullObjectAtom : value;
}
inline bool hasMember(MethodEnv* env, Atom object, const char* name)
{
    return atomIsObject(object) && optionalMember(env, object, name) != undefinedAtom;
}
inline Atom playerOf(MethodEnv* env, EventDispatcherObject* self) { return field(env, self, "m_oPlayer"); }
inline Atom windowManagerOf(MethodEnv* env, EventDispatcherObject* self)
{
    return field(env, self, "m_oWindowManager");
}
inline Atom handlerCurrentWindow(MethodEnv* env, EventDispatcherObject* self)
{
    Atom manager = windowManagerOf(env, self);
    return atomIsObject(manager) ? getProperty(env, manager, "CurrentWindow") : nullObjectAtom;
}
// The frame's commands and questions the controller hears, in the order it registers them.
inline constexpr std::pair<const char*, const char*> kHandlerFrameListeners[]
    = { { "wg_frm_goto_slide", "HandleGotoSlide" }, { "wg_action_link", "HandleActionLink" },
          { "wg_custom_event", "HandleCustomEvent" }, { "wg_frm_volume_changed", "HandleVolumeChanged" },
          { "wg_frm_slide_rect_changed", "SlideRectChanged" }, { "wg_frm_pause", "HandlePause" },
          { "wg_frm_resume", "HandleResume" }, { "wg_actionlink_viewed", "OnGetActionLinkViewed" },
          { "wg_actionlink_title", "OnGetActionLinkTitle" } };

inline Atom listenerOf(MethodEnv* env, EventDispatcherObject* self, const char* method)
{
    return getProperty(env, self_(self), method);
}
inline void listen(MethodEnv* env, EventDispatcherObject* self, Atom target, const char* type, const char* method)
{
    callMethod(
        env, self_(self), "AddListener", { target, textAtom(env, type), listenerOf(env, self, method), Ai(env, 0) });
}
inline void unlisten(MethodEnv* env, EventDispatcherObject* self, Atom target, const char* type, const char* method)
{
    callMethod(env, self_(self), "RemoveListener", { target, textAtom(env, type), listenerOf(env, self, method) });
}
inline Atom keyed(MethodEnv* env, Atom map, String* key)
{
    if (!atomIsObject(map))
        return undefinedAtom;
    String* name = key ? key : newText(env, "null");
    return hasPublicMember(env, map, name) ? getPublicMember(env, map, name) : undefinedAtom;
}

// The platform's external interface class, or null when the platform has none.
inline Atom externalInterface(MethodEnv* env) { return definitionIfAny(env, "lumen.external", "ExternalInterface"); }
inline bool hostAvailable(MethodEnv* env)
{
    Atom cls = externalInterface(env);
    return atomIsObject(cls) && flag(env, cls, "available");
}

inline bool isSlide(MethodEnv* env, Atom object) { return hasMember(env, object, "ShowSlide"); }
inline bool isScene(MethodEnv* env, Atom object) { return hasMember(env, object, "StartingSlideId"); }
inline bool isSlideDraw(MethodEnv* env, Atom object) { return hasMember(env, object, "GetNextSlide"); }
inline Atom handlerScope(MethodEnv* env, Atom origin) { return construct(env, ClassNumber::qxScopeInfo, { origin }); }
// The frame's operation, when the controller has a frame (null otherwise).
inline Atom frameCall(
    MethodEnv* env, EventDispatcherObject* self, const char* operation, std::initializer_list<Atom> arguments)
{
    Atom frame = field(env, self, "m_oFrame");
    return atomIsObject(frame) ? callMethod(env, frame, operation, arguments) : nullObjectAtom;
}

} // namespace handler

} // namespace mvmplus::courseplayer::compiled
