// The script of the frame interfaces the trigger engine declares (pure contracts: no code).

#include "generated/courseplayer/CoursePlayerLibrary/Ids/wgIFill.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/wgITimeline.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/wgITimer.h"
#include "generated/courseplayer/CoursePlayerLibrary/triggers/wgIFill.h"
#include "generated/courseplayer/CoursePlayerLibrary/triggers/wgITimeline.h"
#include "generated/courseplayer/CoursePlayerLibrary/triggers/wgITimer.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

void script_wgTimelineInterfaces_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::wgITimeline, ClassNumber::wgITimer, ClassNumber::wgIFill });
}

void wgITimeline_classInit(ClassClosure*, MethodEnv*) { }
void wgITimer_classInit(ClassClosure*, MethodEnv*) { }
void wgIFill_classInit(ClassClosure*, MethodEnv*) { }

} // namespace mvmplus::courseplayer::compiled
