// The stand-in of the engine's static registry: the course data version and the asset manager are
// plain static fields; a debug trace line (the arguments as texts, joined by single spaces) goes to
// the trace sink (DebugTrace.h), nowhere when none is set.

#include "courseplayer/triggers/DebugTrace.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxUtils.h"
#include "generated/courseplayer/CoursePlayerLibrary/triggers/qxUtils.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>
#include <utility>

namespace tapestry::course {

namespace {
TraceSink& currentSink()
{
    static TraceSink sink;
    return sink;
}
} // namespace

TraceSink setTraceSink(TraceSink sink) { return std::exchange(currentSink(), std::move(sink)); }

void writeTraceLine(const std::string& line)
{
    if (currentSink())
        currentSink()(line);
}

} // namespace tapestry::course

namespace mvmplus::courseplayer::compiled {

void script_qxUtils_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxUtils }); }

void qxUtils_constructor(BaseObject*, MethodEnv*) { }

// The data version of a course that has not set one yet; no asset manager until the engine makes one.
void qxUtils_classInit(ClassClosure* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    builtin::setPublicProperty(&frame, self->toAtom(), "XMLVersion", integerAtom(2));
    builtin::setPublicProperty(&frame, self->toAtom(), "AssetManager", nullObjectAtom);
}

void qxUtils_static_debug_trace(ClassClosure*, Atom* values, uint32_t count, MethodEnv* env)
{
    std::string line;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0)
            line += ' ';
        appendStringText(line, atomToString(env->core(), values[i]));
    }
    tapestry::course::writeTraceLine(line);
}

} // namespace mvmplus::courseplayer::compiled
