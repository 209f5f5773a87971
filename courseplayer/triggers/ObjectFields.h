#pragma once

#include "runtime/vm/base/Atom.h"

namespace mvmplus {
class ArrayObject;
class BaseObject;
class MethodEnv;
class String;
} // namespace mvmplus

namespace tapestry {
class EventDispatcherObject;
} // namespace tapestry

namespace tapestry::triggers {

// The fields of what every engine object does (its ids, its data record, its place in the object
// tree and its children, its variables, property triggers, trigger names and trigger table, its
// bound handlers). The
// engine object qxObject declares them, and so does its display twin (the slide engine's
// qxObjectSprite, a sprite), whose objects run the same bodies: a view of one object's fields in
// the slots of whichever of the two classes it is of.
struct ObjectFields {
    mvmplus::BaseObject* owner;
    mvmplus::String** id;
    mvmplus::String** fullId;
    mvmplus::String** lmsId;
    mvmplus::Atom* dataObject;
    mvmplus::Atom* objectParent;
    mvmplus::Atom* listChildren;
    mvmplus::ArrayObject** childOrder;
    tapestry::EventDispatcherObject** variableManager;
    mvmplus::Atom* actionHandler;
    mvmplus::Atom* propListeners;
    mvmplus::BaseObject** parentEvents;
    mvmplus::Atom* eventController;
    mvmplus::Atom* handlers;
};

// The view of the fields in either class's slot struct (the fields have the same names and types).
template <class Slots> ObjectFields objectFieldsIn(mvmplus::BaseObject* owner, Slots* slots)
{
    return { owner, &slots->m_strId, &slots->m_strFullId, &slots->m_strLMSId, &slots->m_dataObject,
        &slots->m_oObjectParent, &slots->m_listChildren, &slots->m_arrChildOrder, &slots->m_oVariableManager,
        &slots->m_oActionHandler, &slots->m_listPropListeners, &slots->m_listParentEvents, &slots->m_oEventController,
        &slots->m_oHandlers };
}

// The fields of an engine object or of its display twin; any other object is TypeError 1034.
ObjectFields objectFields(mvmplus::MethodEnv* env, mvmplus::BaseObject* object);

// The display twin's view of its fields (TypeError 1034 for an object of another class), bound
// once by the course's composition root (courseplayer/app), which can name the twin's class.
using ObjectFieldsOf = ObjectFields (*)(mvmplus::MethodEnv* env, mvmplus::BaseObject* object);
void bindDisplayTwinFields(ObjectFieldsOf fieldsOf);

} // namespace tapestry::triggers
