// The drag path stand-in: its owner and record, and its part of the resume string kept as one
// chunk.

#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxChunk.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxDragPath.h"
#include "generated/courseplayer/CoursePlayerLibrary/objects/qxDragPath.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;

void dragStart(MethodEnv* env, BaseObject* self, Atom owner, Atom data)
{
    rt::setField(env, self, "Owner", owner);
    rt::setField(env, self, "Data", data);
    rt::setField(env, self, "Saved", rt::textAtom(env, ""));
}

String* dragResume(MethodEnv* env, BaseObject* self)
{
    return rt::textOrNull(env,
        rt::callMethod(env, rt::courseClass(env, ClassNumber::qxChunk)->toAtom(), "CreateChunk",
            { rt::field(env, self, "Saved") }));
}

// Keeps the chunk's data and answers what follows it.
String* dragRestore(MethodEnv* env, BaseObject* self, String* text)
{
    Atom chunk = rt::construct(env, ClassNumber::qxChunk, { text ? rt::A(text) : rt::textAtom(env, "") });
    rt::setField(env, self, "Saved", rt::getProperty(env, chunk, "Data"));
    return rt::textOrNull(env, rt::getProperty(env, chunk, "Remainder"));
}

} // namespace

void script_qxDragStandIns_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxDragPath });
}

void qxDragPath_classInit(ClassClosure*, MethodEnv*) { }
void qxDragPath_constructor(BaseObject* self, Atom owner, Atom data, MethodEnv* env)
{
    dragStart(env, self, owner, data);
}
String* qxDragPath_GetResumeData(BaseObject* self, MethodEnv* env) { return dragResume(env, self); }
String* qxDragPath_SetResumeData(BaseObject* self, String* text, MethodEnv* env)
{
    return dragRestore(env, self, text);
}
void qxDragPath_Destroy(BaseObject* self, MethodEnv* env) { rt::setField(env, self, "Owner", nullObjectAtom); }

} // namespace mvmplus::courseplayer::compiled
