// The stand-in of the debug log window: a sprite that keeps the lines handed to it, in order, in
// `Lines`.

#include "courseplayer/triggers/EngineSupport.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxDebugWindow.h"
#include "generated/courseplayer/CoursePlayerLibrary/debug/qxDebugWindow.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;

void script_qxDebugWindow_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxDebugWindow });
}

void qxDebugWindow_classInit(ClassClosure* self, MethodEnv* env)
{
    setProperty(env, self->toAtom(), "Path", textAtom(env, ""));
}

void qxDebugWindow_constructor(tapestry::SpriteObject* self, String*, bool, MethodEnv* env)
{
    setProperty(env, self->toAtom(), "Lines", newArray(env));
    setProperty(env, self->toAtom(), "DebugURL", textAtom(env, ""));
    constructBase(env, self, {});
}

void qxDebugWindow_debug_trace(tapestry::SpriteObject* self, String* message, MethodEnv* env)
{
    push(env, getProperty(env, self->toAtom(), "Lines"), message ? stringAtom(message) : nullStringAtom);
}

} // namespace mvmplus::courseplayer::compiled
