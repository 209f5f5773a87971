// The script of the frame interfaces the trigger engine declares (pure contracts: no code).

#include "generated/courseplayer/triggers/Ids/wgIFill.h"
#include "generated/courseplayer/triggers/Ids/wgITimeline.h"
#include "generated/courseplayer/triggers/Ids/wgITimer.h"
#include "generated/courseplayer/triggers/Scripts.h"
#include "generated/courseplayer/triggers/wgIFill.h"
#include "generated/courseplayer/triggers/wgITimeline.h"
#include "generated/courseplayer/triggers/wgITimer.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

// Defines the three interface classes in one call when the script is initialized, in the order
// timeline, timer, fill. The class initializers below have empty bodies, because the interfaces
// have no static values to set; each exists only as the function belonging to its class.
void script_wgTimelineInterfaces_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::wgITimeline, ClassNumber::wgITimer, ClassNumber::wgIFill });
}

void wgITimeline_classInit(ClassClosure*, MethodEnv*) { }
void wgITimer_classInit(ClassClosure*, MethodEnv*) { }
void wgIFill_classInit(ClassClosure*, MethodEnv*) { }

} // namespace mvmplus::courseplayer::compiled
