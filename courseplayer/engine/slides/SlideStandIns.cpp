// The stand-ins a slide base makes and holds until their own rooms build them: the background
// (ready at once, or waiting for ReportReady), the placeholder stage object of the kinds of the
// factory's table whose classes are not built.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxPlaceholderObject.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/qxPlaceholderObject.h"
#include "generated/courseplayer/triggers/Ids/qxObjectEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
using tapestry::SpriteObject;

// The property is read from the class object on each call, so a value assigned to the class after
// its init applies to the placeholders built from then on.
Atom standInClassStatic(MethodEnv* env, uint32_t number, const char* name)
{
    return rt::getProperty(env, rt::courseClass(env, number)->toAtom(), name);
}

// Null, undefined and other non-object data give undefined instead of a member lookup on a value
// that has no members.
Atom standInMember(MethodEnv* env, Atom data, const char* name)
{
    return atomIsObject(data) ? rt::optionalMember(env, data, name) : undefinedAtom;
}

void standInAnnounceReady(MethodEnv* env, BaseObject* self)
{
    rt::callMethod(env, self->toAtom(), "dispatchEvent",
        { rt::construct(env, ClassNumber::qxObjectEvent, { rt::textAtom(env, "qx_object_ready") }) });
}

} // namespace

// ---- the placeholder stage object ----

void qxPlaceholderObject_classInit(ClassClosure* self, MethodEnv* env)
{
    // The default makes a placeholder ready as soon as it is built. With false stored here before
    // construction, the object waits until qxPlaceholderObject_ReportReady is called.
    rt::setProperty(env, self->toAtom(), "CreateReady", trueAtom);
}

void qxPlaceholderObject_constructor(
    SpriteObject* self, Atom handler, Atom container, Atom data, Atom slideBase, bool, MethodEnv* env)
{
    // All fields are filled before the base constructor runs, so an override reached from there,
    // such as ObjectType or AddChildObject, already finds Kind and SlideBase set.
    Atom kind = standInMember(env, data, "nodeName");
    // Data without a nodeName leaves Kind empty, and ObjectType is then the bare prefix
    // "qxsprite/stageobject/".
    rt::setField(env, self, "Kind", rt::textAtom(env, rt::isNothing(kind) ? u"" : rt::textOf(env, kind)));
    rt::setField(env, self, "SlideBase", slideBase);
    rt::setField(env, self, "ResumeText", rt::textAtom(env, ""));
    rt::setField(env, self, "Resets", rt::Ai(env, 0));
    rt::setField(env, self, "EventsInitialised", rt::Ai(env, 0));
    bool ready = atomToBoolean(standInClassStatic(env, ClassNumber::qxPlaceholderObject, "CreateReady"));
    rt::constructBase(env, self, { handler, container, data, slideBase, rt::A(ready), nullStringAtom });
}

String* qxPlaceholderObject_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    return rt::newText(env, u"qxsprite/stageobject/" + rt::textField(env, self->toAtom(), "Kind"));
}

void qxPlaceholderObject_InitEvents(SpriteObject* self, MethodEnv* env)
{
    // This is a count, not a flag: two calls leave 2.
    rt::setField(
        env, self, "EventsInitialised", rt::Ai(env, atomToInt32(rt::field(env, self, "EventsInitialised")) + 1));
    tapestry::engine::callBase(env, self, Dispatch::qxObjectSprite_InitEvents);
}

// A container placeholder registers its children and lets its slide base wait for those that are
// not ready.
void qxPlaceholderObject_AddChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    // The base registers the child first; only then is its readiness checked and the slide base
    // asked to wait for it.
    tapestry::engine::callBase(env, self, Dispatch::qxObjectSprite_AddChildObject, { child });
    Atom slideBase = rt::field(env, self, "SlideBase");
    if (atomIsObject(slideBase) && !rt::flag(env, child, "ObjectReady"))
        rt::callMethod(env, slideBase, "AddWaitObject", { child });
}

void qxPlaceholderObject_ReportReady(SpriteObject* self, MethodEnv* env)
{
    // The flag is stored before the event goes out, so a listener that reacts to qx_object_ready
    // finds the object already marked.
    rt::setField(env, self, "m_bObjectReady", trueAtom);
    standInAnnounceReady(env, self);
}

String* qxPlaceholderObject_GetResumeData(SpriteObject* self, bool, MethodEnv* env)
{
    return rt::textOrNull(env, rt::field(env, self, "ResumeText"));
}
void qxPlaceholderObject_SetResumeData(SpriteObject* self, String* text, MethodEnv* env)
{
    rt::setField(env, self, "ResumeText", rt::A(text));
}
// Both setters write the same ResumeText field, so whichever ran last decides what GetResumeData
// returns; nothing is shortened here.
void qxPlaceholderObject_SetResumeDataLimited(SpriteObject* self, String* text, MethodEnv* env)
{
    rt::setField(env, self, "ResumeText", rt::A(text));
}
void qxPlaceholderObject_ResetObject(SpriteObject* self, bool, MethodEnv* env)
{
    // A reset only raises the counter; the stored ResumeText survives it.
    rt::setField(env, self, "Resets", rt::Ai(env, atomToInt32(rt::field(env, self, "Resets")) + 1));
}

} // namespace mvmplus::courseplayer::compiled
