// The stand-in of the course root: "_player", a container of children by id, the player-variables
// object, the player sprite, the slide windows by name, the router, and the frame's event door
// (events handed to the frame are kept in FrameEvents, in order).

#include "generated/courseplayer/CoursePlayerLibrary/triggers/qxActionHandler.h"
#include "courseplayer/triggers/EngineBodies.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;

void qxActionHandler_classInit(ClassClosure*, MethodEnv*) { }

void qxActionHandler_constructor(
    EventDispatcherObject* self, Atom handler, Atom parent, Atom data, bool ready, String* id, MethodEnv* env)
{
    setField(env, self, "m_oPlayerVars", nullObjectAtom);
    setField(env, self, "m_oPlayer", nullObjectAtom);
    setField(env, self, "m_oWindows", newPlainObject(env));
    setField(env, self, "m_oRouter", nullObjectAtom);
    setField(env, self, "FrameEvents", newArray(env));
    constructBase(env, self, { atomIsObject(handler) ? handler : self->toAtom(), parent, data, A(ready), A(id) });
}

void qxActionHandler_AddChildObject(EventDispatcherObject* self, Atom child, MethodEnv* env)
{
    setPublicMember(
        env, field(env, self, "m_listChildren"), atomToString(env->core(), getProperty(env, child, "Id")), child);
}

void qxActionHandler_RemoveChildObject(EventDispatcherObject* self, Atom child, MethodEnv* env)
{
    Atom children = field(env, self, "m_listChildren");
    if (atomIsObject(children))
        atomObject(children)->deleteAtomProperty(stringAtom(atomToString(env->core(), getProperty(env, child, "Id"))));
}

Atom qxActionHandler_PlayerVars_get(EventDispatcherObject* self, MethodEnv* env)
{
    return field(env, self, "m_oPlayerVars");
}
void qxActionHandler_PlayerVars_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    setField(env, self, "m_oPlayerVars", value);
}
Atom qxActionHandler_Player_get(EventDispatcherObject* self, MethodEnv* env) { return field(env, self, "m_oPlayer"); }
void qxActionHandler_Player_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    setField(env, self, "m_oPlayer", value);
}
Atom qxActionHandler_ActionRouter_get(EventDispatcherObject* self, MethodEnv* env)
{
    return field(env, self, "m_oRouter");
}
void qxActionHandler_ActionRouter_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    setField(env, self, "m_oRouter", value);
}

Atom qxActionHandler_GetSlideWindow(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    Atom windows = field(env, self, "m_oWindows");
    String* key = name ? name : newText(env, "null");
    return hasPublicMember(env, windows, key) ? getPublicMember(env, windows, key) : nullObjectAtom;
}

void qxActionHandler_SetSlideWindow(EventDispatcherObject* self, String* name, Atom window, MethodEnv* env)
{
    setPublicMember(env, field(env, self, "m_oWindows"), name ? name : newText(env, "null"), window);
}

void qxActionHandler_DispatchFrameEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    push(env, field(env, self, "FrameEvents"), A(event));
}

} // namespace mvmplus::courseplayer::compiled
