// qxDragEvent keeps the pointer point it was made with (a clone shares the same point object) over
// the platform event's type, bubbles and cancelable; qxDropRow holds the four numbers of one row.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/model/DataReading.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/courseplayer/controls/Ids/qxDragEvent.h"
#include "generated/courseplayer/controls/Ids/qxDropRow.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/Slots/qxDragEvent.h"
#include "generated/courseplayer/controls/Slots/qxDropRow.h"
#include "generated/courseplayer/controls/qxDragEvent.h"
#include "generated/courseplayer/controls/qxDropRow.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using tapestry::model::classSlots;
using tapestry::model::instanceSlots;
using tapestry::model::storeObject;
using tapestry::model::storeString;

// Interning gives the same string object for the same text, so repeated calls add no further
// copies.
String* dragConstant(MethodEnv* env, const char* text) { return env->core()->internConstantString(text); }

} // namespace

// Defines both classes when the script is initialised; their class initialisers and constructors
// follow below.
void script_qxDragEvents_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxDragEvent, ClassNumber::qxDropRow });
}

// ---- qxDragEvent ----

void qxDragEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    // These texts are the event types listeners register for. dispatchDragEvent writes
    // "qx_drag_end" and "qx_drag_mousemove" out as literals, so a change here has to be made there
    // as well.
    auto* s = classSlots<qxDragEventClassSlots>(self);
    storeString(self, &s->DRAG_MOUSE_START, dragConstant(env, "qx_drag_start"));
    storeString(self, &s->DRAG_MOUSE_END, dragConstant(env, "qx_drag_end"));
    storeString(self, &s->DRAG_MOUSE_MOVE, dragConstant(env, "qx_drag_mousemove"));
}

void qxDragEvent_constructor(tapestry::EventObject* self, String* type, tapestry::PointObject* point, bool bubbles,
    bool cancelable, MethodEnv* env)
{
    // The point may be null, as it is for "qx_drag_end". It is kept by reference, while type,
    // bubbles and cancelable go on to the base event, which stores them.
    storeObject(self, &instanceSlots<qxDragEventInstanceSlots>(self, env)->m_ptMouse, point);
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}

// The platform clones an event that is dispatched a second time. Without this override the copy
// would be a plain event and lose its point. The class is named outright, so the copy is a
// qxDragEvent whatever the class of `self`.
tapestry::EventObject* qxDragEvent_clone(tapestry::EventObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    ClassClosure* cls = tapestry::engine::courseClass(env, ClassNumber::qxDragEvent);
    auto* point = instanceSlots<qxDragEventInstanceSlots>(self, env)->m_ptMouse;
    // The first entry is the receiver, here the class itself, and is not counted: five entries,
    // but four arguments for the constructor. A missing point is passed as the null atom because
    // there is no object to ask for one.
    Atom argv[] = { cls->toAtom(), kit::get(env, api::Member::Event_type, self->toAtom()),
        point ? point->toAtom() : nullObjectAtom, kit::get(env, api::Member::Event_bubbles, self->toAtom()),
        kit::get(env, api::Member::Event_cancelable, self->toAtom()) };
    return static_cast<tapestry::EventObject*>(atomObject(cls->construct(4, argv)));
}

// The platform's formatter looks up each named property on the event, giving text such as
// [qxDragEvent type="qx_drag_end" bubbles=true cancelable=true eventPhase=2]. The point is not
// among the names and so does not appear.
String* qxDragEvent_toString(tapestry::EventObject* self, MethodEnv* env)
{
    Atom names[4] = { stringAtom(dragConstant(env, "type")), stringAtom(dragConstant(env, "bubbles")),
        stringAtom(dragConstant(env, "cancelable")), stringAtom(dragConstant(env, "eventPhase")) };
    return mvmplus::api::compiled::Event_formatToString(self, dragConstant(env, "qxDragEvent"), names, 4, env);
}

// Returns the stored point itself. A listener that changes its x or y changes it for later
// listeners and for clones too. Null when the event was made without a point.
tapestry::PointObject* qxDragEvent_PtMouse_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<qxDragEventInstanceSlots>(self, env)->m_ptMouse;
}

// ---- qxDropRow ----

void qxDropRow_classInit(ClassClosure*, MethodEnv*) { }

// A new row starts as all zeros, so its numbers mean nothing until whoever builds the row has set
// them.
void qxDropRow_constructor(BaseObject* self, MethodEnv* env)
{
    auto* f = instanceSlots<qxDropRowInstanceSlots>(self, env);
    f->m_nYPos = 0;
    f->m_nHeight = 0;
    f->m_nStartIndex = 0;
    f->m_nEndIndex = 0;
}

int32_t qxDropRow_YPos_get(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<qxDropRowInstanceSlots>(self, env)->m_nYPos;
}
// Like the other setters of the row, it stores the number unchecked and leaves the remaining
// fields alone: moving a row does not alter its height or its indices.
void qxDropRow_YPos_set(BaseObject* self, int32_t value, MethodEnv* env)
{
    instanceSlots<qxDropRowInstanceSlots>(self, env)->m_nYPos = value;
}
int32_t qxDropRow_Height_get(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<qxDropRowInstanceSlots>(self, env)->m_nHeight;
}
void qxDropRow_Height_set(BaseObject* self, int32_t value, MethodEnv* env)
{
    instanceSlots<qxDropRowInstanceSlots>(self, env)->m_nHeight = value;
}
int32_t qxDropRow_StartIndex_get(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<qxDropRowInstanceSlots>(self, env)->m_nStartIndex;
}
void qxDropRow_StartIndex_set(BaseObject* self, int32_t value, MethodEnv* env)
{
    instanceSlots<qxDropRowInstanceSlots>(self, env)->m_nStartIndex = value;
}
int32_t qxDropRow_EndIndex_get(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<qxDropRowInstanceSlots>(self, env)->m_nEndIndex;
}
// The end index is not compared with the start index, so keeping the two in order is up to the
// caller.
void qxDropRow_EndIndex_set(BaseObject* self, int32_t value, MethodEnv* env)
{
    instanceSlots<qxDropRowInstanceSlots>(self, env)->m_nEndIndex = value;
}

} // namespace mvmplus::courseplayer::compiled
