// qxObjectSprite: the engine object as a sprite. Identity, references, properties, variables,
// triggers and action groups follow the non-visual engine object's bodies (they reach every field
// by its public name, so one body serves both twins); construction, readiness, the outline and the
// destroy protocol are the sprite's own.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/qxObjectSprite.h"
#include "generated/courseplayer/triggers/Ids/qxListEvents.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/qxObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
using tapestry::SpriteObject;

Atom utilsClass(MethodEnv* env) { return rt::courseClass(env, ClassNumber::qxUtils)->toAtom(); }

// The object's bound handler `name`, made once (the cache the shared bodies use too).
Atom objectSpriteHandler(MethodEnv* env, BaseObject* self, const char* name)
{
    return tapestry::kit::boundMethod(env, self, rt::field(env, self, "m_oHandlers"), name);
}

} // namespace

void script_qxObjectSprite_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxObjectSprite });
}

void qxObjectSprite_classInit(ClassClosure* self, MethodEnv* env)
{
    const std::pair<const char*, const char*> scopes[]
        = { { "SCOPE_PLAYER_VARS", "_playerVars" }, { "SCOPE_PLAYER", "_player" }, { "SCOPE_PARENT", "_parent" },
              { "SCOPE_THIS", "_this" }, { "SCOPE_CURRENT_SLIDE", "_currentSlide" }, { "SCOPE_INVALID", "_invalid" } };
    for (auto [name, value] : scopes)
        rt::setProperty(env, self->toAtom(), name, rt::textAtom(env, value));
}

void qxObjectSprite_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, bool ready, String* id, MethodEnv* env)
{
    for (const char* name : { "m_strId", "m_strFullId", "m_strLMSId" })
        rt::setField(env, self, name, rt::textAtom(env, ""));
    for (const char* name : { "m_oVariableManager", "m_shHighlight", "m_listPropListeners", "m_oEventController" })
        rt::setField(env, self, name, nullObjectAtom);
    rt::setField(env, self, "m_nSkewX", rt::Ai(env, 0));
    rt::setField(env, self, "m_nSkewY", rt::Ai(env, 0));
    rt::setField(env, self, "m_dataObject", data);
    rt::setField(env, self, "m_listParentEvents", rt::construct(env, ClassNumber::qxListEvents, {}));
    rt::setField(env, self, "m_oHandlers", rt::newPlainObject(env));
    rt::constructBase(env, self, {});
    rt::setField(env, self, "m_oActionHandler", handler);
    rt::setField(env, self, "m_oObjectParent", parent);
    rt::setField(env, self, "m_oInitParent", parent);
    rt::setField(env, self, "m_listChildren", rt::newPlainObject(env));
    rt::setField(env, self, "m_arrChildOrder", rt::newArray(env));
    rt::setField(env, self, "m_bObjectReady", rt::A(ready));
    bool hasData = atomIsObject(data);
    if (hasData) {
        Atom dataId = rt::optionalMember(env, data, "id");
        rt::setField(env, self, "m_strId", rt::textAtom(env, rt::isNothing(dataId) ? u"" : rt::textOf(env, dataId)));
        Atom handCursor = rt::optionalMember(env, data, "usehandcursor");
        if (handCursor != undefinedAtom)
            tapestry::engine::spriteFields(self, env)->m_bUseHandCursor = atomToBoolean(handCursor);
    }
    if (id && !id->isEmpty())
        rt::setField(env, self, "m_strId", rt::A(id));
    if (rt::textField(env, self->toAtom(), "m_strLMSId").empty())
        rt::setField(env, self, "m_strLMSId", rt::field(env, self, "m_strId"));
    if (rt::textField(env, self->toAtom(), "m_strId").empty()) {
        double now = rt::toNumber(rt::callMethod(env, utilsClass(env), "GetTime"));
        double drawn
            = std::trunc(rt::toNumber(rt::callMethod(env, utilsClass(env), "GetRandom", { self->toAtom() })) * 1000);
        rt::setField(env, self, "m_strId", rt::textAtom(env, u"_" + rt::numberText(env, now + drawn)));
    }
    if (hasData) {
        Atom variables = rt::optionalMember(env, data, "variables");
        if (!rt::isNothing(variables))
            rt::callMethod(env, self->toAtom(), "InitVariableManager", { variables });
    }
    if (atomIsObject(parent))
        rt::callMethod(env, parent, "AddChildObject", { self->toAtom() });
}

String* qxObjectSprite_toString(SpriteObject* self, MethodEnv* env) { return qxObject_toString(self, env); }

// Not ready, the object keeps its drawing (and its frame listener) for the first frame after it
// is ready.
void qxObjectSprite_HandleEnterFrame(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (atomToBoolean(tapestry::engine::getPublic(env, self->toAtom(), "ObjectReady")))
        tapestry::engine::callBase(env, self, Dispatch::qxSprite_HandleEnterFrame, { rt::A(event) });
}

void qxObjectSprite_HandleAddToStage(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::engine::spriteFields(self, env)->m_bOnStage = true;
    if (!tapestry::engine::spriteFields(self, env)->m_bDirty)
        return;
    bool ready = atomToBoolean(tapestry::engine::getPublic(env, self->toAtom(), "ObjectReady"));
    tapestry::engine::callVirtual(
        env, self->toAtom(), ready ? Dispatch::qxSprite_Redraw : Dispatch::qxSprite_QueueRedraw);
}

void qxObjectSprite_Destroy(SpriteObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_listChildren", nullObjectAtom);
    Atom parent = rt::field(env, self, "m_oObjectParent");
    if (atomIsObject(parent))
        rt::callMethod(env, parent, "RemoveChildObject", { self->toAtom() });
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Destroy);
}

void qxObjectSprite_InitEvents(SpriteObject* self, MethodEnv* env)
{
    Atom data = rt::field(env, self, "m_dataObject");
    Atom events = atomIsObject(data) ? rt::optionalMember(env, data, "events") : undefinedAtom;
    if (rt::isNothing(events))
        return;
    rt::callMethod(env, self->toAtom(), "InitVariableEvents", { events });
    rt::callMethod(env, self->toAtom(), "InitPropertyEvents", { events });
}

bool qxObjectSprite_Active_get(SpriteObject*, MethodEnv*) { return true; }
Atom qxObjectSprite_EventController_get(SpriteObject* self, MethodEnv* env)
{
    return qxObject_EventController_get(self, env);
}
void qxObjectSprite_EventController_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    qxObject_EventController_set(self, value, env);
}
Atom qxObjectSprite_GetActionGroupActions(SpriteObject* self, String* id, MethodEnv* env)
{
    return qxObject_GetActionGroupActions(self, id, env);
}
void qxObjectSprite_UpdateObjectData(SpriteObject* self, Atom data, MethodEnv* env)
{
    rt::setField(env, self, "m_dataObject", data);
}
bool qxObjectSprite_ObjectReady_get(SpriteObject* self, MethodEnv* env)
{
    return rt::flag(env, self->toAtom(), "m_bObjectReady");
}
void qxObjectSprite_InitVariableManager(SpriteObject* self, Atom variables, MethodEnv* env)
{
    qxObject_InitVariableManager(self, variables, env);
}
void qxObjectSprite_InitVariableEvents(SpriteObject* self, Atom events, MethodEnv* env)
{
    qxObject_InitVariableEvents(self, events, env);
}
void qxObjectSprite_OnVariableChangedEvent(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxObject_OnVariableChangedEvent(self, event, env);
}
void qxObjectSprite_InitPropertyEvents(SpriteObject* self, Atom events, MethodEnv* env)
{
    qxObject_InitPropertyEvents(self, events, env);
}
void qxObjectSprite_OnPropertyChangedEvent(SpriteObject* self, Atom owner, String* name, MethodEnv* env)
{
    qxObject_OnPropertyChangedEvent(self, owner, name, env);
}
// The sprite polls its watched properties on its own frame event (the non-visual twin, which gets
// none, on the player's): the first listener of a property that exists starts the poll.
void qxObjectSprite_AddPropertyListener(SpriteObject* self, String* name, FunctionObject* listener, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (name && rt::hasPublicMember(env, me, name) && !atomIsObject(rt::field(env, self, "m_listPropListeners"))) {
        rt::setField(env, self, "m_listPropListeners", rt::newPlainObject(env));
        rt::callMethod(env, me, "AddListener",
            { me, rt::textAtom(env, "enterFrame"), objectSpriteHandler(env, self, "CheckPropertyChanged"),
                rt::Ai(env, 0) });
    }
    qxObject_AddPropertyListener(self, name, listener, env);
}
void qxObjectSprite_UpdatePropertyListeners(SpriteObject* self, MethodEnv* env)
{
    qxObject_UpdatePropertyListeners(self, env);
}
void qxObjectSprite_ExecuteDeferredActions(SpriteObject* self, MethodEnv* env)
{
    qxObject_ExecuteDeferredActions(self, env);
}
void qxObjectSprite_CheckPropertyChanged(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxObject_CheckPropertyChanged(self, event, env);
}
void qxObjectSprite_RemovePropertyListener(SpriteObject* self, String* name, FunctionObject* listener, MethodEnv* env)
{
    qxObject_RemovePropertyListener(self, name, listener, env);
}
bool qxObjectSprite_ActionGroupExists(SpriteObject* self, String* id, MethodEnv* env)
{
    return qxObject_ActionGroupExists(self, id, env);
}
void qxObjectSprite_PassParentEvents(SpriteObject* self, BaseObject* events, MethodEnv* env)
{
    qxObject_PassParentEvents(self, events, env);
}
String* qxObjectSprite_ObjectType_get(SpriteObject*, MethodEnv* env) { return rt::newText(env, "qxsprite"); }

void qxObjectSprite_Highlight(SpriteObject* self, bool on, MethodEnv* env)
{
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (!atomIsObject(handler) || !rt::flag(env, handler, "DebugMode"))
        return;
    Atom shape = rt::field(env, self, "m_shHighlight");
    if (on) {
        if (!atomIsObject(shape)) {
            shape = rt::constructClass(env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Shape), {});
            rt::setField(env, self, "m_shHighlight", shape);
        }
        Atom graphics = rt::getProperty(env, shape, "graphics");
        rt::callMethod(env, graphics, "clear");
        // A dashed red outline at the logical size.
        auto* f = tapestry::engine::spriteFields(self, env);
        Atom art = rt::definitionIfAny(env, "com.brightlane.qx.v3_0.art", "qxArt");
        if (!rt::isNothing(art))
            rt::callMethod(env, art, "DrawDashedRect",
                { graphics, rt::Ai(env, 0), rt::Ai(env, 0), rt::Ai(env, f->m_nWidth), rt::Ai(env, f->m_nHeight),
                    rt::Ai(env, 4), rt::Ai(env, 2), rt::Ai(env, 0xFF0000), rt::Ai(env, 100) });
        else {
            rt::callMethod(env, graphics, "lineStyle", { rt::Ai(env, 2), rt::Ai(env, 0xFF0000) });
            rt::callMethod(env, graphics, "drawRect",
                { rt::Ai(env, 0), rt::Ai(env, 0), rt::Ai(env, f->m_nWidth), rt::Ai(env, f->m_nHeight) });
        }
        rt::callMethod(env, self->toAtom(), "addChild", { shape });
        return;
    }
    if (!atomIsObject(shape))
        return;
    rt::callMethod(env, rt::getProperty(env, shape, "graphics"), "clear");
    if (!rt::isNothing(rt::getProperty(env, shape, "stage")))
        rt::callMethod(env, self->toAtom(), "removeChild", { shape });
}

String* qxObjectSprite_Id_get(SpriteObject* self, MethodEnv* env) { return qxObject_Id_get(self, env); }
String* qxObjectSprite_LMSId_get(SpriteObject* self, MethodEnv* env) { return qxObject_LMSId_get(self, env); }
String* qxObjectSprite_AbsoluteId_get(SpriteObject* self, MethodEnv* env) { return qxObject_AbsoluteId_get(self, env); }
Atom qxObjectSprite_ObjectParent_get(SpriteObject* self, MethodEnv* env)
{
    return rt::field(env, self, "m_oObjectParent");
}
Atom qxObjectSprite_InitParent_get(SpriteObject* self, MethodEnv* env) { return rt::field(env, self, "m_oInitParent"); }
ArrayObject* qxObjectSprite_GetVariableList(SpriteObject* self, MethodEnv* env)
{
    return qxObject_GetVariableList(self, env);
}
bool qxObjectSprite_VariableExists(SpriteObject* self, String* name, MethodEnv* env)
{
    return qxObject_VariableExists(self, name, env);
}
void qxObjectSprite_AdjustVar(SpriteObject* self, String* name, String* operator_, String* value, MethodEnv* env)
{
    qxObject_AdjustVar(self, name, operator_, value, env);
}
tapestry::EventDispatcherObject* qxObjectSprite_GetVariable(
    SpriteObject* self, String* name, bool bError, MethodEnv* env)
{
    return qxObject_GetVariable(self, name, bError, env);
}
void qxObjectSprite_SetProperty(SpriteObject* self, String* name, Atom value, MethodEnv* env)
{
    qxObject_SetProperty(self, name, value, env);
}
String* qxObjectSprite_GetPropertyType(SpriteObject* self, String* name, MethodEnv* env)
{
    return qxObject_GetPropertyType(self, name, env);
}
Atom qxObjectSprite_GetProperty(SpriteObject* self, String* name, MethodEnv* env)
{
    return qxObject_GetProperty(self, name, env);
}
Atom qxObjectSprite_GetValue(SpriteObject* self, String* type, String* value, MethodEnv* env)
{
    return qxObject_GetValue(self, type, value, env);
}
Atom qxObjectSprite_GetObjectByReference(SpriteObject* self, String* ref, bool bError, MethodEnv* env)
{
    return qxObject_GetObjectByReference(self, ref, bError, env);
}
int32_t qxObjectSprite_SkewX_get(SpriteObject* self, MethodEnv* env)
{
    return atomToInt32(rt::field(env, self, "m_nSkewX"));
}
void qxObjectSprite_SkewX_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    rt::setField(env, self, "m_nSkewX", rt::Ai(env, value));
}
int32_t qxObjectSprite_SkewY_get(SpriteObject* self, MethodEnv* env)
{
    return atomToInt32(rt::field(env, self, "m_nSkewY"));
}
void qxObjectSprite_SkewY_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    rt::setField(env, self, "m_nSkewY", rt::Ai(env, value));
}
ArrayObject* qxObjectSprite_GetObjectList(SpriteObject* self, MethodEnv* env)
{
    return qxObject_GetObjectList(self, env);
}

void qxObjectSprite_AddChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = rt::field(env, self, "m_listChildren");
    if (atomIsObject(children))
        rt::setPublicMember(env, children, atomToString(env->core(), rt::getProperty(env, child, "Id")), child);
    rt::noteChildAdded(env, self->toAtom(), child);
}

void qxObjectSprite_RemoveChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = rt::field(env, self, "m_listChildren");
    if (atomIsObject(children))
        atomObject(children)->deleteAtomProperty(
            stringAtom(atomToString(env->core(), rt::getProperty(env, child, "Id"))));
    rt::noteChildRemoved(env, self->toAtom(), child);
}

} // namespace mvmplus::courseplayer::compiled
