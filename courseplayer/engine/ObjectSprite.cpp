// qxObjectSprite: the engine object as a sprite. Identity, references, properties, variables,
// triggers and action groups follow the non-visual engine object's bodies (they reach every field
// by its public name, so one body serves both twins); construction, readiness, the outline and the
// destroy protocol are the sprite's own.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/qxObjectSprite.h"
#include "generated/courseplayer/model/Ids/qdDisplayObject.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Slots/qdDisplayObject.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxListEvents.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/qxObject.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace triggers = tapestry::triggers;

namespace {

// Gives a sprite an id, a parent, data and watched properties, forwarding much of the work to the
// qxObject functions. The constructor settles the id, then the variables, and last reports to the
// parent, which files the child under that id; InitEvents is a separate step that hooks up the
// events found in the data. Drawing waits for the ready flag, both on frame events and on entering
// the stage. Destroy cuts the link to the parent before the sprite's own teardown runs.
qxObjectSpriteInstanceSlots* objectSpriteFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxObjectSpriteInstanceSlots>(env, self);
}

using tapestry::SpriteObject;

// The object's bound handler, made once (the cache the shared bodies use too).
template <class Method> Atom objectSpriteHandler(MethodEnv* env, BaseObject* self, const Method& method)
{
    // A listener can only be removed with the very function it was added with, so a fresh closure
    // for each call could not be taken off again.
    return kit::boundMethod(env, self, objectSpriteFields(env, self)->m_oHandlers, method);
}

} // namespace

void script_qxObjectSprite_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxObjectSprite });
}

// Sets the scope names on the class itself, so the instances share one copy of each.
void qxObjectSprite_classInit(ClassClosure* self, MethodEnv* env)
{
    qxObjectSpriteClassSlots* statics = kit::classSlots<qxObjectSpriteClassSlots>(self);
    kit::storeString(self, &statics->SCOPE_PLAYER_VARS, kit::newText(env, "_playerVars"));
    kit::storeString(self, &statics->SCOPE_PLAYER, kit::newText(env, "_player"));
    kit::storeString(self, &statics->SCOPE_PARENT, kit::newText(env, "_parent"));
    kit::storeString(self, &statics->SCOPE_THIS, kit::newText(env, "_this"));
    kit::storeString(self, &statics->SCOPE_CURRENT_SLIDE, kit::newText(env, "_currentSlide"));
    kit::storeString(self, &statics->SCOPE_INVALID, kit::newText(env, "_invalid"));
}

// Builds the object in a fixed order: starting values, base constructor, handler and parents, id,
// variables, and the parent's child list at the end. data, parent and id may each be null; the
// steps that need them are then skipped.
void qxObjectSprite_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, bool ready, String* id, MethodEnv* env)
{
    qxObjectSpriteInstanceSlots* f = objectSpriteFields(env, self);
    // The ids start as empty texts, since the tests further down look at their length to see what
    // is still unset.
    for (String** text : { &f->m_strId, &f->m_strFullId, &f->m_strLMSId })
        kit::storeString(self, text, kit::newText(env, ""));
    kit::storeObject(self, &f->m_oVariableManager, nullptr);
    kit::storeObject(self, &f->m_shHighlight, nullptr);
    kit::storeAtom(self, &f->m_listPropListeners, nullObjectAtom);
    kit::storeAtom(self, &f->m_oEventController, nullObjectAtom);
    objectSpriteFields(env, self)->m_nSkewX = 0;
    objectSpriteFields(env, self)->m_nSkewY = 0;
    kit::storeCoerced(self, &objectSpriteFields(env, self)->m_dataObject, data);
    kit::store(self, &objectSpriteFields(env, self)->m_listParentEvents, kit::construct(env, Type::qxListEvents));
    kit::storeAtom(self, &objectSpriteFields(env, self)->m_oHandlers, kit::newPlainObject(env));
    // Code the base constructor reaches on this object already finds the data, the handler store
    // and the parent event list, but the action handler, the parents and the ready flag are filled
    // in only after it.
    kit::constructBase(env, self, {});
    kit::storeCoerced(self, &objectSpriteFields(env, self)->m_oActionHandler, handler);
    kit::storeCoerced(self, &objectSpriteFields(env, self)->m_oObjectParent, parent);
    // A second record of the parent given at construction, which InitParent reports apart from
    // ObjectParent.
    kit::storeCoerced(self, &objectSpriteFields(env, self)->m_oInitParent, parent);
    kit::storeAtom(self, &objectSpriteFields(env, self)->m_listChildren, kit::newPlainObject(env));
    kit::store(self, &objectSpriteFields(env, self)->m_arrChildOrder, kit::newArray(env));
    // While this is false, HandleEnterFrame passes nothing on to the sprite and HandleAddToStage
    // queues the drawing instead of doing it.
    objectSpriteFields(env, self)->m_bObjectReady = ready;
    bool hasData = atomIsObject(data);
    if (hasData) {
        Atom dataId = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjectInstanceSlots, id));
        // A missing id becomes an empty text, so the steps below still see it as unset and can
        // fill it in.
        kit::storeString(self, &objectSpriteFields(env, self)->m_strId,
            kit::newText(env, kit::isNothing(dataId) ? u"" : kit::textOf(env, dataId)));
        Atom handCursor = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, usehandcursor));
        // Undefined means the data does not speak of the hand cursor, and the sprite keeps its own
        // setting. A null does count as a value and turns it off.
        if (handCursor != undefinedAtom)
            tapestry::engine::spriteFields(self, env)->m_bUseHandCursor = atomToBoolean(handCursor);
    }
    // An id passed in wins over the one in the data: "Box1" in the data and "Box2" as the argument
    // give "Box2", while a null or empty argument leaves "Box1".
    if (id && !id->isEmpty())
        kit::storeString(self, &objectSpriteFields(env, self)->m_strId, id);
    // Copied before an id is made up below, so an object that was given no id keeps an empty LMS
    // id and not a number that differs from run to run.
    if (kit::units(objectSpriteFields(env, self)->m_strLMSId).empty())
        kit::storeString(self, &objectSpriteFields(env, self)->m_strLMSId, objectSpriteFields(env, self)->m_strId);
    if (kit::units(objectSpriteFields(env, self)->m_strId).empty()) {
        // Makes up an id from the time and a drawn number, which are added and not strung
        // together: a time of 5000 and a draw of 0.1234 give 5000 + 123, so "_5123". Two objects
        // made at the same time get the same id only if they also draw the same number.
        double now = kit::toNumber(kit::callStatic(env, Member::qxUtils_static_GetTime));
        double drawn
            = std::trunc(kit::toNumber(kit::callStatic(env, Member::qxUtils_static_GetRandom, self->toAtom())) * 1000);
        kit::storeString(
            self, &objectSpriteFields(env, self)->m_strId, kit::newText(env, u"_" + kit::numberText(env, now + drawn)));
    }
    // Runs once the id and the handler are in place, so the variable code can rely on both. Data
    // without variables leaves the manager unset here.
    if (hasData) {
        Atom variables = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjectInstanceSlots, variables));
        if (!kit::isNothing(variables))
            kit::call(env, Member::qxObjectSprite_InitVariableManager, self->toAtom(), variables);
    }
    // Comes last because AddChildObject files the child under the id it has at that moment;
    // reported earlier, an object could be filed under an empty id and not be found under its
    // final one.
    if (atomIsObject(parent))
        kit::call(env, Member::qxIObjectContainer_AddChildObject, parent, self->toAtom());
}

String* qxObjectSprite_toString(SpriteObject* self, MethodEnv* env) { return qxObject_toString(self, env); }

// Not ready, the object keeps its drawing (and its frame listener) for the first frame after it
// is ready.
void qxObjectSprite_HandleEnterFrame(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (atomToBoolean(kit::getWithFrame(env, Member::qxObjectSprite_ObjectReady, self->toAtom())))
        kit::callSuper(env, Member::qxSprite_HandleEnterFrame, self, kit::A(event));
}

void qxObjectSprite_HandleAddToStage(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Set before the dirty test, so the flag is right even when there is nothing to draw.
    tapestry::engine::spriteFields(self, env)->m_bOnStage = true;
    if (!tapestry::engine::spriteFields(self, env)->m_bDirty)
        return;
    // A dirty object that is ready is drawn at once. One that is not is queued, and
    // HandleEnterFrame then holds the drawing back until the flag turns true.
    bool ready = atomToBoolean(kit::getWithFrame(env, Member::qxObjectSprite_ObjectReady, self->toAtom()));
    if (ready)
        kit::callWithFrame(env, Member::qxSprite_Redraw, self->toAtom());
    else
        kit::callWithFrame(env, Member::qxSprite_QueueRedraw, self->toAtom());
}

void qxObjectSprite_Destroy(SpriteObject* self, MethodEnv* env)
{
    // With the map gone first, AddChildObject and RemoveChildObject skip it if a child still
    // reports during the teardown, as both test for an object before they touch it.
    kit::storeAtom(self, &objectSpriteFields(env, self)->m_listChildren, nullObjectAtom);
    Atom parent = objectSpriteFields(env, self)->m_oObjectParent;
    // Done ahead of the sprite's teardown, since the parent asks this object for its id to find
    // the entry to delete. An object without a parent skips this.
    if (atomIsObject(parent))
        kit::call(env, Member::qxIObjectContainer_RemoveChildObject, parent, self->toAtom());
    kit::callSuper(env, Member::qxSprite_Destroy, self);
}

void qxObjectSprite_InitEvents(SpriteObject* self, MethodEnv* env)
{
    Atom data = objectSpriteFields(env, self)->m_dataObject;
    Atom events
        = atomIsObject(data) ? kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjectInstanceSlots, events)) : undefinedAtom;
    // Missing data and data without events both end up here as undefined, so one test covers the
    // two cases.
    if (kit::isNothing(events))
        return;
    // Both steps get the whole events value; sorting out which entries concern variables and which
    // concern properties is left to them.
    kit::call(env, Member::qxObjectSprite_InitVariableEvents, self->toAtom(), events);
    kit::call(env, Member::qxObjectSprite_InitPropertyEvents, self->toAtom(), events);
}

// A fixed answer that looks at no state, so it is also true before the object is ready and after
// Destroy.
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
// Only swaps the reference. The id, the hand cursor and the variables taken from the former data
// stay as they are; InitEvents, if called afterwards, reads the new data.
void qxObjectSprite_UpdateObjectData(SpriteObject* self, Atom data, MethodEnv* env)
{
    kit::storeCoerced(self, &objectSpriteFields(env, self)->m_dataObject, data);
}
bool qxObjectSprite_ObjectReady_get(SpriteObject* self, MethodEnv* env)
{
    return objectSpriteFields(env, self)->m_bObjectReady;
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
    // The list doubles as the mark that the poll is running: the constructor sets it to null and
    // the first call that passes this test creates it, so a second listener finds an object and
    // adds no second frame listener. A null name or an unknown property starts nothing here.
    if (name && kit::hasDynamicProperty(env, me, name)
        && !atomIsObject(objectSpriteFields(env, self)->m_listPropListeners)) {
        kit::storeAtom(self, &objectSpriteFields(env, self)->m_listPropListeners, kit::newPlainObject(env));
        kit::call(env, Member::qxSprite_AddListener, me, me, kit::textAtom(env, "enterFrame"),
            objectSpriteHandler(env, self, Member::qxObjectSprite_CheckPropertyChanged), kit::Ai(env, 0));
    }
    // Reached in every case, with the poll already set up where it is needed; registering the
    // listener is left to the shared body.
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
// Called on the sprite's own enterFrame event once AddPropertyListener has started the poll, so
// the cost of the comparison falls on every frame from then on.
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
String* qxObjectSprite_ObjectType_get(SpriteObject*, MethodEnv* env) { return kit::newText(env, "qxsprite"); }

void qxObjectSprite_Highlight(SpriteObject* self, bool on, MethodEnv* env)
{
    Atom handler = objectSpriteFields(env, self)->m_oActionHandler;
    // Without a handler, or with its debug mode off, the call does nothing, whether on is true or
    // false.
    if (!atomIsObject(handler) || !atomToBoolean(kit::get(env, Member::qxActionHandler_DebugMode, handler)))
        return;
    Atom shape = kit::A(objectSpriteFields(env, self)->m_shHighlight);
    if (on) {
        // The shape is made on the first highlight and kept, so later calls reuse it and an object
        // that is never highlighted has none.
        if (!atomIsObject(shape)) {
            shape = kit::construct(env, api::Type::Shape);
            kit::store(self, &objectSpriteFields(env, self)->m_shHighlight, shape);
        }
        Atom graphics = kit::get(env, api::Member::Shape_graphics, shape);
        // Wiped before drawing, or a highlight after a change of size would leave the former
        // outline beside the new one.
        kit::call(env, api::Member::Graphics_clear, graphics);
        // A dashed red outline at the logical size.
        auto* f = tapestry::engine::spriteFields(self, env);
        // The size is read at the time of the call, so the outline does not follow a later resize
        // until Highlight(true) runs again.
        kit::callStatic(env, Member::qxArt_static_DrawDashedRect, graphics, kit::Ai(env, 0), kit::Ai(env, 0),
            kit::Ai(env, f->m_nWidth), kit::Ai(env, f->m_nHeight), kit::Ai(env, 4), kit::Ai(env, 2),
            kit::Ai(env, 0xFF0000), kit::Ai(env, 100));
        kit::call(env, Member::qxSprite_addChild, self->toAtom(), shape);
        return;
    }
    // Nothing has been highlighted yet, so there is nothing to take down.
    if (!atomIsObject(shape))
        return;
    kit::call(env, api::Member::Graphics_clear, kit::get(env, api::Member::Shape_graphics, shape));
    // Removing a shape that is not a child is an error in the display list, so the stage test
    // comes first. When the object itself is off the stage the shape has no stage either; it then
    // stays attached with its drawing wiped.
    if (!kit::isNothing(kit::get(env, api::Member::DisplayObject_stage, shape)))
        kit::call(env, Member::qxSprite_removeChild, self->toAtom(), shape);
}

String* qxObjectSprite_Id_get(SpriteObject* self, MethodEnv* env) { return qxObject_Id_get(self, env); }
String* qxObjectSprite_LMSId_get(SpriteObject* self, MethodEnv* env) { return qxObject_LMSId_get(self, env); }
String* qxObjectSprite_AbsoluteId_get(SpriteObject* self, MethodEnv* env) { return qxObject_AbsoluteId_get(self, env); }
Atom qxObjectSprite_ObjectParent_get(SpriteObject* self, MethodEnv* env)
{
    return objectSpriteFields(env, self)->m_oObjectParent;
}
Atom qxObjectSprite_InitParent_get(SpriteObject* self, MethodEnv* env)
{
    return objectSpriteFields(env, self)->m_oInitParent;
}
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
int32_t qxObjectSprite_SkewX_get(SpriteObject* self, MethodEnv* env) { return objectSpriteFields(env, self)->m_nSkewX; }
// Only stores the number: nothing is marked dirty or drawn here, so showing a new skew is up to
// other code. The parameter is a whole number, so a fraction is lost before it gets here.
void qxObjectSprite_SkewX_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    objectSpriteFields(env, self)->m_nSkewX = value;
}
int32_t qxObjectSprite_SkewY_get(SpriteObject* self, MethodEnv* env) { return objectSpriteFields(env, self)->m_nSkewY; }
void qxObjectSprite_SkewY_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    objectSpriteFields(env, self)->m_nSkewY = value;
}
ArrayObject* qxObjectSprite_GetObjectList(SpriteObject* self, MethodEnv* env)
{
    return qxObject_GetObjectList(self, env);
}

void qxObjectSprite_AddChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = objectSpriteFields(env, self)->m_listChildren;
    // The id serves as the property name, so a second child with the same id replaces the first in
    // the map. After Destroy the map is null and the filing is skipped.
    if (atomIsObject(children))
        kit::setDynamicProperty(
            env, children, atomToString(env->core(), kit::get(env, Member::qxIObject_Id, child)), child);
    // Made whether or not there is a map, and after the filing, so code reached from here already
    // finds the child under its id.
    triggers::noteChildAdded(env, self->toAtom(), child);
}

// Undoes AddChildObject; a child's Destroy calls it on its parent through the container interface.
void qxObjectSprite_RemoveChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = objectSpriteFields(env, self)->m_listChildren;
    // The entry is looked up by the id the child has now, so the id has to stay the same between
    // adding and removing: a child filed as "Box1" that now answers "Box2" would leave its "Box1"
    // entry behind.
    if (atomIsObject(children))
        atomObject(children)->deleteAtomProperty(
            stringAtom(atomToString(env->core(), kit::get(env, Member::qxIObject_Id, child))));
    // As with adding, this follows the change to the map and also runs when there is none, which
    // is the case once this object's Destroy has begun.
    triggers::noteChildRemoved(env, self->toAtom(), child);
}

} // namespace mvmplus::courseplayer::compiled
